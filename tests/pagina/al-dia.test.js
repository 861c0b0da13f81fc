'use strict';
// No event is lost across a reload, a restart or a sleep, and none that was
// acknowledged comes back.  Every first open of a page catches up with one
// poll once it has said hello, and a catch-up whose poll fails is tried again
// soon until a poll is answered; the ended alarms live in local storage, so
// that they outlive the program and are shared by the tabs of one profile; a
// gap of the ticker is followed by one poll, whatever the socket did, and a
// socket counts as alive only on a frame that came after the gap; one gap or
// one burst of network changes makes one poll and at most one fresh socket;
// a stored time a little ahead of a clock set back keeps what was stored; an
// alarm that the shell ended while the page process was dead stays ended
// when the session backup is lost too.
// The alarm engine is the real one; the events below all qualify at the
// saved place.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { iniciarEntorno, esperar, sinDatos, HORA_INICIO, cadaCaso, LISTO } = require('./apoyo/arnes.js');
const { horaServicio } = require('../../tools/simulador/escenario.js');
// alarmas: the ids whose alarm started on this page (its notifications, in order).
const { instrumentar, idsAvisados: alarmas } = require('./datos/alarma-instrumentos.js');

let E;
before(async () => { E = await iniciarEntorno(); });
after(() => E.cerrar());

const CERRADAS = 'drenvia_pwa_cerradas';

const RUTA_POLL = '/pwa/eventos_recientes.php';
// The poll period while the hub is down.
const POLL_MS = 20000;
const polls = () => E.sim.peticiones().filter((p) => p.ruta === RUTA_POLL && !p.consulta).length;
const hubs = () => E.sim.clientes().total;

// Runs in the page before its own scripts: window.__orden records its
// hellos and its polls (not the 7-day requests) in the order it sends them.
function anotarOrden() {
  const orden = (window.__orden = []);
  const enviar = WebSocket.prototype.send;
  WebSocket.prototype.send = function (d) {
    if (String(d).startsWith('{"hola"')) orden.push('hola');
    return enviar.apply(this, arguments);
  };
  const traer = window.fetch;
  window.fetch = function (u) {
    if (/eventos_recientes\.php$/.test(String(u))) orden.push('poll');
    return traer.apply(this, arguments);
  };
}

// Runs in the page before its own scripts: window.__polls records every
// poll the page sends (not the 7-day requests), when it ended and whether its
// body was JSON, and how many were under way at most at once.  With
// __polls.colgar set, the polls sent get no answer at all (the service never
// sees them): only an abort ends them.
function vigilarPolls() {
  const p = (window.__polls = { lista: [], enCurso: 0, max: 0, colgar: false });
  const traer = window.fetch;
  window.fetch = function (u, op) {
    if (!/eventos_recientes\.php$/.test(String(u))) return traer.apply(this, arguments);
    const colgado = p.colgar;
    const poll = { inicio: Date.now(), fin: null, json: false, colgado };
    p.lista.push(poll);
    p.max = Math.max(p.max, ++p.enCurso);
    const senal = op && op.signal;
    const respuesta = colgado
      ? new Promise((ok, mal) => senal && senal.addEventListener('abort', () => mal(new DOMException('abort', 'AbortError'))))
      : traer.apply(this, arguments);
    const fin = (json) => { if (poll.fin === null) { poll.fin = Date.now(); poll.json = json; p.enCurso--; } };
    // An aborted poll is over at once.
    if (senal) senal.addEventListener('abort', () => fin(false));
    return respuesta.then((r) => {
      const leer = r.json;
      r.json = function () {
        return leer.apply(this, arguments).then((d) => { fin(true); return d; }, (e) => { fin(false); throw e; });
      };
      return r;
    }, (e) => { fin(false); throw e; });
  };
}

