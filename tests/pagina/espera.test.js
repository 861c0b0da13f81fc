'use strict';
// Watch view: status card, the 24-hour figures, the recent list with its
// filters and pager, row contents and the keyboard.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { iniciarEntorno, esperar } = require('./apoyo/arnes.js');
const { CARACAS, almacenCon, horaServicio, km, evento, ponerLista, texto, clic } = require('./datos/vistas.js');

let E;
before(async () => { E = await iniciarEntorno(); });
after(() => E.cerrar());

async function abrirEspera(op = {}) {
  const r = await E.abrir({ almacen: almacenCon(op.ort === undefined ? CARACAS : op.ort), ...op.abrir });
  // Notifications are not granted here, so the page starts on the settings view.
  r.ahora = await r.page.evaluate(() => { mostrar('espera'); pintarEspera(); return Date.now(); });
  return r;
}

const figuras = (page) =>
  page.evaluate(() =>
    Object.fromEntries(['cDia', 'cFuerte', 'cFuerteSub', 'cCerca', 'cCercaSub'].map((i) => [i, $(i).textContent])));

const filas = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('#listaRecientes .fila')].map((f) => ({
      id: f.getAttribute('data-id'),
      cerca: f.classList.contains('cerca'),
      placa: f.querySelector('.fplaca').textContent,
      dataMag: f.querySelector('.fplaca').getAttribute('data-mag'),
      fondo: getComputedStyle(f.querySelector('.fplaca')).backgroundColor,
      lugar: f.querySelector('.flugar').textContent,
      sub: f.querySelector('.fsub').textContent
    })));

const paginador = (page) =>
  page.evaluate(() => {
    const p = $('pagLista');
    return {
      oculto: p.classList.contains('oculto'),
      botones: [...p.querySelectorAll('button')].map((b) => ({
        t: b.textContent, p: b.getAttribute('data-p'), act: b.classList.contains('act'), off: b.disabled
      }))
    };
  });

const filtrar = (page, f) => clic(page, `#filtros [data-f="${f}"]`);
const vacio = (page) => page.evaluate(() => $('listaRecientes').querySelector('.lista-vacia')?.textContent ?? null);

test('before the first list: "Cargando…", 0 and the empty figures', async () => {
  // The 7-day fetch never answers.
  const inicio = () => {
    const f = window.fetch;
    window.fetch = (u, o) => (String(u).includes('fenster_min') ? new Promise(() => {}) : f(u, o));
  };
  for (const [ort, cercaSub] of [[CARACAS, 'Ninguno en 24 h'], [null, 'Indique su ubicación']]) {
    const { page, errores } = await E.abrir({ almacen: almacenCon(ort), inicio });
    assert.equal(await vacio(page), 'Cargando…');
    assert.deepEqual(await figuras(page), {
      cDia: '0', cFuerte: '–', cFuerteSub: 'Ninguno en 24 h', cCerca: '–', cCercaSub: cercaSub
    });
    assert.equal((await paginador(page)).oculto, true);
    assert.deepEqual(errores.pagina, []);
  }
});

test('empty texts of the list by filter and place', async () => {
  const casos = [
    // [place, list, filter, text]
    [CARACAS, [], 'todos', 'Sin datos todavía.'],
    [CARACAS, [], 'cerca', 'Sin datos todavía.'],
    [CARACAS, [], 'm3', 'Sin datos todavía.'],
    [null, 'uno', 'cerca', 'Indique su ubicación en Ajustes para ver los sismos cercanos.'],
    [CARACAS, 'uno', 'm3', 'Ningún sismo con este filtro en los últimos días.'],
    [CARACAS, 'lejos', 'cerca', 'Ningún sismo con este filtro en los últimos días.']
  ];
  for (const [ort, lista, filtro, esperado] of casos) {
    const { page, ahora } = await abrirEspera({ ort });
    const eventos =
      lista === 'uno' ? [evento('a', ahora, { mag: 2.9 })] :
      lista === 'lejos' ? [evento('a', ahora, { kmNorte: 400 })] : [];
    await ponerLista(E, page, eventos);
    await filtrar(page, filtro);
    assert.equal(await vacio(page), esperado, `${filtro} ${lista}`);
    assert.deepEqual(await paginador(page), { oculto: true, botones: [] });
    await page.context().close();
  }
});

