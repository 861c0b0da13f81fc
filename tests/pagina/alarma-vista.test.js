'use strict';
// Alarm view and mini map in the browser form: both forms and their texts,
// the countdown, the fitting of the map, the aftershock buttons, the
// write-nothing repaint, and screenshots of the alert form, the bulletin form
// and the drill.
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { iniciarEntorno } = require('./apoyo/arnes.js');
const { CARACAS, abrirConLugar, alNorte } = require('./datos/alarma-instrumentos.js');

let E;
before(async () => { E = await iniciarEntorno(); });
after(() => E && E.cerrar());

const PROY = { lon0: -73.6, lat1: 12.9, kx: 28.5714, ky: 28.786 };
const proy = (lat, lon) => ({ x: (lon - PROY.lon0) * PROY.kx, y: (PROY.lat1 - lat) * PROY.ky });

// A catalog event record as the feed makes it; edad in seconds (negative: in
// the future).
function catalogo(id, extra = {}) {
  const { edad = 0, ...resto } = extra;
  return {
    id, clase: 'catalogo', mag: 4.6, lat: 10.9, lon: -67.5, prof: 12, profMedida: true,
    lugar: '31 km al noreste de Puerto Cabello', fuente: 'funvisis', estaciones: null, edad, ...resto
  };
}

function recibir(page, ev) {
  return page.evaluate((e) => {
    const r = { ...e, t: Date.now() - e.edad * 1000 };
    delete r.edad;
    recibirEvento(r);
  }, ev);
}

function leer(page) {
  return page.evaluate(() => {
    const t = (id) => document.getElementById(id).textContent;
    return {
      boletin: $('vAlarma').classList.contains('boletin'),
      boletinOn: document.body.classList.contains('boletin-on'),
      protejase: !$('aProtejase').classList.contains('oculto'),
      cinta: t('aCinta'), etiqueta: t('aEtiqueta'), hora: t('aHora'), lugar: t('aLugar'), fuente: t('aFuente'),
      rotulo: t('aRotulo'), seg: $('aSegundos').innerHTML, nota: t('aCuentaNota'), riel: $('aRiel').style.width,
      magRot: t('aMagRot'), mag: t('aMag'), dist: t('aDist'), mmi: $('aMmi').innerHTML, prof: t('aProf'),
      viewBox: $('aMapa').getAttribute('viewBox'), ley: t('aMapaLey'), yo: t('aMapaYoTxt'),
      epi: ['cx', 'cy', 'r', 'stroke-width'].map((a) => $('aMapaEpi').getAttribute(a)),
      yoPos: ['cx', 'cy'].map((a) => $('aMapaYo').getAttribute(a)),
      radio: $('aMapaRadio').getAttribute('r')
    };
  });
}

// The members of v named in esperado, to compare a part of the view at once.
function parte(v, esperado) {
  return Object.fromEntries(Object.keys(esperado).map((k) => [k, v[k]]));
}

function assertVista(v, esperado) {
  assert.deepEqual(parte(v, esperado), esperado);
}

// The view box the fitting rule gives for the points (projected) that exist.
function cajaPara(puntos) {
  let [x0, x1, y0, y1] = [40, 360, 10, 330];
  if (puntos.length) {
    x0 = Math.min(...puntos.map((p) => p.x)); x1 = Math.max(...puntos.map((p) => p.x));
    y0 = Math.min(...puntos.map((p) => p.y)); y1 = Math.max(...puntos.map((p) => p.y));
  }
  let w = Math.max(90, (x1 - x0) * 1.6), h = Math.max(58, (y1 - y0) * 1.6);
  if (w / h < 1.55) w = h * 1.55; else h = w / 1.55;
  return [(x0 + x1) / 2 - w / 2, (y0 + y1) / 2 - h / 2, w, h].map((v) => v.toFixed(1)).join(' ');
}

