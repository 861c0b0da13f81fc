'use strict';
// Page settings, storage and the shared text functions, with the computer in
// Tokyo (13 hours ahead of Caracas) so that day boundaries differ.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { iniciarEntorno } = require('./apoyo/arnes.js');

let E;
before(async () => { E = await iniciarEntorno(); });
after(() => E.cerrar());

// 02:00 UTC: 22:00 of the 17th in Caracas, 11:00 of the 18th in Tokyo.
const AHORA = Date.parse('2026-10-18T02:00:00Z');

let pagina = null;
async function pag() {
  if (!pagina || pagina.isClosed()) pagina = (await E.abrir({ hora: AHORA })).page;
  return pagina;
}

// The clock is paused 1 ms after AHORA.
const evaluar = async (fn, arg) => (await pag()).evaluate(fn, arg);

test('relative times follow the thresholds, whatever the computer zone', async () => {
  const casos = [
    [89, 'hace un momento'],
    [90, 'hace 2 min'],
    [3570, 'hace 60 min'],
    [3600, 'hace 1 h'],
    [84600, 'hace 24 h'],
    [86400, 'Ayer 22:00'],
    [-600, 'hace un momento']
  ];
  const obtenidos = await evaluar((c) => c.map(([s]) => hace(Date.now() - s * 1000)), casos);
  // Date.now() is AHORA + 1 ms in the page, so every age above is exact to 1 ms.
  assert.deepEqual(obtenidos, casos.map((c) => c[1]));
});

test('clock times are Caracas days and hours', async () => {
  const casos = [
    ['2026-10-17T14:00:00Z', 'Hoy 10:00'], // in Tokyo already yesterday
    ['2026-10-17T03:59:00Z', 'Ayer 23:59'], // 23:59 of yesterday in Caracas, today in Tokyo
    ['2026-10-17T04:00:00Z', 'Hoy 00:00'],
    ['2026-10-15T12:00:00Z', '15/10 08:00'],
    ['2026-10-18T03:59:00Z', 'Hoy 23:59']
  ];
  const obtenidos = await evaluar((c) => c.map(([t]) => reloj(Date.parse(t))), casos);
  assert.deepEqual(obtenidos, casos.map((c) => c[1]));
  assert.equal(await evaluar(() => fHoraSeg.format(Date.parse('2026-10-18T18:05:09Z'))), '14:05:09');
});

test('magnitudes, intensities and numbers in the es-VE formats', async () => {
  const r = await evaluar(() => ({
    mag: [0, -1, null, undefined, '5.2', NaN, Infinity, 5.2, 1234.5].map(magTxt),
    mmi: [0.4, 1, 2.5, 5.4, 12, 12.6, NaN].map(mmiHtml),
    nf: [nf0.format(140.4), nf0.format(1234.5), nf1.format(5.2), nf1.format(7), nf1.format(-0.05)]
  }));
  assert.deepEqual(r.mag, ['–', '–', '–', '–', '–', '–', '–', '5,2', '1.234,5']);
  assert.deepEqual(r.mmi, ['–', 'I<em>no sentida</em>', 'III<em>débil</em>', 'V<em>moderada</em>',
    'XII<em>extrema</em>', '–', '–']);
  assert.deepEqual(r.nf, ['140', '1.235', '5,2', '7,0', '-0,1']);
});

test('service texts read as decimals with a point: no exponent, no second point', async () => {
  const casos = [
    // [text, number read or null]
    ['4.7 Mw', 4.7],
    ['3e1', 3],
    ['2.5E-1', 2.5],
    ['5,2', 5],
    ['1.2.3', 1.2],
    [' \t\n10.5', 10.5],
    ['-66.9 O', -66.9],
    ['+4.5', 4.5],
    ['.5', 0.5],
    ['7.', 7],
    ['0x1A', 0],
    ['Infinity', null],
    ['M 4.7', null],
    ['-', null],
    ['.', null],
    ['- 4', null],
    ['', null],
    ['9'.repeat(400), null]
  ];
  const r = await evaluar((c) => c.map(([t]) => {
    const ev = normalizarEvento({ id: 'x', mag: t, lat: t, lon: t, prof_km: t });
    return [ev.mag, ev.lat, ev.lon, ev.prof];
  }), casos);
  casos.forEach(([t, n], i) => {
    assert.deepEqual(r[i], [n === null ? 0 : n, n, n, n !== null && n > 0 ? n : 10], JSON.stringify(t));
  });

  // A text magnitude with an exponent raises no alarm 250 km away.
  const alarma = await evaluar(() => {
    S.set(K.ort, JSON.stringify({ lat: 10.4806, lon: -66.9036, nombre: 'Caracas' }));
    const lejos = { id: 'l', lat: 10.4806 + 250 / 111.195, lon: -66.9036, hora: new Date(Date.now() - 10000).toISOString() };
    return ['3e1', 30].map((mag) => esAlarmable(normalizarEvento({ ...lejos, mag })));
  });
  assert.deepEqual(alarma, [false, true]);
});

