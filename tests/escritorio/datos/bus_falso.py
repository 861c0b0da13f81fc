#!/usr/bin/python3
# A session bus of the test's own, for the faults that a real bus daemon does
# not make.  It listens at the socket path given; every connection passes
# the authentication a client expects, then is treated by the rule in force
# for its process when it connected:
#   responde  its Hello is answered with a unique name, and every later call
#             that wants an answer with an error (no one owns the name)
#   colgado   nothing is ever answered (a bus that accepts and hangs)
#   suelta    its Hello is answered, then the connection is dropped
# Lines on standard input change the rules:
#   {"reglas": ["colgado", "suelta"], "pid": 123}
#       the next connections of process 123 take these rules in turn, the
#       last one for all after them; without "pid", every other process
#   {"cerrar": 123}   drops the open connections of process 123 (null: all)
# It writes "listo" once it listens, then one JSON line per event:
# {"conexion": n, "pid": p, "regla": r}, {"hello": n} once it has answered
# that connection's Hello (none under colgado), {"cerrada": n}.
import json
import os
import socket
import struct
import sys
import threading

candado = threading.Lock()
reglas = {None: ['responde']}
abiertas = {}  # connection number -> (socket, pid)


def decir(**evento):
    with candado:
        print(json.dumps(evento), flush=True)


def regla_para(pid):
    with candado:
        lista = reglas[pid] if pid in reglas else reglas[None]
        return lista.pop(0) if len(lista) > 1 else lista[0]


def alinear(datos, n):
    return datos + b'\0' * (-len(datos) % n)


def cadena(texto):
    t = texto.encode()
    return struct.pack('<I', len(t)) + t + b'\0'


def mensaje(tipo, serie, campos, texto):
    """A little-endian message with one string as its body; campos are
    (code, signature, value) header fields."""
    arreglo = b''
    for codigo, firma, valor in campos + [(8, 'g', 's')]:
        arreglo = alinear(arreglo, 8) + bytes([codigo, 1, ord(firma), 0])
        if firma == 'u':
            arreglo = alinear(arreglo, 4) + struct.pack('<I', valor)
        elif firma == 's':
            arreglo = alinear(arreglo, 4) + cadena(valor)
        else:
            arreglo += bytes([len(valor)]) + valor.encode() + b'\0'
    cuerpo = cadena(texto)
    cabecera = struct.pack('<cBBBIII', b'l', tipo, 1, 1, len(cuerpo), serie, len(arreglo))
    return alinear(cabecera + arreglo, 8) + cuerpo


def mensajes(conexion, resto):
    """The messages that arrive after the authentication: (type, flags,
    serial) of each, until the peer goes."""
    datos = resto
    while True:
        while len(datos) >= 16:
            orden = '<' if datos[0:1] == b'l' else '>'
            tipo, banderas = datos[1], datos[2]
            largo, serie, campos = struct.unpack(orden + 'III', datos[4:16])
            total = 16 + campos + (-campos % 8) + largo
            if len(datos) < total:
                break
            datos = datos[total:]
            yield tipo, banderas, serie
        parte = conexion.recv(65536)
        if not parte:
            return
        datos += parte


def autenticar(conexion):
    """Answers the client's authentication; the bytes after BEGIN, or None."""
    datos = b''
    while True:
        while b'\r\n' in datos:
            linea, datos = datos.split(b'\r\n', 1)
            orden = linea.lstrip(b'\0').decode(errors='replace')
            if orden == 'AUTH':
                conexion.sendall(b'REJECTED EXTERNAL\r\n')
            elif orden == 'AUTH EXTERNAL':
                conexion.sendall(b'DATA\r\n')
            elif orden.startswith('AUTH EXTERNAL ') or orden.startswith('DATA'):
                conexion.sendall(b'OK ' + os.urandom(16).hex().encode() + b'\r\n')
            elif orden == 'NEGOTIATE_UNIX_FD':
                conexion.sendall(b'AGREE_UNIX_FD\r\n')
            elif orden == 'BEGIN':
                return datos
            else:
                conexion.sendall(b'ERROR\r\n')
        parte = conexion.recv(4096)
        if not parte:
            return None
        datos += parte


def atender(conexion, numero):
    credencial = conexion.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize('3i'))
    pid = struct.unpack('3i', credencial)[0]
    regla = regla_para(pid)
    with candado:
        abiertas[numero] = (conexion, pid)
    decir(conexion=numero, pid=pid, regla=regla)
    try:
        resto = autenticar(conexion)
        if resto is None or regla == 'colgado':
            while resto is not None and conexion.recv(65536):
                pass
            return
        nombre = f':1.{numero}'
        serie = 0
        hola = True
        for tipo, banderas, su_serie in mensajes(conexion, resto):
            if tipo != 1 or banderas & 1:
                continue  # not a method call, or one that wants no answer
            serie += 1
            destino = [(5, 'u', su_serie), (6, 's', nombre), (7, 's', 'org.freedesktop.DBus')]
            if hola:
                conexion.sendall(mensaje(2, serie, destino, nombre))
                decir(hello=numero)
                hola = False
                if regla == 'suelta':
                    return
            else:
                error = [(4, 's', 'org.freedesktop.DBus.Error.ServiceUnknown')]
                conexion.sendall(mensaje(3, serie, error + destino, 'no one owns that name here'))
    except OSError:
        pass
    finally:
        with candado:
            abiertas.pop(numero, None)
        conexion.close()
        decir(cerrada=numero)


def ordenes():
    for linea in sys.stdin:
        orden = json.loads(linea)
        with candado:
            if 'reglas' in orden:
                reglas[orden.get('pid')] = list(orden['reglas'])
            if 'cerrar' in orden:
                for conexion, pid in abiertas.values():
                    if orden['cerrar'] is None or orden['cerrar'] == pid:
                        conexion.shutdown(socket.SHUT_RDWR)
    os._exit(0)


servidor = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
servidor.bind(sys.argv[1])
servidor.listen(64)
threading.Thread(target=ordenes, daemon=True).start()
print('listo', flush=True)
numero = 0
while True:
    conexion, _ = servidor.accept()
    numero += 1
    threading.Thread(target=atender, args=(conexion, numero), daemon=True).start()
