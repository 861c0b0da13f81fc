'use strict';
// A seeded simulation of the page's link to the alert service.  The page's
// whole main script, as the bundle serves it, runs in a node `vm` context
// with a small stand-in for the document, a clock of its own (timers, the
// wall clock, sleeps of the machine), the hub's sockets and the service's
// polls answered in-process.  A schedule drawn from a seed moves the hub
// (up, refusing, out of reach, flapping, silent, hung), the service's answers
// (after 0 to 30 s, 503 with an HTML page, a dropped connection, none at
// all), network changes (reported by the browser, the shell or both; a new
// route loses what was under way; at least 5 s apart, see RAFAGA_MS), sleeps, reloads that keep the page's
// storage (a restart, or the shell's reload after a dead page process),
// events pushed over the hub or only listed by the poll, and a user who
// acknowledges some alarms.  The checks are the user's:
//   - every qualifying event that reached the page (an answer it received, a
//     frame on an open socket) alarms, and alarms once; an acknowledged one
//     never again;
//   - once the service answers within 30 s and the network holds still for
//     60 s, every qualifying event out earlier has alarmed (but one out while
//     the hub was silent or hung: it was pushed to nobody, and a socket may
//     outlive a silence shorter than the page's limit);
//   - after a load, a wake or a network change (when events may have been
//     missed), a service that fails quickly at first and answers within 5 s
//     from at most 6 s later on: every qualifying event out before it has
//     alarmed 15 s after the service answered again (after a wake or a
//     change only where, for 40 s before it, nothing else happened and the
//     service answered or failed within 5 s: no poll from before can then
//     take up both places of the polls under way);
//   - never more than two polls under way; no more than 12 polls in any
//     minute of failures (one more for each network change, wake or load in
//     it); the page's timers and listeners do not grow; no error in the page.
// The same seed replays the same run exactly.  The alarm view's repaint is
// left out (see SIN_VISTA); the intake, the ended alarms, the alarm's
// timeout and the view switch are the page's own.
//
//   node tests/pagina/apoyo/enlace-simulado.js --semilla 17     replays seed 17 with its trace
//   node tests/pagina/apoyo/enlace-simulado.js --veces 500      500 schedules from a random seed
//   node tests/pagina/apoyo/enlace-simulado.js --veces 500 --desde 1000
//
// In a test:  const { simularEntero } = require('./apoyo/enlace-simulado.js');
//             const r = await simularEntero(17);
//             // -> { semilla, fallo (null or the first failure), fallos, clases, calendario, traza, cifras }
// simular(semilla) is the same run without the wait for promise rejections
// the page left unhandled (node reports those after the current task).  The
// run itself is synchronous: each page's microtasks are drained by its vm
// context (microtaskMode 'afterEvaluate') after every step.
//
// DRENVIA_BUILD names the build folder whose page is run (build/test by
// default).

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const RAIZ = path.resolve(__dirname, '..', '..', '..');
const CARPETA_BUILD = path.resolve(process.env.DRENVIA_BUILD || path.join(RAIZ, 'build', 'test'));
const PAGINA = path.join(CARPETA_BUILD, 'pagina', 'archivos', 'index.html');

const MINUTO = 60000;
const DURACION_MS = 10 * MINUTO;
const T0 = Date.parse('2026-10-18T18:00:00Z');
const CARACAS = { lat: 10.4806, lon: -66.9036, nombre: 'Caracas' };
// The user's checks.
const LIMITE = {
  respuestaMs: 30000,   // the service answers within this
  quietoMs: 60000,      // ... and the network holds still this long
  silencioMs: 180000,   // a silent socket counts as dead after this (the page's own limit)
  enCurso: 2,           // polls under way at once
  porMinuto: 12,        // polls in a minute of failures
  edadS: 900,           // a catalogue event alarms up to this age
  margenS: 20,          // events this close to the age limit are not judged
  // The check soon after a disturbance: the service fails quickly (within
  // rapidoMs) for at most vuelveMs, then answers within rapidoMs for prontoMs.
  rapidoMs: 5000,
  vuelveMs: 6000,
  prontoMs: 15000,
  antesMs: 40000,
  temporizadores: 40    // timers pending in a page at any time
};

// ---- the page's main script ----

let fuente = null;
function leerPagina() {
  if (fuente) return fuente;
  if (!fs.existsSync(PAGINA)) throw new Error(`${PAGINA} is missing: build the test preset first`);
  const html = fs.readFileSync(PAGINA, 'utf8');
  const m = /<script>([\s\S]*?)<\/script>/.exec(html);
  if (!m) throw new Error('index.html has no main script');
  const ids = new Set([...html.slice(0, m.index).matchAll(/\sid="([^"]+)"/g)].map((x) => x[1]));
  const texto = m[1];
  const ws = /WS_URL: '([^']*)'/.exec(texto);
  const poll = /POLL_URL: '([^']*)'/.exec(texto);
  if (!ws || !poll) throw new Error('the main script has no WS_URL or POLL_URL');
  fuente = {
    ids,
    wsUrl: ws[1],
    pollUrl: poll[1],
    script: new vm.Script(texto, { filename: 'index.html (main script)' }),
    sinHub: new vm.Script(texto.replace(ws[0], "WS_URL: ''"), { filename: 'index.html (main script, no hub)' })
  };
  return fuente;
}

// The kinds of failure.
const CLASES = {
  error: 'an error in the page',
  rechazo: 'a promise rejection the page left unhandled',
  'otra vez': 'an acknowledged event alarmed again',
  'dos veces': 'an event alarmed twice on one page',
  'llegó': 'an event that reached the page did not alarm',
  'al día': 'an event had not alarmed after 60 s of a service answering within 30 s and a network holding still',
  pronto: 'an event out before a load, a wake or a network change had not alarmed soon after the service answered again',
  'en curso': 'more than two polls under way',
  'por minuto': 'more than 12 polls in a minute of failures',
  recursos: 'timers or listeners grew'
};

// ---- chance ----

// sfc32 seeded through splitmix32: a stream of numbers in [0, 1).
function azar(semilla) {
  let s = semilla >>> 0;
  const mezcla = () => {
    s = (s + 0x9e3779b9) >>> 0;
    let z = s;
    z = Math.imul(z ^ (z >>> 16), 0x85ebca6b) >>> 0;
    z = Math.imul(z ^ (z >>> 13), 0xc2b2ae35) >>> 0;
    return (z ^ (z >>> 16)) >>> 0;
  };
  let a = mezcla(), b = mezcla(), c = mezcla(), d = mezcla();
  const num = () => {
    const t = (((a + b) >>> 0) + d) >>> 0;
    d = (d + 1) >>> 0;
    a = b ^ (b >>> 9);
    b = (c + (c << 3)) >>> 0;
    c = ((c << 21) | (c >>> 11)) >>> 0;
    c = (c + t) >>> 0;
    return t / 4294967296;
  };
  for (let i = 0; i < 12; i++) num();
  const r = {
    num,
    entre: (x, y) => x + (y - x) * num(),
    entero: (x, y) => x + Math.floor((y - x + 1) * num()),
    si: (p) => num() < p,
    uno: (lista) => lista[Math.floor(num() * lista.length)],
    // One of [weight, value] pairs.
    pesado(pares) {
      let k = num() * pares.reduce((n, p) => n + p[0], 0);
      for (const [p, v] of pares) if ((k -= p) < 0) return v;
      return pares[pares.length - 1][1];
    }
  };
  return r;
}