test('pager: 6 rows none, 7 rows two pages, fallback to page 1, filters return to page 1', async () => {
  const { page, ahora } = await abrirEspera();
  const n = (k) => Array.from({ length: k }, (_, i) => evento('e' + i, ahora, { antesMs: (i + 1) * 60e3, mag: 3 + i / 10 }));

  await ponerLista(E, page, n(6));
  assert.equal((await filas(page)).length, 6);
  assert.deepEqual(await paginador(page), { oculto: true, botones: [] });

  await ponerLista(E, page, n(7));
  assert.deepEqual((await filas(page)).map((f) => f.id), ['e0', 'e1', 'e2', 'e3', 'e4', 'e5']);
  assert.deepEqual((await paginador(page)).botones, [
    { t: '‹', p: '-1', act: false, off: true },
    { t: '1', p: '0', act: true, off: false },
    { t: '2', p: '1', act: false, off: false },
    { t: '›', p: '1', act: false, off: false }
  ]);
  await clic(page, '#pagLista button[aria-label="Siguiente"]');
  assert.deepEqual((await filas(page)).map((f) => f.id), ['e6']);
  assert.deepEqual((await paginador(page)).botones, [
    { t: '‹', p: '0', act: false, off: false },
    { t: '1', p: '0', act: false, off: false },
    { t: '2', p: '1', act: true, off: false },
    { t: '›', p: '2', act: false, off: true }
  ]);

  // Page 3 of 3, then a list of 8 arrives: page 1 is shown and marked.
  await ponerLista(E, page, n(18));
  await clic(page, '#pagLista button[data-p="2"]:not([aria-label])');
  assert.deepEqual((await filas(page)).map((f) => f.id), ['e12', 'e13', 'e14', 'e15', 'e16', 'e17']);
  await ponerLista(E, page, n(8));
  assert.deepEqual((await filas(page)).map((f) => f.id), ['e0', 'e1', 'e2', 'e3', 'e4', 'e5']);
  assert.deepEqual((await paginador(page)).botones.filter((b) => b.act).map((b) => b.t), ['1']);

  // Page 2, then a filter: back to page 1 (the list of "M3 o más" has 8 rows too).
  await clic(page, '#pagLista button[aria-label="Siguiente"]');
  assert.deepEqual((await filas(page)).map((f) => f.id), ['e6', 'e7']);
  await filtrar(page, 'm3');
  assert.deepEqual((await filas(page)).map((f) => f.id), ['e0', 'e1', 'e2', 'e3', 'e4', 'e5']);
  assert.deepEqual(
    await page.evaluate(() => [...document.querySelectorAll('#filtros .filtro')].map((b) => b.classList.contains('act'))),
    [false, false, true]
  );
});

