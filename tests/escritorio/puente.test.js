'use strict';
// The host bridge object that the Linux layer injects into the page
// (src/plataforma/linux/puente.js), run against a stand-in for the web
// view's script message channel.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const FUENTE = fs.readFileSync(
  path.join(__dirname, '..', '..', 'src', 'plataforma', 'linux', 'puente.js'), 'utf8');

// A window whose channel answers with `responder(mensaje)` (a promise).
function ventanaCon(responder) {
  const enviados = [];
  const window = {
    webkit: { messageHandlers: { drenvia: {
      postMessage(m) { enviados.push(m); return responder(m); },
    } } },
  };
  window.window = window;
  vm.runInNewContext(FUENTE, window);
  return { window, enviados };
}

test('a call carries the name and arguments and fulfils with the answer', async () => {
  const { window, enviados } = ventanaCon(() => Promise.resolve('{"a":[1,"dos"]}'));
  const respuesta = await window.__DRENVIA__.invocar('version_escritorio', { x: 1 });
  assert.equal(JSON.stringify(respuesta), '{"a":[1,"dos"]}');
  await window.__DRENVIA__.invocar('alarma_al_frente');
  assert.deepEqual(enviados.map((m) => JSON.parse(m)), [
    { comando: 'version_escritorio', argumentos: { x: 1 } },
    { comando: 'alarma_al_frente', argumentos: {} },
  ]);
  const nulo = ventanaCon(() => Promise.resolve('null')).window;
  assert.equal(await nulo.__DRENVIA__.invocar('ocultar_ventana'), null);
});

test('a refused call rejects with the error text', async () => {
  for (const rechazo of [new Error('Befehl x nicht gefunden'), 'Befehl x nicht gefunden',
    { message: 'Befehl x nicht gefunden' }]) {
    const { window } = ventanaCon(() => Promise.reject(rechazo));
    await assert.rejects(window.__DRENVIA__.invocar('x'),
      (e) => e === 'Befehl x nicht gefunden');
  }
  // Arguments that are not JSON never reach the host.
  const circular = {};
  circular.yo = circular;
  const { window, enviados } = ventanaCon(() => Promise.resolve('null'));
  await assert.rejects(window.__DRENVIA__.invocar('x', circular), (e) => typeof e === 'string');
  assert.equal(enviados.length, 0);
});

test('the object is fixed, and absent without the channel', () => {
  const { window } = ventanaCon(() => Promise.resolve('null'));
  const puente = window.__DRENVIA__;
  assert.throws(() => { window.__DRENVIA__ = { invocar: () => 'otro' }; }, TypeError);
  assert.equal(window.__DRENVIA__, puente, 'the page cannot replace it');
  assert.ok(Object.isFrozen(puente));
  const sin = { window: null };
  sin.window = sin;
  vm.runInNewContext(FUENTE, sin);
  assert.equal(sin.__DRENVIA__, undefined);
});
