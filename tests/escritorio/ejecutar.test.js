'use strict';
// What a user runs from the README: ./tools/ejecutar (the client on the
// simulated service's demo, or the page for a browser) and the demo itself.
// Run inside a network namespace of its own (./tools/aislado): it takes the
// service's fixed port.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFile } = require('node:child_process');
const { once } = require('node:events');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const WebSocket = require('ws');
const { Simulador } = require('../../tools/simulador/servidor.js');
const { mandosX, procesosCon, esperar, dormir } = require('./apoyo/escritorio.js');
const { tramos } = require('./alarma-sonido.js');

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
// { codigo, senal }.  enSegundoPlano: started as a script's background job
// (`./tools/ejecutar &`) is, with SIGINT ignored.
function ejecutar(argumentos, t, { enSegundoPlano = false, ruta = process.env.PATH, entorno = {} } = {}) {
  const raiz = fs.mkdtempSync(path.join(os.tmpdir(), 'drenvia-ejecutar-'));
  const runtime = path.join(raiz, 'run');
  fs.mkdirSync(runtime, { mode: 0o700 });
  const env = {
    PATH: ruta,
    LANG: 'C.UTF-8',
    HOME: raiz,
    XDG_RUNTIME_DIR: runtime,
    XDG_CONFIG_HOME: path.join(raiz, 'config'),
    XDG_DATA_HOME: path.join(raiz, 'datos'),
    XDG_CACHE_HOME: path.join(raiz, 'cache'),
    TMPDIR: path.join(raiz, 'tmp'),
    ...entorno,
  };
  fs.mkdirSync(env.TMPDIR);
  const [orden, ...resto] = enSegundoPlano
    ? ['bash', '-c', 'trap "" INT; exec "$0" "$@"', EJECUTAR, ...argumentos] : [EJECUTAR, ...argumentos];
  const proceso = spawn(orden, resto, { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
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
  process.kill(-corrida.proceso.pid, 'SIGINT');
  assert.deepEqual(await finDentroDe(corrida, 10000), { codigo: 130, senal: null });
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

// The child processes of pid: [{ pid, nombre }].
function hijosDe(pid) {
  const r = [];
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid) {
        r.push({ pid: Number(d), nombre: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')) });
      }
    } catch (e) { /* gone meanwhile */ }
  }
  return r;
}
// The clients a run has started and still has, by pid.
const clientesDe = (pid) => hijosDe(pid).filter((h) => h.nombre === 'drenvia-alerta').map((h) => h.pid);

const CODIGO = { SIGINT: 130, SIGTERM: 143, SIGHUP: 129 };

// Sends SIGINT as a terminal's Ctrl+C does (to the whole process group), or
// another signal as `kill PID` does (to the script alone), unless the run
// sends it to itself (enviada), then checks that
// within 15 s the run has ended with the exit code of that signal, having
// started no client after it and blamed nothing, and that nothing of it is
// left: no process with its HOME, no folder of its own in its temporary
// folder.
async function interrumpir(corrida, senal, { enviada = false } = {}) {
  const grupo = senal === 'SIGINT';
  const pid = corrida.proceso.pid;
  const tmp = () => fs.readdirSync(path.join(corrida.raiz, 'tmp')).filter((n) => n.startsWith('drenvia-ejecutar.'));
  if (!enviada) process.kill(grupo ? -pid : pid, senal);
  const plazo = Date.now() + 15000;
  // A start that was on its way as the signal came may still finish: what
  // the script has as children a moment after it counts as started before.
  // A client that starts later may fail at once: it is looked for often
  // until the run has ended.
  await dormir(50);
  const antes = new Set(hijosDe(pid).map((h) => h.pid));
  const nuevos = new Set();
  let terminada = false;
  corrida.fin.then(() => { terminada = true; });
  const mirar = (async () => {
    while (!terminada) {
      for (const c of clientesDe(pid)) if (!antes.has(c)) nuevos.add(c);
      await dormir(10);
    }
  })();
  const { codigo, senal: muerte } = await finDentroDe(corrida, 15000, `after ${senal}`);
  await mirar;
  const salida = corrida.salida();
  assert.deepEqual({ codigo, muerte }, { codigo: CODIGO[senal], muerte: null }, salida);
  if (!enviada) assert.deepEqual([...nuevos], [], `clients started after ${senal}; it said:\n${salida}`);
  assert.doesNotMatch(salida, /cannot start|did not start|Anzeige|Aborted|X connection|broken|line \d+:/i);
  // What it started may take a moment to end after the script.
  await esperar(() => procesosCon(`HOME=${corrida.raiz}`).length === 0 && tmp().length === 0,
    { ms: Math.max(0, plazo - Date.now()), que: 'the run to leave nothing' }).catch(() => {
    assert.deepEqual({ procesos: procesosCon(`HOME=${corrida.raiz}`).map(nombreDe), carpetas: tmp() },
      { procesos: [], carpetas: [] }, `left after ${senal}`);
  });
}

const nombreDe = (pid) => {
  try {
    return `${pid} ${fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1').replace(/\0/g, ' ').trim()}`;
  } catch (e) {
    return String(pid);
  }
};

// Ctrl+C, SIGTERM or SIGHUP early, at a fixed time (the build, the service, the
// display, or the client's first moment, by the machine's speed) or at a
// step of the start: nothing more starts and nothing is blamed.  A Ctrl+C
// reaches the whole process group, as from a terminal, also when the run
// was started as a script's background job.
test('./tools/ejecutar ends on Ctrl+C, SIGTERM and SIGHUP early in its start, starting nothing more', async (t) => {
  for (const [senal, cuando, enSegundoPlano = false] of [
    ['SIGINT', 500],
    ['SIGINT', 1000],
    ['SIGINT', 500, true],
    ['SIGINT', 1000, true],
    ['SIGTERM', 500],
    ['SIGTERM', 1000],
    ['SIGINT', /simulador en/],
    ['SIGTERM', /private display/],
    ['SIGHUP', /private display/],
  ]) {
    await t.test(`${senal === 'SIGINT' ? 'Ctrl+C' : senal} ${typeof cuando === 'number' ? `at ${cuando / 1000} s` : `on "${cuando.source}"`}` +
      `${enSegundoPlano ? ', started as a background job' : ''}`, async (tt) => {
        const corrida = ejecutar([], tt, { enSegundoPlano });
        if (typeof cuando === 'number') {
          await dormir(cuando);
        } else {
          await esperar(() => cuando.test(corrida.salida()), { ms: 120000, paso: 10, que: cuando.source })
            .catch((e) => assert.fail(`${e.message}; it said:\n${corrida.salida()}`));
        }
        await interrumpir(corrida, senal);
      });
  }
  // The signal just after the client was started, before the script has
  // noted its pid: bash has lost its record of that child by the clean-up
  // and complains about it, unless it is kept quiet there.
  for (const senal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
    await t.test(`${senal === 'SIGINT' ? 'Ctrl+C' : senal} just after the client started`, async (tt) => {
      const corrida = ejecutar([], tt, {
        entorno: {
          BASH_ENV: path.join(__dirname, 'datos', 'senal-en-paso.bash'),
          SENAL: senal.slice(3), SENAL_EN: 'hijos+=("$!")', SENAL_CON: '/drenvia-alerta'
        }
      });
      await finDentroDe(corrida, 120000, `the run to reach its client and get ${senal}`);
      await interrumpir(corrida, senal, { enviada: true });
    });
  }
});

// A part of the private display that ends at once (a stand-in found first
// on the PATH): the run names it, with its exit status and its last words,
// starts no client and leaves nothing behind.
test('./tools/ejecutar names a part of its display that does not come up, and why', async (t) => {
  for (const [programa, parte] of [
    ['pulseaudio', 'the sound server (pulseaudio)'],
    ['openbox', 'the window manager (openbox)'],
    ['trayer', 'the tray (trayer)'],
  ]) {
    await t.test(programa, async (tt) => {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'drenvia-suplente-'));
      tt.after(() => fs.rmSync(dir, { recursive: true, force: true }));
      fs.writeFileSync(path.join(dir, programa), `#!/bin/sh\necho "${programa}: no display for me" >&2\nexit 3\n`,
        { mode: 0o755 });
      const corrida = ejecutar([], tt, { ruta: `${dir}:${process.env.PATH}` });
      const { codigo } = await finDentroDe(corrida, 120000);
      const salida = corrida.salida();
      assert.equal(codigo, 1, salida);
      assert.match(salida, new RegExp(`ejecutar: ${parte.replace(/[()]/g, '\\$&')} did not start \\(it ended with status 3\\); ` +
        `its last output:\n  ${programa}: no display for me\n`));
      assert.doesNotMatch(salida, /the client is on/);
      assert.deepEqual(procesosCon(`HOME=${corrida.raiz}`).map(nombreDe), [], 'left running');
      assert.deepEqual(fs.readdirSync(path.join(corrida.raiz, 'tmp')), [], 'left in its temporary folder');
    });
  }
});

