'use strict';
// The event feed against the simulated service: hub socket and its back-off,
// hello and pong, the silence rule, polling with every answer shape, the
// 7-day list, the link chip and warning box, and the event record.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { iniciarEntorno, esperar, socketsVivos } = require('./apoyo/arnes.js');

let E;
before(async () => { E = await iniciarEntorno(); });
after(() => E.cerrar());

const HOLA = '{"hola":{"token":"","cliente":"escritorio","version":1}}';

// Setup done: the page opens in the watch view, where the warning box shows.
const LISTO = {
  drenvia_pwa_tono: '1',
  drenvia_pwa_ort: JSON.stringify({ lat: 10.4806, lon: -66.9036, nombre: 'Caracas' }),
  drenvia_pwa_config_hecha: '1'
};

// Opens the page (in the watch view) and replaces the alarm intake by a recorder (so that no event
// raises an alarm here) and counts the watch view's repaints.
async function abrir(op = {}) {
  const r = await E.abrir({ sockets: true, permisos: ['notifications'], ...op, almacen: { ...LISTO, ...op.almacen } });
  assert.equal(await r.page.evaluate(() => estado.vista), 'espera');
  await espiar(r.page);
  return r;
}

async function espiar(page) {
  await page.evaluate(() => {
    window.__recibidos = [];
    window.__pintadas = { espera: 0, recientes: 0 };
    window.recibirEvento = (ev) => { window.__recibidos.push(ev); };
    const espera = window.pintarEspera;
    window.pintarEspera = (...a) => { window.__pintadas.espera++; return espera(...a); };
    const recientes = window.pintarRecientes;
    window.pintarRecientes = (...a) => { window.__pintadas.recientes++; return recientes(...a); };
  });
}

// A click on a button that is on screen (the paused clock gives no animation
// frames for Playwright's own click).
async function pulsar(page, sel) {
  assert.ok(await page.isVisible(sel), sel + ' visible');
  await page.$eval(sel, (b) => b.click());
}

const estado = (page) => page.evaluate(() => ({ ...estado, backoff, ws: ws !== null }));
const recibidos = (page) => page.evaluate(() => window.__recibidos);
const pintadas = (page) => page.evaluate(() => ({ ...window.__pintadas }));
const sockets = (page) => page.evaluate(() => window.__sockets.length);
const hastaIntentos = (page, n) =>
  esperar(() => page.evaluate((k) => estado.intentos === k && ws === null, n), { texto: `intento ${n}` });
const hastaConectado = (page) => esperar(() => page.evaluate(() => estado.conectado), { texto: 'socket abierto' });
const falta = (page) => page.evaluate(() => estado.proximoIntento - Date.now());
// Every request of the service that the page made so far has been answered
// (its body read), and the repaints they cause have settled.
// `desde`: the service's count of requests before the page was opened.
const pedidasAlServicio = () => E.sim.peticiones().filter((p) => p.ruta === '/pwa/eventos_recientes.php').length;
async function hastaRespondidas(page, desde) {
  await esperar(() => page.evaluate((n) => performance.getEntriesByType('resource')
    .filter((r) => r.name.includes('/pwa/eventos_recientes.php')).length >= n, pedidasAlServicio() - desde),
  { texto: 'answers in' });
  let antes = await pintadas(page);
  await esperar(async () => {
    await new Promise((r) => setTimeout(r, 200));
    const ahora = await pintadas(page);
    const quieto = ahora.espera === antes.espera && ahora.recientes === antes.recientes;
    antes = ahora;
    return quieto;
  }, { texto: 'repaints settled' });
}
const intentosHub = () => E.sim.peticiones().filter((p) => p.ruta === '/ws').length;

async function chip(page) {
  return page.evaluate(() => ({
    clases: $('conexion').className,
    texto: $('conexionTexto').textContent,
    aviso: $('avisoRed').classList.contains('oculto') ? null : $('avisoTexto').textContent
  }));
}

