'use strict';
// A desktop test file that apoyo.test.js runs with node --test and then
// interrupts: it opens two busy desktops (datos/ocupado.js), writes what it
// started to the file DRENVIA_PRUEBA_LISTO names, and waits.

const { test } = require('node:test');
const fs = require('node:fs');
const { escritorioOcupado } = require('./ocupado.js');

test('two busy desktops until a signal', async () => {
  const escritorios = [];
  for (const r of await Promise.allSettled([1, 2].map(() => escritorioOcupado(escritorios)))) {
    if (r.status === 'rejected') throw r.reason;
  }
  fs.writeFileSync(process.env.DRENVIA_PRUEBA_LISTO, JSON.stringify({
    pid: process.pid,
    escritorios: escritorios.map(({ D, pids }) => ({ raiz: D.raiz, pids })),
  }));
  // Until the signal: the timer keeps the process going.
  await new Promise(() => setInterval(() => {}, 60000));
});
