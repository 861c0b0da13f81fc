'use strict';
// The link's seeded simulation (apoyo/enlace-simulado.js): a fixed set of
// schedules of ten minutes of page time each, the page's whole main script
// as the bundle serves it, the user's checks.  A failing seed is printed with
// its schedule and the last steps of its run; it replays exactly with
//   node tests/pagina/apoyo/enlace-simulado.js --semilla N
// and more schedules from a random seed run with
//   node tests/pagina/apoyo/enlace-simulado.js --veces 1000
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { simular, simularEntero, informe, CLASES } = require('./apoyo/enlace-simulado.js');

const SEMILLAS = Array.from({ length: 240 }, (x, i) => i + 1);

test('the same seed replays the same run', () => {
  for (const semilla of [7, 123456]) {
    const a = simular(semilla, { traza: true });
    const b = simular(semilla, { traza: true });
    assert.equal(a.calendario, b.calendario);
    assert.equal(a.traza, b.traza);
    assert.ok(a.traza.split('\n').length > 50, 'the run did something');
  }
});

test(`${SEMILLAS.length} schedules of ten minutes: every qualifying event heard alarms, once; the polls stay within bounds`, async (t) => {
  const inicio = Date.now();
  const fallidas = [];
  const porClase = new Map();
  for (const semilla of SEMILLAS) {
    const res = await simularEntero(semilla);
    if (!res.fallo) continue;
    fallidas.push(res);
    for (const c of res.clases) porClase.set(c, [...(porClase.get(c) || []), semilla]);
  }
  const s = (Date.now() - inicio) / 1000;
  t.diagnostic(`${SEMILLAS.length} schedules in ${s.toFixed(1)} s (${Math.round(SEMILLAS.length / s * 60)} a minute)`);
  if (fallidas.length) {
    // The first three in full; the kinds of failure with their seeds.
    for (const res of fallidas.slice(0, 3)) console.log(informe(res));
    const resumen = [...porClase].map(([c, l]) => `${CLASES[c] || c}: seeds ${l.join(' ')}`);
    assert.fail(`${fallidas.length} of ${SEMILLAS.length} schedules failed\n  ${resumen.join('\n  ')}`);
  }
});
