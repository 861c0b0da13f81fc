'use strict';
// Browser harness for the page tests: headless Chromium (Debian's
// /usr/bin/chromium through playwright-core), the page served from the build
// folder with the bundle's own bytes and headers (content-security policy
// included), and the simulated alert service on 127.0.0.1:8790.
//
// Run the tests inside a network namespace of their own, since the service's
// port is fixed:  ./tools/aislado node --test tests/pagina/x.test.js
//
// Usage:
//
//   const { test, before, after } = require('node:test');
//   const assert = require('node:assert/strict');
//   const { iniciarEntorno, esperar } = require('./apoyo/arnes.js');
//
//   let E;
//   before(async () => { E = await iniciarEntorno(); });
//   after(() => E.cerrar());
//
//   test('...', async () => {
//     const { page, errores } = await E.abrir({
//       almacen: { drenvia_pwa_tono: '1' }, // localStorage before the page loads
//       hora: '2026-10-18T18:00:00Z',       // start of the page clock
//     });
//     E.sim.empujar({ id: 'a1', mag: 4.1, lat: 10.5, lon: -66.9, hora: '...' });
//     await page.clock.runFor(250);           // the clock is paused: time moves only when told
//     await page.$eval('#btnReconectar', (b) => b.click());
//     await E.captura(page, 'mi-vista');      // build/test/artefactos/mi-vista.png
//     assert.deepEqual(errores.pagina, []);
//   });
//
// iniciarEntorno({ simulador = true, pingMs = 0, demo = false }) -> entorno:
//   entorno.sim       the simulated service (tools/simulador/servidor.js,
//                     class Simulador): empujar, trama, ping, cortar,
//                     silenciar, restaurar, fijar, recibido, peticiones ...
//                     It is reset (sim.reiniciar()) by every abrir().
//   entorno.origen    origin of the static server that serves the page
//   entorno.abrir(op) closes the page of the previous call and opens a fresh
//                     browser context and page; op:
//     almacen         { key: value } written to localStorage before the load
//     bloquearAlmacen true: every use of localStorage throws (as when blocked)
//     hora            the page clock at the load (Date, ms or ISO text);
//                     default HORA_INICIO. The clock is paused there: time
//                     moves only with page.clock.runFor(ms) and the like.
//                     Playwright's actionability waits (page.click) need
//                     animation frames, which a paused clock does not give:
//                     click with page.$eval(sel, (b) => b.click()) instead.
//     pausado         false: the clock runs on in real time instead of pausing
//     zona            timezoneId of the browser; default ZONA_PRUEBA (not Caracas)
//     ancho, alto     viewport; default 1280 x 800
//     sinScripts      true: the page with JavaScript off (the document as
//                     parsed, before any script)
//     permisos        browser permissions granted to the page's origin, e.g.
//                     ['notifications'] (setup step 2 done)
//     sockets         true: window.__sockets records every WebSocket the page
//                     makes (see socketsVivos)
//     inicio          a function or script text run before the page's scripts
//     preparar        (sim) => ...: runs after the service reset and before
//                     the load (e.g. s => s.cortar() to start with the hub down)
//     ruta            path to open; default '/index.html'
//     esperarCarga    false: return before the load event
//     antes           (contexto) => ...: runs just before the load (e.g. to
//                     route one of the page's files)
//     cambiarPagina   (html) => html: serves a variant of index.html; the
//                     policy's hash of the main script is made to match
//     -> { page, contexto, errores: { pagina: [...], consola: [...] } }
//        errores.pagina: uncaught exceptions; errores.consola: console errors
//        window.__csp in the page: the content-security violations seen
//   entorno.captura(page, nombre) full-page screenshot into the artefacts folder
//   entorno.cerrar()  closes the browser, the static server and the service
// esperar(fn, { ms = 5000, texto }) polls fn() (may be async) until truthy.
// cadaCaso(casos, probar) runs probar(...caso) for every row, each to its
// end, and fails with every row that failed (named by its first column).
// LISTO: localStorage with the setup done and the place Caracas.
// socketsVivos(page) -> how many of the page's sockets are connecting or open.
// cspDe(page) -> the content-security violations the page reported.
// CARPETA_BUILD, CARPETA_ARTEFACTOS, PUERTO_SERVICIO, HORA_INICIO, ZONA_PRUEBA.

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { Simulador } = require('../../../tools/simulador/servidor.js');
const { servirPagina } = require('../../../tools/pagina/servidor.js');

