# A window titled as the program's main window, while short-lived popup
# windows come and go on the display every 20 ms (as menus,
# tooltips and a restarted web engine's windows do).
import sys

import gi

gi.require_version('Gtk', '3.0')
from gi.repository import GLib, Gtk  # noqa: E402

principal = Gtk.Window(title=sys.argv[1])
principal.show_all()


def efimera():
    w = Gtk.Window(type=Gtk.WindowType.POPUP)
    w.show_all()
    GLib.timeout_add(10, lambda: w.destroy())
    return True


GLib.timeout_add(20, efimera)
print('lista', flush=True)
Gtk.main()
