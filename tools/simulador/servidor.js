#!/usr/bin/env node
'use strict';
// Simulated alert service: the hub at /ws, the recent-events query, the event
// detail, the map tiles and (through actualizacion.js, when present) the
// update endpoint, plus a control interface under /control/ with which tests
// and demos push frames, cut or silence the hub and set the answers.
// Command line and control interface: README.md beside this file.
//
// In-process use:
//   const { Simulador } = require('./tools/simulador/servidor.js');
//   const sim = new Simulador({ puerto: 8790, pingMs: 0 });
//   await sim.iniciar(); ... sim.empujar({ id: 'x1', mag: 4 }); ... await sim.cerrar();

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { WebSocketServer } = require('ws');
const teselas = require('./teselas.js');
const escenario = require('./escenario.js');

const RUTA_POLL = '/pwa/eventos_recientes.php';
const RUTA_DETALLE = '/pwa/evento_detalle.php';
const RUTA_TESELA = '/api/kachel.php';

function cargarActualizacion() {
  const archivo = path.join(__dirname, 'actualizacion.js');
  return fs.existsSync(archivo) ? require(archivo) : null;
}

function resumenDe(eventos) {
  return {
    estaciones: 42,
    estacionesTotal: 57,
    telefonos: 1280,
    ultimo: eventos.length ? eventos[0] : null
  };
}

// An answer description: { estado, json } | { estado, texto, tipo } |
// { caida: true } (the connection is dropped without an answer); any of them
// may carry demora (ms before answering).
function validarRespuesta(r) {
  if (!r || typeof r !== 'object' || Array.isArray(r)) throw new Error('an answer must be an object');
  if (!r.caida && !('json' in r) && !('texto' in r)) throw new Error('an answer needs json, texto or caida');
  if (r.estado !== undefined && !(Number.isInteger(r.estado) && r.estado >= 100 && r.estado <= 599)) {
    throw new Error('invalid HTTP status');
  }
  return r;
}

// The mark of one start of the service: its start time in milliseconds, in
// base 36; a later start in the same process gets a later mark.
let ultimaMarca = 0;
function marcaDeArranque() {
  ultimaMarca = Math.max(Date.now(), ultimaMarca + 1);
  return ultimaMarca.toString(36);
}

class Simulador {
  constructor(op = {}) {
    this.puerto = op.puerto ?? 8790;
    this.host = op.host ?? '127.0.0.1';
    this.demo = Boolean(op.demo);
    this.pingMs = op.pingMs ?? 30000;
    this.actualizacion = op.actualizacion === undefined ? cargarActualizacion() : op.actualizacion;
    // The demo's live events carry it in their ids, as a real service gives
    // every new event an id of its own: a page that keeps the alarms it ended
    // alarms again at the next start.
    this.marca = marcaDeArranque();
    this.servidor = null;
    this.wss = null;
    this.relojPing = null;
    this.temporizadores = [];
    this.reiniciar();
  }

  // Back to the state of a fresh start: hub normal, default answers, empty
  // records. Open hub connections stay open.
  reiniciar() {
    this.modo = 'normal';
    if (this.colgados) this.soltarColgados();
    this.colgados = [];
    this.respuestas = { poll: null, semana: null, detalle: null };
    this.detallesPorId = new Map();
    this.recibidos = [];
    this.registro = [];
    this.vivos = [];
    this.total = this.total || 0;
    this.maxSimultaneos = 0;
    this.inicio = Date.now();
  }

  get direccion() {
    return `http://${this.host}:${this.puerto}`;
  }

  iniciar() {
    this.servidor = http.createServer((req, res) => this.atender(req, res));
    this.wss = new WebSocketServer({ noServer: true });
    this.servidor.on('upgrade', (req, socket, cabeza) => this.mejorar(req, socket, cabeza));
    if (this.pingMs > 0) this.relojPing = setInterval(() => this.ping(true), this.pingMs);
    return new Promise((resolve, reject) => {
      this.servidor.once('error', reject);
      this.servidor.listen(this.puerto, this.host, () => {
        this.servidor.off('error', reject);
        this.puerto = this.servidor.address().port;
        resolve(this);
      });
    });
  }