test('reconnects wait 3000, 5100, 8670 ... 120000 ms; "Reintentar ahora" resets only the delay', async () => {
  const { page } = await abrir({ preparar: (s) => s.cortar() });
  await hastaIntentos(page, 1);
  await esperar(() => E.sim.peticiones().some((p) => p.ruta === '/pwa/eventos_recientes.php' && !p.consulta));
  // The service has the poll; the chip below needs its answer in the page.
  await esperar(() => page.evaluate(() => estado.pollOk > 0), { texto: 'the first poll answered' });
  await page.clock.runFor(0);
  const esperadas = [3000, 5100, 8670, 14739, 25056, 42595, 72412, 120000, 120000];
  const vistas = [];
  for (let i = 0; i < esperadas.length; i++) {
    const d = await falta(page);
    vistas.push(d);
    if (i === 0) {
      await page.clock.runFor(250); // the ticker repaints the warning after the first poll answer
      assert.deepEqual(await chip(page), {
        clases: 'conexion off',
        texto: 'Por consulta',
        aviso: 'Recibimos los sismos con hasta 20 s de retraso. Restableciendo el enlace rápido (intento 1, en 3 s).'
      });
      await page.clock.runFor(d - 250 - 1);
    } else {
      await page.clock.runFor(d - 1);
    }
    const antes = await sockets(page);
    assert.equal(await socketsVivos(page), 0, `no attempt before ${d} ms`);
    await page.clock.runFor(1);
    assert.equal(await sockets(page), antes + 1, `attempt ${i + 2} after ${d} ms`);
    await hastaIntentos(page, i + 2);
  }
  assert.deepEqual(vistas, esperadas);

  // Ten failures so far: the button goes back to 3000 ms, the count goes on.
  await pulsar(page, '#btnReconectar');
  await hastaIntentos(page, 11);
  assert.equal(await falta(page), 3000);
  await esperar(() => intentosHub() === 11, { texto: '11 attempts at the hub' });
});

test('"Reintentar ahora" after five failures: next delay 3000 ms, attempt count from 5 on', async () => {
  const { page } = await abrir({ preparar: (s) => s.cortar() });
  await hastaIntentos(page, 1);
  for (let n = 2; n <= 5; n++) {
    await page.clock.runFor(await falta(page));
    await hastaIntentos(page, n);
  }
  await page.clock.runFor(250);
  assert.match((await chip(page)).aviso, /\(intento 5, en \d+ s\)\.$/);
  await pulsar(page, '#btnReconectar');
  await hastaIntentos(page, 6);
  assert.equal(await falta(page), 3000);
  assert.equal((await estado(page)).backoff, 5100);
});

test('an attempt under way is discarded by a new one: never two live sockets', async () => {
  const { page } = await abrir({ preparar: (s) => s.colgar() });
  await esperar(() => intentosHub() === 1);
  // The very first attempt runs without polling.
  assert.equal(E.sim.peticiones().filter((p) => p.ruta === '/pwa/eventos_recientes.php' && !p.consulta).length, 0);
  for (let k = 2; k <= 4; k++) {
    await pulsar(page, '#btnReconectar');
    assert.equal(await socketsVivos(page), 1);
    await esperar(() => intentosHub() === k);
  }
  const r = await page.evaluate(() => window.__sockets.map((s) => s.readyState));
  assert.equal(r.length, 4);
  assert.deepEqual(r.slice(0, 3).map((x) => x >= 2), [true, true, true]);
  // Discarding is no failure: nothing was counted, nothing scheduled.
  assert.equal((await estado(page)).intentos, 0);
  E.sim.restaurar();
  await hastaIntentos(page, 1); // the held upgrade is dropped: this attempt fails
  assert.equal(await socketsVivos(page), 0);
  await page.clock.runFor(3000);
  await hastaConectado(page);
  assert.equal(await socketsVivos(page), 1);
  assert.equal(E.sim.clientes().maxSimultaneos, 1);
});

