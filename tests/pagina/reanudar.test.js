'use strict';
// The page over a reload that the shell makes after its page process died
// (the address with #reanudar): the alarm on screen, the ended alarms and the
// first-seen times go on where they were; any other load starts afresh, and a
// stored state that cannot be used is ignored.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { iniciarEntorno, esperar } = require('./apoyo/arnes.js');
const { horaServicio } = require('../../tools/simulador/escenario.js');
const { CARACAS, abrirConLugar, avisosHechos, osciladores, alNorte } = require('./datos/alarma-instrumentos.js');

const CLAVE = 'drenvia_pwa_respaldo';

let E;
before(async () => { E = await iniciarEntorno(); });
after(() => E && E.cerrar());

// Reloads the page at its address with the given fragment ('' for none), as
// the shell does after a dead page process.
async function recargar(page, fragmento = '#reanudar') {
  await page.evaluate((f) => history.replaceState(null, '', location.pathname + f), fragmento);
  await page.reload();
}

const guardado = (page) => page.evaluate((k) => JSON.parse(sessionStorage.getItem(k)), CLAVE);

// What the alarm view shows, and whether its two buttons can be pressed.
function vistaAlarma(page) {
  return page.evaluate(() => {
    const visible = (id) => document.getElementById(id).offsetParent !== null;
    return {
      cuerpo: document.body.classList.contains('alarma'),
      ids: estado.eventos.map((e) => e.id),
      sel: estado.sel,
      lugar: $('aLugar').textContent,
      rotulo: $('aRotulo').textContent,
      segundos: $('aSegundos').innerHTML,
      botones: visible('btnEntendido') && visible('btnSilenciar')
    };
  });
}

const sirenas = async (page) => (await osciladores(page)).filter((o) => o.tipo === 'sawtooth');

test('an alarm on screen comes back after the reload; its siren only when it was still sounding', async () => {
  // 300 km north of Caracas: the S waves take about 86 s, so a countdown runs.
  const lejos = alNorte(CARACAS, 300);
  // How far into the alarm the page process dies, and what the user did before.
  const casos = [
    ['sounding, 3 s in', async () => {}, 3000, 17],
    ['silenced', (page) => page.$eval('#btnSilenciar', (b) => b.click()), 3000, null],
    ['siren over, 21 s in', async () => {}, 21000, null]
  ];
  for (const [nombre, antes, ms, resto] of casos) {
    const { page, errores } = await abrirConLugar(E, CARACAS);
    const t0 = await page.evaluate(() => Date.now());
    E.sim.empujar({ id: 'lejos1', mag: 5.5, ...lejos, prof_km: 10, hora: horaServicio(t0 - 10000), lugar: 'Al norte de la costa' });
    await esperar(() => page.evaluate(() => estado.vista === 'alarma'), { texto: 'the alarm from the hub' });
    await esperar(() => page.evaluate(() => __reg.avisos.length === 1), { texto: 'its notification' });
    await antes(page);
    await page.clock.runFor(ms);
    const visto = await vistaAlarma(page);
    assert.match(visto.segundos, /^\d+<small>s<\/small>$/, nombre);

    await recargar(page);
    assert.equal(await page.evaluate(() => location.href), E.origen + '/index.html', 'the fragment is dropped');
    assert.deepEqual(await vistaAlarma(page), visto, nombre);
    await avisosHechos(page);
    assert.deepEqual(await page.evaluate(() => ({ vista: estado.vista, avisos: __reg.avisos.length, wl: __reg.wl.pedidos })),
      { vista: 'alarma', avisos: 0, wl: 1 }, `${nombre}: view and wake lock, no second notification`);
    const s = await sirenas(page);
    assert.deepEqual(s.map((o) => o.paradas.map((p) => Math.round(p * 1000) / 1000)), resto === null ? [] : [[resto]], nombre);

    // "Entendido" ends it as usual, and a further reload does not bring it back.
    await page.$eval('#btnEntendido', (b) => b.click());
    assert.deepEqual(await page.evaluate(() => ({ vista: estado.vista, n: estado.eventos.length, soltados: __reg.wl.soltados })),
      { vista: 'espera', n: 0, soltados: 1 }, nombre);
    if (resto !== null) assert.ok((await sirenas(page))[0].paradas.includes(null), 'the siren stops');
    await recargar(page);
    assert.deepEqual(await page.evaluate(() => [document.body.classList.contains('alarma'), estado.eventos.length]), [false, 0], nombre);
    assert.deepEqual(errores.pagina, [], nombre);
  }
});