  async cerrar() {
    clearInterval(this.relojPing);
    for (const t of this.temporizadores) clearTimeout(t);
    this.temporizadores = [];
    if (this.wss) for (const c of this.wss.clients) c.terminate();
    this.soltarColgados();
    if (this.servidor) {
      this.servidor.closeAllConnections?.();
      await new Promise((r) => this.servidor.close(() => r()));
    }
  }

  // ---- hub ----

  mejorar(req, socket, cabeza) {
    // The http server no longer watches an upgraded socket: a client's reset
    // would otherwise end the whole service.
    socket.on('error', () => {});
    const url = new URL(req.url, 'http://x');
    if (url.pathname !== '/ws') {
      socket.end('HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n');
      return;
    }
    if (this.modo === 'cortado') {
      this.anotarPeticion(req, url);
      socket.end('HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n\r\n');
      return;
    }
    if (this.modo === 'caido' || this.modo === 'inalcanzable') {
      this.anotarPeticion(req, url);
      socket.destroy();
      return;
    }
    if (this.modo === 'colgado') {
      this.anotarPeticion(req, url);
      this.colgados.push(socket);
      return;
    }
    this.wss.handleUpgrade(req, socket, cabeza, (ws) => this.nuevoCliente(ws, req, url));
  }

  nuevoCliente(ws, req, url) {
    this.anotarPeticion(req, url);
    const n = ++this.total;
    ws.cliente = n;
    this.maxSimultaneos = Math.max(this.maxSimultaneos, this.abiertos());
    ws.on('message', (datos, binario) => {
      const texto = binario ? null : datos.toString('utf8');
      let json;
      try { json = texto === null ? undefined : JSON.parse(texto); } catch (e) { json = undefined; }
      this.recibidos.push({ cliente: n, t: Date.now(), texto, json });
    });
    ws.on('error', () => {});
    // A flapping hub drops each connection a moment after its first frame.
    if (this.modo === 'oscilante') {
      const ms = this.oscilarMs;
      ws.once('message', () => this.aplazar(() => ws.terminate(), ms));
    }
    if (this.demo && n === 1) this.arrancarDemo();
  }

  abiertos() {
    if (!this.wss) return 0;
    let k = 0;
    for (const c of this.wss.clients) if (c.readyState === c.OPEN) k++;
    return k;
  }

  // Sends one text frame to every open hub client; answers how many got it.
  trama(texto, automatica = false) {
    if (automatica && this.modo !== 'normal') return 0;
    if (this.modo === 'cortado' || this.modo === 'caido' || !this.wss) return 0;
    let k = 0;
    for (const c of this.wss.clients) {
      if (c.readyState === c.OPEN) {
        c.send(String(texto));
        k++;
      }
    }
    return k;
  }

  empujar(o) {
    const lista = Array.isArray(o) ? o : [o];
    let k = 0;
    for (const x of lista) k = this.trama(JSON.stringify(x));
    return k;
  }

  // Adds events to the live list, which the poll and the 7-day answer show,
  // without pushing them to the hub's clients; answers how many.
  listar(o) {
    const lista = Array.isArray(o) ? o : [o];
    for (const x of lista) {
      if (!x || typeof x !== 'object' || Array.isArray(x) || typeof x.hora !== 'string') {
        throw new Error('a listed event is an object with hora');
      }
    }
    this.vivos.unshift(...lista);
    return lista.length;
  }

  ping(automatica = false) {
    return this.trama(JSON.stringify({ tipo: 'ping' }), automatica);
  }

