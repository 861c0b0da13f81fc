'use strict';
// A gap in the link loses no event: an open of the hub socket that ends a
// time without it is followed by one poll (the hub pushes only to the sockets
// open when an event comes out), a ticker that ran many seconds late (a
// sleep, a stopped program) makes the page check its link, and so does the
// platform's word that the network changed.  The alarm engine is the real one; the events below all
// qualify at the saved place.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { iniciarEntorno, esperar, sinDatos, socketsVivos, cadaCaso, LISTO } = require('./apoyo/arnes.js');
const { horaServicio } = require('../../tools/simulador/escenario.js');
const { instrumentar } = require('./datos/alarma-instrumentos.js');

let E;
before(async () => { E = await iniciarEntorno(); });
after(() => E.cerrar());


const RUTA_POLL = '/pwa/eventos_recientes.php';
const polls = () => E.sim.peticiones().filter((p) => p.ruta === RUTA_POLL && !p.consulta).length;
const hubs = () => E.sim.clientes().total;

// Opens the page with the hub up and no events listed; the alarm starts and
// the polls that ended are counted (the page calls both by their global names).
async function abrir(op = {}) {
  // Notifications granted (and recorded, not shown): the setup steps are done.
  const r = await E.abrir({
    sockets: true,
    permisos: ['notifications'],
    inicio: instrumentar,
    ...op,
    almacen: LISTO,
    preparar: (s) => { sinDatos(s); if (op.preparar) op.preparar(s); }
  });
  await r.page.evaluate(() => {
    window.__alarmas = [];
    const disparar = window.dispararAlarma;
    window.dispararAlarma = (ev) => { window.__alarmas.push(ev.id); return disparar(ev); };
    window.__consultas = 0;
    const consultar = window.consultar;
    window.consultar = async () => {
      try { return await consultar(); } finally { window.__consultas++; }
    };
  });
  return r;
}

const conectado = (page) => esperar(() => page.evaluate(() => estado.conectado), { texto: 'socket open' });
const consultas = (page) => page.evaluate(() => window.__consultas);
// The socket dropped and the poll that the drop starts has ended.
async function caida(page, n) {
  await esperar(() => page.evaluate(() => !estado.conectado && estado.intentos === 1), { texto: 'the drop' });
  await esperar(async () => (await consultas(page)) > n, { texto: 'the poll at the drop' });
}

// The hub drops the socket and takes connections again at once; answers the
// polls ended before, once the drop and its poll are over.
async function tirarSocket(page) {
  const n = await consultas(page);
  E.sim.cortar();
  E.sim.restaurar();
  await caida(page, n);
  return n;
}
const alarmas = (page) => page.evaluate(() => window.__alarmas);

// An M 4.8 about 20 km from Caracas, 20 s old by the page's clock.
async function evento(page, id) {
  const ahora = await page.evaluate(() => Date.now());
  return { id, mag: 4.8, lat: 10.62, lon: -66.85, prof_km: 12, hora: horaServicio(ahora - 20000),
    lugar: 'Cerca de Caracas', fuente: 'FUNVISIS' };
}

// The service lists these events in its poll answer (and pushes none).
const listar = (...evs) => E.sim.fijar('poll', { json: { eventos: evs } });

const alarmaDe = (page, id) => esperar(
  () => page.evaluate((i) => estado.vista === 'alarma' && estado.eventos.some((e) => e.id === i), id),
  { texto: `the alarm of ${id} on screen` });

// The reconnect that follows a drop, after its 3 s.
async function reconectar(page) {
  await page.clock.runFor(await page.evaluate(() => estado.proximoIntento - Date.now()));
  await conectado(page);
}

test('an event listed while the link was down alarms once the socket is back', async () => {
  const casos = [
    ['the whole link down for 2 s, the event listed 1 s in', async (page) => {
      const n = await consultas(page);
      E.sim.caer();
      await caida(page, n);
      await page.clock.runFor(1000);
      listar(await evento(page, 'h-caido'));
      await page.clock.runFor(1000);
      E.sim.restaurar();
      return 'h-caido';
    }],
    ['the hub dropped and refusing for 1.5 s, the event listed after the poll at the drop', async (page) => {
      const n = await consultas(page);
      E.sim.cortar();
      await caida(page, n);
      listar(await evento(page, 'h-cortado'));
      await page.clock.runFor(1500);
      E.sim.restaurar();
      return 'h-cortado';
    }],
    ['the hub refusing at the load, the event listed after the poll at that failure', async (page) => {
      await esperar(() => page.evaluate(() => estado.intentos === 1), { texto: 'the failure' });
      // The service answers a poll with what it lists when the poll arrives.
      await esperar(() => polls() === 1, { texto: 'the poll at the failure' });
      listar(await evento(page, 'h-inicio'));
      E.sim.restaurar();
      return 'h-inicio';
    }, (s) => s.cortar()]
  ];
  await cadaCaso(casos, async (nombre, hueco, preparar) => {
    const { page, errores } = await abrir({ preparar });
    if (!preparar) await conectado(page);
    const id = await hueco(page);
    const antes = polls();
    await reconectar(page);
    await alarmaDe(page, id);
    assert.equal(polls(), antes + 1, 'one poll after the open');
    assert.deepEqual(await alarmas(page), [id]);
    assert.equal(await page.evaluate(() => pollTimer), null, 'polling stopped while open');
    assert.equal(await socketsVivos(page), 1);
    assert.equal(E.sim.clientes().maxSimultaneos, 1);
    assert.deepEqual(errores.pagina, []);
  });
});