describe('forms and texts', () => {
  test('catalog event without coordinates, with a place: bulletin, the age in words, the map on the place', async () => {
    const { page, errores } = await abrirConLugar(E, CARACAS);
    await recibir(page, catalogo('b1', { lat: null, lon: null, edad: 30 }));
    const v = await leer(page);
    assertVista(v, {
      boletin: true,
      boletinOn: true,
      protejase: false,
      cinta: 'Sismo registrado',
      etiqueta: 'Boletín de FUNVISIS',
      rotulo: 'Sismo registrado',
      seg: 'hace un momento',
      riel: '0%',
      nota: 'Indique su ciudad en Ajustes para ver el tiempo de llegada.',
      dist: '–',
      mmi: '–',
      magRot: 'Magnitud',
      mag: '4,6',
      prof: '12 km'
    });
    const yo = proy(CARACAS.lat, CARACAS.lon);
    assert.equal(v.viewBox, cajaPara([yo]));
    assert.deepEqual(v.viewBox.split(' ').slice(2), ['90.0', '58.1']);
    assert.equal(v.epi[0], '-999');
    assertVista(v, {
      yo: 'Caracas (usted)',
      radio: '0',
      ley: ''
    });
    // Hours in Caracas, whatever the browser's zone (the harness runs it in Tokyo).
    assert.equal(v.hora, '13:59:30');
    assert.equal(v.fuente, 'Hoy 13:59 · FUNVISIS');
    assert.deepEqual(errores.pagina, []);
  });

  test('no saved place: bulletin, the map on the epicentre; without any point, the whole region', async () => {
    const { page } = await abrirConLugar(E, null);
    await recibir(page, catalogo('b2', { edad: 200, fuente: '' }));
    let v = await leer(page);
    assert.equal(v.boletin, true);
    assert.equal(v.etiqueta, 'Boletín de catálogo');
    assert.equal(v.fuente.endsWith(' · —'), true, v.fuente);
    assert.equal(v.seg, 'hace 3 min');
    assert.equal(v.viewBox, cajaPara([proy(10.9, -67.5)]));
    assert.equal(v.yoPos[0], '-999');
    await page.evaluate(() => cerrarAlarma());
    await recibir(page, catalogo('b3', { lat: null, lon: 3 }));
    v = await leer(page);
    assert.equal(v.viewBox, '-196.8 -86.0 793.6 512.0');
    assert.deepEqual(v.epi.slice(2), ['14.17', '3.40'], 'markers scaled by f = 793.6 / 280');
  });

  test('pre-alert without a place: alert form, no countdown, "por confirmar" except a measured depth', async () => {
    const { page } = await abrirConLugar(E, null);
    await recibir(page, { id: 'p1', clase: 'prealerta', mag: null, lat: 10.2, lon: -67, prof: 10, profMedida: false, lugar: 'Ubicación por confirmar', fuente: '—', estaciones: 9, edad: 20 });
    let v = await leer(page);
    assertVista(v, {
      boletin: false,
      protejase: true,
      cinta: 'REVEZO SÍSMICA',
      etiqueta: 'detección automática · en prueba',
      lugar: 'Sismo detectado automáticamente',
      fuente: '9 estaciones · Ubicación estimada, puede variar. Servicio en prueba, no oficial. El boletín de FUNVISIS llega minutos después.',
      rotulo: 'Sin ubicación no hay cuenta regresiva',
      seg: '–',
      magRot: 'Magnitud estimada',
      mag: '–',
      mmi: '–',
      prof: 'por confirmar'
    });
    await recibir(page, { id: 'p1', clase: 'prealerta', mag: 3.1, lat: 10.2, lon: -67, prof: 7.6, profMedida: true, lugar: 'x', fuente: '—', estaciones: 0, edad: 20 });
    v = await leer(page);
    assert.equal(v.prof, '8 km');
    assert.equal(v.mag, '3,1');
    assert.equal(v.fuente.startsWith('Ubicación estimada'), true, 'no station count for 0');
  });

  test('drill in Caracas: label, countdown from 40 to 1 and then "hace 0 s", without turning into the bulletin', async () => {
    const { page } = await abrirConLugar(E, CARACAS);
    await page.$eval('#btnPrueba', (b) => b.click());
    let v = await leer(page);
    assertVista(v, {
      etiqueta: 'SIMULACRO · no es un sismo real',
      lugar: 'SIMULACRO · no es un sismo real',
      rotulo: 'Las ondas fuertes llegan a Caracas en aprox.',
      fuente: 'Hoy 14:00 · PRUEBA LOCAL · 7 estaciones',
      magRot: 'Magnitud estimada',
      mag: '5,2',
      prof: '24 km',
      dist: '138 km',
      mmi: 'V<em>moderada</em>',
      ley: '- - - distancia hasta usted'
    });
    const visto = [];
    for (let i = 0; i < 42 * 4; i++) {
      const s = await page.locator('#aSegundos').innerHTML();
      if (visto[visto.length - 1] !== s) visto.push(s);
      await page.clock.runFor(250);
    }
    const cuenta = [];
    for (let n = 40; n >= 1; n--) cuenta.push(n + '<small>s</small>');
    assert.deepEqual(visto.slice(0, 41), [...cuenta, 'hace 0<small>s</small>']);
    v = await leer(page);
    assertVista(v, {
      boletin: false,
      rotulo: 'Las ondas ya pasaron por su zona',
      nota: 'Revise su entorno: olor a gas, cables caídos o grietas. Esté atento a réplicas.'
    });
  });

  test('epicentre on the place with 0 remaining: already the bulletin; 119, 120 and 150 s after the arrival', async () => {
    const { page } = await abrirConLugar(E, CARACAS);
    const casos = [[0, 'hace 0<small>s</small>'], [119, 'hace 119<small>s</small>'], [120, 'hace 2<small>min</small>'], [150, 'hace 3<small>min</small>']];
    for (const [edad, seg] of casos) {
      await recibir(page, catalogo('r' + edad, { lat: CARACAS.lat, lon: CARACAS.lon, mag: 3.2, edad }));
      const v = await leer(page);
      const resto = await page.evaluate(() => restoSegundos(estado.eventos[0], ortLeer()));
      assert.deepEqual(resto, { resto: 0 - edad, total: 1 });
      assert.equal(v.boletin, true, `age ${edad}`);
      assert.equal(v.seg, seg);
      assert.equal(v.riel, '0%');
      await page.evaluate(() => cerrarAlarma());
    }
  });

  test('a future origin time fills the rail without overflowing it; the rail goes down with the countdown', async () => {
    const { page } = await abrirConLugar(E, { lat: CARACAS.lat, lon: CARACAS.lon });
    const epi = alNorte(CARACAS, 105);
    // Travel time 30 s, origin 30.5 s ahead: 60.5 s to go, more than the whole travel time.
    await recibir(page, catalogo('f1', { ...epi, mag: 5.5, edad: -30.5 }));
    let v = await leer(page);
    assertVista(v, {
      boletin: false,
      riel: '100%',
      seg: '61<small>s</small>'
    });
    assert.equal(v.rotulo, 'Las ondas fuertes llegan en aprox.', 'no name, no " a "');
    assert.equal(v.yo, 'usted');
    await page.clock.runFor(45000);
    v = await leer(page);
    assert.equal(v.seg, '16<small>s</small>');
    assert.equal(parseFloat(v.riel).toFixed(3), (15.5 / 30 * 100).toFixed(3));
  });
});