// Opens the page with the hub up and no events listed (unless `almacen` or
// `preparar` say otherwise); notifications are granted and recorded, one per
// alarm start.
function abrir(op = {}) {
  return E.abrir({
    sockets: true,
    permisos: ['notifications'],
    inicio: `(${instrumentar})(); (${anotarOrden})(); (${vigilarPolls})();`,
    ...op,
    almacen: op.almacen || LISTO,
    preparar: (s) => { sinDatos(s); if (op.preparar) op.preparar(s); }
  });
}

const conectado = (page) => esperar(() => page.evaluate(() => estado.conectado), { texto: 'socket open' });
// Open, and the first open's catch-up answered.
const listo = (page) => esperar(() => page.evaluate(() => estado.conectado && estado.pollOk > 0),
  { texto: 'socket open and caught up' });
const alarmaDe = (page, id, ms = 5000) => esperar(
  () => page.evaluate((i) => estado.vista === 'alarma' && estado.eventos.some((e) => e.id === i), id),
  { ms, texto: `the alarm of ${id} on screen` });
const entendido = (page) => page.$eval('#btnEntendido', (b) => b.click());

// An M 4.8 about 20 km from Caracas, 20 s old by the page's clock.
async function evento(page, id) {
  const ahora = await page.evaluate(() => Date.now());
  return { id, mag: 4.8, lat: 10.62, lon: -66.85, prof_km: 12, hora: horaServicio(ahora - 20000),
    lugar: 'Cerca de Caracas', fuente: 'FUNVISIS' };
}
// The service lists these events in its poll answer (and pushes none).
const listar = (...evs) => E.sim.fijar('poll', { json: { eventos: evs } });

// Lets the page's answers and timers settle: a second of page time and a
// moment of real time, so that a poll more than expected would be seen.
async function asentar(page) {
  await page.clock.runFor(1000);
  await new Promise((r) => setTimeout(r, 400));
  await page.clock.runFor(250);
}

// The shell's reload after a dead page process: the address with its fragment.
async function recargar(page, fragmento) {
  await page.evaluate((f) => history.replaceState(null, '', location.pathname + f), fragmento);
  await page.reload();
}

// An alarm from the hub, on screen.
async function alarmaDelHub(page, id) {
  const ev = await evento(page, id);
  E.sim.empujar(ev);
  await alarmaDe(page, id);
  return ev;
}

test('a page reloaded after its process died catches up at its first open; what had ended stays ended', async () => {
  // What happened before the page process died, whether the session backup
  // was lost with the web engine's network side, the alarm starts of the
  // reloaded page and the alarm it shows.
  const nada = async () => {};
  const casos = [
    ['acknowledged, then the process died', '#reanudar', entendido, false, ['nuevo'], ['nuevo']],
    ['on screen, ended by the shell while the page was down', '#reanudar-cerrada', nada, false, ['nuevo'], ['nuevo']],
    ['on screen, taken up by the reloaded page', '#reanudar', nada, false, ['nuevo'], ['nuevo', 'viejo']],
    ['on screen, ended by the shell, the backup lost', '#reanudar-cerrada', nada, true, ['nuevo'], ['nuevo']],
    ['on screen, the backup lost: not acknowledged, it is raised again', '#reanudar', nada, true, ['viejo', 'nuevo'], ['nuevo', 'viejo']]
  ];
  await cadaCaso(casos, async (nombre, fragmento, antes, sinRespaldo, arranques, sigue) => {
    const { page, errores } = await abrir();
    await listo(page);
    const viejo = await alarmaDelHub(page, 'viejo');
    await antes(page);
    if (sinRespaldo) await page.evaluate(() => sessionStorage.clear());
    // Out while the page was down: listed, pushed to no socket.
    listar(viejo, await evento(page, 'nuevo'));
    const polls0 = polls();
    await recargar(page, fragmento);
    await alarmaDe(page, 'nuevo');
    await asentar(page);
    assert.deepEqual(await alarmas(page), arranques, 'alarm starts of the reloaded page');
    assert.deepEqual(await page.evaluate(() => estado.eventos.map((e) => e.id)), sigue);
    assert.equal(polls(), polls0 + 1, 'one poll');
    // The reloaded page's poll was sent after its socket's hello (the
    // service may get the two in either order, over two connections).
    assert.deepEqual(await page.evaluate(() => __orden), ['hola', 'poll'], 'what the reloaded page sent');
    assert.deepEqual(errores.pagina, []);
  });
});

