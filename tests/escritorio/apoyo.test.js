'use strict';
// The desktop harness itself: what it reads from the display stays true
// while other windows come and go.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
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