test('a load without the fragment starts afresh and drops what was kept', async () => {
  const { page, errores } = await abrirConLugar(E, CARACAS);
  await page.evaluate(() => simulacro());
  await page.clock.runFor(1000);
  await recargar(page, '');
  const fresca = await page.evaluate(() => ({ vista: estado.vista, n: estado.eventos.length, osc: __reg.osc.length }));
  assert.deepEqual(fresca, { vista: 'config', n: 0, osc: 0 });
  // Nothing is left for a later reload of a dead page process either.
  await recargar(page);
  assert.deepEqual(await page.evaluate(() => ({ vista: estado.vista, n: estado.eventos.length })), { vista: 'config', n: 0 });
  assert.deepEqual(errores.pagina, []);
});

// While the hub is down every poll lists the recent events again.
test('alarms ended before the reload stay ended; first-seen times stay; a new event still alarms', async () => {
  const { page, errores } = await abrirConLugar(E, CARACAS);
  const t0 = await page.evaluate(() => Date.now());
  const base = { mag: 4.5, lat: 10.9, lon: -66.9, prof_km: 12, lugar: 'Cerca de la costa' };
  // A readable time and none at all (the time of its first arrival).
  const lista = [{ id: 'q-hora', hora: horaServicio(t0 - 20000), ...base }, { id: 'q-sin', ...base }];
  E.sim.fijar('poll', { json: { eventos: lista } });
  E.sim.cortar();
  await esperar(() => page.evaluate(() => estado.eventos.length === 2), { texto: 'the first poll raises the alarm' });
  await page.$eval('#btnEntendido', (b) => b.click());
  await page.clock.runFor(5000);

  const polls = () => E.sim.peticiones().filter((p) => p.ruta === '/pwa/eventos_recientes.php' && !p.consulta).length;
  const hechas = polls();
  await recargar(page);
  for (let k = 1; k <= 3; k++) {
    if (k > 1) await page.clock.runFor(20000);
    // The answer is handled in the task that stamps pollOk.
    await esperar(() => polls() === hechas + k && page.evaluate(() => estado.pollOk === Date.now()), { texto: `poll ${k}` });
    await avisosHechos(page);
    assert.deepEqual(await page.evaluate(() => ({ alarma: document.body.classList.contains('alarma'), n: estado.eventos.length, osc: __reg.osc.length, avisos: __reg.avisos.length })),
      { alarma: false, n: 0, osc: 0, avisos: 0 }, `poll ${k}`);
  }
  assert.deepEqual(await page.evaluate((l) => l.map((d) => normalizarEvento(d).t), lista), [t0 - 20000, t0]);

  E.sim.fijar('poll', { json: { eventos: [...lista, { id: 'q-nuevo', ...base }] } });
  await page.clock.runFor(20000);
  await esperar(() => page.evaluate(() => estado.vista === 'alarma'), { texto: 'a new event alarms' });
  assert.deepEqual(await page.evaluate(() => estado.eventos.map((e) => e.id)), ['q-nuevo']);
  assert.deepEqual(errores.pagina, []);
});