// The program restarted: a new page process, session storage gone, local
// storage kept (a fresh browser context that starts with the local storage
// the page left), `despues` ms after the page's clock now.
async function reiniciar(page, op = {}) {
  const almacen = await page.evaluate(() => ({ ...localStorage }));
  const hora = await page.evaluate(() => Date.now()) + (op.despues ?? 30000);
  return abrir({ ...op, almacen, hora });
}

test('a restart of the program: an acknowledged alarm listed again raises nothing, an event out meanwhile alarms once', async () => {
  const { page } = await abrir();
  await conectado(page);
  const visto = await alarmaDelHub(page, 'visto');
  await entendido(page);
  await page.clock.runFor(2000);

  // Only the acknowledged one listed: nothing.
  let r = await reiniciar(page, { preparar: () => listar(visto) });
  await conectado(r.page);
  await esperar(() => polls() === 1, { texto: 'the catch-up poll' });
  await asentar(r.page);
  assert.deepEqual([await alarmas(r.page), await r.page.evaluate(() => estado.vista)], [[], 'espera']);

  // Beside it an event that came out during the restart.
  const nuevo = { ...visto, id: 'nuevo', lugar: 'Otro lugar' };
  r = await reiniciar(r.page, { preparar: () => listar(visto, nuevo) });
  await alarmaDe(r.page, 'nuevo');
  await asentar(r.page);
  assert.deepEqual(await alarmas(r.page), ['nuevo']);
  assert.equal(polls(), 1);
  assert.deepEqual(r.errores.pagina, []);
});

test('the very first start of a profile: nothing ended is known, a qualifying event listed up to 900 s old alarms', async () => {
  // 600 s and 901 s old at the page's start time.
  const { page, errores } = await abrir({ preparar: (s) => s.fijar('poll', { json: { eventos: [
    { id: 'joven', mag: 4.8, lat: 10.62, lon: -66.85, prof_km: 12, hora: '2026-10-18 17:50:00', lugar: 'Cerca' },
    { id: 'viejo', mag: 4.8, lat: 10.62, lon: -66.85, prof_km: 12, hora: '2026-10-18 17:44:59', lugar: 'Cerca' }
  ] } }) });
  await alarmaDe(page, 'joven');
  await asentar(page);
  assert.deepEqual(await alarmas(page), ['joven']);
  assert.equal(polls(), 1);
  assert.deepEqual(errores.pagina, []);
});

test('local storage that is blocked: the page works as before and its first open does not poll', async () => {
  const { page, errores } = await abrir({ bloquearAlmacen: true, almacen: {} });
  await conectado(page);
  await asentar(page);
  assert.equal(polls(), 0, 'no ended alarm can be known: no catch-up at the first open');
  await alarmaDelHub(page, 'bloqueado');
  await entendido(page);
  listar(await evento(page, 'bloqueado'));
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await conectado(page);
  await asentar(page);
  assert.equal(polls(), 1);
  assert.deepEqual([await alarmas(page), await page.evaluate(() => estado.vista)], [['bloqueado'], 'espera']);
  assert.deepEqual(errores.pagina, []);
});