const RAIZ = path.resolve(__dirname, '..', '..', '..');
const CARPETA_BUILD = path.resolve(process.env.DRENVIA_BUILD || path.join(RAIZ, 'build', 'test'));
const CARPETA_ARTEFACTOS = path.join(CARPETA_BUILD, 'artefactos');
const PUERTO_SERVICIO = 8790;
const HORA_INICIO = '2026-10-18T18:00:00Z';
const ZONA_PRUEBA = 'Asia/Tokyo';

const BANDERAS_CHROMIUM = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync'
];

// The built page files served with the headers the bundle's handler gives
// (tools/pagina/servidor.js), plus an empty page (/__arnes/vacio) to write
// localStorage before a load and the variants of index.html.
async function servidorEstatico() {
  const estatico = await servirPagina({
    carpetaBuild: CARPETA_BUILD,
    atender(ruta, url, res) {
      if (ruta === '/__arnes/vacio') {
        res.writeHead(200, { 'Content-Type': 'text/html' }).end('<!doctype html><link rel="icon" href="data:,"><title>vacío</title>');
        return true;
      }
      const v = variantes[url.searchParams.get('__variante')];
      if (ruta === '/index.html' && v) {
        res.writeHead(200, { ...v.cab, 'Access-Control-Allow-Origin': '*' }).end(v.html);
        return true;
      }
      return false;
    }
  });
  estatico.variante = (cambiar) => variante(
    fs.readFileSync(path.join(estatico.archivos, 'index.html'), 'utf8'), estatico.cabeceras['/index.html'], cambiar);
  return estatico;
}

// The limit is for a wait that hangs: it leaves room for a machine several
// times slower than this one, loaded by the other test files of a run.
async function esperar(fn, { ms = 30000, texto = 'condition' } = {}) {
  const fin = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > fin) throw new Error(`timed out waiting for ${texto} (${ms} ms)`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

function hashScript(texto) {
  return "'sha256-" + crypto.createHash('sha256').update(texto, 'utf8').digest('base64') + "'";
}

function scriptPrincipal(html) {
  const m = /<script>([\s\S]*?)<\/script>/.exec(html);
  if (!m) throw new Error('index.html has no main script');
  return m[1];
}

// Variants of index.html, served under /index.html?__variante=N with the
// policy's hash of the main script made to match the changed script.
const variantes = [];

function variante(original, cab, cambiar) {
  const html = cambiar(original);
  const politica = cab['Content-Security-Policy']
    .replace(hashScript(scriptPrincipal(original)), hashScript(scriptPrincipal(html)));
  variantes.push({ html, cab: { ...cab, 'Content-Security-Policy': politica } });
  return variantes.length - 1;
}

function aMs(t) {
  return t instanceof Date ? t.getTime() : typeof t === 'number' ? t : Date.parse(t);
}

function socketsVivos(page) {
  return page.evaluate(() => (window.__sockets || []).filter((s) => s.readyState <= 1).length);
}

function cspDe(page) {
  return page.evaluate(() => window.__csp || []);
}

// Runs in the page before its own scripts (injected by the browser, outside
// the page's policy).
function registrarEnPagina(op) {
  window.__csp = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__csp.push({ directiva: e.violatedDirective, bloqueado: e.blockedURI, muestra: e.sample });
  });
  if (op.bloquear) {
    Object.defineProperty(window, 'localStorage', {
      configurable: true,
      get() { throw new DOMException('Access to storage is denied', 'SecurityError'); }
    });
  }
  if (op.sockets) {
    const Original = window.WebSocket;
    window.__sockets = [];
    window.WebSocket = class extends Original {
      constructor(...a) {
        super(...a);
        window.__sockets.push(this);
      }
    };
  }
}