  resumen(extra = {}, automatica = false) {
    return this.trama(JSON.stringify({ tipo: 'resumen', ...resumenDe(this.vivos), ...extra }), automatica);
  }

  // Drops every hub connection (held upgrades included) without a closing
  // handshake and refuses new ones until restaurar().
  cortar() {
    this.modo = 'cortado';
    if (this.wss) for (const c of this.wss.clients) c.terminate();
    this.soltarColgados();
  }

  // The whole service out of reach, as when the link is down: the hub's
  // connections are dropped, and every new connection and every request (the
  // control interface's aside) is dropped without an answer until
  // restaurar().
  caer() {
    this.cortar();
    this.modo = 'caido';
  }

  // Keeps the connections open but sends nothing of its own (no pings, no
  // demo frames); frames pushed through the control interface still go out.
  silenciar() {
    this.modo = 'silencio';
  }

  // Takes new hub connections but never answers their upgrade, so that the
  // page's attempt stays under way; restaurar() drops them.
  colgar() {
    this.modo = 'colgado';
  }

  // Only the hub out of reach: every new hub connection is dropped without an
  // answer, the requests are answered as usual, until restaurar().
  inalcanzable() {
    this.cortar();
    this.modo = 'inalcanzable';
  }

  // A hub that takes every connection and drops it `ms` after the client's
  // first frame (its hello), as an overloaded proxy in front of it does;
  // until restaurar().  Connections open before are dropped at once.
  oscilar(ms = 30) {
    this.cortar();
    this.modo = 'oscilante';
    this.oscilarMs = ms;
  }

  // A timer that cerrar() clears.
  aplazar(fn, ms) {
    const t = setTimeout(() => {
      this.temporizadores = this.temporizadores.filter((x) => x !== t);
      fn();
    }, ms);
    this.temporizadores.push(t);
  }

  restaurar() {
    this.modo = 'normal';
    this.soltarColgados();
  }

  soltarColgados() {
    for (const s of this.colgados) s.destroy();
    this.colgados = [];
  }

  clientes() {
    return { abiertos: this.abiertos(), total: this.total, maxSimultaneos: this.maxSimultaneos, modo: this.modo };
  }

  recibido() {
    return this.recibidos.slice();
  }

  // ---- answers ----

  fijar(ruta, respuesta, id) {
    if (!['poll', 'semana', 'detalle'].includes(ruta)) throw new Error('unknown route: ' + ruta);
    const r = respuesta === null ? null : validarRespuesta(respuesta);
    if (ruta === 'detalle' && id !== undefined && id !== null) {
      if (r === null) this.detallesPorId.delete(String(id));
      else this.detallesPorId.set(String(id), r);
    } else {
      this.respuestas[ruta] = r;
    }
  }

  peticiones() {
    return this.registro.slice();
  }

  anotarPeticion(req, url) {
    this.registro.push({ metodo: req.method, ruta: url.pathname, consulta: url.search, t: Date.now() });
  }

  semanaPorDefecto() {
    const lista = this.vivos.concat(this.demo ? escenario.recientesDemo(this.inicio) : []);
    return { estado: 200, json: { eventos: lista, resumen: resumenDe(lista) } };
  }

  pollPorDefecto() {
    // The poll lists the live events of the last 15 minutes.
    const desde = Date.now() - 15 * 60 * 1000;
    const lista = this.vivos.filter((e) => Date.parse(e.hora.replace(' ', 'T') + 'Z') >= desde);
    return { estado: 200, json: { eventos: lista, resumen: resumenDe(lista) } };
  }

  detallePorDefecto(id) {
    const todos = this.vivos.concat(this.demo ? escenario.recientesDemo(this.inicio) : []);
    const ev = todos.find((e) => e.id === id);
    if (!ev) return { estado: 404, json: { error: 'Evento no encontrado' } };
    return { estado: 200, json: escenario.detalleDe(ev) };
  }

  // ---- demo ----