test('local storage blocked, a gap or a network change before the first open: the fresh socket\'s open polls once', async () => {
  const casos = [
    ['a sleep', dormido],
    ['a network change', (page) => page.evaluate(() => window.dispatchEvent(new Event('online')))]
  ];
  await cadaCaso(casos, async (nombre, hueco) => {
    // The first socket attempt is held: its open never comes.
    const { page, errores } = await abrir({ bloquearAlmacen: true, almacen: {}, preparar: (s) => s.colgar() });
    await esperar(() => E.sim.peticiones().some((p) => p.ruta === '/ws'), { texto: 'the first attempt' });
    // New connections are taken again; the held one stays held.
    E.sim.modo = 'normal';
    listar(await evento(page, 'tras-hueco'));
    await hueco(page);
    await conectado(page);
    await alarmaDe(page, 'tras-hueco');
    await asentar(page);
    assert.equal(polls(), 1);
    assert.deepEqual(await alarmas(page), ['tras-hueco']);
    assert.deepEqual(errores.pagina, []);
  });
});

// A catalogue event that alarms at the saved place, and its alarm ended in a
// tab at the tab's clock.
const deCatalogo = (id) => ({ id, clase: 'catalogo', mag: 4.5, lat: 10.9, lon: -66.9, prof: 12, profMedida: true,
  t: 0, lugar: 'x', fuente: 'f', estaciones: null });
const cerrarEn = (page, id) => page.evaluate((e) => { e.t = Date.now(); recibirEvento(e); cerrarAlarma(); }, deCatalogo(id));
const sabe = (page, id) => esperar(() => page.evaluate((i) => alarmasCerradas.has(i), id), { texto: `${id} known` });

// A second tab of the page's profile, open; `almacen` is written to local
// storage (through a page of the origin, as another tab would) before it loads.
async function otraPestana(contexto, almacen) {
  const b = await contexto.newPage();
  if (almacen) {
    await b.goto(E.origen + '/__arnes/vacio');
    await b.evaluate((a) => { for (const [k, v] of Object.entries(a)) localStorage.setItem(k, v); }, almacen);
  }
  await b.goto(E.origen + '/index.html');
  await conectado(b);
  return b;
}

// What a tab holds of the ended alarms and what it reads from storage, as
// sorted "id,time" texts, and its writes to that key since contarEscrituras.
const vistaCerradas = (page) => page.evaluate((k) => {
  const lista = (pares) => pares.map(String).sort();
  let guardadas = null;
  try { guardadas = lista(JSON.parse(localStorage.getItem(k))); } catch (e) { /* not a list */ }
  return { tiene: lista([...alarmasCerradas]), guardadas, escritas: window.__escritas };
}, CERRADAS);
const contarEscrituras = (page) => page.evaluate((k) => {
  window.__escritas = 0;
  const poner = Storage.prototype.setItem;
  Storage.prototype.setItem = function (clave) {
    if (clave === k) window.__escritas++;
    return poner.apply(this, arguments);
  };
}, CERRADAS);
// Both tabs hold what storage holds, as either reads it.
async function convergidas(a, b, texto) {
  let ultimo;
  try {
    return await esperar(async () => {
      const [va, vb] = [await vistaCerradas(a), await vistaCerradas(b)];
      ultimo = { a: va, b: vb };
      const uno = JSON.stringify(va.tiene);
      return [vb.tiene, va.guardadas, vb.guardadas].every((l) => JSON.stringify(l) === uno) && va;
    }, { texto });
  } catch (e) {
    // What each lacks of what any of them has.
    const listas = { 'a holds': ultimo.a.tiene, 'b holds': ultimo.b.tiene,
      'storage read in a': ultimo.a.guardadas, 'storage read in b': ultimo.b.guardadas };
    const todas = new Set(Object.values(listas).flatMap((l) => l || []));
    const faltas = Object.entries(listas).map(([k, l]) => `${k} ${l ? l.length : 'no list'}, lacking [` +
      [...todas].filter((p) => l && !l.includes(p)).join(' ') + ']');
    throw new Error(`${e.message}: ${faltas.join('; ')}`);
  }
}