// ---- the schedule ----

// The page's burst of network reports (3 s) and their delays (1.5 s).
const RAFAGA_MS = 5000;
const ESTADOS_HUB = [[40, 'arriba'], [12, 'rechaza'], [10, 'inalcanzable'], [14, 'oscilante'], [8, 'silencio'], [8, 'colgado']];
const SERVICIO = [[55, 'bien'], [18, '503'], [12, 'corta'], [15, 'muda']];

const horaServicio = (ms) => new Date(ms).toISOString().slice(0, 19).replace('T', ' ');

// Everything the world does, drawn from the seed before the run: a list of
// [ms from the start, what, detail], in time order.
function calendario(semilla) {
  const r = azar(semilla);
  const c = [];
  const sinHub = r.si(0.08);
  c.push([0, 'hub', sinHub ? 'ninguno' : r.pesado(ESTADOS_HUB)]);
  // The hub and the service each change every 3 s to 3 min.
  const tramo = () => r.pesado([[3, r.entre(3000, 15000)], [4, r.entre(15000, 60000)], [2, r.entre(60000, 180000)]]);
  if (!sinHub) for (let t = tramo(); t < DURACION_MS; t += tramo()) c.push([t, 'hub', r.pesado(ESTADOS_HUB)]);
  const servicio = () => {
    const modo = r.pesado(SERVICIO);
    if (modo !== 'bien') return { modo, ms: r.entre(0, 5000) };
    return { modo, ms: r.pesado([[5, 1000], [3, 10000], [2, LIMITE.respuestaMs]]) };
  };
  c.push([0, 'servicio', servicio()]);
  for (let t = tramo(); t < DURACION_MS; t += tramo()) c.push([t, 'servicio', servicio()]);
  // Events: every 10 s to 2 min; most qualify at the saved place.
  let n = 0;
  for (let t = r.entre(0, 60000); t < DURACION_MS; t += r.entre(10000, 120000)) {
    const califica = r.si(0.75);
    const ev = {
      id: `e${++n}`,
      mag: califica ? Math.round(r.entre(4.2, 6) * 10) / 10 : Math.round(r.entre(2, 2.8) * 10) / 10,
      lat: Math.round((CARACAS.lat + r.entre(-0.2, 0.2)) * 1e4) / 1e4,
      lon: Math.round((CARACAS.lon + r.entre(-0.2, 0.2)) * 1e4) / 1e4,
      prof_km: r.entero(5, 30),
      retraso: Math.round(r.entre(0, 30000)), // its origin time, this long before it comes out
      califica
    };
    c.push([Math.round(t), 'evento', ev]);
  }
  for (let k = r.pesado([[3, 0], [4, 1], [2, 3], [1, 6]]); k > 0; k--) {
    c.push([Math.round(r.entre(5000, DURACION_MS - 5000)), 'red', {
      ruta: r.si(0.6), navegador: r.si(0.8), shell: r.si(0.6)
    }]);
  }
  for (let k = r.pesado([[5, 0], [3, 1], [1, 2]]); k > 0; k--) {
    c.push([Math.round(r.entre(5000, DURACION_MS - 30000)), 'sueño', {
      ms: Math.round(r.pesado([[3, r.entre(12000, 60000)], [2, r.entre(60000, 480000)]])), red: r.si(0.4)
    }]);
  }
  for (let k = r.pesado([[6, 0], [3, 1], [1, 2]]); k > 0; k--) {
    const reanudar = r.si(0.5);
    c.push([Math.round(r.entre(5000, DURACION_MS - 10000)), 'recarga', {
      reanudar, ms: Math.round(reanudar ? r.entre(300, 3000) : r.entre(3000, 60000))
    }]);
  }
  // The user looks at the screen now and then and acknowledges what is on it.
  const atento = r.entre(0.2, 0.9);
  for (let t = r.entre(3000, 40000); t < DURACION_MS; t += r.entre(3000, 90000)) {
    if (r.si(atento)) c.push([Math.round(t), 'entendido', null]);
  }
  // Network changes closer than RAFAGA_MS to each other (with the reports'
  // delays) are one burst to the page, which acts on its first report only:
  // a change that kills the fresh socket of the one before cannot be told
  // from a second report of that one.  They are drawn apart.
  const redes = [];
  for (const paso of c.filter(([, que]) => que === 'red' || que === 'sueño').sort((x, y) => x[0] - y[0])) {
    const t = paso[1] === 'red' ? paso[0] : paso[0] + paso[2].ms;
    if (paso[1] === 'sueño' && !paso[2].red) continue;
    if (redes.some((x) => Math.abs(x - t) < RAFAGA_MS)) {
      if (paso[1] === 'red') c.splice(c.indexOf(paso), 1);
      else paso[2].red = false;
      continue;
    }
    redes.push(t);
  }
  // Now and then the service fails for a few seconds around a moment where
  // events may have been missed (the load, a reload, a wake, a network
  // change), and then answers quickly.
  const momentos = [0];
  for (const [t, que, d] of c) {
    if (que === 'red') momentos.push(t);
    else if (que === 'sueño' || que === 'recarga') momentos.push(t + d.ms);
  }
  for (const t of momentos) {
    if (!r.si(0.4)) continue;
    const desde = Math.max(0, Math.round(t - r.entre(0, 3000)));
    c.push([desde, 'servicio', { modo: r.uno(['503', 'corta']), ms: r.entre(0, 2000) }]);
    c.push([Math.round(t + r.entre(500, 5000)), 'servicio', { modo: 'bien', ms: r.entre(200, 3000) }]);
  }
  c.sort((a, b) => a[0] - b[0]);
  return { sinHub, pasos: c, azar: r };
}