test('a stored state is taken up only as far as it can be used', async () => {
  const { page, errores } = await abrirConLugar(E, CARACAS);
  const ahora = await page.evaluate(() => Date.now());
  const DIA = 86400000;
  const ev = {
    id: 'r1', clase: 'catalogo', mag: 4.5, lat: 10.9, lon: -66.9, prof: 12, profMedida: true, t: ahora - 10000,
    lugar: 'Cerca', fuente: 'funvisis', estaciones: null
  };
  const valido = (cambiar = (s) => s) => JSON.stringify(cambiar({
    v: 1,
    alarma: { desde: ahora - 5000, sirenaHasta: ahora + 15000, sel: 'r1', eventos: [ev] },
    cerradas: [['c-reciente', ahora - 60000], ['c-viejo', ahora - DIA - 1000]],
    vistas: [['v-reciente', ahora - 60000], ['v-viejo', ahora - DIA - 1000]]
  }));
  const conAlarma = (a) => valido((s) => ({ ...s, alarma: { ...s.alarma, ...a } }));
  const conEvento = (e) => conAlarma({ eventos: [{ ...ev, ...e }] });
  const AFRESCO = { alarma: false, cerradas: [], vistas: [] };
  // Each case: the stored text (null: none) and what the page takes up.
  const casos = [
    ['a usable state', valido(), { alarma: true, cerradas: ['c-reciente'], vistas: ['v-reciente'] }],
    // Too old to take up: its events count as ended.
    ['an alarm that began 901 s ago', conAlarma({ desde: ahora - 901000, sirenaHasta: null }), { alarma: false, cerradas: ['c-reciente', 'r1'], vistas: ['v-reciente'] }],
    ['a single event older than 900 s', conEvento({ t: ahora - 901000 }), { alarma: false, cerradas: ['c-reciente', 'r1'], vistas: ['v-reciente'] }],
    ['no alarm', valido((s) => ({ ...s, alarma: null })), { alarma: false, cerradas: ['c-reciente'], vistas: ['v-reciente'] }],
    ['nothing stored', null, AFRESCO],
    ['no JSON', '{"v":1,"alarma":', AFRESCO],
    ['JSON but no object', '[1,2,3]', AFRESCO],
    ['another version', valido((s) => ({ ...s, v: 2 })), AFRESCO],
    ['no version', valido((s) => ({ ...s, v: undefined })), AFRESCO],
    ['alarm start as text', conAlarma({ desde: String(ahora) }), AFRESCO],
    ['siren end as text', conAlarma({ sirenaHasta: 'luego' }), AFRESCO],
    ['selected id as a number', conAlarma({ sel: 1 }), AFRESCO],
    ['events no list', conAlarma({ eventos: { 0: ev } }), AFRESCO],
    ['event without id', conEvento({ id: undefined }), AFRESCO],
    ['event time as text', conEvento({ t: '2026-10-18 18:00:00' }), AFRESCO],
    ['event of an unknown class', conEvento({ clase: 'otra' }), AFRESCO],
    ['event source as an object', conEvento({ fuente: { x: 1 } }), AFRESCO],
    ['ended id as a number', valido((s) => ({ ...s, cerradas: [[5, ahora]] })), AFRESCO],
    ['first-seen pair of three', valido((s) => ({ ...s, vistas: [['v', ahora, 1]] })), AFRESCO],
    ['ended ids no list', valido((s) => ({ ...s, cerradas: 'c-reciente' })), AFRESCO],
    // Times ahead of a clock set back: a little ahead they count as now
    // (the alarm's siren moves back with its start), more than a day ahead
    // only that entry goes.
    ['alarm start 60 s ahead', conAlarma({ desde: ahora + 60000 }), { alarma: true, cerradas: ['c-reciente'], vistas: ['v-reciente'] }],
    ['alarm start more than a day ahead', conAlarma({ desde: ahora + DIA + 1000 }), { alarma: false, cerradas: ['c-reciente', 'r1'], vistas: ['v-reciente'] }],
    ['an ended time 60 s ahead', valido((s) => ({ ...s, cerradas: [...s.cerradas, ['c-adelante', ahora + 60000]] })),
      { alarma: true, cerradas: ['c-adelante', 'c-reciente'], vistas: ['v-reciente'] }],
    ['an ended time more than a day ahead', valido((s) => ({ ...s, cerradas: [...s.cerradas, ['c-lejos', ahora + DIA + 1000]] })),
      { alarma: true, cerradas: ['c-reciente'], vistas: ['v-reciente'] }],
    ['a first-seen time 60 s ahead', valido((s) => ({ ...s, vistas: [...s.vistas, ['v-adelante', ahora + 60000]] })),
      { alarma: true, cerradas: ['c-reciente'], vistas: ['v-adelante', 'v-reciente'] }],
    // Times beyond their bounds, and overlong texts.
    ['siren end past the alarm siren', conAlarma({ sirenaHasta: ahora + 60000 }), AFRESCO],
    // The siren starts once the audio is up, which may take a while.
    ['a siren that started late in its alarm', conAlarma({ sirenaHasta: ahora + 17000 }), { alarma: true, cerradas: ['c-reciente'], vistas: ['v-reciente'] }],
    ['21 events', conAlarma({ eventos: Array.from({ length: 21 }, (_, i) => ({ ...ev, id: 'r' + i })) }), AFRESCO],
    ['201 ended ids', valido((s) => ({ ...s, cerradas: Array.from({ length: 201 }, (_, i) => ['c' + i, ahora]) })), AFRESCO],
    ['an overlong event id', conEvento({ id: 'r'.repeat(201) }), AFRESCO],
    ['an overlong selected id', conAlarma({ sel: 'r'.repeat(201) }), AFRESCO],
    ['an overlong place', conEvento({ lugar: 'x'.repeat(1001) }), AFRESCO],
    ['an overlong source', conEvento({ fuente: 'x'.repeat(1001) }), AFRESCO],
    ['an overlong ended id', valido((s) => ({ ...s, cerradas: [['c'.repeat(201), ahora]] })), AFRESCO]
  ];
  for (const [nombre, texto, esperado] of casos) {
    // Only the session's backup: the ended alarms kept in local storage by
    // the cases before are dropped.
    await page.evaluate(([k, t]) => {
      localStorage.removeItem('drenvia_pwa_cerradas');
      if (t === null) sessionStorage.removeItem(k);
      else sessionStorage.setItem(k, t);
    }, [CLAVE, texto]);
    await recargar(page);
    const r = await page.evaluate(() => ({
      alarma: estado.vista === 'alarma' && document.body.classList.contains('alarma'),
      cerradas: [...alarmasCerradas.keys()],
      vistas: [...primeraVista.keys()].filter((id) => id.startsWith('v-'))
    }));
    assert.deepEqual(r, esperado, nombre);
    if (r.alarma) assert.deepEqual(await page.evaluate(() => estado.eventos), [ev], nombre);
    assert.deepEqual(errores.pagina, [], nombre);
  }
});