test('two tabs of one profile share the ended alarms: merged, newest wins, neither loses what the other wrote', async () => {
  const { page: a, contexto, errores } = await abrir();
  await conectado(a);
  const b = await otraPestana(contexto);
  await cerrarEn(a, 'de-a');
  await cerrarEn(b, 'de-b');
  await cerrarEn(a, 'de-a2');
  // Storage passes between the tabs in its own time: what they wrote at
  // once is in storage and in both tabs once it has passed.
  const ids = (l) => l.map((p) => p.split(',')[0]);
  assert.deepEqual(ids((await convergidas(a, b, 'the three ids in both tabs and in storage')).tiene),
    ['de-a', 'de-a2', 'de-b']);
  // An alarm ended in one tab ends it in the other.
  const otraVez = (page, id) => page.evaluate((e) => { e.t = Date.now(); recibirEvento(e); return estado.vista; }, deCatalogo(id));
  assert.equal(await otraVez(a, 'de-b'), 'espera');
  assert.equal(await otraVez(b, 'de-a2'), 'espera');
  // The same id ended again later in the other tab: the newer time is kept.
  await a.clock.runFor(5000);
  const t = await b.evaluate(() => Date.now());
  await b.evaluate((e) => { e.t = Date.now(); alarmasCerradas.delete(e.id); recibirEvento(e); cerrarAlarma(); }, deCatalogo('de-a'));
  const final = await convergidas(a, b, 'the newer time of de-a in both tabs and in storage');
  const pares = Object.fromEntries(final.tiene.map((p) => p.split(',')).map(([id, ms]) => [id, Number(ms)]));
  assert.equal(pares['de-a'], t);
  assert.deepEqual(Object.keys(pares).sort(), ['de-a', 'de-a2', 'de-b']);
  assert.deepEqual(errores.pagina, []);
  await b.close();
});

test('a write of the ended alarms that lacks what a tab holds is mended by that tab, the bounds cut alike in every tab, and then no tab writes', async () => {
  // The bound's count of ids, all ended a second before the page's clock
  // (at one time, so that only the order of ids decides which go at the cut).
  const t0 = Date.parse(HORA_INICIO) - 1000;
  const llenas = Array.from({ length: 200 }, (x, i) => ['lleno-' + String(i).padStart(3, '0'), t0]);
  const casos = [
    // Another tab's write that raced with this one's: it lacks de-b.
    ['a stale write lacking an id ended in the other tab', {},
      async (a, b) => {
        await cerrarEn(a, 'de-a');
        await sabe(b, 'de-a');
        await cerrarEn(b, 'de-b');
        await sabe(a, 'de-b');
      },
      (a) => a.evaluate((k) => localStorage.setItem(k, JSON.stringify(JSON.parse(localStorage.getItem(k))
        .filter(([id]) => id !== 'de-b'))), CERRADAS),
      ['de-a', 'de-b'], { a: 1, b: 1 }],
    // The tabs learnt the same ids in opposite orders; one more id ended
    // makes one too many.
    ['at the bound, ids of one time learnt in opposite orders', {
      a: { [CERRADAS]: JSON.stringify(llenas) }, b: { [CERRADAS]: JSON.stringify([...llenas].reverse()) }
    }, async () => {},
    (a) => cerrarEn(a, 'de-a'),
    ['de-a'], { a: 1, b: 0 }]
  ];
  await cadaCaso(casos, async (nombre, almacen, preparar, escribir, contiene, escrituras) => {
    const { page: a, contexto, errores } = await abrir({ almacen: { ...LISTO, ...almacen.a } });
    await conectado(a);
    const b = await otraPestana(contexto, almacen.b);
    await preparar(a, b);
    await contarEscrituras(a);
    await contarEscrituras(b);
    await escribir(a);
    const hecho = await convergidas(a, b, 'both tabs holding what storage holds');
    const ids = hecho.tiene.map((p) => p.split(',')[0]);
    assert.ok(contiene.every((id) => ids.includes(id)), `${contiene} in ${ids}`);
    assert.ok(ids.length <= 200);
    // The write itself and the mend, if any; then neither tab writes again,
    // whatever time passes.
    await a.clock.runFor(60000);
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual({ a: (await vistaCerradas(a)).escritas, b: (await vistaCerradas(b)).escritas }, escrituras,
      'writes of the ended alarms after the write');
    assert.deepEqual((await vistaCerradas(b)).tiene, hecho.tiene);
    assert.deepEqual(errores.pagina, []);
    await b.close();
  });
});

