'use strict';
// Map script: the magnitude scale, the detail view (fields, institutes'
// reports, failures, the tile map and its layers) and the settings map.
// The page clock runs in real time here: the map library animates.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { iniciarEntorno, esperar, cspDe } = require('./apoyo/arnes.js');
const { CARACAS, almacenCon, horaServicio, km, evento, ponerLista, texto, visible, clic } = require('./datos/vistas.js');

let E;
before(async () => { E = await iniciarEntorno(); });
after(() => E.cerrar());

async function abrirMapa(op = {}) {
  const r = await E.abrir({ almacen: almacenCon(op.ort === undefined ? CARACAS : op.ort), pausado: false, ...op.abrir });
  r.ahora = await r.page.evaluate(() => { mostrar('espera'); pintarEspera(); return Date.now(); });
  await ponerLista(E, r.page, op.lista || [evento('e1', r.ahora), evento('e2', r.ahora), evento('e3', r.ahora)]);
  return r;
}

const DETALLE = {
  hora: '2026-10-18 17:05:00',
  lugar: '31. km al noreste  de Barquisimeto',
  mag: 4.2,
  lat: 10.3,
  lon: -69.1,
  prof_km: 12,
  fuente: 'FUNVISIS',
  fuentes: [
    { fuente: 'FUNVISIS', mag: 4.2, prof_km: 12 },
    { fuente: 'USGS <img src=x id=inyectado>', mag: 4.4 },
    { fuente: 'EMSC', mag: null, prof_km: 8.4 }
  ]
};

const campos = (page) =>
  page.evaluate(() =>
    Object.fromEntries(['detHora', 'detLugar', 'detMag', 'detDist', 'detFuente'].map((i) => [i, $(i).textContent])
      .concat([['detMmi', $('detMmi').innerHTML], ['placa', getComputedStyle($('detPlaca')).backgroundColor]])));

const reportes = (page) =>
  page.evaluate(() => [...$('detFuentes').children].map((f) =>
    f.classList.contains('fuente-fila') ? [...f.children].map((s) => s.textContent) : f.outerHTML));

// The vector layers drawn on a map, as the map library writes them into SVG.
const trazos = (page, mapa) =>
  page.evaluate((m) => [...document.querySelectorAll(`#${m} .leaflet-overlay-pane path`)].map((p) => {
    const r = p.getBoundingClientRect();
    const c = document.getElementById(m).getBoundingClientRect();
    return {
      trazo: p.getAttribute('stroke'), relleno: p.getAttribute('fill'), guion: p.getAttribute('stroke-dasharray'),
      x: r.left + r.width / 2 - c.left, y: r.top + r.height / 2 - c.top, w: c.width, h: c.height,
      interactivo: p.classList.contains('leaflet-interactive')
    };
  }), mapa);

// The zoom levels of the tiles the map shows.
const zooms = (page, mapa) =>
  page.evaluate((m) => [...new Set([...document.querySelectorAll(`#${m} img.leaflet-tile-loaded`)]
    .map((i) => Number(new URL(i.src).searchParams.get('z'))))].sort(), mapa);

async function abrirFila(page, id, esperado) {
  await clic(page, `#listaRecientes .fila[data-id="${id}"]`);
  await esperar(async () => (await texto(page, 'detLugar')) === esperado, { texto: `detalle ${id}: ${esperado}` });
}

test('magnitude colours and circle sizes', async () => {
  const { page } = await E.abrir({ pausado: false });
  const r = await page.evaluate(() => ({
    color: [6.0, 5.99, 5.0, 4.0, 3.0, 2.0, 1.99, null, undefined, NaN, 'x'].map((m) => magColor(m)),
    radio: [2.0, 2.84, 3.0, 4.0, 5.0, 6.0, 7.0].map((m) => +magRadius(m).toFixed(2)),
    det: [2.0, 3.0, 3.73, 4.0, 5.0, 6.0, 7.0].map((m) => +detRadius(m).toFixed(2)),
    sinNumero: [magRadius(null), detRadius(undefined)]
  }));
  assert.deepEqual(r.color, ['#a01c23', '#c62828', '#c62828', '#e8590c', '#f0883e', '#c9a227',
    '#8b949e', '#8b949e', '#8b949e', '#8b949e', '#8b949e']);
  assert.deepEqual(r.radio, [4, 4, 4.55, 8.7, 13.78, 19.7, 26.37]);
  assert.deepEqual(r.det, [12, 12, 12, 13.92, 22.06, 31.52, 42.19]);
  assert.deepEqual(r.sinNumero, [4, 12]);
});