test('what is kept is written before the alarm goes up, and stays bounded', async () => {
  const { page, errores } = await abrirConLugar(E, CARACAS);
  // The state in storage at the moment the alarm view is asked for.
  await page.evaluate((k) => {
    const antes = window.mostrar;
    window.mostrar = function (v) {
      if (v === 'alarma') window.__alMostrar = JSON.parse(sessionStorage.getItem(k));
      return antes.apply(this, arguments);
    };
  }, CLAVE);
  const ev = (id, t) => ({ id, clase: 'catalogo', mag: 4.5, lat: 10.9, lon: -66.9, prof: 12, profMedida: true, t, lugar: 'x', fuente: 'f', estaciones: null });
  await page.evaluate((e) => { e.t = Date.now(); recibirEvento(e); }, ev('primero'));
  const visto = await page.evaluate(() => window.__alMostrar);
  assert.deepEqual(visto.alarma && visto.alarma.eventos.map((e) => e.id), ['primero']);
  await page.evaluate(() => cerrarAlarma());

  // 205 ended alarms and as many first-seen times: the newest 200 of each are kept.
  for (let i = 0; i < 205; i++) {
    await page.evaluate((i) => {
      normalizarEvento({ id: 'v' + i, mag: 1 });
      recibirEvento({ id: 'k' + i, clase: 'catalogo', mag: 4.5, lat: 10.9, lon: -66.9, prof: 12, t: Date.now(), lugar: 'x' });
      cerrarAlarma();
    }, i);
    await page.clock.runFor(10);
  }
  // 25 events in one alarm: the newest 20 are kept.
  await page.evaluate((evs) => evs.forEach((e, i) => recibirEvento({ ...e, t: Date.now() - (25 - i) * 1000 })),
    Array.from({ length: 25 }, (_, i) => ev('e' + i)));
  const s = await guardado(page);
  const ids = (n, p) => Array.from({ length: n }, (_, i) => p + (204 - i));
  assert.deepEqual(s.cerradas.map(([id]) => id).filter((id) => id.startsWith('k')), ids(200, 'k'));
  assert.deepEqual(s.vistas.map(([id]) => id).filter((id) => id.startsWith('v')), ids(200, 'v'));
  assert.deepEqual(s.alarma.eventos.map((e) => e.id), Array.from({ length: 20 }, (_, i) => 'e' + (24 - i)));
  // So do the ended alarms in local storage, and the page's own maps.
  const locales = await page.evaluate(() => JSON.parse(localStorage.getItem('drenvia_pwa_cerradas')));
  assert.deepEqual(locales.map(([id]) => id).filter((id) => id.startsWith('k')), ids(200, 'k'));
  assert.deepEqual(await page.evaluate(() => [alarmasCerradas.size, primeraVista.size]), [200, 200]);
  assert.deepEqual(await page.evaluate(() => ['k204', 'k5', 'k4', 'primero'].map((id) => alarmasCerradas.has(id))),
    [true, true, false, false]);
  assert.deepEqual(await page.evaluate(() => ['v204', 'v5', 'v4'].map((id) => primeraVista.has(id))), [true, true, false]);
  assert.deepEqual(errores.pagina, []);
});