test('after an open: hello once, one pong per ping, a drop reconnects after 3000 ms', async () => {
  const pedidas0 = pedidasAlServicio();
  const { page } = await abrir({ almacen: { drenvia_pwa_token: 'tk-7' } });
  await hastaConectado(page);
  await esperar(() => E.sim.recibido().length === 1, { texto: 'hello' });
  assert.equal(E.sim.recibido()[0].texto, '{"hola":{"token":"tk-7","cliente":"escritorio","version":1}}');
  assert.deepEqual(await chip(page), { clases: 'conexion on', texto: 'En tiempo real', aviso: null });
  // The open fetched the 7-day list again (start block + open).
  await esperar(() => E.sim.peticiones().filter((p) => p.consulta === '?fenster_min=10080&min_mag=0').length === 2,
    { texto: 'two 7-day fetches' });
  // Their answers and the open's catch-up repaint the view as they come, on a
  // busy machine later than the requests: the counts are taken once they are in.
  await hastaRespondidas(page, pedidas0);

  const antes = await pintadas(page);
  E.sim.ping();
  E.sim.ping();
  await esperar(() => E.sim.recibido().length === 3, { texto: 'two pongs' });
  await new Promise((r) => setTimeout(r, 150));
  assert.deepEqual(E.sim.recibido().map((m) => m.texto), [
    '{"hola":{"token":"tk-7","cliente":"escritorio","version":1}}', '{"tipo":"pong"}', '{"tipo":"pong"}'
  ]);
  assert.deepEqual(await pintadas(page), antes);
  assert.deepEqual(await recibidos(page), []);

  E.sim.resumen();
  await esperar(async () => (await pintadas(page)).espera === antes.espera + 1, { texto: 'resumen repaint' });
  assert.equal((await pintadas(page)).recientes, antes.recientes);
  assert.deepEqual(await recibidos(page), []);

  E.sim.cortar();
  E.sim.restaurar();
  await hastaIntentos(page, 1);
  assert.equal(await falta(page), 3000);
  const n = intentosHub();
  await page.clock.runFor(2999);
  assert.equal(intentosHub(), n);
  await page.clock.runFor(1);
  await hastaConectado(page);
  const s = await estado(page);
  assert.deepEqual([s.intentos, s.backoff], [0, 3000]);
  assert.equal(E.sim.recibido().filter((m) => m.texto.startsWith('{"hola"')).length, 2);
});

// The peer of a dead link reads nothing any more, so the browser's closing
// handshake never completes: the service's side of every hub socket stops reading.
function congelarHub() {
  const s = [...E.sim.wss.clients].map((c) => c._socket);
  for (const x of s) x.pause();
  return () => { for (const x of s) x.resume(); };
}

test('a socket silent for more than 180 s is dropped at once; any frame is a sign of life', async () => {
  const { page } = await abrir();
  await hastaConectado(page);
  const polls = () => E.sim.peticiones().filter((p) => p.ruta === '/pwa/eventos_recientes.php' && !p.consulta).length;
  // The open's catch-up has been answered.
  await esperar(() => page.evaluate(() => estado.pollOk > 0), { texto: 'the catch-up at the open' });
  const polls0 = polls();
  const t0 = (await estado(page)).ultimoMensaje;
  await page.clock.runFor(170000);
  E.sim.trama('esto no es JSON');
  await esperar(async () => (await estado(page)).ultimoMensaje === t0 + 170000, { texto: 'frame seen' });
  await page.clock.runFor(180000);
  assert.equal((await estado(page)).conectado, true, 'alive 180 s after the last frame');
  const deshelar = congelarHub();
  assert.equal(polls(), polls0);
  // The tick that closes the silent socket handles the drop itself: the chip,
  // the first poll and the reconnect timer do not wait for the close event.
  await page.clock.runFor(250);
  const s = await estado(page);
  assert.deepEqual([s.conectado, s.ws, s.intentos], [false, false, 1]);
  assert.equal(await falta(page), 3000);
  assert.equal((await chip(page)).clases, 'conexion off mal');
  await esperar(() => polls() === polls0 + 1, { texto: 'the first poll right after the close' });
  await page.clock.runFor(250);
  assert.deepEqual(await chip(page), {
    clases: 'conexion off', texto: 'Por consulta',
    aviso: 'Recibimos los sismos con hasta 20 s de retraso. Restableciendo el enlace rápido (intento 1, en 3 s).'
  });
  // The socket's own late close changes nothing.
  deshelar();
  await esperar(() => E.sim.clientes().abiertos === 0, { texto: 'the service sees the close ' + JSON.stringify(E.sim.clientes()) });
  await new Promise((r) => setTimeout(r, 200));
  assert.equal((await estado(page)).intentos, 1);
  assert.equal(await falta(page), 2750);
  assert.equal((await estado(page)).backoff, 5100);
});

