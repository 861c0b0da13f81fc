'use strict';
// What a user runs from the README: ./tools/ejecutar (the client on the
// simulated service's demo, or the page for a browser) and the demo itself.
// Run inside a network namespace of its own (./tools/aislado): it takes the
// service's fixed port.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const { once } = require('node:events');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const WebSocket = require('ws');
const { Simulador } = require('../../tools/simulador/servidor.js');
const { mandosX, procesosCon, esperar, dormir } = require('./apoyo/escritorio.js');

const vuelta = () => new Promise((r) => setImmediate(r));

// The ids of the live events of one start of the demo, as its hub sends them
// to a client: { pequeno, prealerta, catalogo }.  The demo's timers are the
// test's mock timers, moved on to its last step.
async function idsDeUnaDemo(reloj) {
  const sim = new Simulador({ puerto: 0, pingMs: 0, demo: true, actualizacion: null });
  await sim.iniciar();
  const ws = new WebSocket(`ws://127.0.0.1:${sim.puerto}/ws`);
  const tramas = [];
  ws.on('message', (d) => tramas.push(JSON.parse(d)));
  try {
    await once(ws, 'open');
    reloj.tick(120000);
    for (let i = 0; i < 1000 && tramas.filter((t) => t.tipo !== 'resumen').length < 3; i++) await vuelta();
    const [pequeno, prealerta, catalogo] = tramas.filter((t) => t.tipo !== 'resumen');
    assert.equal(prealerta?.tipo, 'prealerta', JSON.stringify(tramas));
    return { pequeno: pequeno.id, prealerta: prealerta.prealerta_id, catalogo: catalogo.id };
  } finally {
    ws.terminate();
    await sim.cerrar();
  }
}

// The page keeps the alarms it ended, by id, across runs of the program:
// a demo that sent the same ids again would alarm only the first time.
test('every start of the demo gives its live events ids of their own', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const primera = await idsDeUnaDemo(t.mock.timers);
  const segunda = await idsDeUnaDemo(t.mock.timers);
  assert.deepEqual(Object.keys(primera).filter((clase) => primera[clase] === segunda[clase])
    .map((clase) => `${clase}: ${primera[clase]}`), [], 'ids that both runs gave');
  assert.equal(new Set(Object.values(primera)).size, 3, JSON.stringify(primera));
});

// ---- ./tools/ejecutar ----

const EJECUTAR = path.join(__dirname, '..', '..', 'tools', 'ejecutar');

