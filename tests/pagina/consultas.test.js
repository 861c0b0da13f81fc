'use strict';
// Every poll the service answers is heard.  A poll ends by its answer or by
// its own time limit, never because another one fell due (an open, a drop, a
// reconnect, a network change), and an answer that takes up to 30 s still
// counts; the first poll of a load is a catch-up, tried again soon when it
// fails, whatever the hub does.  The service's delay is page time: the polls'
// answers reach the page that long after they were sent (window.__polls
// below), so that minutes of a slow service run in seconds.
// The alarm engine is the real one; the event below qualifies at the saved
// place.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { iniciarEntorno, esperar, sinDatos, HORA_INICIO, cadaCaso, LISTO } = require('./apoyo/arnes.js');
const { horaServicio } = require('../../tools/simulador/escenario.js');
const { instrumentar, idsAvisados: alarmas } = require('./datos/alarma-instrumentos.js');

let E;
before(async () => { E = await iniciarEntorno(); });
after(() => E.cerrar());

const POLL_MS = 20000;
// A service under the load of a strong quake: 503 with an HTML page.
const SOBRECARGA = { estado: 503, texto: '<html><body><h1>503 Service Unavailable</h1></body></html>', tipo: 'text/html' };

// Runs in the page before its own scripts: every poll (not the 7-day
// requests) is recorded, and its answer reaches the page __polls.demora ms of
// page time after the poll was sent.  `real`: the service's answer is in;
// `llega`: it reached the page; `fin`: the poll ended (answer or abort);
// `ids`: the events its answer lists; `max`: the most polls under way at once.
function demorarPolls(demora) {
  const p = (window.__polls = { lista: [], enCurso: 0, max: 0, demora });
  const traer = window.fetch;
  window.fetch = function (u, op) {
    if (!/eventos_recientes\.php$/.test(String(u))) return traer.apply(this, arguments);
    const poll = { inicio: Date.now(), demora: p.demora, real: false, llega: null, fin: null, abortado: false, json: false, ids: [] };
    p.lista.push(poll);
    p.max = Math.max(p.max, ++p.enCurso);
    const terminar = () => { if (poll.fin === null) { poll.fin = Date.now(); p.enCurso--; } };
    const senal = op && op.signal;
    return new Promise((ok, mal) => {
      const abortar = () => {
        if (poll.fin !== null) return;
        poll.abortado = true;
        terminar();
        mal(new DOMException('The operation was aborted.', 'AbortError'));
      };
      if (senal) senal.addEventListener('abort', abortar);
      traer(u, { cache: 'no-store' }).then((r) => r.text().then((texto) => {
        poll.real = true;
        try {
          const d = JSON.parse(texto);
          poll.json = true;
          poll.ids = ((d && d.eventos) || []).map((e) => e.id);
        } catch (e) { /* no JSON */ }
        setTimeout(() => {
          if (poll.fin !== null) return;
          poll.llega = Date.now();
          terminar();
          ok(new Response(texto, { status: r.status, headers: r.headers }));
        }, Math.max(0, poll.inicio + poll.demora - Date.now()));
      }), () => {
        poll.real = true;
        if (poll.fin !== null) return;
        terminar();
        mal(new TypeError('Failed to fetch'));
      });
    });
  };
}

// Opens the page, its polls answered `op.demora` ms after they were sent.
function abrir(op = {}) {
  return E.abrir({
    permisos: ['notifications'],
    inicio: `(${instrumentar})(); (${demorarPolls})(${op.demora || 0});`,
    almacen: LISTO,
    ...op,
    preparar: (s) => { sinDatos(s); if (op.preparar) op.preparar(s); }
  });
}

// An M 4.8 about 20 km from Caracas, 20 s old at `ahora` (ms).
const eventoEn = (ahora, id) => ({ id, mag: 4.8, lat: 10.62, lon: -66.85, prof_km: 12, hora: horaServicio(ahora - 20000),
  lugar: 'Cerca de Caracas', fuente: 'FUNVISIS' });
// The same, 20 s old by the page's clock.
const evento = async (page, id) => eventoEn(await page.evaluate(() => Date.now()), id);
const listar = (...evs) => E.sim.fijar('poll', { json: { eventos: evs } });
const pollsDe = (page) => page.evaluate(() => __polls.lista);