function textoCalendario(cal) {
  const s = (ms) => (ms / 1000).toFixed(3).padStart(8);
  return cal.pasos.map(([t, que, d]) => {
    let x = '';
    if (que === 'hub') x = d;
    else if (que === 'servicio') x = `${d.modo}, ${d.modo === 'bien' ? 'answers within' : 'after'} ${Math.round(d.ms)} ms`;
    else if (que === 'evento') x = `${d.id} M ${d.mag}${d.califica ? '' : ' (does not qualify)'}, origin ${d.retraso} ms before`;
    else if (que === 'red') x = `${d.ruta ? 'a new route' : 'the same route'}; reported by ${[d.navegador || !d.shell ? 'the browser' : null, d.shell ? 'the shell' : null].filter(Boolean).join(' and ')}`;
    else if (que === 'sueño') x = `${Math.round(d.ms / 1000)} s${d.red ? ', a new route at the wake' : ''}`;
    else if (que === 'recarga') x = d.reanudar ? `the shell's reload after ${d.ms} ms (#reanudar)` : `a restart after ${d.ms} ms`;
    return `${s(t)} s  ${que.padEnd(9)} ${x}`;
  }).join('\n');
}

// ---- the world's clock ----

// One queue for everything: the page's timers (in wall-clock ms, shifted by a
// sleep, since the page's timers count only the time awake) and the world's
// own steps.
class Reloj {
  constructor() {
    this.t = T0;
    this.cola = [];
    this.n = 0;
  }
  programar(t, fn, vida = null) {
    const e = { t, n: ++this.n, fn, vida, vivo: true };
    let lo = 0, hi = this.cola.length;
    while (lo < hi) {
      const m = (lo + hi) >> 1;
      const x = this.cola[m];
      if (x.t < t || (x.t === t && x.n < e.n)) lo = m + 1;
      else hi = m;
    }
    this.cola.splice(lo, 0, e);
    return e;
  }
  cancelar(e) {
    if (e) e.vivo = false;
  }
  siguiente() {
    while (this.cola.length && !this.cola[0].vivo) this.cola.shift();
    return this.cola.shift() || null;
  }
  // The machine sleeps: the page's timers move on by ms (and run after the
  // wake, which comes ms from now).
  dormir(ms, vida) {
    for (const e of this.cola) if (e.vivo && e.vida === vida && e.vida) e.t += ms + 0.001;
    this.cola.sort((a, b) => a.t - b.t || a.n - b.n);
  }
}

// ---- the document ----

class Clases {
  constructor() { this.s = new Set(); }
  add(...c) { for (const x of c) this.s.add(x); }
  remove(...c) { for (const x of c) this.s.delete(x); }
  contains(c) { return this.s.has(c); }
  toggle(c, si) {
    const v = si === undefined ? !this.s.has(c) : Boolean(si);
    if (v) this.s.add(c);
    else this.s.delete(c);
    return v;
  }
}

class Objetivo {
  constructor(vida) {
    this.vida = vida;
    this.oyentes = [];
  }
  addEventListener(tipo, fn, op) {
    if (typeof fn !== 'function' || this.oyentes.some((o) => o.tipo === tipo && o.fn === fn)) return;
    this.oyentes.push({ tipo, fn, una: Boolean(op && op.once) });
  }
  removeEventListener(tipo, fn) {
    this.oyentes = this.oyentes.filter((o) => !(o.tipo === tipo && o.fn === fn));
  }
  dispatchEvent(e) {
    for (const o of this.oyentes.filter((x) => x.tipo === e.type)) {
      if (o.una) this.removeEventListener(o.tipo, o.fn);
      o.fn.call(this, e);
    }
    return true;
  }
}

class Elemento extends Objetivo {
  constructor(vida, id = '', etiqueta = 'div') {
    super(vida);
    this.id = id;
    this.tagName = etiqueta.toUpperCase();
    this.classList = new Clases();
    this.style = {};
    this.dataset = {};
    this.atributos = new Map();
    this.textContent = '';
    this.innerHTML = '';
    this.value = '';
    this.checked = false;
    this.disabled = false;
    this.hidden = false;
    this.hijos = [];
  }
  setAttribute(k, v) { this.atributos.set(k, String(v)); }
  getAttribute(k) { return this.atributos.has(k) ? this.atributos.get(k) : null; }
  removeAttribute(k) { this.atributos.delete(k); }
  hasAttribute(k) { return this.atributos.has(k); }
  appendChild(h) { this.hijos.push(h); return h; }
  removeChild(h) { this.hijos = this.hijos.filter((x) => x !== h); return h; }
  querySelector() { return null; }
  querySelectorAll() { return []; }
  closest() { return null; }
  contains(x) { return x === this; }
  focus() {}
  blur() {}
  select() {}
  click() { this.dispatchEvent({ type: 'click', target: this, preventDefault() {}, stopPropagation() {} }); }
  getBoundingClientRect() { return { x: 0, y: 0, width: 0, height: 0, top: 0, left: 0, right: 0, bottom: 0 }; }
  getComputedTextLength() { return 0; }
}

class Almacen {
  constructor(mapa) { this.m = mapa; }
  getItem(k) { return this.m.has(String(k)) ? this.m.get(String(k)) : null; }
  setItem(k, v) { this.m.set(String(k), String(v)); }
  removeItem(k) { this.m.delete(String(k)); }
  clear() { this.m.clear(); }
  key(i) { return [...this.m.keys()][i] ?? null; }
  get length() { return this.m.size; }
}

// ---- one run ----

const SOCKET = { CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3 };

