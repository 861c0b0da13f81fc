'use strict';
// The host bridge object that the Linux layer injects into the page
// (src/plataforma/linux/puente.js), run against a stand-in for the web
// view's script message channel; and the warmed audio context injected with it
// (audio_calido.js), against a stand-in audio stack on a clock of its own.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

// The injected source: the bridge, then the audio warm-up, as the build joins them.
const FUENTE = ['puente.js', 'audio_calido.js'].map((archivo) => fs.readFileSync(
  path.join(__dirname, '..', '..', 'src', 'plataforma', 'linux', archivo), 'utf8')).join('');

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

// ---- the warmed audio context ----

// A page window with a stand-in audio stack on a clock of its own: the
// context's time runs only while it is running; a resume takes `resumeMs`.
function ventanaConAudio({ resumeMs = 0 } = {}) {
  let ahora = 0;
  let temporizadores = [];
  const contextos = [];
  const alCargar = [];
  class Fuente {
    constructor(c) {
      this.c = c;
      this.type = 'sine';
      const programa = this.programa = []; // the frequency's schedule: [value, time]
      this.frequency = { value: 440, setValueAtTime(v, t) { programa.push([v, t]); return this; } };
      this.alTerminar = [];
      this.empezada = false;
    }
    connect() {}
    disconnect() {}
    start(t) { this.empezada = true; this.inicio = t; this.estadoAlEmpezar = this.c.state; }
    stop(t) { this.parada = true; this.fin = t; }
    addEventListener(tipo, f) { if (tipo === 'ended') this.alTerminar.push(f); }
    terminar() { for (const f of this.alTerminar) f(); }
  }
  class Contexto {
    constructor() {
      this.state = 'suspended';
      this.currentTime = 0;
      this.destination = {};
      this.fuentes = [];
      contextos.push(this);
    }
    resume() {
      if (this.state === 'running') return Promise.resolve();
      const r = new Promise((listo) => {
        this.despues(resumeMs, () => { this.state = 'running'; listo(); });
      });
      return r;
    }
    suspend() { this.state = 'suspended'; return Promise.resolve(); }
    despues(ms, f) { temporizadores.push({ f, en: ahora + ms }); }
    createGain() { return { gain: { value: 1 }, connect() {}, disconnect() {} }; }
    createOscillator() { const f = new Fuente(this); this.fuentes.push(f); return f; }
  }
  const window = {
    webkit: { messageHandlers: { drenvia: { postMessage: () => Promise.resolve('null') } } },
    AudioContext: Contexto,
    Date: { now: () => ahora },
    setTimeout(f, ms) { const t = { f, en: ahora + (ms || 0) }; temporizadores.push(t); return t; },
    clearTimeout(t) { temporizadores = temporizadores.filter((x) => x !== t); },
    addEventListener(tipo, f) { if (tipo === 'load') alCargar.push(f); },
  };
  window.window = window;
  vm.runInNewContext(FUENTE, window);
  // Moves the clock on by ms, running the timers that fall due in order.
  async function avanzar(ms) {
    const fin = ahora + ms;
    for (;;) {
      temporizadores.sort((a, b) => a.en - b.en);
      const t = temporizadores[0];
      const hasta = t && t.en <= fin ? t.en : fin;
      for (const c of contextos) if (c.state === 'running') c.currentTime += (hasta - ahora) / 1000;
      ahora = hasta;
      if (!t || t.en > fin) break;
      temporizadores.shift();
      t.f();
      await null;
    }
  }
  const cargar = () => { for (const f of alCargar) f(); };
  return { window, contextos, avanzar, cargar, Contexto };
}

// The page's siren as the main script plays it: resume, then a source with
// its tones scheduled from now that stops at its end.
function sirena(c, segundos) {
  if (c.state === 'suspended') c.resume();
  const o = c.createOscillator();
  o.type = 'sawtooth';
  const t0 = c.currentTime;
  o.frequency.setValueAtTime(660, t0);
  o.frequency.setValueAtTime(880, t0 + 0.6);
  o.start(t0);
  o.stop(t0 + segundos);
  return o;
}