test('24-hour figures: inclusive bound, ties to the first listed, located events only', async () => {
  const { page, ahora } = await abrirEspera();
  const a = (id, op) => evento(id, ahora, op);
  const casos = [
    {
      nombre: 'exactly 24 h counts, a millisecond older does not',
      lista: [a('viejo', { antesMs: 86400001, mag: 5, kmNorte: 10 }), a('justo', { antesMs: 86400000, mag: 3, kmNorte: 80 })],
      fig: { cDia: '1', cFuerte: 'M3,0', cFuerteSub: 'Sismo justo', cCerca: '80 km', cCercaSub: 'M3,0 · Ayer 14:00' }
    },
    {
      nombre: 'an event stamped in the future counts',
      lista: [a('futuro', { antesMs: -600e3, mag: 4.4, kmNorte: 20 })],
      fig: { cDia: '1', cFuerte: 'M4,4', cFuerteSub: 'Sismo futuro', cCerca: '20 km', cCercaSub: 'M4,4 · hace un momento' }
    },
    {
      nombre: 'equal magnitudes and equal distances: the first listed wins',
      lista: [a('p1', { mag: 2, kmNorte: 30 }), a('p2', { mag: 4.5, kmNorte: 60 }), a('p3', { mag: 4.5, kmNorte: 30, antesMs: 7200e3 })],
      fig: { cDia: '3', cFuerte: 'M4,5', cFuerteSub: 'Sismo p2', cCerca: '30 km', cCercaSub: 'M2,0 · hace 1 h' }
    },
    {
      nombre: 'events without coordinates or without longitude are not the nearest',
      lista: [a('sin', { lat: null, lon: null, mag: 4 }), a('media', { lon: null, kmNorte: 1 }), a('lejos', { kmNorte: 250, mag: 2.5 })],
      fig: { cDia: '3', cFuerte: 'M4,0', cFuerteSub: 'Sismo sin', cCerca: '250 km', cCercaSub: 'M2,5 · hace 1 h' }
    },
    {
      nombre: 'no event of the set located: the nearest reads "Ninguno localizado en 24 h"',
      lista: [a('sin', { lat: null, lon: null }), a('lejano', { antesMs: 90000e3 })],
      fig: { cDia: '1', cFuerte: 'M3,5', cFuerteSub: 'Sismo sin', cCerca: '–', cCercaSub: 'Ninguno localizado en 24 h' }
    },
    {
      nombre: 'a strongest event without magnitude shows M–',
      lista: [a('cero', { mag: 0 }), a('nada', { mag: undefined })],
      fig: { cDia: '2', cFuerte: 'M–', cFuerteSub: 'Sismo cero', cCerca: '50 km', cCercaSub: 'M– · hace 1 h' }
    },
    {
      nombre: 'empty 24-hour set with a place',
      lista: [a('viejo', { antesMs: 100000e3 })],
      fig: { cDia: '0', cFuerte: '–', cFuerteSub: 'Ninguno en 24 h', cCerca: '–', cCercaSub: 'Ninguno en 24 h' }
    }
  ];
  for (const c of casos) {
    await ponerLista(E, page, c.lista);
    assert.deepEqual(await figuras(page), c.fig, c.nombre);
  }

  // Without a saved place the nearest figure asks for one.
  const sin = await abrirEspera({ ort: null });
  await ponerLista(E, sin.page, [evento('x', sin.ahora)]);
  assert.deepEqual(
    [await texto(sin.page, 'cCerca'), await texto(sin.page, 'cCercaSub')],
    ['–', 'Indique su ubicación']
  );
});

test('rows: plate, near mark at 150 km, second line, M3 filter and events without coordinates', async () => {
  const { page, ahora, errores } = await abrirEspera();
  // The latitude at which the page's own distance from Caracas is exactly
  // 150 km, and one a few metres farther.
  const [lat150, lat150mas] = await page.evaluate(({ lat, lon }) => {
    for (let base = 0; base < 400; base++) {
      let lo = lat, hi = lat + 2;
      const lon2 = lon + base * 1e-4;
      for (let i = 0; i < 200; i++) {
        const mid = (lo + hi) / 2;
        if (distanciaKm(lat, lon, mid, lon2) <= 150) lo = mid; else hi = mid;
      }
      if (distanciaKm(lat, lon, lo, lon2) === 150) return [[lo, lon2], [lo + 1e-4, lon2]];
    }
    return [null, null];
  }, CARACAS);
  assert.ok(lat150, 'found a point exactly 150 km away');

  const hoy1305 = Date.parse('2026-10-18T17:05:00Z'); // 13:05 in Caracas
  const lejos = { lat: 12, lon: -66.9036 };
  await ponerLista(E, page, [
    { id: 'f1', mag: 4.2, lat: lejos.lat, lon: lejos.lon, prof_km: 10, hora: horaServicio(hoy1305), lugar: 'Golfo Triste', fuente: 'funvisis' },
    { id: 'b150', mag: 3.0, lat: lat150[0], lon: lat150[1], prof_km: 7.6, hora: horaServicio(hoy1305), lugar: 'Borde', fuente: 'USGS' },
    { id: 'b151', mag: 2.9, lat: lat150mas[0], lon: lat150mas[1], hora: horaServicio(hoy1305), lugar: 'Fuera' },
    { id: 'sin', mag: 5.1, hora: horaServicio(hoy1305 - 86400e3), lugar: 'Sin coordenadas', fuente: 'EMSC' },
    { id: 'media', lat: 10.5, hora: horaServicio(hoy1305), lugar: 'Solo latitud' }
  ]);
  const d = Math.round(km(CARACAS, lejos));
  assert.deepEqual(await filas(page), [
    { id: 'f1', cerca: false, placa: '4,2', dataMag: '4.2', fondo: 'rgb(232, 89, 12)', lugar: 'Golfo Triste',
      sub: `Hoy 13:05 · a ${d} km de usted · prof. 10 km · FUNVISIS` },
    { id: 'b150', cerca: true, placa: '3,0', dataMag: '3', fondo: 'rgb(240, 136, 62)', lugar: 'Borde',
      sub: 'Hoy 13:05 · a 150 km de usted · prof. 8 km · USGS' },
    { id: 'b151', cerca: false, placa: '2,9', dataMag: '2.9', fondo: 'rgb(201, 162, 39)', lugar: 'Fuera',
      sub: 'Hoy 13:05 · a 150 km de usted · prof. 10 km · —' },
    { id: 'sin', cerca: false, placa: '5,1', dataMag: '5.1', fondo: 'rgb(198, 40, 40)', lugar: 'Sin coordenadas',
      sub: 'Ayer 13:05 · prof. 10 km · EMSC' },
    { id: 'media', cerca: false, placa: '–', dataMag: '0', fondo: 'rgb(139, 148, 158)', lugar: 'Solo latitud',
      sub: 'Hoy 13:05 · prof. 10 km · —' }
  ]);
  assert.equal(d, 169);
  assert.ok(await page.evaluate(() => {
    const f = document.querySelector('#listaRecientes .fila');
    return f.getAttribute('role') === 'button' && f.getAttribute('tabindex') === '0' &&
      document.querySelector('.fmapa').textContent === 'Mapa ›';
  }));

  await filtrar(page, 'cerca');
  assert.deepEqual((await filas(page)).map((f) => f.id), ['b150']);
  await filtrar(page, 'm3');
  assert.deepEqual((await filas(page)).map((f) => f.id), ['f1', 'b150', 'sin']);
  await filtrar(page, 'todos');
  assert.equal((await filas(page)).length, 5);
  await E.captura(page, 'vista-espera');
  assert.deepEqual(errores.pagina, []);
});