// Two kinds of minute the page did not run: a stopped program (the clock
// jumps and every timer due fires once) and a machine asleep (the wall clock
// jumps; the page's timers count only the time awake).
const parado = (page) => page.clock.fastForward(60000);
async function dormido(page) {
  await page.clock.setSystemTime(await page.evaluate(() => Date.now()) + 60000);
  await page.clock.runFor(250);
}
const pongs = () => E.sim.recibido().filter((m) => m.texto === '{"tipo":"pong"}').length;

test('a sleep right after a hub ping: the event listed meanwhile alarms at the wake', async () => {
  await cadaCaso([['stopped', parado], ['asleep', dormido]], async (nombre, hueco) => {
    const { page, errores } = await abrir();
    await listo(page);
    await page.clock.runFor(1000);
    const hub0 = hubs();
    const polls0 = polls();
    // The ping lands after the ticker's last run, and the machine sleeps.
    E.sim.ping();
    await esperar(() => pongs() === 1, { texto: 'the pong' });
    listar(await evento(page, 'tras-ping'));
    await hueco(page);
    await alarmaDe(page, 'tras-ping');
    await conectado(page);
    await asentar(page);
    assert.equal(hubs(), hub0 + 1, 'the socket heard nothing after the gap: one fresh socket');
    assert.equal(polls(), polls0 + 1, 'one poll');
    assert.equal(E.sim.clientes().maxSimultaneos, 1);
    assert.deepEqual(errores.pagina, []);
  });
});

test('one gap, one poll and at most one fresh socket; a burst of network changes the same', async () => {
  const casos = [
    // [name, what happens, fresh sockets]
    ['a gap, the socket heard nothing across it', dormido, 1],
    ['a gap, the socket heard a frame after it', async (page) => {
      await page.clock.setSystemTime(await page.evaluate(() => Date.now()) + 60000);
      E.sim.ping();
      await esperar(() => pongs() === 1, { texto: 'the pong after the wake' });
      await page.clock.runFor(250);
    }, 0],
    ['a network change reported by the browser and by the shell', async (page) => {
      await page.evaluate(() => {
        window.dispatchEvent(new Event('online'));
        window.redCambiada && window.redCambiada();
      });
    }, 1],
    ['the shell\'s report a second after the browser\'s', async (page) => {
      await page.evaluate(() => window.dispatchEvent(new Event('online')));
      await conectado(page);
      await page.clock.runFor(1000);
      await page.evaluate('window.redCambiada && window.redCambiada()');
    }, 1]
  ];
  await cadaCaso(casos, async (nombre, cambio, frescos) => {
    const { page, errores } = await abrir();
    await listo(page);
    await page.clock.runFor(1000);
    const hub0 = hubs();
    const polls0 = polls();
    listar(await evento(page, 'uno'));
    await cambio(page);
    await alarmaDe(page, 'uno');
    await conectado(page);
    await asentar(page);
    assert.deepEqual([polls() - polls0, hubs() - hub0], [1, frescos], 'polls and fresh sockets');
    assert.equal(E.sim.clientes().maxSimultaneos, 1);
    assert.deepEqual(await alarmas(page), ['uno']);
    assert.deepEqual(errores.pagina, []);
  });
});