describe('mini map', () => {
  test('fit with both points, circle through the place and markers of the same size on screen', async () => {
    const { page } = await abrirConLugar(E, CARACAS);
    const cerca = alNorte(CARACAS, 8);
    await recibir(page, catalogo('m1', { ...cerca, mag: 4 }));
    const medir = () => page.evaluate(() => {
      const a = $('aMapaEpi').getBoundingClientRect(), b = $('aMapaYo').getBoundingClientRect();
      return { epi: a.width, yo: b.width, letra: $('aMapaYoTxt').getBoundingClientRect().height };
    });
    let v = await leer(page);
    const e = proy(cerca.lat, cerca.lon), y = proy(CARACAS.lat, CARACAS.lon);
    assert.equal(v.viewBox, cajaPara([e, y]));
    assert.equal(v.viewBox.split(' ')[2], '90.0', 'points close together: the 90-unit minimum');
    assert.equal(v.radio, Math.hypot(e.x - y.x, e.y - y.y).toFixed(1));
    const estrecho = await medir();
    const trazos = await page.evaluate(() => ['aMapaVe', 'aMapaNb', 'aMapaSee', 'aMapaRadio'].map((id) => $(id).getAttribute('stroke-width')).concat($('aMapaRadio').getAttribute('stroke-dasharray')));
    const f = 90 / 280;
    assert.deepEqual(trazos, [(0.8 * f).toFixed(2), (0.6 * f).toFixed(2), (0.4 * f).toFixed(2), (1.2 * f).toFixed(2), (3 * f).toFixed(1) + ' ' + (2.5 * f).toFixed(1)]);

    await page.evaluate(() => cerrarAlarma());
    const lejos = { lat: 2.0, lon: -61.0 };
    await recibir(page, catalogo('m2', { ...lejos, mag: 8 }));
    v = await leer(page);
    assert.ok(parseFloat(v.viewBox.split(' ')[2]) > 400, v.viewBox);
    const ancho = await medir();
    for (const k of ['epi', 'yo', 'letra']) assert.ok(Math.abs(ancho[k] - estrecho[k]) < 0.5, `${k}: ${ancho[k]} / ${estrecho[k]}`);
    // The outlines are written once, at the first paint.
    const d = await page.evaluate(() => ['aMapaVe', 'aMapaNb', 'aMapaSee'].map((id) => $(id).getAttribute('d').length));
    assert.ok(d.every((n) => n > 100), String(d));
  });

  test('the place label fits in the view: left of the marker at the east edge', async () => {
    const SJM = { lat: 9.9014, lon: -67.3547, nombre: 'San Juan de los Morros' };
    // [epicentre, label side of the marker]
    const casos = [
      [{ lat: 9.95, lon: -70.6 }, 'izquierda'], // the place is the eastern point
      [{ lat: 9.95, lon: -64.1 }, 'derecha'], // the place is the western point
      [{ lat: null, lon: null }, 'derecha'] // the place alone, in the middle
    ];
    for (const [epi, lado] of casos) {
      const { page } = await abrirConLugar(E, SJM);
      await recibir(page, catalogo('e' + epi.lon, { ...epi, mag: 5 }));
      const m = await page.evaluate(() => {
        const caja = $('aMapa').getBoundingClientRect(), t = $('aMapaYoTxt').getBoundingClientRect();
        const yo = $('aMapaYo').getBoundingClientRect();
        return {
          texto: $('aMapaYoTxt').textContent,
          dentro: t.left >= caja.left - 0.5 && t.right <= caja.right + 0.5,
          lado: t.left >= yo.right ? 'derecha' : t.right <= yo.left ? 'izquierda' : 'encima',
          bajo: Math.round((t.top + t.bottom) / 2 - (yo.top + yo.bottom) / 2)
        };
      });
      const esperado = { texto: 'San Juan de los Morros (usted)', dentro: true, lado, bajo: m.bajo };
      assert.deepEqual(m, esperado, `epicentre ${epi.lat}, ${epi.lon}`);
      assert.ok(m.bajo >= 0 && m.bajo <= 3, 'the label sits level with the marker, a little below');
      if (lado === 'izquierda') await E.captura(page, 'alarma-etiqueta-este');
    }
  });

  test('long service texts without blanks wrap inside their column', async () => {
    const { page } = await abrirConLugar(E, CARACAS, { ancho: 420, alto: 900 });
    await recibir(page, catalogo('l1', { lugar: 'Sismo' + 'X'.repeat(160), fuente: 'F'.repeat(160) }));
    const fuera = await page.evaluate(() => ['aLugar', 'aFuente'].filter((i) => $(i).scrollWidth > $(i).clientWidth));
    assert.deepEqual(fuera, []);
  });

  test('the outlines: closed rings M … Z in whole units, inside their region', async () => {
    const { page } = await abrirConLugar(E, null);
    const u = await page.evaluate(() => UMRISS);
    const rangos = { ve: [6, 393, 21, 353, 9], nb: [-111, 489, -104, 400, 22], see: [164, 312, 76, 174, 3] };
    let total = 0;
    for (const [k, [x0, x1, y0, y1, anillos]] of Object.entries(rangos)) {
      assert.match(u[k], /^(M-?\d+ -?\d+( -?\d+ -?\d+)+Z)( M-?\d+ -?\d+( -?\d+ -?\d+)+Z)*$/, k);
      const partes = u[k].split(' M');
      assert.equal(partes.length, anillos, k);
      const n = u[k].replace(/[MZ]/g, ' ').trim().split(/\s+/).map(Number);
      const xs = n.filter((_, i) => i % 2 === 0), ys = n.filter((_, i) => i % 2 === 1);
      assert.ok(Math.min(...xs) >= x0 && Math.max(...xs) <= x1 && Math.min(...ys) >= y0 && Math.max(...ys) <= y1, k);
      total += u[k].length;
    }
    assert.ok(total > 10000 && total < 14000, String(total));
  });
});