  arrancarDemo() {
    for (const paso of escenario.EN_VIVO) {
      const t = setTimeout(() => {
        if (paso.resumen) {
          this.resumen({}, true);
          return;
        }
        if (paso.pre) {
          if (this.modo === 'normal') {
            this.empujar(escenario.prealertaServicio(paso.pre, Date.now(), `demo-${this.marca}-pre-1`));
          }
          return;
        }
        const id = `demo-${this.marca}-vivo-${this.vivos.length + 1}`;
        const ev = escenario.eventoServicio(paso.ev, Date.now(), id);
        this.vivos.unshift(ev);
        if (this.modo === 'normal') this.empujar(ev);
      }, paso.a * 1000);
      this.temporizadores.push(t);
    }
  }

  // ---- HTTP ----

  async atender(req, res) {
    const url = new URL(req.url, 'http://x');
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.setHeader('Cache-Control', 'no-store');
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        'Access-Control-Allow-Methods': 'GET, POST, PUT, DELETE, OPTIONS',
        'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] || '*',
        'Access-Control-Max-Age': '600'
      });
      res.end();
      return;
    }
    try {
      const control = url.pathname.startsWith('/control/');
      if (this.modo === 'caido' && !control) {
        this.anotarPeticion(req, url);
        res.socket?.destroy();
        return;
      }
      // The update endpoint and its own control paths come first.
      if (this.actualizacion && this.actualizacion(req, res, url)) return;
      if (control) {
        await this.control(req, res, url);
        return;
      }
      this.anotarPeticion(req, url);
      if (url.pathname === RUTA_POLL) {
        const semana = url.searchParams.has('fenster_min');
        const r = semana ? (this.respuestas.semana || this.semanaPorDefecto()) : (this.respuestas.poll || this.pollPorDefecto());
        await this.responder(res, r);
      } else if (url.pathname === RUTA_DETALLE) {
        const id = url.searchParams.get('id') || '';
        const r = this.detallesPorId.get(id) || this.respuestas.detalle || this.detallePorDefecto(id);
        await this.responder(res, r);
      } else if (url.pathname === RUTA_TESELA) {
        const q = teselas.leerTesela(url.searchParams);
        if (!q) {
          this.json(res, 400, { error: 'z, x and y must name a tile' });
          return;
        }
        const png = teselas.dibujarTesela(q.z, q.x, q.y);
        res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': png.length });
        res.end(png);
      } else {
        this.json(res, 404, { error: 'ruta desconocida' });
      }
    } catch (e) {
      if (!res.headersSent) this.json(res, 500, { error: String(e && e.message || e) });
      else res.destroy();
    }
  }

  async responder(res, r) {
    if (r.demora) await new Promise((ok) => setTimeout(ok, r.demora));
    if (r.caida) {
      res.socket?.destroy();
      return;
    }
    const estado = r.estado ?? 200;
    if ('json' in r) {
      this.json(res, estado, r.json);
    } else {
      const cuerpo = Buffer.from(String(r.texto), 'utf8');
      res.writeHead(estado, { 'Content-Type': r.tipo || 'text/plain; charset=utf-8', 'Content-Length': cuerpo.length });
      res.end(cuerpo);
    }
  }

  json(res, estado, valor) {
    const cuerpo = Buffer.from(JSON.stringify(valor), 'utf8');
    res.writeHead(estado, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': cuerpo.length });
    res.end(cuerpo);
  }

  async control(req, res, url) {
    const texto = await new Promise((ok, mal) => {
      const trozos = [];
      req.on('data', (c) => trozos.push(c));
      req.on('end', () => ok(Buffer.concat(trozos).toString('utf8')));
      req.on('error', mal);
    });
    const leer = () => {
      try { return JSON.parse(texto); } catch (e) { throw new Error('the body is no JSON'); }
    };
    const ruta = url.pathname.slice('/control/'.length);
    const post = req.method === 'POST' || req.method === 'PUT';
    let r;
    try {
      if (req.method === 'GET' && ruta === 'estado') r = this.clientes();
      else if (req.method === 'GET' && ruta === 'recibido') r = this.recibido();
      else if (req.method === 'GET' && ruta === 'peticiones') r = this.peticiones();
      else if (post && ruta === 'evento') r = { enviados: this.empujar(leer()) };
      else if (post && ruta === 'trama') r = { enviados: this.trama(texto) };
      else if (post && ruta === 'ping') r = { enviados: this.ping() };
      else if (post && ruta === 'resumen') r = { enviados: this.resumen(texto ? leer() : {}) };
      else if (post && ruta === 'listar') r = { listados: this.listar(leer()) };
      else if (post && ruta === 'cortar') { this.cortar(); r = this.clientes(); }
      else if (post && ruta === 'caer') { this.caer(); r = this.clientes(); }
      else if (post && ruta === 'silenciar') { this.silenciar(); r = this.clientes(); }
      else if (post && ruta === 'colgar') { this.colgar(); r = this.clientes(); }
      else if (post && ruta === 'inalcanzable') { this.inalcanzable(); r = this.clientes(); }
      else if (post && ruta === 'oscilar') { this.oscilar(texto ? leer().ms : undefined); r = this.clientes(); }
      else if (post && ruta === 'restaurar') { this.restaurar(); r = this.clientes(); }
      else if (post && ruta === 'reiniciar') { this.reiniciar(); r = this.clientes(); }
      else if (post && /^respuesta\/(poll|semana|detalle)$/.test(ruta)) {
        const cual = ruta.split('/')[1];
        this.fijar(cual, texto ? leer() : null, url.searchParams.get('id') ?? undefined);
        r = { ok: true };
      } else {
        this.json(res, 404, { error: 'unknown control command' });
        return;
      }
    } catch (e) {
      this.json(res, 400, { error: e.message });
      return;
    }
    this.json(res, 200, r);
  }
}