// The page at rest for this moment of page time: every poll sent has the
// service's answer, no socket attempt is under way (but with a hub that
// holds them, `quieto` 'colgado'), and the hub's own moves (a flapping hub's
// drop, `quieto` 'caido') have reached the page.
const enReposo = (page, quieto) => esperar(() => page.evaluate((q) => __polls.lista.every((p) => p.real || p.fin !== null) &&
  (q === 'colgado' || !ws || ws.readyState !== WebSocket.CONNECTING) && (q !== 'caido' || !estado.conectado), quieto),
{ texto: 'the page at rest' });

// Moves the page clock on by `ms` in steps of 250 ms, at rest after each;
// `cadaPaso(page, t)` runs after the step that ends `t` ms in.  Stops early
// once `hasta(page)` holds; answers whether it did.
async function avanzar(page, ms, { quieto, cadaPaso, hasta } = {}) {
  for (let t = 250; t <= ms; t += 250) {
    await page.clock.runFor(250);
    await enReposo(page, quieto);
    if (cadaPaso) await cadaPaso(page, t);
    if (hasta && await hasta(page)) return true;
  }
  return false;
}
const enAlarma = (page) => page.evaluate(() => estado.vista === 'alarma');

const red = (page) => page.evaluate(() => window.dispatchEvent(new Event('online')));

test('a slow service under a flapping hub or network changes: the first answer that lists the event raises its alarm', async (t) => {
  // [name, the answers' delay, the hub before the load, the hub once the
  // page is up, what happens every step, whether the hub drops each socket].
  // The service lists the event in every answer.  Under a flapping hub the
  // whole two minutes run, for the polls a minute.
  const cadaRed = (ms) => async (page, t) => { if (t % ms === 0) await red(page); };
  const casos = [
    ['a flapping hub, answers in 0.5 s', 500, (s) => s.oscilar(30), null, null, 'caido'],
    ['a flapping hub, answers in 4 s', 4000, (s) => s.oscilar(30), null, null, 'caido'],
    ['a flapping hub, answers in 6 s', 6000, (s) => s.oscilar(30), null, null, 'caido'],
    ['the hub up, a network change every 3.5 s, answers in 4 s', 4000, null, null, cadaRed(3500)],
    ['the hub refusing, answers after 12 s', 12000, (s) => s.cortar(), null, null, 'caido'],
    ['the hub refusing, answers after 25 s', 25000, (s) => s.cortar(), null, null, 'caido'],
    ['the socket open, a network change, the catch-up answered after 12 s', 12000, null, red]
  ];
  const figuras = [];
  t.after(() => t.diagnostic(figuras.join('; ')));
  await cadaCaso(casos, async (nombre, demora, hub, luego, cadaPaso, quieto) => {
    const { page, errores } = await abrir({
      demora: luego ? 0 : demora,
      preparar: (s) => { if (!luego) listar(eventoEn(Date.parse(HORA_INICIO), 'lento')); if (hub) hub(s); }
    });
    if (luego) {
      // Up and caught up first; the event is listed and the answers are slow
      // from now on.
      await avanzar(page, 2000, { hasta: (p) => p.evaluate(() => estado.conectado && estado.pollOk > 0) });
      listar(await evento(page, 'lento'));
      await page.evaluate((d) => { __polls.demora = d; }, demora);
    }
    // From the load on, or from the change once up.
    const t0 = luego ? await page.evaluate(() => Date.now()) : Date.parse(HORA_INICIO);
    const k = luego ? (await pollsDe(page)).length : 0;
    if (luego) await luego(page);
    const entero = nombre.startsWith('a flapping hub');
    const llego = (await avanzar(page, 120000, { quieto, cadaPaso, hasta: entero ? null : enAlarma })) ||
      (entero && await enAlarma(page));
    const lista = (await pollsDe(page)).slice(k);
    const duracion = (await page.evaluate(() => Date.now())) - t0;
    const abortados = lista.filter((p) => p.abortado).length;
    const porMinuto = Math.round(lista.length / (duracion / 60000));
    // The first answer the service gave that lists the event, as due at the page.
    const primera = lista.find((p) => p.ids.includes('lento'));
    const debida = primera ? primera.inicio + primera.demora : null;
    const ms = llego ? await page.evaluate((d) => alarmaDesde - d, debida) : null;
    const resumen = `${lista.length} polls in ${Math.round(duracion / 1000)} s (${porMinuto} a minute), ${abortados} aborted, ` +
      `at most ${await page.evaluate(() => __polls.max)} under way`;
    figuras.push(`${nombre}: ${llego ? `the alarm ${ms} ms after the first answer listing it` : 'no alarm in 120 s'}; ${resumen}`);
    assert.ok(llego, `no alarm in 120 s: ${resumen}`);
    assert.ok(ms <= 250, `the alarm ${ms} ms after the first answer listing it`);
    assert.equal(abortados, 0, 'polls aborted');
    assert.ok(await page.evaluate(() => __polls.max) <= 2, 'polls under way at once');
    assert.deepEqual(await alarmas(page), ['lento']);
    assert.deepEqual(errores.pagina, []);
  });
});

