'use strict';
// The connection chip's pulse: while the link is up the dot's opacity runs
// 1, 0.35 at the half, 1 again over 2.4 s (ease-in-out), endlessly, stepped
// by a timer and never as an endless animation of the document; it rests
// while the link is down, the page is hidden, the alarm view is up or the
// user asks for reduced motion.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { iniciarEntorno, esperar, sinDatos } = require('./apoyo/arnes.js');

let E;
before(async () => { E = await iniciarEntorno(); });
after(() => E.cerrar());

const opacidad = (page) => page.evaluate(() => {
  const p = document.querySelector('#conexion .punto');
  return { estilo: p.style.opacity, calculada: Number(getComputedStyle(p).opacity) };
});

async function conectada() {
  const { page } = await E.abrir({ preparar: sinDatos });
  await esperar(() => page.evaluate(() => $('conexion').classList.contains('on')), { texto: 'chip on' });
  return page;
}

test('link up: the dot follows the pulse on its beat, and nothing animates the document', async () => {
  const page = await conectada();
  // The pulse started with the chip's "on" at the paused clock's time.
  const pasos = [
    [0, 1], [200, 0.9635], [600, 0.675], [1000, 0.3865], [1200, 0.35],
    [1800, 0.675], [2400, 1], [3600, 0.35], [4800, 1]
  ];
  let ahora = 0;
  for (const [ms, esperado] of pasos) {
    await page.clock.runFor(ms - ahora);
    ahora = ms;
    const o = await opacidad(page);
    assert.ok(Math.abs(o.calculada - esperado) <= 0.002, `at ${ms} ms: ${o.calculada}, expected ${esperado}`);
  }
  assert.deepEqual(await page.evaluate(() => document.getAnimations().map((a) => a.animationName || a.id)), []);
});

test('the pulse rests while the page is hidden, the alarm view is up or motion is reduced', async () => {
  const page = await conectada();
  const casos = [
    ['hidden', () => {
      Object.defineProperty(document, 'visibilityState', { get: () => 'hidden', configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    }, () => {
      delete document.visibilityState;
      document.dispatchEvent(new Event('visibilitychange'));
    }],
    ['alarm view', () => document.body.classList.add('alarma'), () => document.body.classList.remove('alarma')],
    ['reduced motion', 'reduce', 'no-preference']
  ];
  for (const [nombre, parar, seguir] of casos) {
    await page.clock.runFor(600);
    assert.notEqual((await opacidad(page)).calculada, 1, `${nombre}: pulsing before`);
    if (typeof parar === 'string') await page.emulateMedia({ reducedMotion: parar });
    else await page.evaluate(parar);
    await esperar(async () => (await opacidad(page)).estilo === '', { texto: `${nombre}: the pulse stops` });
    await page.clock.runFor(600);
    assert.deepEqual(await opacidad(page), { estilo: '', calculada: 1 }, `${nombre}: at rest`);
    assert.equal(await page.evaluate(() => pulsoReloj), null, `${nombre}: no timer left`);
    if (typeof seguir === 'string') await page.emulateMedia({ reducedMotion: seguir });
    else await page.evaluate(seguir);
    await esperar(async () => (await page.evaluate(() => pulsoReloj)) !== null, { texto: `${nombre}: the pulse again` });
  }
});

test('link down: the dot does not pulse, and a link that comes up starts it', async () => {
  const { page } = await E.abrir({ preparar: (s) => { sinDatos(s); s.cortar(); } });
  await esperar(() => page.evaluate(() => estado.intentos >= 1), { texto: 'first failure' });
  await page.clock.runFor(1200);
  assert.deepEqual(await opacidad(page), { estilo: '', calculada: 1 });
  E.sim.restaurar();
  await page.clock.runFor(await page.evaluate(() => estado.proximoIntento - Date.now()));
  await esperar(() => page.evaluate(() => $('conexion').classList.contains('on')), { texto: 'chip on' });
  await page.clock.runFor(1200);
  assert.ok(Math.abs((await opacidad(page)).calculada - 0.35) <= 0.002);
});