test('frames that are no event are ignored; events reach the alarm intake', async () => {
  const { page } = await abrir();
  await hastaConectado(page);
  for (const t of ['no json', '[1,2]', '42', 'null', '"texto"', '{"mag":4.5}', '{"tipo":"prealerta","id":"p1"}']) {
    E.sim.trama(t);
  }
  E.sim.empujar({ event_id: 77, mag: '4.5 Mw' });
  E.sim.empujar({ tipo: 'prealerta', prealerta_id: 'pa-1', lat: 10, lon: -66 });
  await esperar(async () => (await recibidos(page)).length === 2);
  const r = await recibidos(page);
  assert.deepEqual(r.map((e) => [e.id, e.clase, e.mag]), [['77', 'catalogo', 4.5], ['pa-1', 'prealerta', null]]);
});

test('the chip and the warning box in each link state', async () => {
  const { page } = await abrir({ preparar: (s) => s.colgar() });
  await esperar(() => intentosHub() === 1);
  const casos = [];
  // Before the first open and before any poll answer.
  casos.push(['enlace-arranque', await chip(page), {
    clases: 'conexion off mal', texto: 'Sin conexión', aviso: 'No hay contacto con el servidor. Nuevo intento en 0 s.'
  }]);
  await E.captura(page, 'marco-enlace-arranque');

  E.sim.fijar('poll', { estado: 503, json: { error: 'mantenimiento', eventos: [] } });
  E.sim.cortar();
  await hastaIntentos(page, 1);
  await esperar(() => page.evaluate(() => estado.pollOk > 0), { texto: 'poll answered' });
  await page.clock.runFor(1250);
  casos.push(['enlace-consulta', await chip(page), {
    clases: 'conexion off', texto: 'Por consulta',
    aviso: 'Recibimos los sismos con hasta 20 s de retraso. Restableciendo el enlace rápido (intento 1, en 2 s).'
  }]);
  await E.captura(page, 'marco-enlace-consulta');

  // Polls now fail: 50 s after the last answer the chip turns red.
  E.sim.fijar('poll', { caida: true });
  const ok = (await estado(page)).pollOk;
  await page.clock.runFor(ok + 50000 - 250 - (await page.evaluate(() => Date.now())));
  assert.equal((await chip(page)).texto, 'Por consulta', 'still within 50 s');
  await page.clock.runFor(250);
  // A reconnect started within those 50 s must have failed before the chip is read.
  await esperar(() => page.evaluate(() => ws === null), { texto: 'no attempt under way' });
  const c = await chip(page);
  casos.push(['enlace-sin-conexion', c, {
    clases: 'conexion off mal', texto: 'Sin conexión',
    aviso: `No hay contacto con el servidor. Nuevo intento en ${await page.evaluate(() => Math.max(0, Math.floor((estado.proximoIntento - Date.now()) / 1000 + 0.5)))} s.`
  }]);
  await E.captura(page, 'marco-enlace-sin-conexion');

  E.sim.restaurar();
  await page.clock.runFor(await falta(page));
  await hastaConectado(page);
  casos.push(['enlace-en-vivo', await chip(page), { clases: 'conexion on', texto: 'En tiempo real', aviso: null }]);
  await E.captura(page, 'marco-enlace-en-vivo');
  for (const [nombre, visto, esperado] of casos) assert.deepEqual(visto, esperado, nombre);
});