// An aftershock sequence lists its events again and again while they are young.
test('every event of an alarm that is not taken up counts as ended', async () => {
  const { page, errores } = await abrirConLugar(E, CARACAS);
  const ev = (id, t) => ({ id, clase: 'catalogo', mag: 4.5, lat: 10.9, lon: -66.9, prof: 12, profMedida: true, t, lugar: 'x', fuente: 'f', estaciones: null });
  const lista = await page.evaluate(() => Date.now());
  const eventos = Array.from({ length: 25 }, (_, i) => ev('e' + i, lista - (25 - i) * 1000));
  const otraVez = async (ids) => {
    await page.evaluate(([evs, ids]) => { for (const e of evs) if (ids.includes(e.id)) recibirEvento({ ...e }); }, [eventos, ids]);
    await avisosHechos(page);
    return page.evaluate(() => ({ alarma: estado.vista === 'alarma', n: estado.eventos.length, osc: __reg.osc.length, avisos: __reg.avisos.length }));
  };

  // The newest 20 come back with the alarm; the 5 older ones stay ended.
  await page.evaluate((evs) => evs.forEach((e) => recibirEvento(e)), eventos);
  await recargar(page);
  assert.deepEqual(await otraVez(['e0', 'e4']), { alarma: true, n: 20, osc: 1, avisos: 0 }, 'beyond the 20 kept');
  await page.$eval('#btnEntendido', (b) => b.click());

  // The alarm ended by the shell while the page was down: nothing is taken up.
  await page.evaluate((evs) => evs.slice(0, 2).forEach((e) => recibirEvento({ ...e, id: 'z' + e.id })), eventos);
  await recargar(page, '#reanudar-cerrada');
  assert.equal(await page.evaluate(() => location.hash), '');
  assert.deepEqual(await otraVez([]), { alarma: false, n: 0, osc: 0, avisos: 0 }, 'closed meanwhile');
  assert.deepEqual(await page.evaluate(() => ['ze0', 'ze1'].map((id) => alarmasCerradas.has(id))), [true, true]);
  assert.equal(await page.evaluate((evs) => {
    for (const e of evs.slice(0, 2)) recibirEvento({ ...e, id: 'z' + e.id });
    return estado.vista;
  }, eventos) === 'alarma', false, 'listed again');
  assert.deepEqual(errores.pagina, []);
});