test('detail view with a saved place: fields, reports, request, map with both points', async () => {
  const { page, errores } = await abrirMapa({ lista: [evento('a b&c', Date.parse('2026-10-18T18:00:00Z'))] });
  E.sim.fijar('detalle', { json: DETALLE });
  await abrirFila(page, 'a b&c', '31 km al noreste de Barquisimeto');
  assert.equal(await page.evaluate(() => estado.vista), 'espera', 'the view switch is left alone');
  assert.deepEqual(
    await page.evaluate(() => ['vConfig', 'vEspera', 'vAlarma', 'vDetalle'].map((i) => $(i).classList.contains('oculto'))),
    [true, true, true, false]
  );
  assert.ok(E.sim.peticiones().some((p) => p.ruta === '/pwa/evento_detalle.php' && p.consulta === '?id=a%20b%26c'));

  const d = km(CARACAS, DETALLE);
  const mmi = await page.evaluate((x) => 1.45 * 4.2 - 2.35 * Math.log10(Math.sqrt(x * x + 144)) + 3, d);
  assert.ok(mmi > 2.5 && mmi < 3.5, 'intensity III');
  assert.deepEqual(await campos(page), {
    detHora: 'Hoy 13:05 · hora de Venezuela',
    detLugar: '31 km al noreste de Barquisimeto',
    detMag: '4,2',
    detDist: Math.round(d) + ' km',
    detFuente: 'Profundidad 12 km - fuente principal: FUNVISIS',
    detMmi: 'III<em>débil</em>',
    placa: 'rgb(232, 89, 12)'
  });
  assert.deepEqual(await reportes(page), [
    ['FUNVISIS', 'M 4,2', '12 km'],
    ['USGS <img src=x id=inyectado>', 'M 4,4', 'sin dato'],
    ['EMSC', 'M -', '8 km']
  ]);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#inyectado').length), 0);

  // Ring under the epicentre, the epicentre, the user's circle and the dashed line.
  await esperar(async () => (await trazos(page, 'detMapa')).length === 4, { texto: 'four layers' });
  await page.waitForTimeout(400); // the fit animation
  const t = await trazos(page, 'detMapa');
  assert.deepEqual(t.map((x) => [x.trazo, x.relleno, x.guion, x.interactivo]), [
    ['#fff', 'none', null, false],
    ['#e8590c', '#e8590c', null, true],
    ['#58a6ff', '#58a6ff', null, true],
    ['#58a6ff', 'none', '4,5', true]
  ]);
  for (const p of [t[1], t[2]]) {
    assert.ok(p.x >= 34 && p.x <= p.w - 34 && p.y >= 34 && p.y <= p.h - 34, `in view with 34 px to spare: ${JSON.stringify(p)}`);
  }
  await esperar(async () => (await zooms(page, 'detMapa')).length > 0, { texto: 'tiles' });
  await E.captura(page, 'vista-detalle');
  assert.deepEqual(await cspDe(page), [], 'script file, styles and tiles within the page policy');

  // Back: the watch view, repainted.
  await page.evaluate(() => $('cDia').textContent = 'x');
  await clic(page, '#detVolver');
  assert.equal(await visible(page, 'vEspera'), true);
  assert.equal(await visible(page, 'vDetalle'), false);
  assert.equal(await texto(page, 'cDia'), '1');
  assert.deepEqual(errores.pagina, []);
});