test('poll answers of every shape', async () => {
  const { page } = await abrir({ preparar: (s) => s.cortar() });
  await hastaIntentos(page, 1);
  // The poll that the failure started is answered first: a late answer at
  // the time of a case's own would leave pollOk where that one sets it.
  await esperar(() => page.evaluate(() => estado.pollOk > 0), { texto: 'the first poll answered' });
  const e = (id) => ({ id, mag: 3.1, lat: 10, lon: -66, prof_km: 5, hora: '2026-10-18 17:59:00' });
  const casos = [
    ['array', { json: [e('a1'), null, { mag: 3 }, e('a2')] }, ['a1', 'a2'], false, true],
    ['eventos', { json: { eventos: [e('b1')], events: [e('x')], resumen: { n: 1 } } }, ['b1'], true, true],
    ['events', { json: { eventos: null, events: [e('c1')], resumen: { n: 1 } } }, ['c1'], true, true],
    ['alarms', { json: { eventos: 0, events: false, alarms: [e('d1')] } }, ['d1'], false, true],
    ['empty eventos wins', { json: { eventos: [], events: [e('x')] } }, [], false, true],
    ['none of the three', { json: { otra: [e('x')], resumen: { n: 1 } } }, [], true, true],
    ['set member not a list', { json: { eventos: { a: e('x') }, resumen: { n: 1 } } }, [], false, true],
    ['null', { json: null }, [], false, true],
    ['number', { json: 7 }, [], false, true],
    ['text', { json: 'hola' }, [], false, true],
    ['HTTP error with JSON', { estado: 500, json: { eventos: [e('f1')] } }, ['f1'], false, true],
    ['no JSON', { estado: 200, texto: '<html>error</html>', tipo: 'text/html' }, [], false, false],
    ['no answer', { caida: true }, [], false, false]
  ];
  for (const [nombre, resp, ids, resumen, cuenta] of casos) {
    E.sim.fijar('poll', resp);
    await page.clock.runFor(1000); // pollOk must move if the answer counts
    const r = await page.evaluate(async () => {
      window.__recibidos = [];
      const p0 = window.__pintadas.espera;
      const ok0 = estado.pollOk;
      await consultar();
      return { ids: window.__recibidos.map((ev) => ev.id), resumen: window.__pintadas.espera > p0, cuenta: estado.pollOk !== ok0 };
    });
    assert.deepEqual(r, { ids, resumen, cuenta }, nombre);
  }
});

test('the 7-day list: replaced by an eventos list, kept otherwise; never alarms', async () => {
  const lista = [
    { id: 'r2', mag: 2.5, hora: '2026-10-17 10:00:00', lugar: 'B' },
    { mag: 9 },
    { id: 'r1', mag: 4.0, hora: '2026-10-18 10:00:00', lugar: 'A' }
  ];
  const { page } = await abrir({
    preparar: (s) => { s.fijar('semana', { json: { eventos: lista, resumen: {} } }); s.cortar(); }
  });
  await esperar(() => page.evaluate(() => estado.recientes.length === 2), { texto: 'first list' });
  assert.deepEqual(await page.evaluate(() => estado.recientes.map((e) => e.id)), ['r2', 'r1']);
  for (const resp of [{ json: { resumen: { n: 1 } } }, { json: { eventos: 'no' } }, { json: [1] },
    { texto: 'x' }, { caida: true }, { estado: 500, json: { error: 1 } }]) {
    E.sim.fijar('semana', resp);
    await page.evaluate(() => refrescarResumen());
    assert.deepEqual(await page.evaluate(() => estado.recientes.map((e) => e.id)), ['r2', 'r1'], JSON.stringify(resp));
  }
  E.sim.fijar('semana', { json: { eventos: [] } });
  const antes = await pintadas(page);
  await page.evaluate(() => refrescarResumen());
  assert.deepEqual(await page.evaluate(() => estado.recientes), []);
  const despues = await pintadas(page);
  assert.deepEqual([despues.recientes - antes.recientes, despues.espera - antes.espera], [1, 1]);
  assert.deepEqual(await recibidos(page), []);
  assert.ok(E.sim.peticiones().filter((p) => p.consulta).every((p) => p.consulta === '?fenster_min=10080&min_mag=0'));
  // Every RESUMEN_MS again.
  const n = E.sim.peticiones().filter((p) => p.consulta).length;
  await page.clock.runFor(300000);
  await esperar(() => E.sim.peticiones().filter((p) => p.consulta).length === n + 1, { texto: '5-minute fetch' });
});

test('without a hub address the page only polls', async () => {
  const { page } = await abrir({ cambiarPagina: (h) => h.replace("WS_URL: 'ws://127.0.0.1:8790/ws'", "WS_URL: ''") });
  assert.equal(await page.evaluate(() => CFG.WS_URL), '');
  const polls = () => E.sim.peticiones().filter((p) => p.ruta === '/pwa/eventos_recientes.php' && !p.consulta).length;
  await esperar(() => polls() === 1, { texto: 'first poll at once' });
  await page.clock.runFor(20000);
  await esperar(() => polls() === 2, { texto: 'second poll' });
  await pulsar(page, '#btnReconectar');
  await page.clock.runFor(20000);
  await esperar(() => polls() === 3, { texto: 'one poll interval only' });
  assert.equal(await sockets(page), 0);
  assert.equal(intentosHub(), 0);
});