test('a start whose first poll fails: tried again after 2 s, whatever the hub does', async (t) => {
  const sinHub = (h) => h.replace("WS_URL: 'ws://127.0.0.1:8790/ws'", "WS_URL: ''");
  // [name, the hub at the load, a variant of the page, the hub's hold on the
  // page at rest (enReposo)]
  const casos = [
    ['the hub up, its first open\'s catch-up fails', null],
    ['the hub refusing', (s) => s.cortar()],
    ['the hub out of reach', (s) => s.inalcanzable()],
    // (polling starts 3 s into the attempt, as after a gap)
    ['the hub hung, its upgrade never answered', (s) => s.colgar(), null, 'colgado'],
    ['no hub address', null, sinHub]
  ];
  const figuras = [];
  t.after(() => t.diagnostic(figuras.join('; ')));
  await cadaCaso(casos, async (nombre, hub, cambiarPagina, quieto) => {
    const { page, errores } = await abrir({
      cambiarPagina,
      preparar: (s) => { s.fijar('poll', SOBRECARGA); if (hub) hub(s); }
    });
    await avanzar(page, 5000, { quieto, hasta: (p) => p.evaluate(() => __polls.lista.some((x) => x.fin !== null)) });
    const [fallido] = await pollsDe(page);
    assert.ok(fallido, 'no poll in the first 5 s');
    assert.ok(fallido.fin !== null && !fallido.json, 'the first poll failed');
    listar(await evento(page, 'al-inicio'));
    const llego = await avanzar(page, 60000, { quieto, hasta: enAlarma });
    const ms = llego ? await page.evaluate((f) => alarmaDesde - f, fallido.fin) : null;
    figuras.push(`${nombre}: ${llego ? `the alarm ${ms} ms after the failed poll` : 'no alarm in 60 s'}`);
    assert.ok(llego, 'no alarm in 60 s');
    assert.ok(ms <= 3000, `the alarm ${ms} ms after the failed poll`);
    assert.deepEqual(await alarmas(page), ['al-inicio']);
    assert.deepEqual(errores.pagina, []);
  });
});

test('a flapping hub and a service that fails every poll: no more than 12 polls a minute', async (t) => {
  // [name, the answer to every poll].  Every open asks for a catch-up and
  // every drop polls; the retries of the failed catch-up set the pace.
  const casos = [
    ['503 with an HTML page', SOBRECARGA],
    ['the connection dropped without an answer', { caida: true }]
  ];
  const cuentas = [];
  t.after(() => t.diagnostic('polls a minute under a flapping hub: ' + cuentas.join('; ')));
  await cadaCaso(casos, async (nombre, respuesta) => {
    const { page, errores } = await abrir({ preparar: (s) => { s.fijar('poll', respuesta); s.oscilar(30); } });
    await avanzar(page, 120000, { quieto: 'caido' });
    const inicios = (await pollsDe(page)).map((p) => p.inicio);
    // The most polls sent in any minute.
    const peor = Math.max(...inicios.map((t0) => inicios.filter((x) => x >= t0 && x < t0 + 60000).length));
    const hubs = E.sim.clientes().total;
    cuentas.push(`${nombre}: ${inicios.length} polls in 120 s, at most ${peor} in a minute, ${hubs} sockets`);
    assert.ok(hubs >= 30, `the hub flapped: ${hubs} sockets`);
    assert.ok(peor <= 12, `${peor} polls in a minute`);
    assert.deepEqual(errores.pagina, []);
  });
});