test('a clock set back a little keeps the stored ended alarms: the acknowledged one stays ended', async () => {
  // How the page comes back after the clock went 5 s back.
  const casos = [
    ['a reload after a dead page process', (page) => recargar(page, '#reanudar')],
    ['a restart of the program', async (page) => (await reiniciar(page, { despues: 0 })).page]
  ];
  await cadaCaso(casos, async (nombre, volver) => {
    const { page } = await abrir();
    await conectado(page);
    const visto = await alarmaDelHub(page, 'visto');
    await entendido(page);
    await page.clock.runFor(250);
    await page.clock.setSystemTime(await page.evaluate(() => Date.now()) - 5000);
    const p = (await volver(page)) || page;
    await conectado(p);
    listar(visto);
    // A drop: the poll at the drop and the catch-up at the open list it again.
    E.sim.cortar();
    E.sim.restaurar();
    await esperar(() => p.evaluate(() => !estado.conectado), { texto: 'the drop' });
    await p.clock.runFor(3500);
    await conectado(p);
    await asentar(p);
    assert.ok(polls() >= 2, `${polls()} polls`);
    assert.deepEqual([await alarmas(p), await p.evaluate(() => estado.vista)], [[], 'espera']);
    assert.ok(await p.evaluate(() => alarmasCerradas.has('visto')));
  });
});

// A service under the load of a strong quake: 503 with an HTML page.
const SOBRECARGA = { estado: 503, texto: '<html><body><h1>503 Service Unavailable</h1></body></html>', tipo: 'text/html' };
const pollsDe = (page) => page.evaluate(() => __polls.lista);
// Every poll sent has its answer (a held one aside).
const respondidos = (page) => esperar(() => page.evaluate(() => __polls.lista.every((p) => p.fin !== null || p.colgado)),
  { texto: 'the answers of the polls' });

// Moves the page clock on by ms in steps of half a second; every poll sent
// on the way gets its answer before the next step.  Stops early when
// `hasta` (page) is true; answers whether it was.
async function avanzar(page, ms, hasta = async () => false) {
  for (let t = 0; t < ms; t += 500) {
    await page.clock.runFor(500);
    await respondidos(page);
    if (await hasta(page)) return true;
  }
  return false;
}

test('a catch-up whose poll fails is tried again soon: the event listed meanwhile alarms at the retry', async (t) => {
  const red = async (page) => { await page.evaluate(() => window.dispatchEvent(new Event('online'))); };
  // [name, what comes before, the gap (a new page for the restart)]
  const casos = [
    ['after a 60 s sleep', null, dormido],
    ['after a network change', null, red],
    ['a sleep while the hub is down', async (page) => {
      E.sim.cortar();
      await esperar(() => page.evaluate(() => !estado.conectado), { texto: 'the drop' });
      await respondidos(page);
    }, dormido],
    ['at a restart whose first open\'s catch-up fails', null,
      async (page) => (await reiniciar(page, { preparar: (s) => s.fijar('poll', SOBRECARGA) })).page]
  ];
  const figuras = [];
  await cadaCaso(casos, async (nombre, antes, hueco) => {
    const { page } = await abrir();
    await listo(page);
    // Acknowledged before: listed again at the retry, it raises nothing.
    const visto = await alarmaDelHub(page, 'visto');
    await entendido(page);
    await page.clock.runFor(1000);
    if (antes) await antes(page);
    await respondidos(page);
    const k = (await pollsDe(page)).length;
    // The first poll after the gap gets the 503; every later one lists the event.
    E.sim.fijar('poll', SOBRECARGA);
    const p = (await hueco(page)) || page;
    const primero = p === page ? k : 0;
    await esperar(() => p.evaluate((i) => __polls.lista.length > i && __polls.lista[i].fin !== null, primero),
      { texto: 'the catch-up poll' });
    const fallido = (await pollsDe(p))[primero];
    assert.equal(fallido.json, false, 'the catch-up poll failed');
    listar(visto, await evento(p, 'nuevo'));
    const llego = await avanzar(p, 120000, (q) => q.evaluate(() => estado.vista === 'alarma'));
    const hechos = (await pollsDe(p)).length - primero;
    assert.ok(llego, `no alarm in 120 s; ${hechos} poll(s)`);
    const ms = await p.evaluate((t0) => alarmaDesde - t0, fallido.fin);
    figuras.push(`${nombre}: the alarm ${ms} ms after the failed poll, ${hechos} polls`);
    assert.ok(ms < POLL_MS / 2, `the alarm ${ms} ms after the failed poll`);
    assert.deepEqual(await alarmas(p), p === page ? ['visto', 'nuevo'] : ['nuevo']);
    assert.equal(await p.evaluate(() => __polls.max), 1, 'polls under way at once');
  });
  t.diagnostic(figuras.join('; '));
});