async function iniciarEntorno({ simulador = true, pingMs = 0, demo = false } = {}) {
  fs.mkdirSync(CARPETA_ARTEFACTOS, { recursive: true });
  const estatico = await servidorEstatico();
  const origen = estatico.origen;
  let sim = null;
  if (simulador) {
    sim = new Simulador({ puerto: PUERTO_SERVICIO, host: '127.0.0.1', pingMs, demo });
    try {
      await sim.iniciar();
    } catch (e) {
      await estatico.cerrar();
      throw new Error(`port ${PUERTO_SERVICIO} is taken (${e.message}): run inside ./tools/aislado`);
    }
  }
  const navegador = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: BANDERAS_CHROMIUM
  });
  const contextos = [];

  async function abrir(op = {}) {
    // One page at a time: the pages of earlier calls are closed, so that
    // their sockets and timers do not reach into the next case.
    while (contextos.length) await contextos.pop().close().catch(() => {});
    if (sim) sim.reiniciar();
    if (sim && op.preparar) await op.preparar(sim);
    const contexto = await navegador.newContext({
      timezoneId: op.zona || ZONA_PRUEBA,
      viewport: { width: op.ancho || 1280, height: op.alto || 800 },
      javaScriptEnabled: !op.sinScripts
    });
    if (op.permisos) await contexto.grantPermissions(op.permisos, { origin: origen });
    contextos.push(contexto);
    const page = await contexto.newPage();
    const errores = { pagina: [], consola: [] };
    page.on('pageerror', (e) => errores.pagina.push(String(e && e.message || e)));
    page.on('console', (m) => { if (m.type() === 'error') errores.consola.push(m.text()); });
    // Installed a little earlier, so that the clock can be paused exactly at
    // the start time (it runs on from its install until then).
    const hora = aMs(op.hora || HORA_INICIO);
    await page.clock.install({ time: op.pausado !== false ? hora - 60000 : hora });
    if (op.pausado !== false) await page.clock.pauseAt(hora);
    if (op.almacen) {
      await page.goto(origen + '/__arnes/vacio');
      await page.evaluate((a) => { for (const [k, v] of Object.entries(a)) localStorage.setItem(k, v); }, op.almacen);
    }
    await contexto.addInitScript(registrarEnPagina, { bloquear: Boolean(op.bloquearAlmacen), sockets: Boolean(op.sockets) });
    if (op.inicio) await contexto.addInitScript(op.inicio);
    if (op.antes) await op.antes(contexto);
    let ruta = op.ruta || '/index.html';
    if (op.cambiarPagina) ruta = '/index.html?__variante=' + estatico.variante(op.cambiarPagina);
    await page.goto(origen + ruta, { waitUntil: op.esperarCarga === false ? 'commit' : 'load' });
    return { page, contexto, errores };
  }

  async function captura(page, nombre) {
    const archivo = path.join(CARPETA_ARTEFACTOS, nombre.replace(/[^\w.-]+/g, '_') + '.png');
    await page.screenshot({ path: archivo, fullPage: true });
    return archivo;
  }

  async function cerrar() {
    for (const c of contextos) await c.close().catch(() => {});
    await navegador.close().catch(() => {});
    if (sim) await sim.cerrar();
    await estatico.cerrar();
  }

  return { sim, origen, navegador, abrir, captura, cerrar };
}

// Setup done, place Caracas: the page opens in the watch view.
const LISTO = {
  drenvia_pwa_tono: '1',
  drenvia_pwa_ort: JSON.stringify({ lat: 10.4806, lon: -66.9036, nombre: 'Caracas' }),
  drenvia_pwa_config_hecha: '1'
};

// Runs every case of a table to its end; fails (assert) with every case that failed.
async function cadaCaso(casos, probar) {
  const fallos = [];
  for (const caso of casos) {
    try {
      await probar(...caso);
    } catch (e) {
      fallos.push(`${caso[0]}: ${e.message}`);
    }
  }
  assert.deepEqual(fallos, []);
}

// A `preparar` for E.abrir: no summary and no list in any answer, so that
// only the frame repaints.
function sinDatos(sim) {
  sim.fijar('poll', { json: [] });
  sim.fijar('semana', { json: {} });
}

module.exports = {
  iniciarEntorno,
  esperar,
  sinDatos,
  cadaCaso,
  LISTO,
  socketsVivos,
  cspDe,
  CARPETA_BUILD,
  CARPETA_ARTEFACTOS,
  PUERTO_SERVICIO,
  HORA_INICIO,
  ZONA_PRUEBA
};