test('an alarm whose service texts are overlong still comes back, with the texts cut', async () => {
  const { page, errores } = await abrirConLugar(E, CARACAS);
  await page.evaluate(() => recibirEvento({
    id: 'largo', clase: 'catalogo', mag: 4.5, lat: 10.9, lon: -66.9, prof: 12, profMedida: true, t: Date.now(),
    lugar: 'x'.repeat(5000), fuente: 'f'.repeat(3000), estaciones: 's'.repeat(3000)
  }));
  await recargar(page);
  assert.deepEqual(await page.evaluate(() => [estado.vista, ...['lugar', 'fuente', 'estaciones'].map((k) => estado.eventos[0][k].length)]),
    ['alarma', 1000, 1000, 1000]);
  assert.deepEqual(errores.pagina, []);
});

test('a write that fails removes the stored state', async () => {
  const { page, errores } = await abrirConLugar(E, CARACAS);
  await page.evaluate(() => simulacro());
  await page.clock.runFor(1000);
  assert.ok((await guardado(page)).alarma, 'the alarm is kept');
  // Storage is full as the alarm is acknowledged.
  await page.evaluate(() => {
    window.__poner = Storage.prototype.setItem;
    Storage.prototype.setItem = function () { throw new DOMException('quota', 'QuotaExceededError'); };
  });
  await page.$eval('#btnEntendido', (b) => b.click());
  await page.evaluate(() => { Storage.prototype.setItem = window.__poner; });
  assert.equal(await guardado(page), null, 'the older state is left in place');
  await recargar(page);
  assert.deepEqual(await page.evaluate(() => [estado.vista === 'alarma', estado.eventos.length]), [false, 0],
    'the acknowledged alarm came back');
  assert.deepEqual(errores.pagina, []);
});

test('session storage that fails does not stop the page', async () => {
  const casos = {
    blocked: () => Object.defineProperty(window, 'sessionStorage', {
      configurable: true, get() { throw new DOMException('Access to storage is denied', 'SecurityError'); }
    }),
    full: () => {
      Storage.prototype.setItem = function () { throw new DOMException('quota', 'QuotaExceededError'); };
      Storage.prototype.removeItem = function () { throw new DOMException('no', 'SecurityError'); };
    }
  };
  for (const [nombre, inicio] of Object.entries(casos)) {
    const { page, errores } = await E.abrir({ ruta: '/index.html#reanudar', inicio });
    assert.equal(await page.evaluate(() => location.hash), '', nombre);
    await page.evaluate(() => simulacro());
    await page.clock.runFor(500);
    assert.equal(await page.evaluate(() => estado.vista), 'alarma', nombre);
    await page.$eval('#btnEntendido', (b) => b.click());
    assert.equal(await page.evaluate(() => estado.vista), 'espera', nombre);
    assert.deepEqual(errores.pagina, [], nombre);
  }
});