test('normalising the service events', async () => {
  const { page } = await abrir({ preparar: (s) => s.cortar() });
  const AHORA = await page.evaluate(() => Date.now());
  const casos = [
    ['not an object', 'x', null],
    ['null', null, null],
    ['no id', { mag: 3 }, null],
    ['pre-alert with id only', { tipo: 'prealerta', id: 'p' }, null],
    ['event_id', { event_id: 77 }, { id: '77', clase: 'catalogo', mag: 0, lat: null, lon: null, prof: 10, profMedida: true, t: AHORA, lugar: 'Ubicación por confirmar', fuente: '—', estaciones: null }],
    ['source_key after null id', { id: null, source_key: 'sk' }, { id: 'sk' }],
    ['pre-alert', { tipo: 'prealerta', prealerta_id: 5, id: 'no', mag: null, prof_medida: 'true' }, { id: '5', clase: 'prealerta', mag: null, profMedida: false }],
    ['pre-alert measured depth', { tipo: 'prealerta', prealerta_id: 'q', prof_medida: true }, { profMedida: true }],
    ['decimal text', { id: 1, mag: '5.2 Mw', lat: ' 10.5', lon: '-66,9' }, { mag: 5.2, lat: 10.5, lon: -66 }],
    ['first present member wins', { id: 1, lat: '', latitude: 10, lng: -67, longitude: -68 }, { lat: null, lon: -67 }],
    ['other names', { id: 1, magnitude: 3.3, latitud: 9.1, longitud: -70.2, profundidad: 33, place: 'P', source: 'S', stations: 12 },
      { mag: 3.3, lat: 9.1, lon: -70.2, prof: 33, lugar: 'P', fuente: 'S', estaciones: 12 }],
    ['depth 0', { id: 1, prof_km: 0 }, { prof: 10 }],
    ['negative depth', { id: 1, depth: -3 }, { prof: 10 }],
    ['UTC text time', { id: 1, hora: '2026-10-18 14:05:09' }, { t: Date.parse('2026-10-18T14:05:09Z') }],
    ['fractions and Z', { id: 1, origin_time: '2026-10-18T14:05:09.250Z' }, { t: Date.parse('2026-10-18T14:05:09.250Z') }],
    ['zone offset', { id: 1, hora: '2026-10-18T14:05:09-04:00' }, { t: AHORA }],
    ['number time', { id: 1, ts: 1792288000000 }, { t: AHORA }],
    ['bad time', { id: 1, event_time: 'ayer' }, { t: AHORA }],
    ['place cleaning', { id: 1, lugar: ' 31. km al noreste  de\tBarquisimeto ' }, { lugar: '31 km al noreste de Barquisimeto' }],
    ['decimal km kept', { id: 1, region: '31.5 km al sur de Mérida' }, { lugar: '31.5 km al sur de Mérida' }],
    ['place of spaces', { id: 1, lugar: '   ' }, { lugar: 'Ubicación por confirmar' }],
    ['markup stays text', { id: 1, lugar: '<b>X</b>', fuente: '<i>F</i>' }, { lugar: '<b>X</b>', fuente: '<i>F</i>' }]
  ];
  const r = await page.evaluate((c) => c.map(([, d]) => normalizarEvento(d)), casos);
  casos.forEach(([nombre, , esperado], i) => {
    if (esperado === null) assert.equal(r[i], null, nombre);
    else for (const [k, v] of Object.entries(esperado)) assert.deepEqual(r[i][k], v, `${nombre}: ${k}`);
  });
  assert.deepEqual(Object.keys(r[4]), ['id', 'clase', 'mag', 'lat', 'lon', 'prof', 'profMedida', 't', 'lugar', 'fuente', 'estaciones']);
  assert.equal(await page.evaluate(() => limpiarLugar(0) + '|' + limpiarLugar(false) + '|' + limpiarLugar(12)), '||12');
});