describe('aftershocks and repaint', () => {
  test('the aftershock buttons appear, can be chosen and stay clickable between repaints', async () => {
    const { page } = await abrirConLugar(E, null);
    await recibir(page, catalogo('uno', { edad: 60, lugar: 'Primero' }));
    assert.equal(await page.evaluate(() => $('aReplicas').children.length), 0);
    await recibir(page, catalogo('dos<"', { edad: 30, mag: 3.4, lugar: 'Segundo' }));
    const botones = () => page.evaluate(() => [...document.querySelectorAll('#aReplicas button.replica')].map((b) => [b.getAttribute('data-ev'), b.classList.contains('sel'), b.textContent]));
    assert.deepEqual(await botones(), [['dos<"', true, 'M 3,4 · 13:59'], ['uno', false, 'M 4,6 · 13:59']]);
    await page.evaluate(() => { window.__boton = document.querySelector('#aReplicas [data-ev="uno"]'); });
    await page.clock.runFor(1000);
    assert.equal(await page.evaluate(() => window.__boton.isConnected), true, 'not rebuilt by the repaints');
    // Press, let the view repaint a few times, release: the click lands.
    const caja = await page.locator('#aReplicas [data-ev="uno"]').boundingBox();
    await page.mouse.move(caja.x + caja.width / 2, caja.y + caja.height / 2);
    await page.mouse.down();
    await page.clock.runFor(750);
    await page.mouse.up();
    assert.deepEqual(await botones(), [['dos<"', false, 'M 3,4 · 13:59'], ['uno', true, 'M 4,6 · 13:59']]);
    assert.deepEqual(await page.evaluate(() => [estado.sel, $('aLugar').textContent, $('aMag').textContent]), ['uno', 'Primero', '4,6']);
  });

  for (const [nombre, ev] of [
    ['bulletin (full repaint)', catalogo('q1', { lat: null, lon: null, edad: 10 })],
    ['pre-alert (countdown only)', { id: 'q2', clase: 'prealerta', mag: null, lat: null, lon: null, prof: 10, profMedida: false, lugar: 'x', fuente: '—', estaciones: null, edad: 10 }],
  ]) {
    test(`the 250 ms repaint writes nothing when nothing changed: ${nombre}`, async () => {
      const { page } = await abrirConLugar(E, null);
      await recibir(page, ev);
      await recibir(page, catalogo('q3', { lat: null, lon: null, edad: 20 }));
      await page.evaluate((id) => { estado.sel = id; pintarAlarma(); }, ev.id);
      await page.clock.runFor(250);
      await page.evaluate(() => {
        window.__cambios = [];
        window.__obs = new MutationObserver((l) => window.__cambios.push(...l.map((m) => m.type + ':' + (m.target.id || m.target.nodeName) + ':' + (m.attributeName || ''))));
        window.__obs.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
        window.__ticks = 0;
        const p = window.pintarCuenta, a = window.pintarAlarma;
        window.pintarCuenta = function () { window.__ticks++; return p.apply(this, arguments); };
        window.pintarAlarma = function () { window.__ticks += 100; return a.apply(this, arguments); };
      });
      await page.clock.runFor(2000);
      const r = await page.evaluate(() => { window.__obs.takeRecords(); return { cambios: window.__cambios, ticks: window.__ticks }; });
      assert.ok(r.ticks >= 8, 'the ticker repainted: ' + r.ticks);
      assert.deepEqual(r.cambios, []);
    });
  }
});