// The shell ended the alarm while the page process was dead, and the session
// backup went with the web engine's network side: the reloaded page
// (#reanudar-cerrada) learns from local storage which events were on screen.
test('the events on screen outlive a lost backup in local storage, bounded like the ended alarms; storage that fails leaves the first open without its catch-up', async () => {
  const CLAVE_ABIERTAS = 'drenvia_pwa_abiertas';
  const polls = () => E.sim.peticiones().filter((p) => p.ruta === '/pwa/eventos_recientes.php' && !p.consulta).length;
  const lleno = () => {
    // Full: nothing longer than the empty text fits.
    window.__poner = Storage.prototype.setItem;
    Storage.prototype.setItem = function (k, v) {
      if (String(v).length) throw new DOMException('quota', 'QuotaExceededError');
      return window.__poner.call(this, k, v);
    };
  };
  const poner = (texto) => (page) => page.evaluate(([k, t]) => localStorage.setItem(k, t), [CLAVE_ABIERTAS, texto]);
  // [name, before the alarm, after it, polls at the reloaded page's first open]
  const casos = [
    ['kept', null, null, 1],
    ['no JSON', null, poner('[["p1",'), 0],
    ['no list of pairs', null, poner('{"p1":1}'), 0],
    ['an id as a number', null, poner('[[5,1792000000000]]'), 0],
    ['more than 200 entries', null, poner(JSON.stringify(Array.from({ length: 201 }, (_, i) => ['p' + i, 1792000000000]))), 0],
    ['storage full at the alarm start', (page) => page.evaluate(lleno),
      (page) => page.evaluate(() => { Storage.prototype.setItem = window.__poner; }), 0],
    ['local storage blocked', null, null, 0, { bloquearAlmacen: true }]
  ];
  const visto = {}, esperado = {};
  for (const [nombre, antes, despues, esperadas, op] of casos) {
    const { page, errores } = await abrirConLugar(E, CARACAS, op);
    const t0 = await page.evaluate(() => Date.now());
    const p1 = { id: 'p1', mag: 4.5, lat: 10.9, lon: -66.9, prof_km: 12, hora: horaServicio(t0 - 20000), lugar: 'Cerca de la costa' };
    if (antes) await antes(page);
    E.sim.empujar(p1);
    await esperar(() => page.evaluate(() => estado.vista === 'alarma'), { texto: `${nombre}: the alarm` });
    if (despues) await despues(page);
    await page.evaluate(() => sessionStorage.clear());
    E.sim.fijar('poll', { json: { eventos: [p1] } });
    const hechas = polls();
    await recargar(page, '#reanudar-cerrada');
    await esperar(() => page.evaluate(() => estado.conectado), { texto: `${nombre}: hub connected` });
    await page.clock.runFor(1000);
    await new Promise((r) => setTimeout(r, 400));
    await page.clock.runFor(250);
    await avisosHechos(page);
    visto[nombre] = { alarmas: await page.evaluate(() => __reg.avisos.length + estado.eventos.length), polls: polls() - hechas };
    esperado[nombre] = { alarmas: 0, polls: esperadas };
    assert.deepEqual(errores.pagina, [], nombre);
  }
  assert.deepEqual(visto, esperado, 'alarm starts and events on screen of the reloaded page, and its polls');

  // 205 events in one alarm: the 200 newest by origin time are kept, newest
  // first; the end of the alarm empties the list.
  const { page } = await abrirConLugar(E, CARACAS);
  await page.evaluate(() => {
    const ahora = Date.now();
    for (let i = 0; i < 205; i++) {
      recibirEvento({ id: 'e' + i, clase: 'catalogo', mag: 4.5, lat: 10.9, lon: -66.9, prof: 12, profMedida: true,
        t: ahora - (205 - i) * 1000, lugar: 'x', fuente: 'f', estaciones: null });
    }
  });
  const guardadas = () => page.evaluate((k) => JSON.parse(localStorage.getItem(k)).map(([id]) => id), CLAVE_ABIERTAS);
  assert.deepEqual(await guardadas(), Array.from({ length: 200 }, (_, i) => 'e' + (204 - i)));
  await page.$eval('#btnEntendido', (b) => b.click());
  assert.deepEqual(await guardadas(), []);
});
