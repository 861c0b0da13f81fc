'use strict';
// Shared pieces of the watch, settings and map tests: events written the way
// the service writes them, and loading a 7-day list into an open page.

const { esperar } = require('../apoyo/arnes.js');
const { horaServicio: horaSegundos } = require('../../../tools/simulador/escenario.js');

const CARACAS = { lat: 10.4806, lon: -66.9036, nombre: 'Caracas' };

// Storage with Caracas saved (and, unless told otherwise, the other essential
// steps done and the settings view left once, so the page opens on watch).
function almacenCon(ort = CARACAS, extra = {}) {
  const a = { drenvia_pwa_tono: '1', drenvia_pwa_config_hecha: '1', ...extra };
  if (ort) a.drenvia_pwa_ort = JSON.stringify(ort);
  return a;
}

// A point in time as the service writes it: "YYYY-MM-DD HH:MM:SS[.mmm]" in UTC.
function horaServicio(ms) {
  const ms3 = new Date(ms).toISOString().slice(20, 23); // 2026-10-18T18:00:00.000Z
  return horaSegundos(ms) + (ms3 === '000' ? '' : '.' + ms3);
}

// Great-circle distance (6371 km sphere), to write the expected texts.
function km(a, b) {
  const r = Math.PI / 180;
  const s =
    Math.sin(((b.lat - a.lat) * r) / 2) ** 2 +
    Math.cos(a.lat * r) * Math.cos(b.lat * r) * Math.sin(((b.lon - a.lon) * r) / 2) ** 2;
  return 2 * 6371 * Math.asin(Math.min(1, Math.sqrt(s)));
}

// An event of the service, `antesMs` before `ahora`, due north of Caracas at
// about `kmNorte` km unless lat/lon are given.
function evento(id, ahora, { antesMs = 3600e3, kmNorte = 50, ...resto } = {}) {
  return {
    id,
    mag: 3.5,
    lat: +(CARACAS.lat + kmNorte / 111.195).toFixed(4),
    lon: CARACAS.lon,
    prof_km: 10,
    hora: horaServicio(ahora - antesMs),
    lugar: 'Sismo ' + id,
    fuente: 'FUNVISIS',
    ...resto
  };
}

// Serves `eventos` as the 7-day answer and has the page fetch it.
async function ponerLista(E, page, eventos) {
  E.sim.fijar('semana', { json: { eventos } });
  await page.evaluate(() => { window.__listaVieja = estado.recientes; refrescarResumen(); });
  await esperar(() => page.evaluate(() => estado.recientes !== window.__listaVieja), { texto: 'the 7-day list' });
}

// A click without Playwright's actionability waits, which need animation
// frames that a paused page clock does not give.
const clic = (page, sel) => page.$eval(sel, (el) => el.click());

const texto = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);
const visible = (page, id) =>
  page.evaluate((i) => {
    const el = document.getElementById(i);
    return !!el && el.getClientRects().length > 0;
  }, id);

module.exports = { CARACAS, almacenCon, horaServicio, km, evento, ponerLista, texto, visible, clic };