test('detail view without a place: epicentre alone at zoom 7; a second detail leaves one ring', async () => {
  const { page, errores } = await abrirMapa({ ort: null });
  const otro = { ...DETALLE, lat: 7.5, lon: -63, mag: 6.3, lugar: '<b>Guayana</b>', fuentes: [] };
  E.sim.fijar('detalle', { json: DETALLE }, 'e1');
  E.sim.fijar('detalle', { json: otro }, 'e2');
  await abrirFila(page, 'e1', '31 km al noreste de Barquisimeto');
  assert.deepEqual([await texto(page, 'detDist'), await texto(page, 'detMmi')], ['-', '-']);
  await esperar(async () => (await zooms(page, 'detMapa')).includes(7), { texto: 'tiles of zoom 7' });

  await clic(page, '#detVolver');
  await abrirFila(page, 'e2', '<b>Guayana</b>');
  assert.deepEqual(await reportes(page), ['<p class="det-sub">Sin reportes adicionales</p>']);
  await page.waitForTimeout(300);
  const t = await trazos(page, 'detMapa');
  assert.deepEqual(t.map((x) => x.trazo), ['#fff', '#a01c23'], 'one ring and one epicentre');
  assert.ok(Math.abs(t[1].x - t[1].w / 2) < 2 && Math.abs(t[1].y - t[1].h / 2) < 2, 'centred on the epicentre');
  assert.deepEqual(await zooms(page, 'detMapa'), [7]);

  // The popup shows the place as text.
  const caja = await page.evaluate(() => { const r = $('detMapa').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; });
  await page.mouse.click(caja.x, caja.y); // the ring above lets the click through
  await esperar(() => page.evaluate(() => !!document.querySelector('#detMapa .leaflet-popup-content')), { texto: 'popup' });
  assert.deepEqual(await page.evaluate(() => {
    const c = document.querySelector('#detMapa .leaflet-popup-content');
    return [c.innerHTML, c.querySelectorAll('b').length];
  }), ['M 6,3<br>&lt;b&gt;Guayana&lt;/b&gt;', 0]);

  // The wheel zooms only with the pointer over the map.
  await page.mouse.move(caja.x, 20);
  await page.mouse.wheel(0, -300);
  await page.waitForTimeout(600);
  assert.deepEqual(await zooms(page, 'detMapa'), [7], 'no zoom from outside');
  await page.mouse.move(caja.x, caja.y);
  await page.mouse.wheel(0, -300);
  await esperar(async () => (await zooms(page, 'detMapa')).some((z) => z > 7), { texto: 'zoomed in' });
  await page.mouse.move(caja.x, 20);
  assert.deepEqual(errores.pagina, []);
});

test('detail failures: error set, no JSON, no answer, no time, no coordinates', async () => {
  const { page, errores } = await abrirMapa();
  E.sim.fijar('detalle', { json: DETALLE });
  await abrirFila(page, 'e1', '31 km al noreste de Barquisimeto');
  await esperar(async () => (await trazos(page, 'detMapa')).length === 4, { texto: 'first drawing' });
  const primero = await campos(page);
  const FALLO = 'No se pudo cargar el detalle';
  for (const [nombre, respuesta] of [
    ['error set', { estado: 200, json: { error: 'sin datos', lugar: 'X', mag: 6 } }],
    ['unknown id (404 with error)', null],
    ['a body that is no JSON', { estado: 500, texto: '<html>fallo</html>', tipo: 'text/html' }],
    ['JSON that is no object', { json: 42 }],
    ['no answer', { caida: true }]
  ]) {
    E.sim.fijar('detalle', respuesta);
    await clic(page, '#detVolver');
    await abrirFila(page, 'e2', FALLO);
    assert.deepEqual(await reportes(page), [], nombre);
    assert.deepEqual({ ...(await campos(page)), detLugar: primero.detLugar }, primero, nombre + ': the rest stays');
    assert.equal((await trazos(page, 'detMapa')).length, 4, nombre + ': the map stays');
  }

  // Without a time the rest is painted and the time line says so; without
  // coordinates the previous markers go and distance and intensity read "-".
  E.sim.fijar('detalle', { json: { ...DETALLE, hora: undefined, lat: null, lugar: 'Sin hora', fuentes: undefined } });
  await clic(page, '#detVolver');
  await abrirFila(page, 'e3', 'Sin hora');
  assert.deepEqual(await campos(page), { ...primero, detHora: 'Hora sin dato', detLugar: 'Sin hora', detDist: '-', detMmi: '-' });
  assert.deepEqual(await reportes(page), ['<p class="det-sub">Sin reportes adicionales</p>']);
  assert.equal((await trazos(page, 'detMapa')).length, 0);
  assert.deepEqual(errores.pagina, []);
});

