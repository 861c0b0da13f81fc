'use strict';
// The desktop harness itself: what it reads from the display stays true
// while other windows come and go.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { iniciarEscritorio, esperar, TITULO } = require('./apoyo/escritorio.js');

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
