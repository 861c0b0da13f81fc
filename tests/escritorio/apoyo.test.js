'use strict';
// The desktop harness itself: what it reads from the display stays true
// while other windows come and go.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { iniciarEscritorio, esperar, procesoPagina, procesoRed, TITULO } = require('./apoyo/escritorio.js');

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
    await esperar(() => hijos.every((p) => /\n/.test(p.salida)), { que: 'every display', ms: 60000 });
  } finally {
    for (const p of hijos) p.stdin.end();
    await Promise.all(hijos.map((p) => p.fin));
  }
  const salidas = hijos.map((p) => p.salida.trim());
  assert.deepEqual(salidas.filter((s) => !s.startsWith('display ')), [], 'displays that did not come up');
  const numeros = [E.display, ...salidas.map((s) => s.slice('display '.length))];
  assert.equal(new Set(numeros).size, numeros.length, `numbers given twice: ${numeros.join(' ')}`);
});

// A desktop with what its tests start: the program with its web engine's
// processes, and a helper whose child outlives it, ignores SIGTERM and
// writes in the desktop's folder (it makes its folder again when it is
// gone).  Adds { D, pids: { name: pid } } to `lista` as soon as there is a
// desktop, and fills in pids as they start.
const ESCRITOR = 'sh -c \'trap "" TERM; i=0; while :; do i=$((i+1)); mkdir -p "$0" && : > "$0/$i"; ' +
  'sleep 0.01; done\' "$1" & echo $!';
async function escritorioOcupado(lista) {
  const D = await iniciarEscritorio();
  const pids = {};
  lista.push({ D, pids });
  const corrida = D.iniciar({ perfil: D.perfil(), argumentos: ['--minimizado'] });
  await esperar(() => corrida.listas() > 0, { ms: 60000, que: 'the page' });
  const ayudante = D.lanzar('sh', ['-c', ESCRITOR, 'escritor', path.join(D.raiz, 'escrito')],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  let salida = '';
  ayudante.stdout.on('data', (d) => { salida += d; });
  pids.huerfano = Number(await esperar(() => /^\d+\n/.test(salida) && salida, { que: 'the writer' }));
  pids.programa = corrida.proceso.pid;
  pids.pagina = procesoPagina(pids.programa);
  pids.red = procesoRed(pids.programa);
}

// A process is gone once it has ended (a zombie has ended too).
function vivo(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch (e) {
    return false;
  }
}
const vivos = (pids) => Object.entries(pids).filter(([, pid]) => vivo(pid)).map(([nombre]) => nombre);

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