test('detail without a usable magnitude: distance, but no intensity', async () => {
  const { page, errores } = await abrirMapa();
  const d = km(CARACAS, DETALLE);
  // Each answer follows one with a magnitude, so a field left from before shows.
  for (const [i, mag] of [null, 0, -1.2, '4.2', undefined].entries()) {
    E.sim.fijar('detalle', { json: DETALLE });
    await clic(page, '#detVolver');
    await abrirFila(page, 'e1', '31 km al noreste de Barquisimeto');
    assert.equal(await page.evaluate(() => $('detMmi').innerHTML), 'III<em>débil</em>');
    E.sim.fijar('detalle', { json: { ...DETALLE, mag, lugar: 'Sin magnitud ' + i } });
    await clic(page, '#detVolver');
    await abrirFila(page, 'e2', 'Sin magnitud ' + i);
    const c = await campos(page);
    assert.deepEqual([c.detMag, c.detDist, c.detMmi], [typeof mag === 'number' ? nfUno(mag) : '-', Math.round(d) + ' km', '-'],
      `mag ${JSON.stringify(mag)}`);
  }
  assert.deepEqual(errores.pagina, []);
});

test('long service texts without blanks wrap in the detail: no sideways scroll at 420 px', async () => {
  const largo = (c) => c.repeat(160);
  const { page, errores } = await abrirMapa({ abrir: { ancho: 420 } });
  E.sim.fijar('detalle', { json: { ...DETALLE, lugar: 'Sismo' + largo('X'), fuente: largo('Y'),
    fuentes: [{ fuente: largo('Z'), mag: 4.1, prof_km: 9 }] } });
  await clic(page, '#listaRecientes .fila');
  await esperar(async () => (await texto(page, 'detLugar')).startsWith('SismoXX'), { texto: 'the detail' });
  const m = await page.evaluate(() => ({
    desborde: document.documentElement.scrollWidth - document.documentElement.clientWidth,
    fuera: ['detLugar', 'detFuente', 'detFuentes'].filter((i) => $(i).getBoundingClientRect().right > innerWidth + 0.5)
  }));
  await E.captura(page, 'vista-detalle-420');
  assert.deepEqual(m, { desborde: 0, fuera: [] });
  assert.deepEqual(errores.pagina, []);
});

// The detail's magnitude with one decimal and a decimal comma.
const nfUno = (m) => m.toFixed(1).replace('.', ',');