// A variable of a process's environment, or undefined.
function variableDe(pid, nombre) {
  const linea = fs.readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').find((l) => l.startsWith(`${nombre}=`));
  return linea && linea.slice(nombre.length + 1);
}

// The private display is a small desktop: the window is laid out below the
// tray's strip, the drill's notification reaches a notification service and
// its siren a sound server of the display's own; SIGTERM then ends it all.
test('./tools/ejecutar without a display: a small desktop of its own, ended by SIGTERM', async (t) => {
  const corrida = ejecutar([], t);
  const display = await esperar(() => (/display (:\d+)/.exec(corrida.salida()) || [])[1],
    { ms: 120000, que: 'the private display' }).catch((e) => assert.fail(`${e.message}; it said:\n${corrida.salida()}`));
  const X = mandosX({ PATH: process.env.PATH, DISPLAY: display });
  const ventana = await X.esperarVentana(60000);
  const [cliente] = clientesDe(corrida.proceso.pid);
  assert.ok(cliente, `no client; it said:\n${corrida.salida()}`);

  await t.test('the window is laid out below the tray', async () => {
    const [panel] = await X.buscar(['--onlyvisible', '--classname', 'panel']);
    assert.ok(panel, 'no tray panel');
    const bandeja = await X.geometria(panel);
    // The window with its frame (title bar and borders).
    await dormir(1000);
    const g = await X.geometria(ventana);
    const extensiones = (await X.x('xprop', ['-id', ventana, '_NET_FRAME_EXTENTS']).catch(() => ''))
      .split('=')[1]?.split(',').map(Number) || [0, 0, 0, 0];
    const [izquierda, derecha, arriba, abajo] = extensiones;
    const marco = { x: g.x - izquierda, y: g.y - arriba, ancho: g.ancho + izquierda + derecha, alto: g.alto + arriba + abajo };
    const cruza = marco.x < bandeja.x + bandeja.ancho && bandeja.x < marco.x + marco.ancho &&
      marco.y < bandeja.y + bandeja.alto && bandeja.y < marco.y + marco.alto;
    assert.ok(!cruza, `the window ${JSON.stringify(marco)} is under the tray ${JSON.stringify(bandeja)}`);
  });

  await t.test('the drill shows its notification and sounds its siren on the display\'s own services', async () => {
    const bus = variableDe(cliente, 'DBUS_SESSION_BUS_ADDRESS');
    const sonido = variableDe(cliente, 'PULSE_SERVER');
    assert.ok(bus && sonido, `the client has no session bus (${bus}) or no sound server (${sonido}) of the display`);
    const entorno = { PATH: process.env.PATH, HOME: corrida.raiz, DBUS_SESSION_BUS_ADDRESS: bus, PULSE_SERVER: sonido };
    const dueno = await new Promise((resolve) => {
      execFile('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus',
        '--object-path', '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.NameHasOwner',
        'org.freedesktop.Notifications'], { env: entorno }, (e, salida) => resolve(String(salida)));
    });
    assert.match(dueno, /true/, 'no notification service on the display\'s bus');
    // The Notify calls on that bus, and the sound server's output.
    const monitor = spawn('dbus-monitor', ['--session', "interface='org.freedesktop.Notifications',member='Notify'"],
      { env: entorno, stdio: ['ignore', 'pipe', 'ignore'] });
    let avisos = '';
    monitor.stdout.on('data', (d) => { avisos += d; });
    const archivo = path.join(corrida.raiz, 'sirena.raw');
    const grabadora = spawn('parec', ['-d', '@DEFAULT_MONITOR@', '--raw', '--format=s16le', '--rate=16000',
      '--channels=1', '--latency-msec=10', archivo], { env: entorno, stdio: 'ignore' });
    try {
      await esperar(() => fs.existsSync(archivo) && fs.statSync(archivo).size > 3200, { ms: 10000, que: 'the recording' });
      await X.elegirEnMenu(1);
      await esperar(() => /string "SIMULACRO/.test(avisos), { ms: 30000, que: 'the drill\'s notification' });
      await dormir(3500);
    } finally {
      monitor.kill();
      grabadora.kill('SIGINT');
      await Promise.all([once(monitor, 'close'), once(grabadora, 'close')]);
    }
    const b = fs.readFileSync(archivo);
    const sirena = tramos(new Int16Array(b.buffer, b.byteOffset, Math.floor(b.length / 2)));
    assert.ok(sirena.some((x) => x.hz === 660) && sirena.some((x) => x.hz === 880),
      `no siren in the recording: ${JSON.stringify(sirena.slice(0, 6))}`);
  });

  await t.test('SIGTERM ends the client and everything else', () => interrumpir(corrida, 'SIGTERM'));
});
