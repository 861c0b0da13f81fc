'use strict';
// What a user runs from the README: ./tools/ejecutar (the client on the
// simulated service's demo) and the demo itself.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { once } = require('node:events');
const WebSocket = require('ws');
const { Simulador } = require('../../tools/simulador/servidor.js');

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
