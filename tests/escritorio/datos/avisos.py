#!/usr/bin/python3
# A notification service on the session bus that writes one JSON line per
# Notify call: the application, title and body, the icon named (app_icon)
# and the image given in the hints (image-data, or its older names) as its
# six numbers and the SHA-256 of its bytes.  It answers every call with a
# new id, or with --colgado takes every call and never answers it (a hung
# service).
import hashlib
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

IFAZ = 'org.freedesktop.Notifications'
COLGADO = '--colgado' in sys.argv[1:]
PISTAS_IMAGEN = ('image-data', 'image_data', 'icon_data')


def imagen(pistas):
    """The first image hint as {'pista', 'forma': [width, height, rowstride,
    has_alpha, bits_per_sample, channels], 'bytes', 'sha256'}, or None."""
    for pista in PISTAS_IMAGEN:
        if pista in pistas:
            ancho, alto, fila, alfa, bits, canales, datos = pistas[pista]
            datos = bytes(datos)
            return {'pista': pista,
                    'forma': [int(ancho), int(alto), int(fila), bool(alfa), int(bits), int(canales)],
                    'bytes': len(datos), 'sha256': hashlib.sha256(datos).hexdigest()}
    return None


class Avisos(dbus.service.Object):
    n = 0

    @dbus.service.method(IFAZ, in_signature='susssasa{sv}i', out_signature='u',
                         async_callbacks=('listo', 'fallo'))
    def Notify(self, app, reemplaza, icono, titulo, cuerpo, acciones, pistas, plazo, listo, fallo):
        print(json.dumps({'aplicacion': str(app), 'titulo': str(titulo), 'cuerpo': str(cuerpo),
                          'icono': str(icono), 'imagen': imagen(pistas)}),
              flush=True)
        if not COLGADO:
            Avisos.n += 1
            listo(Avisos.n)

    @dbus.service.method(IFAZ, out_signature='as')
    def GetCapabilities(self):
        return ['body']

    @dbus.service.method(IFAZ, out_signature='ssss')
    def GetServerInformation(self):
        return ('colgado' if COLGADO else 'registro', 'prueba', '1', '1.2')


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
nombre = dbus.service.BusName(IFAZ, bus, do_not_queue=True)
Avisos(bus, '/org/freedesktop/Notifications')
print('listo', flush=True)
GLib.MainLoop().run()