test('audio: one context, warmed after the load with the siren\'s waveform, then suspended', async () => {
  const { window, contextos, avanzar, cargar, Contexto } = ventanaConAudio();
  await avanzar(1000);
  assert.equal(contextos.length, 0, 'nothing before the load');
  cargar();
  await avanzar(100);
  assert.equal(contextos.length, 1);
  const c = contextos[0];
  assert.equal(c.state, 'running');
  assert.deepEqual(c.fuentes.map((f) => [f.type, f.empezada]), [['sawtooth', true]]);
  await avanzar(1000);
  assert.equal(c.state, 'suspended', 'warm, then suspended');
  assert.ok(c.fuentes[0].parada);
  assert.equal(new window.AudioContext(), c, 'the page gets the warmed context');
  assert.ok(new window.AudioContext() instanceof Contexto);
  assert.equal(contextos.length, 2, 'a later context is a new one');
});

test('audio: the context runs while a sound plays and is suspended after it, however it ends', async () => {
  const casos = [
    ['ends by itself', (o) => o.terminar()],
    ['never tells its end (output disconnected)', () => {}],
    ['stopped early by the page', (o) => { o.stop(); }],
  ];
  for (const [nombre, fin] of casos) {
    const { window, avanzar, cargar } = ventanaConAudio();
    cargar();
    await avanzar(2000);
    const c = new window.AudioContext();
    assert.equal(c.state, 'suspended', nombre);
    const o = sirena(c, 2);
    await avanzar(1000);
    assert.equal(c.state, 'running', `${nombre}: while it sounds`);
    if (nombre.startsWith('stopped')) fin(o);
    else {
      await avanzar(1000);
      fin(o);
    }
    await avanzar(500);
    assert.equal(c.state, 'running', `${nombre}: a quiet moment first`);
    await avanzar(2000);
    assert.equal(c.state, 'suspended', `${nombre}: suspended after it`);
  }
});

test('audio: a sound without an end keeps the context running; a slow resume is waited for', async () => {
  const { window, avanzar, cargar } = ventanaConAudio({ resumeMs: 600 });
  cargar();
  await avanzar(3000);
  const c = new window.AudioContext();
  assert.equal(c.state, 'suspended');
  const o = c.createOscillator();
  c.resume();
  o.start();
  await avanzar(10000);
  assert.equal(c.state, 'running');
  o.stop();
  await avanzar(3000);
  assert.equal(c.state, 'suspended');
  // The page asking before the load gets the warmed context as well.
  const antes = ventanaConAudio();
  const d = new antes.window.AudioContext();
  assert.equal(antes.contextos.length, 1);
  assert.deepEqual(d.fuentes.map((f) => f.type), ['sawtooth']);
});

test('audio: a sound asked for before the output is warm starts whole once it is', async () => {
  const { window, avanzar, cargar } = ventanaConAudio({ resumeMs: 30 });
  cargar();
  await avanzar(50);
  const c = new window.AudioContext();
  const desde = c.currentTime;
  assert.ok(desde < 0.5, 'still warming');
  const o = sirena(c, 2);
  const parada = sirena(c, 2);
  parada.stop();
  assert.equal(o.empezada, false, 'held back while the output is cold');
  assert.deepEqual(o.programa, []);
  await avanzar(1000);
  assert.equal(o.empezada, true, 'started once warm');
  // Scheduled while the clock stood still, so that rendering cannot already
  // be past its start.
  assert.equal(o.estadoAlEmpezar, 'suspended');
  const demora = o.inicio - desde;
  assert.ok(o.inicio >= 0.5 && demora > 0, `started at ${o.inicio}`);
  const redondo = (x) => Math.round(x * 1000) / 1000;
  assert.deepEqual(o.programa.map(([v, t]) => [v, redondo(t)]),
    [[660, redondo(desde + demora)], [880, redondo(desde + demora + 0.6)]], 'the schedule moved on alike');
  assert.equal(redondo(o.fin), redondo(desde + demora + 2));
  assert.equal(parada.empezada, false, 'a sound stopped before it started never sounds');
  assert.equal(c.state, 'running', 'running while it sounds');
  // Once warm, a sound starts when it is asked for.
  await avanzar(5000);
  assert.equal(c.state, 'suspended');
  const luego = sirena(c, 1);
  assert.equal(luego.empezada, true);
  assert.equal(luego.inicio, c.currentTime);
});