function leerArgumentos(argv) {
  const op = { puerto: 8790, host: '127.0.0.1', demo: false, pingMs: 30000 };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const valor = () => {
      if (i + 1 >= argv.length) throw new Error(a + ' needs a value');
      return argv[++i];
    };
    if (a === '--puerto') op.puerto = Number(valor());
    else if (a === '--host') op.host = valor();
    else if (a === '--ping-ms') op.pingMs = Number(valor());
    else if (a === '--demo') op.demo = true;
    else if (a === '--ayuda' || a === '-h' || a === '--help') op.ayuda = true;
    else throw new Error('unknown argument: ' + a);
  }
  if (!Number.isInteger(op.puerto) || op.puerto < 0 || op.puerto > 65535) throw new Error('invalid --puerto');
  if (!Number.isFinite(op.pingMs) || op.pingMs < 0) throw new Error('invalid --ping-ms');
  return op;
}

if (require.main === module) {
  let op;
  try {
    op = leerArgumentos(process.argv.slice(2));
  } catch (e) {
    console.error(e.message);
    process.exit(2);
  }
  if (op.ayuda) {
    console.log('usage: node tools/simulador/servidor.js [--puerto 8790] [--host 127.0.0.1] [--ping-ms 30000] [--demo]');
    process.exit(0);
  }
  const sim = new Simulador(op);
  sim.iniciar().then(() => {
    console.log(`simulador en ${sim.direccion} (hub ws://${sim.host}:${sim.puerto}/ws)${sim.demo ? ', demo' : ''}`);
  }, (e) => {
    console.error('cannot open port ' + op.puerto + ': ' + e.message);
    process.exit(1);
  });
  const fin = () => sim.cerrar().then(() => process.exit(0));
  process.on('SIGINT', fin);
  process.on('SIGTERM', fin);
}

module.exports = { Simulador, leerArgumentos };