test('service texts in rows stay text; a pre-alert without magnitude has a grey "–" plate', async () => {
  const { page, ahora } = await abrirEspera();
  const malo = '<img src=x id=inyectado>"\'&';
  await ponerLista(E, page, [
    { id: malo, mag: 3.3, lat: 10.6, lon: -66.9, hora: horaServicio(ahora - 60e3), lugar: malo, fuente: '<b>usgs</b>' },
    { tipo: 'prealerta', prealerta_id: 'pa1', lat: 10.6, lon: -66.9, hora: horaServicio(ahora - 60e3), lugar: 'Pre' }
  ]);
  const f = await filas(page);
  assert.equal(f[0].id, malo);
  assert.equal(f[0].lugar, malo);
  assert.ok(f[0].sub.endsWith(' · <B>USGS</B>'), f[0].sub);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#inyectado, #listaRecientes b, #listaRecientes img').length), 0);
  assert.deepEqual([f[1].placa, f[1].dataMag, f[1].fondo], ['–', 'null', 'rgb(139, 148, 158)']);
});

test('status card by saved place and hub link', async () => {
  const tarjeta = (page) =>
    page.evaluate(() => ({
      titulo: $('esperaTitulo').textContent,
      linea: $('esperaSub').textContent,
      incompleto: $('estadoCaja').classList.contains('incompleto')
    }));
  const casos = [
    [null, true, { titulo: 'Falta su ubicación', linea: 'Indique su ciudad en Ajustes para calcular distancias y tiempos.', incompleto: true }],
    [null, false, { titulo: 'Falta su ubicación', linea: 'Indique su ciudad en Ajustes para calcular distancias y tiempos.', incompleto: true }],
    [CARACAS, true, { titulo: 'Protegido · en vigilancia', linea: 'Su ubicación: Caracas · revezo con sonido y pantalla completa', incompleto: false }],
    [CARACAS, false, { titulo: 'En vigilancia · sin enlace rápido', linea: 'Su ubicación: Caracas · esperando conexión', incompleto: true }]
  ];
  for (const [ort, conectado, esperado] of casos) {
    const { page } = await E.abrir({ almacen: almacenCon(ort) });
    await esperar(() => page.evaluate(() => estado.conectado), { texto: 'hub abierto' });
    if (!conectado) {
      E.sim.cortar();
      await esperar(() => page.evaluate(() => !estado.conectado), { texto: 'hub caído' });
    }
    // The watch view's 5 s repaint brings the card up to date.
    await page.evaluate(() => mostrar('espera'));
    await page.clock.runFor(5000);
    assert.deepEqual(await tarjeta(page), esperado);
    if (ort && !conectado) {
      // Polling works meanwhile; the shield is amber.
      const trazo = await page.evaluate(() => getComputedStyle(document.querySelector('.escudo path')).stroke);
      assert.equal(trazo, 'rgb(247, 185, 85)');
    }
    await page.context().close();
  }
});

