'use strict';
// Update endpoint of the simulated alert service.
//
// The simulator's server calls `module.exports(req, res, url)` first for every
// request (`url` is a WHATWG URL of the request); it answers true when this
// file handled the request.
//
// Service side:
//   GET /api/actualizacion.php?v=..&t=..&a=..   the release manifest as set
//       below (default: 204, no update)
//   GET /api/actualizacion/paquetes/<name>      a package uploaded below
//       (404 for an unknown name)
//
// Control side (for tests and demos):
//   POST   /control/actualizacion/manifiesto   JSON body
//          { "estado": 200, "cuerpo": <object or text>, "retraso_ms": 0,
//            "cortar": false }
//          sets the check's answer: the status, the body (an object is sent
//          as JSON, a text as it is), a delay before answering, and whether
//          the connection is cut after the delay instead of answering.
//   PUT    /control/actualizacion/paquetes/<name>?estado=200&cortar_tras=N
//          body: the package bytes; the download answers with `estado`, and
//          with `cortar_tras` the connection is cut after N body bytes while
//          the full length is announced.
//   DELETE /control/actualizacion/paquetes/<name>
//   GET    /control/actualizacion/peticiones   JSON list of the requests to
//          the service side: { metodo, ruta, consulta, cabeceras }, oldest
//          first
//   POST   /control/actualizacion/reiniciar    back to the start state
// Package addresses for manifests: <origin>/api/actualizacion/paquetes/<name>.

const RUTA_MANIFIESTO = '/api/actualizacion.php';
const PREFIJO_PAQUETES = '/api/actualizacion/paquetes/';
const PREFIJO_CONTROL = '/control/actualizacion';

function estadoInicial() {
  return {
    manifiesto: { estado: 204, cuerpo: null, retraso_ms: 0, cortar: false },
    paquetes: new Map(),
    peticiones: [],
  };
}

let estado = estadoInicial();

function leerCuerpo(req) {
  return new Promise((resolver, rechazar) => {
    const trozos = [];
    req.on('data', (t) => trozos.push(t));
    req.on('end', () => resolver(Buffer.concat(trozos)));
    req.on('error', rechazar);
  });
}

function responderJson(res, codigo, valor) {
  const cuerpo = Buffer.from(JSON.stringify(valor));
  res.writeHead(codigo, { 'Content-Type': 'application/json', 'Content-Length': cuerpo.length });
  res.end(cuerpo);
}

function anotar(req, url) {
  estado.peticiones.push({
    metodo: req.method,
    ruta: url.pathname,
    consulta: Object.fromEntries(url.searchParams),
    cabeceras: req.headers,
  });
}

function responderManifiesto(req, res) {
  const m = estado.manifiesto;
  setTimeout(() => {
    if (m.cortar) {
      req.socket.destroy();
      return;
    }
    if (m.cuerpo === null || m.cuerpo === undefined) {
      res.writeHead(m.estado);
      res.end();
      return;
    }
    const texto = typeof m.cuerpo === 'string' ? m.cuerpo : JSON.stringify(m.cuerpo);
    const cuerpo = Buffer.from(texto);
    res.writeHead(m.estado, { 'Content-Type': 'application/json', 'Content-Length': cuerpo.length });
    res.end(cuerpo);
  }, m.retraso_ms || 0);
}

function responderPaquete(req, res, nombre) {
  const p = estado.paquetes.get(nombre);
  if (!p) {
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('not found');
    return;
  }
  res.writeHead(p.estado, { 'Content-Type': 'application/octet-stream', 'Content-Length': p.bytes.length });
  if (p.cortar_tras === null) {
    res.end(p.bytes);
    return;
  }
  res.write(p.bytes.subarray(0, p.cortar_tras), () => req.socket.destroy());
}

async function control(req, res, url) {
  const ruta = url.pathname.slice(PREFIJO_CONTROL.length);
  try {
    if (req.method === 'POST' && ruta === '/manifiesto') {
      const valor = JSON.parse((await leerCuerpo(req)).toString('utf8'));
      estado.manifiesto = {
        estado: Number.isInteger(valor.estado) ? valor.estado : 200,
        cuerpo: valor.cuerpo === undefined ? null : valor.cuerpo,
        retraso_ms: Number(valor.retraso_ms) || 0,
        cortar: Boolean(valor.cortar),
      };
      return responderJson(res, 200, { ok: true });
    }
    if (ruta.startsWith('/paquetes/') && ruta.length > '/paquetes/'.length) {
      const nombre = decodeURIComponent(ruta.slice('/paquetes/'.length));
      if (req.method === 'PUT') {
        const bytes = await leerCuerpo(req);
        const codigo = Number(url.searchParams.get('estado') || 200);
        const cortar = url.searchParams.get('cortar_tras');
        estado.paquetes.set(nombre, {
          bytes,
          estado: Number.isInteger(codigo) ? codigo : 200,
          cortar_tras: cortar === null ? null : Math.max(0, Number(cortar) | 0),
        });
        return responderJson(res, 200, { ok: true, bytes: bytes.length });
      }
      if (req.method === 'DELETE') {
        estado.paquetes.delete(nombre);
        return responderJson(res, 200, { ok: true });
      }
    }
    if (req.method === 'GET' && ruta === '/peticiones') return responderJson(res, 200, estado.peticiones);
    if (req.method === 'POST' && ruta === '/reiniciar') {
      estado = estadoInicial();
      return responderJson(res, 200, { ok: true });
    }
    responderJson(res, 404, { error: 'unbekannte Steuerung' });
  } catch (e) {
    responderJson(res, 400, { error: String(e && e.message) });
  }
}

module.exports = function actualizacion(req, res, url) {
  if (url.pathname === RUTA_MANIFIESTO) {
    anotar(req, url);
    responderManifiesto(req, res);
    return true;
  }
  if (url.pathname.startsWith(PREFIJO_PAQUETES)) {
    anotar(req, url);
    responderPaquete(req, res, decodeURIComponent(url.pathname.slice(PREFIJO_PAQUETES.length)));
    return true;
  }
  if (url.pathname === PREFIJO_CONTROL || url.pathname.startsWith(PREFIJO_CONTROL + '/')) {
    control(req, res, url);
    return true;
  }
  return false;
};