// A run of ./tools/ejecutar in a process group of its own, with a fresh
// profile and without a display or a session bus, as from a plain terminal:
// { proceso, raiz (its HOME), salida(), fin } where fin resolves with
// { codigo, senal }.
function ejecutar(argumentos, t) {
  const raiz = fs.mkdtempSync(path.join(os.tmpdir(), 'drenvia-ejecutar-'));
  const runtime = path.join(raiz, 'run');
  fs.mkdirSync(runtime, { mode: 0o700 });
  const env = {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    HOME: raiz,
    XDG_RUNTIME_DIR: runtime,
    XDG_CONFIG_HOME: path.join(raiz, 'config'),
    XDG_DATA_HOME: path.join(raiz, 'datos'),
    XDG_CACHE_HOME: path.join(raiz, 'cache'),
  };
  const proceso = spawn(EJECUTAR, argumentos, { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  let salida = '';
  proceso.stdout.on('data', (d) => { salida += d; });
  proceso.stderr.on('data', (d) => { salida += d; });
  const fin = new Promise((resolve) => proceso.once('close', (codigo, senal) => resolve({ codigo, senal })));
  t.after(async () => {
    // Whatever it started and is still going ends with the test: all that
    // has its profile in the environment, in its process group or not.
    try { process.kill(-proceso.pid, 'SIGKILL'); } catch (e) { /* ended */ }
    for (const pid of procesosCon(`HOME=${raiz}`)) {
      try { process.kill(pid, 'SIGKILL'); } catch (e) { /* ended */ }
    }
    proceso.stdout.destroy();
    proceso.stderr.destroy();
    fs.rmSync(raiz, { recursive: true, force: true, maxRetries: 10 });
  });
  return { proceso, raiz, salida: () => salida, fin };
}

// Its end within ms, or a failure that shows what it said until then.
async function finDentroDe(corrida, ms, nota = '') {
  let reloj;
  const r = await Promise.race([corrida.fin, new Promise((resolve) => { reloj = setTimeout(resolve, ms, null); })]);
  clearTimeout(reloj);
  assert.ok(r, `still running after ${ms / 1000} s${nota && `, ${nota}`}; it said:\n${corrida.salida()}`);
  return r;
}

// A port held by someone else, as long as the test runs; whoever connects
// gets no answer.
async function tomarPuerto(puerto, t) {
  const conexiones = new Set();
  const s = net.createServer((c) => { conexiones.add(c); c.on('error', () => {}); });
  await new Promise((resolve, reject) => { s.once('error', reject); s.listen(puerto, '127.0.0.1', resolve); });
  t.after(() => new Promise((r) => {
    s.close(r);
    for (const c of conexiones) c.destroy();
  }));
}

const libre = (puerto) => new Promise((resolve) => {
  const c = net.connect(puerto, '127.0.0.1');
  c.once('connect', () => { c.destroy(); resolve(false); });
  c.once('error', () => resolve(true));
});

test('./tools/ejecutar refuses an argument it does not know, before it builds', async (t) => {
  for (const [argumentos, dice] of [
    [['--otro'], /unknown argument '--otro'.*--minimizado.*--navegador/],
    [['--minimizado', 'x'], /unknown argument 'x'/],
    [['--navegador', '--minimizado'], /--minimizado is for the client/],
  ]) {
    const corrida = ejecutar(argumentos, t);
    const { codigo } = await finDentroDe(corrida, 10000);
    assert.equal(codigo, 2, corrida.salida());
    assert.match(corrida.salida(), dice);
    assert.doesNotMatch(corrida.salida(), /ninja/, 'it built');
  }
});

// The service's port taken: one line says so and what to do, and nothing
// else starts (no display, no client, no page server left listening).
test('./tools/ejecutar stops with one line when a port it needs is taken', async (t) => {
  for (const [argumentos, puerto, otro] of [[[], 8790], [['--navegador'], 8790, 8791], [['--navegador'], 8791]]) {
    await t.test(`${['ejecutar', ...argumentos].join(' ')}, port ${puerto} taken`, async (tt) => {
      await tomarPuerto(puerto, tt);
      const corrida = ejecutar(argumentos, tt);
      const { codigo } = await finDentroDe(corrida, 120000);
      const lineas = corrida.salida().trim().split('\n');
      assert.equal(codigo, 1, corrida.salida());
      assert.match(lineas.at(-1), new RegExp(`cannot start \\(.*EADDRINUSE.*${puerto}.*\\); end what holds port ${puerto}`));
      assert.deepEqual(lineas.filter((l) => /display|drenvia-alerta|CONSOLE|Open http/.test(l)), [],
        'it started more');
      if (otro) assert.ok(await libre(otro), `port ${otro} is still served`);
    });
  }
});

test('./tools/ejecutar --navegador serves the built page with its headers beside the demo until Ctrl+C', async (t) => {
  const corrida = ejecutar(['--navegador'], t);
  const direccion = await esperar(() => (/Open (http:\/\/127\.0\.0\.1:8791\/) in a browser/.exec(corrida.salida()) || [])[1],
    { ms: 120000, que: 'the address to open' }).catch((e) => assert.fail(`${e.message}; it said:\n${corrida.salida()}`));
  const { leerPagina } = require('../../tools/pagina/servidor.js');
  const { archivos, cabeceras } = leerPagina();
  const r = await fetch(direccion);
  assert.equal(r.status, 200);
  for (const [nombre, valor] of Object.entries(cabeceras['/index.html'])) assert.equal(r.headers.get(nombre), valor, nombre);
  assert.ok(Buffer.from(await r.arrayBuffer()).equals(fs.readFileSync(path.join(archivos, 'index.html'))));
  // The service beside it is the demo.
  const semana = await (await fetch('http://127.0.0.1:8790/pwa/eventos_recientes.php?fenster_min=10080')).json();
  assert.equal(semana.eventos.length, 13);
  process.kill(corrida.proceso.pid, 'SIGINT');
  assert.deepEqual(await finDentroDe(corrida, 10000), { codigo: 0, senal: null });
  assert.ok(await libre(8791) && await libre(8790), 'a port is still served');
});

// Without a display: a private one from tools/pantalla, the client started
// hidden (--minimizado goes to it) and quit from its tray.
test('./tools/ejecutar --minimizado on a display of its own; "Salir" in the tray ends it all, quietly and with 0', async (t) => {
  const corrida = ejecutar(['--minimizado'], t);
  const display = await esperar(() => (/display (:\d+)/.exec(corrida.salida()) || [])[1],
    { ms: 120000, que: 'the private display' }).catch((e) => assert.fail(`${e.message}; it said:\n${corrida.salida()}`));
  const X = mandosX({ PATH: process.env.PATH, DISPLAY: display });
  await X.esperarIcono(60000);
  await dormir(2000);
  assert.equal(await X.ventanaMapeada(), null, 'the window shows');
  // The click ends the display it is made on: a failure as it ends is none.
  const clic = await X.elegirEnMenu(3).then(() => 'made', (e) => `failed: ${e.message}`);
  const { codigo } = await finDentroDe(corrida, 30000, `the click in the menu ${clic}`);
  assert.equal(codigo, 0, corrida.salida());
  assert.doesNotMatch(corrida.salida(), /X connection|broken|error/i);
  assert.deepEqual(procesosCon(`HOME=${corrida.raiz}`), [], 'left running');
  assert.ok(fs.existsSync(`/tmp/drenvia-pantallas/${display.slice(1)}`), `${display} is not one of tools/pantalla`);
});
