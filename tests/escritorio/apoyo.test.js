'use strict';
// The desktop harness itself: what it reads from the display stays true
// while other windows come and go.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { iniciarEscritorio, esperar, dormir, procesosCon, MARCA, TITULO } = require('./apoyo/escritorio.js');
const { escritorioOcupado, vivo, vivos } = require('./datos/ocupado.js');

let E;
before(async () => { E = await iniciarEscritorio(); });
after(() => E.cerrar());

test('the main window is found and seen mapped while other windows come and go', async () => {
  const p = E.lanzar('/usr/bin/python3', [path.join(__dirname, 'datos', 'ventanas_efimeras.py'), TITULO],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  let salida = '';
  p.stdout.on('data', (d) => { salida += d; });
  await esperar(() => salida.includes('lista'), { que: 'the window script' });
  const w = await E.esperarVentana();
  let perdidas = 0;
  for (let i = 0; i < 40; i++) {
    const [ids, mapeada] = [await E.ventanas(), await E.ventanaMapeada()];
    if (ids.length !== 1 || ids[0] !== w || mapeada !== w) perdidas++;
  }
  assert.equal(perdidas, 0, `the window was missed in ${perdidas} of 40 looks`);
  p.kill();
});

// Test files run side by side, each in a network namespace of its own. X
// servers there do not see each other's sockets, but their numbers are
// shared outside it (lock files, the keymap compiled for a display): every
// display must come up, each on a number of its own.
test('displays started at once in namespaces of their own come up on numbers of their own', async () => {
  const AISLADO = path.join(__dirname, '..', '..', 'tools', 'aislado');
  const APOYO = path.join(__dirname, 'apoyo', 'escritorio.js');
  // Each holds its display until its input closes.
  const guion = `require(${JSON.stringify(APOYO)}).iniciarPantalla().then(
    ({ display, proceso }) => {
      console.log('display ' + display);
      process.stdin.resume();
      process.stdin.on('end', () => { proceso.kill(); process.exit(0); });
    },
    (e) => { console.log('failed: ' + e.message); process.exit(1); });`;
  const hijos = Array.from({ length: 12 }, () => {
    const p = spawn(AISLADO, [process.execPath, '-e', guion], { stdio: ['pipe', 'pipe', 'inherit'] });
    p.salida = '';
    p.stdout.on('data', (d) => { p.salida += d; });
    p.fin = new Promise((resolve) => p.once('exit', resolve));
    return p;
  });
  try {
    await esperar(() => hijos.every((p) => /\n/.test(p.salida)), { que: 'every display', ms: 120000 });
  } finally {
    for (const p of hijos) p.stdin.end();
    await Promise.all(hijos.map((p) => p.fin));
  }
  const salidas = hijos.map((p) => p.salida.trim());
  assert.deepEqual(salidas.filter((s) => !s.startsWith('display ')), [], 'displays that did not come up');
  const numeros = [E.display, ...salidas.map((s) => s.slice('display '.length))];
  assert.equal(new Set(numeros).size, numeros.length, `numbers given twice: ${numeros.join(' ')}`);
});

test('a closed desktop has ended all it started, with their children, and then removed its folder; ' +
  'two closing at once leave a third alone', async () => {
  const escritorios = [];
  try {
    for (const r of await Promise.allSettled([1, 2, 3].map(() => escritorioOcupado(escritorios)))) {
      if (r.status === 'rejected') throw r.reason;
    }
    for (const { pids } of escritorios) assert.deepEqual(vivos(pids), Object.keys(pids), 'not all started');
    const [a, b, c] = escritorios;
    await Promise.all([a.D.cerrar(), b.D.cerrar()]);
    for (const { D, pids } of [a, b]) {
      assert.deepEqual(vivos(pids), [], `still running after ${D.raiz} was closed`);
      assert.equal(fs.existsSync(D.raiz), false, `${D.raiz} is still there`);
    }
    assert.deepEqual(vivos(c.pids), Object.keys(c.pids), 'the third desktop lost processes');
    assert.ok(fs.existsSync(path.join(c.D.raiz, 'escrito')), 'the third desktop lost its folder');
    await c.D.cerrar();
    assert.deepEqual(vivos(c.pids), []);
    assert.equal(fs.existsSync(c.D.raiz), false);
  } finally {
    // What a failed close left behind.
    for (const { D, pids } of escritorios) {
      await D.cerrar().catch(() => {});
      for (const pid of Object.values(pids)) if (vivo(pid)) process.kill(pid, 'SIGKILL');
      fs.rmSync(D.raiz, { recursive: true, force: true, maxRetries: 10 });
    }
  }
});

test('a desktop whose window manager cannot start fails at once, naming it with its exit status and ' +
  'its output, and leaves nothing behind', async () => {
  const gestor = path.join(__dirname, 'datos', 'gestor-roto.sh');
  const t0 = Date.now();
  let error = null;
  await iniciarEscritorio({ gestorVentanas: [gestor, '--sm-disable'] }).then((D) => D.cerrar(), (e) => { error = e; });
  assert.ok(error, 'the desktop came up');
  assert.match(error.message, new RegExp('^the window manager \\(gestor-roto\\.sh\\) did not come up: ' +
    'gestor-roto\\.sh \\(pid \\d+\\) ended with exit status 1; its last output:\n' +
    ' +gestor-roto: another window manager already runs on :\\d+\n'));
  // The wait ended with the process, not with its time limit.
  assert.ok(Date.now() - t0 < 30000, `the failure came after ${Date.now() - t0} ms`);
  const registro = (error.message.match(/\(desktop log: (.+)\)$/) || [])[1];
  assert.ok(registro && fs.existsSync(registro), `no desktop log in: ${error.message}`);
  const texto = fs.readFileSync(registro, 'utf8');
  for (const linea of [/\[Xvfb \d+\] started: /, /\[dbus-daemon \d+\] started: /,
    /\[gestor-roto\.sh \d+\] gestor-roto: another window manager already runs on :\d+$/m,
    /\[gestor-roto\.sh \d+\] ended with exit status 1$/m, /\[escritorio\] closed$/m]) {
    assert.match(texto, linea);
  }
  const raiz = texto.match(/\[escritorio\] folder (\S+),/)[1];
  assert.equal(fs.existsSync(raiz), false, `${raiz} is still there`);
  assert.deepEqual(procesosCon(`${MARCA}=${raiz}`), [], 'still running');
});

// A desktop test file (datos/interrumpido.js: two busy desktops) run as
// tools/probar runs one, then interrupted: by a signal to its whole process
// group (a Ctrl+C in the terminal, the time limit of tools/probar, which
// signals the group), or to the file's own process alone.
const INTERRUMPIDO = path.join(__dirname, 'datos', 'interrumpido.js');
for (const { senal, grupo, caso } of [
  { senal: 'SIGTERM', grupo: true, caso: "SIGTERM to the run's process group (tools/probar's time limit)" },
  { senal: 'SIGINT', grupo: true, caso: "SIGINT to the run's process group (a Ctrl+C)" },
  { senal: 'SIGTERM', grupo: false, caso: "SIGTERM to the file's process alone" },
]) {
  test(`${caso}: the test file ends its desktops, all their marked processes and their folders`, async () => {
    const listo = path.join(E.raiz, `listo-${senal}-${grupo}.json`);
    const entorno = { ...process.env, DRENVIA_PRUEBA_LISTO: listo };
    // Not a test file of this run: one of its own.
    delete entorno.NODE_TEST_CONTEXT;
    const corrida = spawn(process.execPath, ['--test', INTERRUMPIDO],
      { detached: true, env: entorno, stdio: ['ignore', 'pipe', 'pipe'] });
    let salida = '';
    corrida.stdout.on('data', (d) => { salida += d; });
    corrida.stderr.on('data', (d) => { salida += d; });
    const terminada = new Promise((resolve) => corrida.once('exit', resolve));
    let arrancados = null;
    try {
      arrancados = await esperar(() => fs.existsSync(listo) && JSON.parse(fs.readFileSync(listo, 'utf8')),
        { ms: 180000, que: 'the two desktops', fallo: () => corrida.exitCode !== null &&
          new Error(`the test file ended first:\n${salida}`) });
      for (const { pids } of arrancados.escritorios) assert.deepEqual(vivos(pids), Object.keys(pids), 'not all started');
      process.kill(grupo ? -corrida.pid : arrancados.pid, senal);
      await esperar(() => !vivo(arrancados.pid), { ms: 60000, que: "the file's process to end" });
      for (const { raiz, pids } of arrancados.escritorios) {
        assert.deepEqual(procesosCon(`${MARCA}=${raiz}`), [], `marked processes of ${raiz} still run`);
        assert.deepEqual(vivos(pids), [], `still running of ${raiz}`);
        assert.equal(fs.existsSync(raiz), false, `${raiz} is still there`);
      }
      await terminada;
    } finally {
      // What the test file left behind.
      try { process.kill(-corrida.pid, 'SIGKILL'); } catch (e) { /* ended */ }
      for (const { raiz, pids } of arrancados?.escritorios || []) {
        for (const pid of [...Object.values(pids), ...procesosCon(`${MARCA}=${raiz}`)]) {
          try { process.kill(pid, 'SIGKILL'); } catch (e) { /* ended */ }
        }
        await dormir(200);
        fs.rmSync(raiz, { recursive: true, force: true, maxRetries: 10 });
      }
    }
  });
}