// The forms of the alarm view, each with the longest text it shows in the
// countdown: a catalog countdown of three digits, a pre-alert's countdown to a
// named place, a pre-alert without a place, a pre-alert 101 s after its waves
// passed, a bulletin of an event without coordinates and the drill.
const FORMAS = [
  ['countdown', CARACAS, (page) => recibir(page, catalogo('v1', { ...alNorte(CARACAS, 500), mag: 7, prof: 20, edad: 5 }))],
  ['pre-alert with a place', CARACAS, (page) => recibir(page, { id: 'v2', clase: 'prealerta', mag: 4.4, ...alNorte(CARACAS, 200), prof: 10, profMedida: false, lugar: 'x', fuente: '—', estaciones: 9, edad: 5 })],
  ['pre-alert without a place', null, (page) => recibir(page, { id: 'v3', clase: 'prealerta', mag: 4.4, lat: 10.2, lon: -67, prof: 10, profMedida: false, lugar: 'x', fuente: '—', estaciones: 9, edad: 5 })],
  ['waves passed', CARACAS, (page) => recibir(page, { id: 'v4', clase: 'prealerta', mag: 4.4, ...alNorte(CARACAS, 100), prof: 10, profMedida: true, lugar: 'x', fuente: '—', estaciones: 9, edad: 130 })],
  ['bulletin', CARACAS, (page) => recibir(page, catalogo('v5', { lat: null, lon: null, edad: 30 }))],
  ['drill', CARACAS, (page) => page.$eval('#btnPrueba', (b) => b.click())]
];
const TAMANOS = [[1280, 720], [1366, 768], [1280, 800], [1536, 864], [1920, 1080]];