test('the 5 s repaint moves relative ages on the watch view only; Enter on a row opens its detail', async () => {
  const { page, ahora, errores } = await abrirEspera();
  await ponerLista(E, page, [evento('r1', ahora, { antesMs: 85e3, kmNorte: 12 }), evento('r2', ahora, { antesMs: 4000e3 })]);
  assert.equal(await texto(page, 'cCercaSub'), 'M3,5 · hace un momento');
  await page.clock.runFor(5000);
  assert.equal(await texto(page, 'cCercaSub'), 'M3,5 · hace 2 min');

  await clic(page, '#btnConfig');
  await page.clock.runFor(60000);
  assert.equal(await texto(page, 'cCercaSub'), 'M3,5 · hace 2 min', 'no repaint while hidden');
  await clic(page, '#btnCerrarConfig');
  assert.equal(await texto(page, 'cCercaSub'), 'M3,5 · hace 3 min', 'repainted on return');

  E.sim.fijar('detalle', { json: { hora: horaServicio(ahora - 85e3), lugar: 'Detalle r2', mag: 3.5, lat: 10.9, lon: -66.9 } }, 'r2');
  await page.focus('#listaRecientes .fila:nth-child(2)');
  await page.keyboard.press('Space');
  assert.equal(await page.evaluate(() => $('vDetalle').classList.contains('oculto')), true, 'Space does nothing');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => $('vDetalle').classList.contains('oculto')), false);
  await esperar(async () => (await texto(page, 'detLugar')) === 'Detalle r2', { texto: 'the detail of r2' });
  assert.deepEqual(errores.pagina, []);
});

test('status card fits narrow windows: no sideways scroll, the button inside the card', async () => {
  // The longest title and line: a long place name while the hub is down.
  const ort = { lat: 9.9014, lon: -67.3547, nombre: 'San Juan de los Morros' };
  const { page, ahora, errores } = await abrirEspera({ ort, abrir: { preparar: (s) => s.cortar() } });
  // A source without blanks in the row's second line.
  await ponerLista(E, page, [evento('n1', ahora, { lugar: '31 km al noreste de San Juan de los Morros', fuente: 'F'.repeat(120) })]);
  await page.clock.runFor(5000);
  assert.equal(await texto(page, 'esperaTitulo'), 'En vigilancia · sin enlace rápido');
  const medir = () =>
    page.evaluate(() => {
      const caja = $('estadoCaja').getBoundingClientRect();
      const cs = getComputedStyle($('estadoCaja'));
      const dentro = (el) => {
        const r = el.getBoundingClientRect();
        return r.left >= caja.left + parseFloat(cs.paddingLeft) - 0.5 && r.right <= caja.right - parseFloat(cs.paddingRight) + 0.5 &&
          r.top >= caja.top + parseFloat(cs.paddingTop) - 0.5 && r.bottom <= caja.bottom - parseFloat(cs.paddingBottom) + 0.5;
      };
      const titulo = $('esperaTitulo').getBoundingClientRect();
      const boton = $('btnCambiarOrt').getBoundingClientRect();
      return {
        desborde: document.documentElement.scrollWidth - document.documentElement.clientWidth,
        dentro: ['btnCambiarOrt', 'esperaTitulo', 'esperaSub'].filter((i) => !dentro($(i))),
        lineasTitulo: Math.round(titulo.height / parseFloat(getComputedStyle($('esperaTitulo')).lineHeight)),
        botonDebajo: boton.top >= titulo.bottom
      };
    });
  for (const [ancho, lineas, debajo] of [[1280, 1, false], [420, 2, true], [360, 2, true], [320, 3, true]]) {
    await page.setViewportSize({ width: ancho, height: 800 });
    await E.captura(page, `vista-espera-${ancho}`);
    const m = await medir();
    assert.deepEqual(m, { desborde: 0, dentro: [], lineasTitulo: m.lineasTitulo, botonDebajo: debajo }, `${ancho} px`);
    assert.ok(m.lineasTitulo <= lineas, `${ancho} px: the title in ${m.lineasTitulo} lines`);
  }
  assert.deepEqual(errores.pagina, []);
});