test('settings map: pin from the saved place, click, city choice; no wheel zoom; made while hidden', async () => {
  const { page, errores } = await E.abrir({
    almacen: almacenCon(CARACAS, { drenvia_pwa_config_hecha: '' }), pausado: false, alto: 1700
  });
  // Created at start (the settings view shows): the fields get the saved place.
  await esperar(() => page.evaluate(() => $('inLat').value === '10.4806' && $('inLon').value === '-66.9036'), { texto: 'fields' });
  await esperar(async () => (await zooms(page, 'cfgMapa')).includes(12), { texto: 'tiles at zoom 12' });
  let t = await trazos(page, 'cfgMapa');
  assert.deepEqual(t.map((x) => [x.trazo, x.relleno]), [['#e8590c', '#e8590c']]);
  assert.ok(Math.abs(t[0].x - t[0].w / 2) < 2 && Math.abs(t[0].y - t[0].h / 2) < 2, 'pin at the centre');
  assert.equal(await page.evaluate(() => !!document.querySelector('#cfgMapa .leaflet-control-attribution')), false);
  await E.captura(page, 'vista-ajustes-mapa');

  // A click moves the pin and writes the fields; nothing is saved.
  const caja = await page.evaluate(() => { const r = $('cfgMapa').getBoundingClientRect(); return { x: r.left, y: r.top }; });
  await page.mouse.click(caja.x + 100, caja.y + 60);
  await esperar(() => page.evaluate(() => $('inLat').value !== '10.4806'), { texto: 'fields after the click' });
  const [lat, lon] = await page.evaluate(() => [$('inLat').value, $('inLon').value]);
  assert.match(lat, /^\d+\.\d{4}$/);
  assert.match(lon, /^-\d+\.\d{4}$/);
  assert.ok(Number(lat) > 10.4806 && Number(lon) < -66.9036, 'north-west of the centre');
  t = await trazos(page, 'cfgMapa');
  assert.ok(Math.abs(t[0].x - 100) < 2 && Math.abs(t[0].y - 60) < 2, 'pin under the click');
  assert.equal(await page.evaluate(() => localStorage.getItem('drenvia_pwa_ort')), JSON.stringify(CARACAS));

  // The wheel does not zoom the settings map.
  await page.mouse.move(caja.x + 200, caja.y + 100);
  await page.mouse.wheel(0, -300);
  await page.waitForTimeout(600);
  assert.deepEqual(await zooms(page, 'cfgMapa'), [12]);

  // A city choice centres the map on it with the pin, 30 ms later.
  await page.evaluate(() => { $('selEstado').value = 'Sucre'; $('selEstado').dispatchEvent(new Event('change')); });
  await page.evaluate(() => { $('selCiudad').value = 'Güiria'; $('selCiudad').dispatchEvent(new Event('change')); });
  assert.deepEqual(await page.evaluate(() => [$('inLat').value, $('inLon').value]), ['10.5731', '-62.2925']);
  await page.waitForTimeout(400);
  t = await trazos(page, 'cfgMapa');
  assert.ok(Math.abs(t[0].x - t[0].w / 2) < 2 && Math.abs(t[0].y - t[0].h / 2) < 2, 'pin at the new centre');
  const x = Math.floor(((-62.2925 + 180) / 360) * 4096);
  assert.ok(E.sim.peticiones().some((p) => p.ruta === '/api/kachel.php' && p.consulta.includes(`z=12&x=${x}&`)), 'tiles of Güiria');
  assert.deepEqual(errores.pagina, []);

  // Made by a paint while the settings view is hidden; tiles once it shows.
  const inicio = () => { window.Notification = class { static get permission() { return 'granted'; } }; };
  const w = await E.abrir({ almacen: almacenCon(), pausado: false, inicio });
  const teselas = () => w.page.evaluate(() => document.querySelectorAll('#cfgMapa img.leaflet-tile-loaded').length);
  assert.equal(await w.page.evaluate(() => estado.vista), 'espera');
  assert.equal(await w.page.evaluate(() => $('cfgMapa').classList.contains('leaflet-container')), false);
  await w.page.evaluate(() => pintarConfig());
  assert.equal(await w.page.evaluate(() => $('cfgMapa').classList.contains('leaflet-container')), true, 'map made');
  await w.page.waitForTimeout(500);
  assert.ok((await teselas()) <= 1, 'no tiles while hidden');
  await clic(w.page, '#btnConfig');
  await esperar(async () => (await teselas()) >= 4, { texto: 'tiles after showing' });
  assert.deepEqual(w.errores.pagina, []);
});

test('a list painted before the map script loads gets its plate colours at load', async () => {
  const { page, errores } = await E.abrir({ almacen: almacenCon() });
  const ahora = await page.evaluate(() => Date.now());
  E.sim.fijar('semana', { json: { eventos: [evento('m5', ahora, { mag: 5.2 }), evento('m2', ahora, { mag: 2.1 })] } });
  // The map library arrives late: the 7-day answer is painted first.
  await page.route('**/vendor/leaflet.js', async (r) => { await new Promise((ok) => setTimeout(ok, 1500)); await r.continue(); });
  await page.reload();
  assert.deepEqual(
    await page.evaluate(() => [...document.querySelectorAll('#listaRecientes .fplaca')].map((p) => getComputedStyle(p).backgroundColor)),
    ['rgb(198, 40, 40)', 'rgb(201, 162, 39)']
  );
  assert.deepEqual(errores.pagina, []);
});