// What of the view cannot be seen without scrolling: the countdown card, the
// four figures (by their labels), the place and the source, each whole above
// the buttons bar and inside the window; and on how many lines the countdown
// text runs.
function encaje(page) {
  return page.evaluate(() => {
    const barra = document.querySelector('#vAlarma .botones').getBoundingClientRect();
    const partes = [['cuenta', document.querySelector('#vAlarma .cuenta')],
      ...[...document.querySelectorAll('#vAlarma .a-cifra')].map((c) => [c.querySelector('.rot').textContent, c]),
      ['lugar', $('aLugar')], ['fuente', $('aFuente')]];
    const ocultos = partes.filter(([, el]) => {
      const r = el.getBoundingClientRect();
      return !(r.height > 0 && r.top >= 0 && r.bottom <= barra.top + 0.5 && r.left >= 0 && r.right <= innerWidth + 0.5);
    }).map(([n]) => n);
    if (barra.bottom > innerHeight + 0.5) ocultos.push('botones');
    // Lines: the boxes of the text, a new line wherever one ends more than
    // half the digits' size below the last line's first (a glyph's box is
    // taller than the line, so boxes of two lines overlap; the unit's smaller
    // box ends a little higher than the digits' on the same line).
    const seg = $('aSegundos');
    const rango = document.createRange();
    rango.selectNodeContents(seg);
    const fondos = [...rango.getClientRects()].filter((r) => r.width > 0).map((r) => r.bottom).sort((a, b) => a - b);
    const medio = parseFloat(getComputedStyle(seg).fontSize) / 2;
    let lineas = 0, linea = -Infinity;
    for (const fondo of fondos) {
      if (fondo > linea + medio) {
        lineas++;
        linea = fondo;
      }
    }
    return { ocultos, lineas };
  });
}