function simular(semilla, { traza: conTraza = false } = {}) {
  const pag = leerPagina();
  const cal = calendario(semilla);
  const r = cal.azar; // the run's own chances follow the schedule's
  const reloj = new Reloj();
  const ahora = () => reloj.t;
  const rel = (t = ahora()) => ((t - T0) / 1000).toFixed(3);
  const traza = [];
  const anotar = (texto) => {
    traza.push(`${rel().padStart(8)} s  ${texto}`);
    if (!conTraza && traza.length > 400) traza.splice(0, 200);
  };
  // The first failure of each kind; the run goes on to its end.
  const fallos = new Map();
  const fallar = (clase, texto) => {
    if (fallos.has(clase)) return;
    fallos.set(clase, `${rel()} s: ${texto}`);
    anotar(`FAILED: ${texto}`);
  };

  // What the world holds.
  const almacenLocal = new Map([
    ['drenvia_pwa_tono', '1'],
    ['drenvia_pwa_ort', JSON.stringify(CARACAS)],
    ['drenvia_pwa_config_hecha', '1']
  ]);
  const almacenSesion = new Map();
  const salidos = []; // events out: { ev, sale (ms), hora (ms) }
  // The user's side of each event: 'cerrada' once acknowledged or ended by
  // the page while on screen.
  const cerradas = new Set();
  // As the schedule starts.
  let hub = cal.pasos.find(([, que]) => que === 'hub')[2];
  let servicio = cal.pasos.find(([, que]) => que === 'servicio')[2];
  const sockets = []; // the hub's side: every socket, while it lives
  let dormido = false;
  let cargaPendiente = null;
  let vida = null;
  // Times of the disturbances, for the user's stillness and the poll counts.
  const cambios = []; // [t, what]: network changes, wakes, loads
  const sueños = []; // [start, end]
  // The hub's and the service's states as the schedule sets them: [from, state].
  const tramosHub = cal.pasos.filter(([, que]) => que === 'hub').map(([t, , d]) => [T0 + t, d]);
  const tramosServicio = cal.pasos.filter(([, que]) => que === 'servicio').map(([t, , d]) => [T0 + t, d.modo, d.ms]);
  const perturbar = (que) => {
    cambios.push([ahora(), que]);
    programarPronto(ahora());
  };
  const pollsEnviados = []; // [t, fallaron?]: filled at the poll's end
  const cifras = { polls: 0, pollsFallidos: 0, alarmas: 0, recargas: 0, sockets: 0, maxEnCurso: 0 };

  const edadS = (s, t = ahora()) => (t - s.hora) / 1000;
  const listados = (t) => salidos.filter((s) => t - s.hora <= 15 * MINUTO).map((s) => s.ev);
  const deServicio = (ev, s) => ({
    id: ev.id, mag: ev.mag, lat: ev.lat, lon: ev.lon, prof_km: ev.prof_km, hora: horaServicio(s.hora),
    lugar: 'Cerca de Caracas', fuente: 'FUNVISIS'
  });

  // ---- a page's life ----
  function cargar(hash) {
    const v = {
      n: (vida ? vida.n : 0) + 1,
      viva: true,
      temporizadores: new Map(),
      avisos: new Map(),      // id -> alarm starts (notifications) in this life
      tomadas: new Set(),     // ids on screen at the end of the load (taken up)
      enPantalla: new Set(),
      polls: new Set(),       // polls under way
      peticiones: new Set(),
      oyentesCarga: 0,
      errores: []
    };
    vida = v;
    cifras.recargas += v.n > 1 ? 1 : 0;
    perturbar('load');
    const doc = new Objetivo(v);
    const elementos = new Map();
    doc.getElementById = (id) => {
      if (!pag.ids.has(id)) return null;
      if (!elementos.has(id)) elementos.set(id, new Elemento(v, id));
      return elementos.get(id);
    };
    doc.body = new Elemento(v, '', 'body');
    doc.documentElement = new Elemento(v, '', 'html');
    doc.visibilityState = 'visible';
    doc.hidden = false;
    doc.title = 'Drenvia Riruvo';
    doc.createElement = (t) => new Elemento(v, '', t);
    doc.querySelector = () => null;
    doc.querySelectorAll = () => [];
    doc.execCommand = () => false;
    const ventana = new Objetivo(v);
    const location = {
      protocol: 'http:', host: '127.0.0.1:8791', hostname: '127.0.0.1', origin: 'http://127.0.0.1:8791',
      pathname: '/index.html', search: '', hash,
      get href() { return this.origin + this.pathname + this.search + this.hash; }
    };
    const history = {
      state: null,
      replaceState(st, titulo, url) {
        const u = new URL(url, location.href);
        this.state = st;
        location.pathname = u.pathname;
        location.search = u.search;
        location.hash = u.hash;
      }
    };
    let nt = 0;
    const temporizador = (fn, ms, repetir, args) => {
      const id = ++nt;
      const periodo = Math.max(repetir ? 1 : 0, Number(ms) || 0);
      const correr = () => {
        if (repetir) v.temporizadores.set(id, reloj.programar(ahora() + periodo, correr, v));
        else v.temporizadores.delete(id);
        fn(...args);
      };
      v.temporizadores.set(id, reloj.programar(ahora() + periodo, correr, v));
      return id;
    };
    const quitar = (id) => {
      const e = v.temporizadores.get(id);
      if (e) {
        reloj.cancelar(e);
        v.temporizadores.delete(id);
      }
    };
    class DateSim extends Date {
      constructor(...a) {
        if (a.length === 0) super(ahora());
        else super(...a);
      }
      static now() { return ahora(); }
    }
    class Notificacion {
      constructor(titulo, op = {}) {
        const id = String(op.tag || '').replace(/^sismo-/, '');
        anotar(`alarm ${id} (${titulo})`);
        cifras.alarmas++;
        avisar(v, id);
      }
      static get permission() { return 'granted'; }
      static requestPermission() { return v.Promesa.resolve('granted'); }
    }
    const contexto = {
      document: doc,
      location,
      history,
      navigator: { userAgent: 'simulación', onLine: true, language: 'es-VE' },
      localStorage: new Almacen(almacenLocal),
      sessionStorage: new Almacen(almacenSesion),
      setTimeout: (fn, ms, ...a) => temporizador(fn, ms, false, a),
      setInterval: (fn, ms, ...a) => temporizador(fn, ms, true, a),
      clearTimeout: quitar,
      clearInterval: quitar,
      queueMicrotask: (fn) => { v.Promesa.resolve().then(fn); },
      Date: DateSim,
      performance: { now: () => ahora() - T0 },
      URL,
      AbortController,
      DOMException,
      Notification: Notificacion,
      MutationObserver: class { observe() {} disconnect() {} },
      matchMedia: (q) => ({ matches: /reduce/.test(q), media: q, addEventListener() {}, removeEventListener() {}, addListener() {} }),
      WebSocket: null,
      fetch: null,
      console: { log() {}, info() {}, warn() {}, error: (...a) => v.errores.push(a.map(String).join(' ')), debug() {} },
      addEventListener: (...a) => ventana.addEventListener(...a),
      removeEventListener: (...a) => ventana.removeEventListener(...a),
      dispatchEvent: (e) => ventana.dispatchEvent(e),
      Event: class { constructor(type) { this.type = type; } }
    };
    contexto.WebSocket = socketDe(v);
    contexto.fetch = fetchDe(v);
    contexto.window = contexto;
    contexto.self = contexto;
    contexto.globalThis = contexto;
    // Microtasks run in the page's own queue, drained after each step; every
    // promise handed to the page is one of the page's own.
    v.ctx = vm.createContext(contexto, { microtaskMode: 'afterEvaluate' });
    v.Promesa = vm.runInContext('Promise', v.ctx);
    v.ventana = ventana;
    v.doc = doc;
    v.oyentes = () => ventana.oyentes.length + doc.oyentes.length +
      [...elementos.values()].reduce((k, e) => k + e.oyentes.length, 0);
    anotar(`load ${hash || '(fresh)'}`);
    correrEn(v, () => (cal.sinHub ? pag.sinHub : pag.script).runInContext(v.ctx));
    // The alarm view's repaint (four times a second while an alarm shows)
    // draws what the checks read from the page's state; it is most of the
    // run's time, and is left out after the load.
    SIN_VISTA.runInContext(v.ctx);
    v.oyentesCarga = v.oyentes();
    v.tomadas = new Set(enPantalla(v));
    v.enPantalla = new Set(v.tomadas);
    if (v.tomadas.size) anotar(`taken up on screen: ${[...v.tomadas]}`);
  }

  // Runs fn in the page (its microtasks drained after it); a page error
  // fails the run.
  const DRENAR = new vm.Script('0');
  const SIN_VISTA = new vm.Script('window.pintarAlarma = window.pintarCuenta = () => {};');
  function correrEn(v, fn) {
    try {
      fn();
    } catch (e) {
      fallar('error', `uncaught error in the page: ${e && e.stack || e}`);
    }
    if (v.viva) DRENAR.runInContext(v.ctx);
  }
  const LEER_PANTALLA = new vm.Script("estado.vista === 'alarma' ? estado.eventos.map((e) => e.id) : []");
  const enPantalla = (v) => LEER_PANTALLA.runInContext(v.ctx);

  function morir(v) {
    v.viva = false;
    for (const e of v.temporizadores.values()) reloj.cancelar(e);
    v.temporizadores.clear();
    for (const s of sockets.filter((x) => x.vida === v)) cerrarHub(s);
    for (const p of v.peticiones) reloj.cancelar(p.entrega);
    v.peticiones.clear();
    v.polls.clear();
    anotar(`page ${v.n} gone`);
  }

  // An alarm start: never twice in one life, never for an acknowledged event.
  function avisar(v, id) {
    if (cerradas.has(id)) fallar('otra vez', `the acknowledged event ${id} alarmed again`);
    if (v.avisos.has(id) || v.tomadas.has(id)) fallar('dos veces', `${id} alarmed twice on one page`);
    v.avisos.set(id, ahora());
  }

  // What is on screen now; what left it without a reload was acknowledged
  // or ended by the page.
  function mirarPantalla(v) {
    if (!v || !v.viva) return;
    const hoy = new Set(enPantalla(v));
    for (const id of v.enPantalla) {
      if (!hoy.has(id)) {
        cerradas.add(id);
        anotar(`alarm ${id} ended`);
      }
    }
    v.enPantalla = hoy;
  }

  // An event that reached the page alarms at once, unless acknowledged
  // before or too old.
  function comprobarLlegada(v, ids, como) {
    mirarPantalla(v);
    for (const id of ids) {
      const s = salidos.find((x) => x.ev.id === id);
      if (!s || !s.ev.califica || cerradas.has(id) || edadS(s) > LIMITE.edadS - LIMITE.margenS) continue;
      if (!v.enPantalla.has(id)) fallar('llegó', `${id} reached the page (${como}) and did not alarm`);
    }
  }

  // ---- the hub's sockets ----
  function socketDe(v) {
    return class SocketSim {
      static get CONNECTING() { return SOCKET.CONNECTING; }
      static get OPEN() { return SOCKET.OPEN; }
      static get CLOSING() { return SOCKET.CLOSING; }
      static get CLOSED() { return SOCKET.CLOSED; }
      constructor(url) {
        this.url = String(url);
        this.readyState = SOCKET.CONNECTING;
        this.onopen = this.onmessage = this.onerror = this.onclose = null;
        const s = { n: ++cifras.sockets, vida: v, pagina: this, abierto: false, muerto: false, hola: false };
        this.s = s;
        sockets.push(s);
        anotar(`socket ${s.n} attempt (hub ${hub})`);
        intentar(s);
      }
      send(texto) {
        if (this.readyState === SOCKET.CONNECTING) throw new DOMException('Still in CONNECTING state.', 'InvalidStateError');
        if (this.readyState !== SOCKET.OPEN || this.s.muerto || !this.s.abierto) return;
        const s = this.s;
        const t = String(texto);
        if (t.startsWith('{"hola"') && !s.hola) {
          s.hola = true;
          if (hub === 'oscilante') despues(30, () => { if (s.abierto) { anotar(`socket ${s.n} dropped by the flapping hub`); soltar(s); } });
        }
      }
      close() {
        if (this.readyState >= SOCKET.CLOSING) return;
        this.readyState = SOCKET.CLOSING;
        const s = this.s;
        cerrarHub(s);
        despues(r.entre(1, 50), () => {
          this.readyState = SOCKET.CLOSED;
          if (this.onclose) enPagina(v, () => this.onclose({ type: 'close', code: 1005 }));
        });
      }
    };
  }
  const despues = (ms, fn) => reloj.programar(ahora() + Math.max(0, ms), fn);
  // What reaches the page while the machine sleeps reaches it at the wake.
  let alDespertar = [];
  const enPagina = (v, fn) => {
    if (!v.viva) return;
    if (dormido) alDespertar.push(() => enPagina(v, fn));
    else correrEn(v, fn);
  };

  // A connection attempt, as the hub stands now.
  function intentar(s) {
    const lat = r.entre(5, 80);
    const modo = hub;
    if (modo === 'colgado') return; // never answered
    if (modo === 'rechaza') despues(lat, () => perder(s));
    else if (modo === 'inalcanzable') despues(r.pesado([[3, r.entre(1, 20)], [1, r.entre(1000, 20000)]]), () => perder(s));
    else {
      despues(lat, () => {
        if (s.muerto || s.pagina.readyState !== SOCKET.CONNECTING) return;
        // The hub as it stands at the end of the handshake.
        if (dormido || hub === 'rechaza' || hub === 'inalcanzable') return perder(s);
        if (hub === 'colgado') return;
        s.abierto = true;
        s.desde = ahora();
        s.pagina.readyState = SOCKET.OPEN;
        anotar(`socket ${s.n} open`);
        if (s.pagina.onopen) enPagina(s.vida, () => s.pagina.onopen({ type: 'open' }));
      });
    }
  }
  // The hub's end goes away (nothing reaches the page any more).
  function cerrarHub(s) {
    s.abierto = false;
    s.muerto = true;
    const i = sockets.indexOf(s);
    if (i >= 0) sockets.splice(i, 1);
  }
  // The connection fails or drops, and the page hears of it.
  function perder(s) {
    const p = s.pagina;
    cerrarHub(s);
    if (p.readyState === SOCKET.CLOSED) return;
    p.readyState = SOCKET.CLOSED;
    anotar(`socket ${s.n} lost`);
    enPagina(s.vida, () => {
      if (p.onerror) p.onerror({ type: 'error' });
      if (p.onclose) p.onclose({ type: 'close', code: 1006 });
    });
  }
  // The hub drops the connection: the page hears of it a moment later.
  function soltar(s) {
    s.abierto = false;
    despues(r.entre(1, 30), () => perder(s));
  }
  // A request whose answer will never come.
  function perderPeticion(p) {
    reloj.cancelar(p.entrega);
    p.entrega = null;
    p.perdida = true;
  }
  // A frame from the hub to every open socket.
  function trama(texto, ids = []) {
    for (const s of sockets.slice()) {
      if (!s.abierto || s.muerto) continue;
      despues(r.entre(2, 60), () => {
        if (!s.abierto || s.muerto || s.pagina.readyState !== SOCKET.OPEN || !s.vida.viva || dormido) return;
        const p = s.pagina;
        if (!p.onmessage) return;
        enPagina(s.vida, () => p.onmessage({ data: texto }));
        if (ids.length) comprobarLlegada(s.vida, ids, `a frame on socket ${s.n}`);
      });
    }
  }
  const empuja = () => hub === 'arriba' || hub === 'oscilante';

  // ---- the service's answers ----
  function fetchDe(v) {
    return function fetchSim(url, op = {}) {
      const u = String(url);
      const esPoll = u === pag.pollUrl;
      const semana = u.startsWith(pag.pollUrl + '?');
      const senal = op.signal;
      return new v.Promesa((ok, mal) => {
        if (!esPoll && !semana) {
          mal(new TypeError('Failed to fetch'));
          return;
        }
        const p = { n: esPoll ? ++cifras.polls : 0, esPoll, inicio: ahora(), ok, mal, entrega: null, fin: false, perdida: false };
        v.peticiones.add(p);
        if (esPoll) {
          v.polls.add(p);
          cifras.maxEnCurso = Math.max(cifras.maxEnCurso, v.polls.size);
          anotar(`poll ${p.n} sent (${v.polls.size} under way; service ${servicio.modo})`);
          if (v.polls.size > LIMITE.enCurso) fallar('en curso', `${v.polls.size} polls under way at once`);
        }
        const terminar = (fallido) => {
          if (p.fin) return false;
          p.fin = true;
          v.peticiones.delete(p);
          if (esPoll) {
            v.polls.delete(p);
            pollsEnviados.push([p.inicio, fallido]);
            if (fallido) cifras.pollsFallidos++;
          }
          return true;
        };
        p.terminar = terminar;
        if (senal) {
          const abortar = () => {
            reloj.cancelar(p.entrega);
            if (!terminar(true)) return;
            if (esPoll) anotar(`poll ${p.n} aborted after ${ahora() - p.inicio} ms`);
            mal(new DOMException('The operation was aborted.', 'AbortError'));
          };
          if (senal.aborted) return abortar();
          senal.addEventListener('abort', abortar);
        }
        // The service takes the request as it stands when it arrives.
        despues(r.entre(2, 40), () => {
          if (p.fin || p.perdida || dormido) return;
          const modo = servicio.modo;
          if (modo === 'muda') return; // never answered
          const ms = modo === 'bien' ? r.entre(0, servicio.ms) : r.entre(0, servicio.ms);
          let respuesta;
          if (modo === '503') {
            respuesta = { estado: 503, texto: '<html><body><h1>503 Service Unavailable</h1></body></html>' };
          } else if (modo === 'bien') {
            const lista = listados(ahora());
            const cuerpo = semana ? { eventos: lista.map((ev) => deServicio(ev, salidos.find((x) => x.ev === ev))), resumen: {} }
              : { eventos: lista.map((ev) => deServicio(ev, salidos.find((x) => x.ev === ev))), resumen: { estaciones: 42 } };
            respuesta = { estado: 200, texto: JSON.stringify(cuerpo), ids: semana ? [] : lista.map((ev) => ev.id) };
          }
          p.entrega = despues(ms, () => entregar(v, p, respuesta));
        });
      });
    };
  }

  // An answer reaches the page (or the connection drops without one).
  function entregar(v, p, respuesta) {
    const { esPoll, terminar } = p;
    if (p.fin || !v.viva) return;
    if (dormido) return; // the answer is lost with the machine's sleep; the poll hangs
    if (!respuesta) {
      terminar(true);
      if (esPoll) anotar(`poll ${p.n} failed: connection dropped`);
      enPagina(v, () => p.mal(new TypeError('Failed to fetch')));
      return;
    }
    const json = respuesta.estado === 200;
    terminar(!json);
    if (esPoll) anotar(`poll ${p.n} answered ${respuesta.estado} after ${ahora() - p.inicio} ms${json ? ': ' + (respuesta.ids.join(',') || 'nothing') : ''}`);
    const texto = respuesta.texto;
    const cuerpo = {
      ok: respuesta.estado < 400,
      status: respuesta.estado,
      json: () => new v.Promesa((ok, mal) => {
        try { ok(JSON.parse(texto)); } catch (e) { mal(e); }
      }),
      text: () => v.Promesa.resolve(texto)
    };
    enPagina(v, () => p.ok(cuerpo));
    if (esPoll && json) comprobarLlegada(v, respuesta.ids, `the answer of poll ${p.n}`);
  }

  // ---- the world's steps ----
  function ponerHub(nuevo) {
    const antes = hub;
    hub = nuevo;
    anotar(`hub ${antes} -> ${nuevo}`);
    for (const s of sockets.slice()) {
      if (s.abierto) {
        // Refusing, out of reach or flapping: the open connections drop.
        // Silent or hung: they stay open and carry nothing more.
        if (nuevo === 'rechaza' || nuevo === 'inalcanzable' || nuevo === 'oscilante') soltar(s);
      } else if (s.pagina.readyState === SOCKET.CONNECTING && antes === 'colgado' && nuevo !== 'colgado') {
        // A held attempt is dropped once the hub moves on.
        perder(s);
      }
    }
  }

  function salir(ev) {
    const s = { ev, sale: ahora(), hora: Math.floor((ahora() - ev.retraso) / 1000) * 1000, mudo: hub === 'silencio' || hub === 'colgado' };
    salidos.push(s);
    anotar(`event ${ev.id} out (M ${ev.mag}${ev.califica ? '' : ', does not qualify'}; ${empuja() ? 'pushed' : 'listed only'})`);
    if (empuja()) trama(JSON.stringify(deServicio(ev, s)), [ev.id]);
  }

  function cambiarRed(d) {
    perturbar('network change');
    anotar(`network change (${d.ruta ? 'a new route' : 'the same route'})`);
    if (d.ruta) {
      // The old route is gone: its connections carry nothing more and its
      // requests never get an answer.
      for (const s of sockets.slice()) if (s.vida === vida) cerrarHub(s);
      if (vida) for (const p of vida.peticiones) perderPeticion(p);
    }
    const v = vida;
    if (d.navegador || !d.shell) {
      despues(r.entre(0, 300), () => enPagina(v, () => v.ventana.dispatchEvent({ type: 'online' })));
    }
    if (d.shell) {
      despues(r.entre(800, 1500), () => enPagina(v, () => vm.runInContext('window.redCambiada && window.redCambiada()', v.ctx)));
    }
  }

  function dormir(d) {
    const v = vida;
    anotar(`sleep for ${Math.round(d.ms / 1000)} s`);
    const sueño = [ahora(), null];
    sueños.push(sueño);
    dormido = true;
    if (v && v.viva) reloj.dormir(d.ms, v);
    // What the sleep does to the link: the hub drops the connections (the
    // page hears of it at the wake, or not at all); each request under way
    // gets its answer after the wake, fails then, or never ends.
    const tras = [];
    for (const s of sockets.slice()) {
      if (s.vida === v && r.si(0.5)) {
        s.abierto = false;
        tras.push(() => perder(s));
      } else {
        cerrarHub(s);
      }
    }
    if (v) {
      for (const p of v.peticiones) {
        const x = r.pesado([[2, 'tarde'], [1, 'falla'], [1, 'nunca']]);
        if (x === 'tarde' && p.entrega && p.entrega.vivo) {
          p.entrega.t += d.ms;
        } else {
          perderPeticion(p);
          if (x === 'falla') tras.push(() => entregar(v, p, null));
        }
      }
    }
    // A program started meanwhile starts at the wake.
    if (cargaPendiente && cargaPendiente.vivo) cargaPendiente.t += d.ms;
    reloj.cola.sort((a, b) => a.t - b.t || a.n - b.n);
    despues(d.ms, () => {
      dormido = false;
      const pendiente = alDespertar;
      alDespertar = [];
      for (const f of pendiente) f();
      sueño[1] = ahora();
      perturbar('wake');
      anotar('wake');
      for (const f of tras) despues(r.entre(100, 3000), f);
      if (d.red) cambiarRed({ ruta: true, navegador: true, shell: r.si(0.5) });
    });
  }

  function recargar(d) {
    if (!vida || !vida.viva) return;
    anotar(d.reanudar ? 'the page process dies; the shell reloads it' : 'the program quits');
    mirarPantalla(vida);
    morir(vida);
    if (!d.reanudar) almacenSesion.clear();
    cargaPendiente = despues(d.ms, () => cargar(d.reanudar ? '#reanudar' : ''));
  }

  function entendido() {
    const v = vida;
    if (!v || !v.viva || dormido) return;
    const ids = enPantalla(v);
    if (!ids.length) return;
    anotar(`the user acknowledges ${ids}`);
    correrEn(v, () => v.doc.getElementById('btnEntendido').click());
    mirarPantalla(v);
  }

  // ---- the user's check of what must have alarmed by now ----
  const ultimoCambio = () => (cambios.length ? cambios[cambios.length - 1][0] : -Infinity);
  // The entries in force at any time from t to now.
  function tramoDesde(tramos, t) {
    let i = tramos.length - 1;
    while (i > 0 && tramos[i][0] > t) i--;
    return tramos.slice(i).filter(([x]) => x <= ahora());
  }
  function comprobarAlDia() {
    const v = vida;
    if (!v || !v.viva || dormido) return;
    const t = ahora();
    const desde = t - LIMITE.quietoMs;
    if (ultimoCambio() > desde) return;
    if (!tramoDesde(tramosServicio, desde).every(([, modo, ms]) => modo === 'bien' && ms <= LIMITE.respuestaMs)) return;
    // A socket on a silent or hung hub is known dead only after the page's
    // silence limit.
    if (tramoDesde(tramosHub, desde - LIMITE.silencioMs).some(([, h]) => h === 'silencio' || h === 'colgado')) return;
    mirarPantalla(v);
    for (const s of salidos) {
      if (s.sale > desde || !s.ev.califica || cerradas.has(s.ev.id)) continue;
      // Out while the hub was silent or hung: pushed to nobody, while a
      // socket may stay open across it (shorter than the page's silence
      // limit), and no poll follows.
      if (s.mudo) continue;
      if (edadS(s) > LIMITE.edadS - LIMITE.margenS) continue;
      if (!v.enPantalla.has(s.ev.id)) {
        fallar('al día', `${s.ev.id} came out ${Math.round((t - s.sale) / 1000)} s ago and has not alarmed, though the service ` +
          `has answered within ${LIMITE.respuestaMs / 1000} s and the network held still for ${LIMITE.quietoMs / 1000} s`);
      }
    }
  }

  // Soon after a disturbance D (a load, a wake, a network change) the events
  // out before it have alarmed, once the service answers quickly from R on.
  function comprobarPronto(D) {
    const v = vida;
    if (!v || !v.viva || dormido) return;
    const t = ahora();
    const R = t - LIMITE.prontoMs;
    const que = cambios.find(([x]) => x === D)[1];
    if (cambios.some(([x]) => x > D && x <= t)) return;
    // Before a wake or a network change the page's polls may still be under
    // way: the check holds where none can be held up, the service having
    // answered or failed quickly, without other disturbance, for
    // LIMITE.antesMs before it (before the sleep, for a wake).
    if (que !== 'load') {
      const A = que === 'wake' ? sueños.find(([, fin]) => fin === D)[0] : D;
      if (cambios.some(([x]) => x >= A - LIMITE.antesMs && x < D)) return;
      const antes = tramoDesde(tramosServicio, A - LIMITE.antesMs).filter(([x]) => x <= A);
      if (!antes.every(([, modo, ms]) => modo !== 'muda' && ms <= LIMITE.rapidoMs)) return;
    }
    const tramos = tramoDesde(tramosServicio, D);
    // Fast failures (or answers) before R, fast answers from R on.
    if (!tramos.every(([x, modo, ms], i) => {
      const fin = i + 1 < tramos.length ? tramos[i + 1][0] : t;
      if (fin <= R) return ms <= LIMITE.rapidoMs && modo !== 'muda';
      return modo === 'bien' && ms <= LIMITE.rapidoMs;
    })) return;
    mirarPantalla(v);
    for (const s of salidos) {
      if (s.sale >= D || !s.ev.califica || cerradas.has(s.ev.id) || edadS(s) > LIMITE.edadS - LIMITE.margenS) continue;
      if (!v.enPantalla.has(s.ev.id)) {
        fallar('pronto', `${s.ev.id} came out before the ${que} at ${rel(D)} s and has not alarmed ` +
          `${LIMITE.prontoMs / 1000} s after the service answered within ${LIMITE.rapidoMs / 1000} s again`);
      }
    }
  }
  // Every moment R at most vuelveMs after a disturbance from which the
  // service answers quickly: the check follows prontoMs later.
  function programarPronto(D) {
    const momentos = [D, ...tramosServicio.filter(([x]) => x > D && x <= D + LIMITE.vuelveMs).map(([x]) => x)];
    for (const R of momentos) reloj.programar(R + LIMITE.prontoMs, () => comprobarPronto(D));
  }

  // The page's timers and listeners stay bounded.
  function comprobarRecursos() {
    const v = vida;
    if (!v || !v.viva) return;
    if (v.temporizadores.size > LIMITE.temporizadores) fallar('recursos', `${v.temporizadores.size} timers pending in the page`);
    if (v.oyentes() > v.oyentesCarga) fallar('recursos', `${v.oyentes()} listeners, ${v.oyentesCarga} after the load`);
  }

  // ---- the run ----
  for (const [t, que, d] of cal.pasos) {
    reloj.programar(T0 + t, () => {
      if (que === 'hub') { if (!cal.sinHub) ponerHub(d); }
      else if (que === 'servicio') {
        servicio = d;
        anotar(`service ${d.modo} (${Math.round(d.ms)} ms)`);
      } else if (que === 'evento') salir(d);
      else if (que === 'red') { if (!dormido) cambiarRed(d); }
      else if (que === 'sueño') { if (!dormido) dormir(d); }
      else if (que === 'recarga') { if (!dormido) recargar(d); }
      else if (que === 'entendido') entendido();
    });
  }
  // The hub's ping every 30 s.
  for (let t = 30000; t <= DURACION_MS; t += 30000) {
    reloj.programar(T0 + t, () => { if (hub === 'arriba') trama('{"tipo":"ping"}'); });
  }
  for (let t = 5000; t <= DURACION_MS; t += 5000) {
    reloj.programar(T0 + t, () => { comprobarAlDia(); comprobarRecursos(); });
  }
  const fin = T0 + DURACION_MS;
  cargar('');
  for (let e = reloj.siguiente(); e && e.t <= fin; e = reloj.siguiente()) {
    reloj.t = Math.max(reloj.t, e.t);
    if (e.vida) {
      if (!e.vida.viva || dormido) continue;
      correrEn(e.vida, e.fn);
    } else {
      e.fn();
    }
    if (vida && vida.viva && vida.errores.length) fallar('error', `console error in the page: ${vida.errores[0]}`);
  }
  comprobarMinutos();

  // No more than 12 polls in any minute of failures, one more for each
  // network change, wake or load in it.
  function comprobarMinutos() {
    const enviados = pollsEnviados.map(([t]) => t).sort((a, b) => a - b);
    for (const t0 of enviados) {
      const t1 = t0 + MINUTO;
      if (t1 > fin) break;
      const fallidos = tramoDesde(tramosServicio, t0).filter(([t]) => t < t1).every(([, modo]) => modo !== 'bien');
      if (!fallidos) continue;
      const dentro = enviados.filter((t) => t >= t0 && t < t1).length;
      const extra = cambios.filter(([t]) => t >= t0 && t < t1).length;
      if (dentro > LIMITE.porMinuto + extra) {
        reloj.t = t1;
        fallar('por minuto', `${dentro} polls in the minute of failures from ${rel(t0)} s (${extra} network changes, wakes or loads)`);
        return;
      }
    }
  }

  const fallo = fallos.size ? [...fallos.values()].sort((a, b) => parseFloat(a) - parseFloat(b))[0] : null;
  return {
    semilla,
    fallo,
    clases: [...fallos.keys()],
    fallos: [...fallos.values()],
    calendario: textoCalendario(cal),
    traza: traza.join('\n'),
    cifras
  };
}

