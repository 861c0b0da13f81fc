'use strict';
const { esperar } = require('../apoyo/arnes.js');
// Instruments for the alarm tests: an init script that records what the page
// does with web audio, notifications and the screen wake lock, and helpers to
// open the page at a saved place and read those records.

const CARACAS = { lat: 10.4806, lon: -66.9036, nombre: 'Caracas' };

// Runs in the page before its own scripts. Audio nodes stay real (the page's
// own graph), their scheduling calls are recorded on the way through.
function instrumentar() {
  const reg = (window.__reg = { osc: [], gain: [], avisos: [], wl: { pedidos: 0, soltados: 0, tipos: [] } });
  const nodos = (window.__nodos = { osc: [], gain: [] });
  const Base = window.BaseAudioContext || window.AudioContext;
  if (Base) {
    const crearOsc = Base.prototype.createOscillator, crearGain = Base.prototype.createGain;
    Base.prototype.createOscillator = function () {
      const o = crearOsc.call(this);
      const r = { t0: this.currentTime, frec: [], inicio: null, paradas: [], destino: null };
      reg.osc.push(r);
      nodos.osc.push(o);
      const f = o.frequency, fijar = f.setValueAtTime, start = o.start, stop = o.stop, conectar = o.connect;
      f.setValueAtTime = function (v, t) { r.frec.push([v, t]); return fijar.call(this, v, t); };
      o.start = function (t) { r.inicio = t === undefined ? null : t; return start.apply(this, arguments); };
      o.stop = function (t) { r.paradas.push(t === undefined ? null : t); return stop.apply(this, arguments); };
      o.connect = function (d) { r.destino = nodos.gain.indexOf(d); return conectar.apply(this, arguments); };
      return o;
    };
    Base.prototype.createGain = function () {
      const g = crearGain.call(this);
      const ctx = this;
      const r = { aSalida: false, desconexiones: 0 };
      reg.gain.push(r);
      nodos.gain.push(g);
      const conectar = g.connect, desconectar = g.disconnect;
      g.connect = function (d) { if (d === ctx.destination) r.aSalida = true; return conectar.apply(this, arguments); };
      g.disconnect = function () { r.desconexiones++; return desconectar.apply(this, arguments); };
      return g;
    };
  }
  // The page asks the browser for its service worker before each
  // notification, and a loaded browser answers that well after the alarm is
  // on screen.  Here the answer always comes late (after 3,000 tasks of the
  // page), so that a reader of reg.avisos that does not wait fails every
  // time, not once in a while; reg.pidiendo counts the questions under way,
  // so that a reader waits for the notifications already begun (avisosHechos).
  reg.pidiendo = 0;
  const sw = navigator.serviceWorker;
  if (sw) {
    const pedir = sw.getRegistration;
    const tarde = (v) => new Promise((ok) => {
      const c = new MessageChannel();
      let k = 0;
      c.port1.onmessage = () => { if (++k < 3000) c.port2.postMessage(0); else ok(v); };
      c.port2.postMessage(0);
    });
    sw.getRegistration = function () {
      reg.pidiendo++;
      return pedir.apply(this, arguments).then(tarde).finally(() => { reg.pidiendo--; });
    };
  }
  window.Notification = class {
    constructor(titulo, op) { reg.avisos.push({ titulo, ...op }); }
    static get permission() { return 'granted'; }
  };
  Object.defineProperty(navigator, 'wakeLock', {
    configurable: true,
    value: {
      request(tipo) {
        reg.wl.pedidos++;
        reg.wl.tipos.push(tipo);
        return Promise.resolve({
          released: false,
          release() { reg.wl.soltados++; this.released = true; return Promise.resolve(); }
        });
      }
    }
  });
}

// Waits until every notification the page has begun is in __reg.avisos;
// idsAvisados answers their events' ids, in order.
const avisosHechos = (page) => esperar(() => page.evaluate(() => window.__reg.pidiendo === 0),
  { texto: 'the notifications begun' });
async function idsAvisados(page) {
  await avisosHechos(page);
  return page.evaluate(() => window.__reg.avisos.map((a) => a.tag.replace(/^sismo-/, '')));
}

// Opens the page with the instruments and the saved place (null: none); once
// the hub link is up (its opening fetches the summary too), the summary fetch
// is replaced by a counter, so that the intake's timers can be counted.
async function abrirConLugar(E, lugar, op = {}) {
  const almacen = { ...(op.almacen || {}) };
  if (lugar) almacen.drenvia_pwa_ort = JSON.stringify(lugar);
  const r = await E.abrir({ ...op, almacen, inicio: instrumentar });
  await esperar(() => r.page.evaluate(() => estado.conectado), { texto: 'hub connected' });
  await r.page.evaluate(() => {
    window.__cuentas = { resumen: 0, espera: 0 };
    window.refrescarResumen = () => { window.__cuentas.resumen++; };
    const pintar = window.pintarEspera;
    window.pintarEspera = function () { window.__cuentas.espera++; return pintar.apply(this, arguments); };
  });
  return r;
}

// The oscillators the page made, with their type and, for each, the gain it
// plays through. The audio clock may be running: scheduled times are given
// relative to the oscillator's start (null: started or stopped "now"), and
// arranque is how far after the node's creation it was started.
function osciladores(page) {
  return page.evaluate(() => window.__reg.osc.map((r, i) => ({
    frec: r.frec.map(([v, t]) => [v, t - r.inicio]),
    paradas: r.paradas.map((t) => (t === null ? null : t - r.inicio)),
    arranque: r.inicio === null ? null : r.inicio - r.t0,
    tipo: window.__nodos.osc[i].type,
    hz: window.__nodos.osc[i].frequency.value,
    ganancia: r.destino >= 0 ? window.__nodos.gain[r.destino].gain.value : null,
    aSalida: r.destino >= 0 ? window.__reg.gain[r.destino].aSalida : false,
    desconexiones: r.destino >= 0 ? window.__reg.gain[r.destino].desconexiones : 0
  })));
}

// Frequency steps of a siren of the given length: 660 Hz at each period's
// start, 880 Hz 0.6 s later.
function pasosSirena(segundos) {
  const pasos = [];
  for (let k = 0; k * 1.2 < segundos; k++) pasos.push([660, k * 1.2], [880, k * 1.2 + 0.6]);
  return pasos;
}

// A point d km due north of a place: along a meridian the great-circle
// distance is exactly the arc.
function alNorte(lugar, km) {
  return { lat: lugar.lat + (km / 6371) * (180 / Math.PI), lon: lugar.lon };
}

module.exports = { CARACAS, instrumentar, avisosHechos, idsAvisados, abrirConLugar, osciladores, pasosSirena, alNorte };