// Two kinds of minute the page did not run.  A stopped program, or a hidden
// browser tab (whose timers run once a minute after a few minutes hidden): the
// clock jumps 60 s and every timer due meanwhile fires once.  A machine
// asleep: the wall clock jumps 60 s, but the page's timers count only the
// time awake, so the next tick comes on time and the others are not due yet.
const parado = (page) => page.clock.fastForward(60000);
async function dormido(page) {
  await page.clock.setSystemTime(await page.evaluate(() => Date.now()) + 60000);
  await page.clock.runFor(250);
}

const pongs = () => E.sim.recibido().filter((m) => m.texto === '{"tipo":"pong"}').length;

test('a hidden browser tab: throttled minutes whose frames arrive keep the socket at one poll a minute; a minute asleep catches up', async () => {
  const { page, errores } = await abrir();
  await conectado(page);
  await page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { get: () => 'hidden', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  const hub0 = hubs();
  const polls0 = polls();
  for (let i = 1; i <= 10; i++) {
    // The hub's ping arrives in a throttled tab as at any time, half a
    // minute after the ticker's last run; the ticker runs once a minute.
    await page.clock.setSystemTime(await page.evaluate(() => Date.now()) + 30000);
    E.sim.ping();
    await esperar(() => pongs() === i, { texto: `pong ${i}` });
    await page.clock.fastForward(30000);
    await esperar(() => polls() === polls0 + i, { texto: `the poll of minute ${i}` });
  }
  await page.clock.runFor(1000);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(hubs(), hub0, 'no reconnect');
  assert.equal(polls(), polls0 + 10, 'one poll a minute');
  assert.equal(await page.evaluate(() => window.__sockets.length), 1);
  assert.equal(await page.evaluate(() => estado.conectado), true);

  // The laptop's lid closed for a minute, no frame across it.
  listar(await evento(page, 'h-oculta'));
  await dormido(page);
  await alarmaDe(page, 'h-oculta');
  await conectado(page);
  assert.equal(hubs(), hub0 + 1, 'one fresh socket');
  assert.equal(E.sim.clientes().maxSimultaneos, 1);
  assert.deepEqual(errores.pagina, []);
});

test('a minute without a frame (a stopped program, a machine asleep): the page polls and takes a fresh socket at once', async () => {
  await cadaCaso([['stopped', parado], ['asleep', dormido]], async (nombre, hueco) => {
    const { page, errores } = await abrir();
    await conectado(page);
    const hub0 = hubs();
    // The hub keeps its end open and stays silent; the event came out
    // meanwhile and is listed.
    listar(await evento(page, 'h-' + nombre));
    await hueco(page);
    await alarmaDe(page, 'h-' + nombre);
    await conectado(page);
    assert.equal(hubs(), hub0 + 1, 'one fresh socket');
    assert.equal(await socketsVivos(page), 1);
    assert.equal(E.sim.clientes().maxSimultaneos, 1, 'the old socket was closed first');
    assert.deepEqual(await alarmas(page), ['h-' + nombre]);
    assert.deepEqual(errores.pagina, []);
  });
});

test('gaps while down: the poll and the reconnect that fell due run at once; gaps in a row keep one socket', async () => {
  const { page } = await abrir({ preparar: (s) => s.cortar() });
  await esperar(() => page.evaluate(() => estado.intentos === 1 && ws === null), { texto: 'the first failure' });
  // Waiting for its reconnect (3 s) and the next poll (20 s): a sleep makes both due.
  await esperar(() => polls() === 1, { texto: 'the poll at the failure' });
  listar(await evento(page, 'h-espera'));
  E.sim.colgar();
  await dormido(page);
  await alarmaDe(page, 'h-espera');
  assert.equal(polls(), 2);
  const intentos = () => E.sim.peticiones().filter((p) => p.ruta === '/ws').length;
  await esperar(() => intentos() === 2, { texto: 'the attempt' });
  // The attempt hangs; a further gap and the network's word each replace it.
  await parado(page);
  await esperar(() => intentos() === 3, { texto: 'the attempt after the gap' });
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await esperar(() => intentos() === 4, { texto: 'the attempt after the network change' });
  assert.equal(await socketsVivos(page), 1, 'one attempt at a time');
  E.sim.restaurar();
  await esperar(() => page.evaluate(() => estado.intentos >= 2 && ws === null), { texto: 'the held attempt dropped' });
  await reconectar(page);
  assert.equal(await socketsVivos(page), 1);
  assert.equal(E.sim.clientes().maxSimultaneos, 1);
  assert.deepEqual(await alarmas(page), ['h-espera'], 'listed again at every poll, raised once');
});

test('a clock moved by the user makes at most one reconnect, never a loop', async () => {
  await cadaCaso([['an hour forward', 3600000], ['an hour back', -3600000]], async (nombre, salto) => {
    const { page, errores } = await abrir();
    await conectado(page);
    const hub0 = hubs();
    await page.clock.setSystemTime(await page.evaluate(() => Date.now()) + salto);
    await page.clock.runFor(5000);
    await conectado(page);
    // Ten minutes on, with the hub's pings every 30 s.
    for (let i = 0; i < 20; i++) {
      E.sim.ping();
      await page.clock.runFor(30000);
    }
    assert.ok(hubs() - hub0 <= 1, `${hubs() - hub0} reconnects`);
    assert.equal(await page.evaluate(() => estado.conectado), true);
    assert.equal(await socketsVivos(page), 1);
    assert.deepEqual(errores.pagina, []);
  });
});

test('the network changed: the browser\'s online event and the shell\'s call both catch up on a fresh socket', async () => {
  const formas = [
    ['online event', () => window.dispatchEvent(new Event('online'))],
    ['shell call', 'window.redCambiada && window.redCambiada()']
  ];
  await cadaCaso(formas, async (nombre, aviso) => {
    const { page } = await abrir();
    await conectado(page);
    const hub0 = hubs();
    listar(await evento(page, 'h-red'));
    await page.evaluate(aviso);
    await alarmaDe(page, 'h-red');
    await conectado(page);
    assert.equal(hubs(), hub0 + 1);
    assert.equal(E.sim.clientes().maxSimultaneos, 1);
  });
});

test('catch-up polls: a failed or non-JSON one changes nothing; an ended event stays ended; a slow one meets a drop', async () => {
  for (const [nombre, respuesta] of [['no answer', { caida: true }],
    ['no JSON', { estado: 500, texto: '<h1>Fehler</h1>', tipo: 'text/html' }]]) {
    const { page, errores } = await abrir();
    await conectado(page);
    // The first open's catch-up has been answered.
    const pollOk = await esperar(() => page.evaluate(() => estado.pollOk), { texto: 'the catch-up at the load' });
    E.sim.fijar('poll', respuesta);
    const n = await tirarSocket(page);
    const antes = polls();
    await reconectar(page);
    // (a dropped connection may be tried again by the browser)
    await esperar(() => polls() > antes, { texto: `${nombre}: the catch-up poll` });
    await esperar(async () => (await consultas(page)) > n + 1, { texto: `${nombre}: its end` });
    await page.clock.runFor(1000);
    const s = await page.evaluate(() => ({ ...estado, pollTimer, texto: $('conexionTexto').textContent }));
    assert.deepEqual([s.conectado, s.pollOk, s.pollTimer, s.vista, s.texto], [true, pollOk, null, 'espera', 'En tiempo real'], nombre);
    assert.deepEqual(errores.pagina, [], nombre);
  }

  // An alarm from the hub, ended by the user; after a drop the catch-up poll
  // lists it again beside a new event: only the new one alarms.
  {
    const { page } = await abrir();
    await conectado(page);
    const viejo = await evento(page, 'h-visto');
    E.sim.empujar(viejo);
    await alarmaDe(page, 'h-visto');
    await page.$eval('#btnEntendido', (b) => b.click());
    listar(viejo);
    await tirarSocket(page);
    listar(viejo, await evento(page, 'h-nuevo'));
    await reconectar(page);
    await alarmaDe(page, 'h-nuevo');
    assert.deepEqual(await alarmas(page), ['h-visto', 'h-nuevo']);
  }

  // A catch-up poll that takes 1.5 s; the socket drops while it is under way.
  {
    const { page, errores } = await abrir();
    await conectado(page);
    E.sim.fijar('poll', { demora: 1500, json: [] });
    await tirarSocket(page);
    const antes = polls();
    await reconectar(page);
    await esperar(() => polls() === antes + 1, { texto: 'the catch-up poll under way' });
    E.sim.fijar('poll', { demora: 1500, json: { eventos: [await evento(page, 'h-lento')] } });
    E.sim.cortar();
    await esperar(() => page.evaluate(() => !estado.conectado), { texto: 'the drop' });
    await alarmaDe(page, 'h-lento');
    const inicio = polls();
    await page.clock.runFor(60000);
    await esperar(() => polls() === inicio + 3, { texto: 'three polls in a minute' });
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(polls(), inicio + 3, 'one poll interval');
    assert.deepEqual(await alarmas(page), ['h-lento']);
    assert.deepEqual(errores.pagina, []);
  }
});