// Promise rejections that the page left unhandled: node reports them once the
// current task is over, so simularEntero waits for that after the run.
const rechazos = [];
let oyendo = false;
function oirRechazos() {
  if (oyendo) return;
  oyendo = true;
  process.on('unhandledRejection', (e) => rechazos.push(e));
}

// simular, and a rejection the page left unhandled counts as a failure.
async function simularEntero(semilla, op) {
  oirRechazos();
  rechazos.length = 0;
  const res = simular(semilla, op);
  await new Promise((r) => setImmediate(r));
  if (rechazos.length) {
    const texto = `unhandled rejection in the page: ${rechazos[0] && rechazos[0].stack || rechazos[0]}`;
    res.fallo = res.fallo || texto;
    res.clases.push('rechazo');
    res.fallos.push(texto);
  }
  return res;
}

function informe(res, { traza = true } = {}) {
  return `seed ${res.semilla}: ${res.fallo ? res.fallos.join('\n  ') : 'ok'}\n` +
    `-- schedule (replay: node tests/pagina/apoyo/enlace-simulado.js --semilla ${res.semilla}) --\n${res.calendario}\n` +
    (traza ? `-- trace, the last steps --\n${res.traza.split('\n').slice(-80).join('\n')}\n` : '');
}

async function principal(argv) {
  const op = { semilla: null, veces: null, desde: null };
  for (let i = 0; i < argv.length; i += 2) {
    const [k, v] = [argv[i], Number(argv[i + 1])];
    if (!['--semilla', '--veces', '--desde'].includes(k) || !Number.isInteger(v) || v < 0) {
      console.error('usage: enlace-simulado.js --semilla N | --veces K [--desde N]');
      return 2;
    }
    op[k.slice(2)] = v;
  }
  if (op.semilla !== null) {
    const res = await simularEntero(op.semilla, { traza: true });
    console.log(`seed ${res.semilla}: ${res.fallo ? res.fallos.join('\n  ') : 'ok'}`);
    console.log(`-- schedule --\n${res.calendario}\n-- trace --\n${res.traza}`);
    console.log(JSON.stringify(res.cifras));
    return res.fallo ? 1 : 0;
  }
  const veces = op.veces ?? 100;
  const desde = op.desde ?? Math.floor(Math.random() * 2 ** 31);
  const inicio = Date.now();
  const fallidas = [];
  const porClase = new Map();
  for (let k = 0; k < veces; k++) {
    const res = await simularEntero(desde + k);
    if (res.fallo) {
      fallidas.push(res.semilla);
      console.log(`seed ${res.semilla}: ${res.fallos.join('\n  ')}`);
      for (const c of res.clases) porClase.set(c, [...(porClase.get(c) || []), res.semilla]);
    }
  }
  const s = (Date.now() - inicio) / 1000;
  console.log(`${veces} schedules from seed ${desde} in ${s.toFixed(1)} s (${Math.round(veces / s * 60)} a minute); ` +
    `${fallidas.length} failed${fallidas.length ? ': ' + fallidas.join(' ') : ''}`);
  for (const [c, l] of porClase) console.log(`  ${CLASES[c] || c}: ${l.length} (${l.join(' ')})`);
  return fallidas.length ? 1 : 0;
}

if (require.main === module) principal(process.argv.slice(2)).then((c) => { process.exitCode = c; });

module.exports = { simular, simularEntero, informe, CLASES, calendario, textoCalendario, LIMITE, DURACION_MS };