describe('fit on the screen', () => {
  test('at every window of at least 1280×720, every form shows its countdown, figures, place and source above the buttons, the countdown on one line', async (t) => {
    const visto = {};
    for (const [ancho, alto] of TAMANOS) {
      for (const [forma, lugar, alarma] of FORMAS) {
        const { page, errores } = await abrirConLugar(E, lugar, { ancho, alto });
        await alarma(page);
        await page.clock.runFor(500);
        visto[`${ancho}x${alto} ${forma}`] = await encaje(page);
        await E.captura(page, `vista-${ancho}x${alto}-${forma}`);
        assert.deepEqual(errores.pagina, []);
      }
    }
    t.diagnostic(Object.entries(visto).map(([k, v]) => `${k}: ${v.ocultos.join(', ') || 'all shown'}; ${v.lineas} line(s)`).join('\n'));
    const todo = Object.fromEntries(Object.keys(visto).map((k) => [k, { ocultos: [], lineas: 1 }]));
    assert.deepEqual(visto, todo);
  });

  test('a large screen keeps the full sizes: 1920×1080 as the layout gives them', async () => {
    const { page } = await abrirConLugar(E, CARACAS, { ancho: 1920, alto: 1080 });
    await page.$eval('#btnPrueba', (b) => b.click());
    await page.clock.runFor(500);
    const medidas = () => page.evaluate(() => {
      const c = (sel) => getComputedStyle(document.querySelector('#vAlarma ' + sel));
      const mapa = $('aMapa').getBoundingClientRect();
      return {
        digitos: c('.cuenta .seg').fontSize,
        cuerpo: [c('.a-cuerpo').padding, c('.a-cuerpo').rowGap, c('.a-cuerpo').columnGap],
        columna: c('.a-col').rowGap,
        cuenta: c('.cuenta').padding,
        consejo: [c('.protejase').padding, c('.pasos3').margin, c('.pasos3 svg').width],
        cifra: c('.a-cifra').padding,
        mapa: Math.round(mapa.width / mapa.height * 100) / 100
      };
    });
    assert.deepEqual(await medidas(), {
      digitos: '150px',
      cuerpo: ['24px', '20px', '20px'],
      columna: '18px',
      cuenta: '22px 24px',
      consejo: ['20px 22px', '14px 0px 12px', '54px'],
      cifra: '12px 14px',
      mapa: 1.55
    });
    await page.evaluate(() => cerrarAlarma());
    await recibir(page, catalogo('g1', { lat: null, lon: null, edad: 30 }));
    assert.equal(await page.evaluate(() => getComputedStyle($('aSegundos')).fontSize), '64px', 'bulletin digits');
  });
});

describe('screenshots', () => {
  test('alert form, bulletin form and drill', async () => {
    const { page } = await abrirConLugar(E, CARACAS, { ancho: 1280, alto: 860 });
    await recibir(page, catalogo('c1', { ...alNorte(CARACAS, 160), lon: -67.6, mag: 5.8, prof: 30, edad: 8 }));
    await recibir(page, catalogo('c2', { lat: 10.1, lon: -66.6, mag: 3.6, edad: 40, lugar: '12 km al sur de Ocumare del Tuy' }));
    await page.evaluate(() => { estado.sel = 'c1'; pintarAlarma(); });
    await page.clock.runFor(1000);
    assert.equal((await leer(page)).boletin, false);
    await E.captura(page, 'alarma-alerta');
    await page.clock.runFor(60000);
    assert.equal((await leer(page)).boletin, true);
    await E.captura(page, 'alarma-boletin');
    await page.evaluate(() => cerrarAlarma());
    await page.$eval('#btnPrueba', (b) => b.click());
    await page.clock.runFor(3000);
    await E.captura(page, 'alarma-simulacro');
    const { page: angosta } = await abrirConLugar(E, CARACAS, { ancho: 420, alto: 900 });
    await angosta.$eval('#btnPrueba', (b) => b.click());
    await angosta.clock.runFor(1000);
    await E.captura(angosta, 'alarma-simulacro-angosta');
  });
});
