#!/usr/bin/python3
# A stand-in for NetworkManager on the bus of DBUS_SESSION_BUS_ADDRESS: it
# owns the name and answers its properties, as much as a client needs to
# take it for a running NetworkManager.  Writes "listo" once it is there.
import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NOMBRE = 'org.freedesktop.NetworkManager'
PROPIEDADES = 'org.freedesktop.DBus.Properties'


class NetworkManager(dbus.service.Object):
    @dbus.service.method(PROPIEDADES, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interfaz):
        # Connected, with full connectivity, not metered.
        return {'Connectivity': dbus.UInt32(4), 'State': dbus.UInt32(70), 'Metered': dbus.UInt32(0)}

    @dbus.service.method(PROPIEDADES, in_signature='ss', out_signature='v')
    def Get(self, interfaz, propiedad):
        return self.GetAll(interfaz)[propiedad]


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
nombre = dbus.service.BusName(NOMBRE, bus, do_not_queue=True)
NetworkManager(bus, '/org/freedesktop/NetworkManager')
print('listo', flush=True)
GLib.MainLoop().run()