test('a minute of failed catch-up polls: at most two under way and no storm; the first JSON answer settles it', async (t) => {
  // [name, the answer to every poll of the minute (null: none at all), polls
  // in the minute, the most under way at once].  A failed catch-up poll is
  // tried again 2 s after it was sent, then twice as long each time up to
  // the 20 s poll period, and every poll that falls due meanwhile waits for
  // that attempt; a poll without an answer counts as failed after 32 s, and
  // one that has run 20 s without an answer gets another beside it.  Any JSON
  // answer settles it.  The hub down instead, a sleep: the polling while down
  // (every 20 s from the wake on) waits for the retries.
  const casos = [
    ['503 with an HTML page', SOBRECARGA, 6, 1], // at 0, 2, 6, 14, 30 and 50 s
    ['the connection dropped without an answer', { caida: true }, 6, 1],
    ['no answer at all', null, 3, 2], // at 0, 20 and 40 s, each beside one that has run 20 s
    ['JSON without a list', { json: { resumen: {} } }, 1, 1],
    ['an empty list', { json: { eventos: [] } }, 1, 1],
    ['an HTTP error with a JSON body', { estado: 503, json: { error: 'sobrecarga' } }, 1, 1],
    ['the hub down, 503', SOBRECARGA, 6, 1, true], // at 0, 2, 6, 14, 30 and 50 s
    ['the hub down, no answer at all', null, 3, 2, true] // the same
  ];
  const cuentas = [];
  await cadaCaso(casos, async (nombre, respuesta, esperadas, aLaVez, caido) => {
    const { page, errores } = await abrir();
    await listo(page);
    if (caido) {
      E.sim.cortar();
      await esperar(() => page.evaluate(() => !estado.conectado), { texto: 'the drop' });
    }
    await respondidos(page);
    const k = (await pollsDe(page)).length;
    if (respuesta) E.sim.fijar('poll', respuesta);
    else await page.evaluate(() => { __polls.colgar = true; });
    if (caido) await dormido(page);
    else await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await esperar(() => page.evaluate((i) => __polls.lista.length > i, k), { texto: 'the catch-up poll' });
    const t0 = (await pollsDe(page))[k].inicio;
    await avanzar(page, 60000);
    const minuto = (await pollsDe(page)).slice(k).filter((p) => p.inicio < t0 + 60000).length;
    cuentas.push(`${nombre}: ${minuto}`);
    assert.equal(minuto, esperadas, 'polls in the minute');
    assert.equal(await page.evaluate(() => __polls.max), aLaVez, 'polls under way at once');
    // The service answers again: the next poll settles the catch-up, and
    // with the socket open no poll follows.
    E.sim.fijar('poll', { json: [] });
    await page.evaluate(() => { __polls.colgar = false; });
    if (caido) E.sim.restaurar();
    await avanzar(page, 30000);
    // (the socket back, its open's catch-up answered)
    if (caido) await avanzar(page, 120000, (q) => q.evaluate(() => estado.conectado));
    await avanzar(page, 1000);
    const n = (await pollsDe(page)).length;
    await avanzar(page, 60000);
    assert.equal((await pollsDe(page)).length, n, 'no poll once answered');
    assert.equal(await page.evaluate(() => estado.conectado), true);
    assert.deepEqual(errores.pagina, []);
  });
  t.diagnostic('polls in a minute of failed catch-ups: ' + cuentas.join('; '));
});