test('esc makes text safe in element content and double-quoted attributes', async () => {
  const r = await evaluar(() => [
    esc('<a href="x">Tom & \'Jerry\'</a>'), esc(null), esc(undefined), esc(0), esc(false), esc(5.5)
  ]);
  assert.deepEqual(r, ['&lt;a href=&quot;x&quot;&gt;Tom &amp; \'Jerry\'&lt;/a&gt;', '', '', '0', 'false', '5.5']);
  // Put into an attribute and into content, the text comes back unchanged.
  const ida = await evaluar(() => {
    const t = '"><img src=x>\' &amp;';
    const d = document.createElement('div');
    d.innerHTML = '<span title="' + esc(t) + '">' + esc(t) + '</span>';
    return [d.firstChild.title === t, d.firstChild.textContent === t, d.querySelector('img') === null];
  });
  assert.deepEqual(ida, [true, true, true]);
});

test('the saved place reads only with finite coordinates', async () => {
  const casos = [
    ['{"lat":10.5,"lon":-66.9,"nombre":"Caracas"}', { lat: 10.5, lon: -66.9, nombre: 'Caracas' }],
    ['{"lat":10.5,"lon":-66.9}', { lat: 10.5, lon: -66.9 }],
    ['{"lat":10.5}', null],
    ['{"lat":null,"lon":-66.9}', null],
    ['{"lat":"10.5","lon":"-66.9"}', null],
    ['{"lat":1e999,"lon":-66.9}', null],
    ['[10.5,-66.9]', null],
    ['null', null],
    ['no es json', null]
  ];
  const r = await evaluar((c) => c.map(([v]) => { S.set(K.ort, v); return ortLeer(); }), casos);
  assert.deepEqual(r, casos.map((c) => c[1]));
});

test('storage keys and settings are the fixed ones', async () => {
  const r = await evaluar(() => ({ K, CFG }));
  assert.deepEqual(r.K, {
    ort: 'drenvia_pwa_ort', paso5: 'drenvia_pwa_paso5', paso6: 'drenvia_pwa_paso6', paso7: 'drenvia_pwa_paso7',
    tono: 'drenvia_pwa_tono', token: 'drenvia_pwa_token', config: 'drenvia_pwa_config_hecha'
  });
  assert.deepEqual(Object.keys(r.CFG), ['WS_URL', 'POLL_URL', 'POLL_MS', 'BACKOFF_MIN_MS', 'BACKOFF_MAX_MS',
    'SIN_DATOS_MS', 'V_S', 'ALARMA_MAX_S', 'MAG_MIN', 'MMI_MIN', 'RESUMEN_MS', 'TONO_S', 'PRE_MAX_S', 'PRE_DIST_KM']);
  assert.equal(r.CFG.WS_URL, 'ws://127.0.0.1:8790/ws');
  assert.equal(r.CFG.POLL_URL, 'http://127.0.0.1:8790/pwa/eventos_recientes.php');
});

test('storage: a value never set is null; stored values survive a reload', async () => {
  const { page } = await E.abrir({ hora: AHORA });
  assert.equal(await page.evaluate(() => S.get('drenvia_pwa_nunca')), null);
  await page.evaluate(() => S.set('drenvia_pwa_x', 12));
  assert.equal(await page.evaluate(() => localStorage.getItem('drenvia_pwa_x')), '12');
  await page.reload();
  assert.equal(await page.evaluate(() => S.get('drenvia_pwa_x')), '12');
});

test('storage blocked: values live in memory until the page reloads', async () => {
  const { page, errores } = await E.abrir({ hora: AHORA, bloquearAlmacen: true });
  assert.equal(await page.evaluate(() => S.get(K.tono)), null);
  await page.evaluate(() => S.set(K.tono, '1'));
  assert.equal(await page.evaluate(() => S.get(K.tono)), '1');
  await page.reload();
  assert.equal(await page.evaluate(() => S.get(K.tono)), null);
  assert.ok(!errores.pagina.some((e) => /storage|SecurityError/i.test(e)), errores.pagina.join('\n'));
});

test('copiar shows the outcome on its button and brings the label back', async () => {
  const { page, contexto } = await E.abrir({ hora: AHORA });
  await contexto.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: E.origen });
  await page.evaluate(() => {
    const b = document.createElement('button');
    b.id = 'bCopia';
    b.innerHTML = '<b>Copiar</b> enlace';
    document.body.append(b);
  });
  const etiqueta = () => page.evaluate(() => $('bCopia').innerHTML);

  await page.evaluate(() => copiar('texto uno', $('bCopia')));
  assert.equal(await etiqueta(), 'Copiado');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'texto uno');
  await page.clock.runFor(1000);
  await page.evaluate(() => copiar('texto dos', $('bCopia'))); // while "Copiado" shows
  await page.clock.runFor(1599);
  assert.equal(await etiqueta(), 'Copiado');
  await page.clock.runFor(2);
  assert.equal(await etiqueta(), '<b>Copiar</b> enlace');

  await page.evaluate(() => { navigator.clipboard.writeText = () => Promise.reject(new Error('no')); });
  await page.evaluate(() => copiar('x', $('bCopia')));
  assert.equal(await etiqueta(), 'No se pudo copiar');
  await page.clock.runFor(5000);
  assert.equal(await etiqueta(), 'No se pudo copiar');

  // Without the clipboard interface: the copy command on a temporary field.
  const r = await page.evaluate(() => {
    Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true });
    $('bCopia').innerHTML = 'Copiar';
    $('bCopia').__etiqueta = undefined;
    copiar('y', $('bCopia'));
    return [$('bCopia').textContent, document.querySelectorAll('textarea').length];
  });
  assert.deepEqual(r, ['Copiado', 0]);
  await page.clock.runFor(1600);
  assert.equal(await etiqueta(), 'Copiar');
});
