'use strict';
// Alarm engine in the browser form: the decision, the intake, the end of an
// alarm, the siren (read from the page's own audio graph), the keeper, the
// wake lock, the browser notification and the drill.
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { iniciarEntorno, esperar } = require('./apoyo/arnes.js');
const { horaServicio } = require('../../tools/simulador/escenario.js');
const { CARACAS, abrirConLugar, avisosHechos, osciladores, pasosSirena, alNorte } = require('./datos/alarma-instrumentos.js');

let E;
before(async () => { E = await iniciarEntorno(); });
after(() => E && E.cerrar());

const LUGAR = { lat: 10.5, lon: -66.9, nombre: 'Caracas' };

const redondo = (t) => Math.round(t * 1e6) / 1e6;

function cercaDe(real, esperado, tol = 1e-6) {
  return Math.abs(real - esperado) <= tol;
}

function assertPasos(real, esperado) {
  assert.equal(real.length, esperado.length, 'number of frequency steps');
  real.forEach(([hz, t], i) => {
    assert.equal(hz, esperado[i][0]);
    assert.ok(cercaDe(t, esperado[i][1]), `step ${i}: ${t} instead of ${esperado[i][1]}`);
  });
}

describe('decision', () => {
  // Each case: saved place or none, the event (age in s instead of t, and the
  // epicentre as km north of the place, or explicit coordinates), the answer.
  const N70 = alNorte(LUGAR, 70), N71 = alNorte(LUGAR, 71);
  // 300 km less a micrometre: the arc through degrees and back does not come out exact.
  const N300 = alNorte(LUGAR, 300 - 1e-9), N301 = alNorte(LUGAR, 301), N2000 = alNorte(LUGAR, 2000);
  const casos = [
    ['M 3.0 a 70 km, 10 km de profundidad (3,004)', LUGAR, { mag: 3.0, ...N70, prof: 10, edad: 60 }, true],
    ['M 3.0 a 71 km (2,99)', LUGAR, { mag: 3.0, ...N71, prof: 10, edad: 60 }, false],
    ['M 2.9 junto al lugar', LUGAR, { mag: 2.9, ...LUGAR, prof: 10, edad: 60 }, false],
    ['M 2.9 sin lugar', null, { mag: 2.9, lat: 10, lon: -66, prof: 10, edad: 60 }, false],
    ['sin magnitud (0) sin lugar', null, { mag: 0, lat: 10, lon: -66, prof: 10, edad: 60 }, false],
    ['magnitud null sin lugar', null, { mag: null, lat: 10, lon: -66, prof: 10, edad: 60 }, false],
    ['magnitud de otro tipo sin lugar', null, { mag: '4.5', lat: 10, lon: -66, prof: 10, edad: 60 }, false],
    ['900 s justos', LUGAR, { mag: 4.0, ...LUGAR, prof: 10, edad: 900 }, true],
    ['900,005 s', LUGAR, { mag: 4.0, ...LUGAR, prof: 10, edad: 900.005 }, false],
    ['sin lugar, a 2000 km', null, { mag: 3.0, ...N2000, prof: 10, edad: 60 }, true],
    ['lugar guardado, sin coordenadas', LUGAR, { mag: 3.0, lat: null, lon: null, prof: 10, edad: 60 }, true],
    ['latitud sin longitud cuenta como sin ubicar', LUGAR, { mag: 3.0, lat: 40, lon: null, prof: 10, edad: 60 }, true],
    ['la misma latitud con longitud lejana no alarma', LUGAR, { mag: 3.0, lat: 40, lon: -66.9, prof: 10, edad: 60 }, false],
    ['hora de origen en el futuro', LUGAR, { mag: 3.5, ...LUGAR, prof: 10, edad: -120 }, true],
    ['prealerta sin magnitud, 120 s, 300 km', LUGAR, { clase: 'prealerta', mag: null, ...N300, edad: 120 }, true],
    ['prealerta a 301 km', LUGAR, { clase: 'prealerta', mag: null, ...N301, edad: 120 }, false],
    ['prealerta de 180 s', LUGAR, { clase: 'prealerta', mag: null, ...LUGAR, edad: 180 }, true],
    ['prealerta de 181 s', LUGAR, { clase: 'prealerta', mag: null, ...LUGAR, edad: 181 }, false],
    ['prealerta sin ubicar', LUGAR, { clase: 'prealerta', mag: null, lat: null, lon: null, edad: 5 }, true],
    ['prealerta sin lugar a 2000 km', null, { clase: 'prealerta', mag: 1.0, ...N2000, edad: 5 }, true],
    ['prealerta de M 1.0 junto al lugar (sin prueba de magnitud)', LUGAR, { clase: 'prealerta', mag: 1.0, ...LUGAR, edad: 5 }, true],
  ];

  test('the table of cases, through the event intake', async () => {
    const porLugar = new Map();
    for (const c of casos) {
      const k = JSON.stringify(c[1]);
      if (!porLugar.has(k)) porLugar.set(k, []);
      porLugar.get(k).push(c);
    }
    for (const grupo of porLugar.values()) {
      const { page, errores } = await abrirConLugar(E, grupo[0][1]);
      for (const [i, [nombre, , ev, alarma]] of grupo.entries()) {
        const r = await page.evaluate(([ev, i]) => {
          const e = { id: 'c' + i, clase: 'catalogo', profMedida: true, lugar: 'x', fuente: 'f', estaciones: null, ...ev };
          e.t = Date.now() - ev.edad * 1000;
          delete e.edad;
          recibirEvento(e);
          const r = { vista: estado.vista, n: estado.eventos.length };
          cerrarAlarma();
          return r;
        }, [ev, i]);
        assert.equal(r.vista === 'alarma' && r.n === 1, alarma, nombre);
      }
      assert.deepEqual(errores.pagina, []);
    }
  });

  test('shared distance and intensity', async () => {
    const { page } = await abrirConLugar(E, null);
    const r = await page.evaluate(([n70, n71]) => ({
      d70: distanciaKm(10.5, -66.9, n70.lat, n70.lon),
      mmi70: estimarMmi(3.0, 70, 10),
      mmi71: estimarMmi(3.0, 71, 10),
      sinProf: estimarMmi(3.0, 70, 0) === estimarMmi(3.0, 70, 10) && estimarMmi(3.0, 70) === estimarMmi(3.0, 70, 10),
      tope: estimarMmi(9.9, 0, 1),
      suelo: estimarMmi(0.5, 900, 10),
      antipodas: distanciaKm(0, 0, 0, 180),
      caracasPrueba: distanciaKm(10.4806, -66.9036, 10.6306, -68.1536)
    }), [alNorte(LUGAR, 70), alNorte(LUGAR, 71)]);
    assert.ok(cercaDe(r.d70, 70, 1e-9));
    assert.equal(r.mmi70.toFixed(3), '3.004');
    assert.equal(r.mmi71.toFixed(2), '2.99');
    assert.ok(r.sinProf, 'depth 0 or absent counts as 10 km');
    assert.equal(r.tope, 12);
    assert.equal(r.suelo, 1);
    assert.ok(cercaDe(r.antipodas, Math.PI * 6371, 1e-6));
    assert.ok(r.caracasPrueba > 135 && r.caracasPrueba < 140, String(r.caracasPrueba));
  });

  test('an event with missing fields or fields of another type breaks nothing', async () => {
    const { page, errores } = await abrirConLugar(E, LUGAR);
    await page.evaluate(() => {
      recibirEvento({ id: 'raro1', mag: 4.2 });
      recibirEvento({ id: 'raro2', mag: 5, lat: '10', lon: {}, t: 'ayer', prof: 'hondo', fuente: null, lugar: null, estaciones: '3' });
      recibirEvento({ id: 'raro3', clase: 'prealerta', t: Date.now() });
      recibirEvento(null);
    });
    await page.clock.runFor(1000);
    assert.deepEqual(errores.pagina, []);
    const r = await page.evaluate(() => ({ vista: estado.vista, n: estado.eventos.length, dist: $('aDist').textContent }));
    assert.equal(r.vista, 'alarma');
    assert.equal(r.dist, '–');
  });
});

describe('event intake', () => {
  const ev = (id, extra) => ({
    id, clase: 'catalogo', mag: 4.5, lat: 10.9, lon: -66.9, prof: 12, profMedida: true,
    lugar: 'Cerca de la costa', fuente: 'funvisis', estaciones: null, ...extra
  });

  test('a second delivery of an active event replaces it in its place', async () => {
    const { page } = await abrirConLugar(E, LUGAR);
    await page.evaluate(([a, b]) => {
      recibirEvento({ ...a, t: Date.now() - 10000 });
      recibirEvento({ ...b, t: Date.now() - 5000 });
      estado.sel = a.id;
      pintarAlarma();
    }, [ev('a'), ev('b')]);
    await page.clock.runFor(1600);
    await avisosHechos(page);
    const antes = await page.evaluate(() => ({ osc: __reg.osc.length, avisos: __reg.avisos.length, resumen: __cuentas.resumen }));
    assert.deepEqual(antes, { osc: 2, avisos: 2, resumen: 2 });

    // The update is older than b and would not qualify any more: kept in place.
    await page.evaluate((a) => recibirEvento({ ...a, mag: 2.0, lugar: 'Corregido', t: Date.now() - 600000 }), ev('a'));
    await avisosHechos(page);
    const r = await page.evaluate(() => ({
      ids: estado.eventos.map((e) => e.id), sel: estado.sel, mag: estado.eventos[1].mag,
      osc: __reg.osc.length, avisos: __reg.avisos.length, lugar: $('aLugar').textContent, vaMag: $('aMag').textContent
    }));
    assert.deepEqual(r, { ids: ['b', 'a'], sel: 'a', mag: 2.0, osc: 2, avisos: 2, lugar: 'Corregido', vaMag: '2,0' });
    await page.clock.runFor(1499);
    assert.equal(await page.evaluate(() => __cuentas.resumen), 2);
    await page.clock.runFor(1);
    assert.equal(await page.evaluate(() => __cuentas.resumen), 3, 'one summary fetch 1500 ms after the update');
  });

  test('a new event during an alarm is inserted by time and becomes the chosen one', async () => {
    const { page } = await abrirConLugar(E, LUGAR);
    await page.evaluate(([a, b, c]) => {
      recibirEvento({ ...a, t: Date.now() - 20000 });
      recibirEvento({ ...b, t: Date.now() - 60000 });
      recibirEvento({ ...c, t: Date.now() - 60000 });
    }, [ev('nuevo'), ev('viejo'), ev('igual')]);
    // Each notification is shown after notificar's own await.
    await esperar(() => page.evaluate(() => __reg.avisos.length === 3), { texto: 'three notifications' });
    const r = await page.evaluate(() => ({
      ids: estado.eventos.map((e) => e.id), sel: estado.sel, avisos: __reg.avisos.length,
      botones: [...document.querySelectorAll('#aReplicas button')].map((b) => [b.dataset.ev, b.classList.contains('sel')])
    }));
    // Stable sort: at equal times the newly arrived event stays in front.
    assert.deepEqual(r.ids, ['nuevo', 'igual', 'viejo']);
    assert.equal(r.sel, 'igual');
    assert.equal(r.avisos, 3);
    assert.deepEqual(r.botones, [['nuevo', false], ['igual', true], ['viejo', false]]);
    const osc = await osciladores(page);
    assert.equal(osc.length, 3, 'every new alarm restarts the siren');
    for (const o of osc) assert.deepEqual(o.paradas.filter((p) => p !== null).map(redondo), [20]);
    assert.deepEqual(osc.map((o) => o.paradas.includes(null)), [true, true, false], 'each siren gives way to the next');

    // With more than one active event the ticker does not end the alarm.
    await page.clock.runFor(900000);
    assert.equal(await page.evaluate(() => estado.vista), 'alarma');
  });

  test('after the alarm is closed the same event does not alarm again; one that does not qualify only repaints the watch view', async () => {
    const { page } = await abrirConLugar(E, LUGAR);
    await page.evaluate((a) => { a.t = Date.now(); recibirEvento(a); cerrarAlarma(); recibirEvento(a); }, ev('otra'));
    assert.equal(await page.evaluate(() => estado.vista + ' ' + estado.eventos.length + ' ' + __reg.osc.length), 'espera 0 1');
    await page.clock.runFor(1600);
    await page.evaluate(() => { cerrarAlarma(); window.__cuentas.espera = 0; window.__cuentas.resumen = 0; });
    await page.evaluate((a) => { a.t = Date.now(); recibirEvento(a); }, ev('flojo', { mag: 2.5 }));
    await page.clock.runFor(1600);
    assert.deepEqual(await page.evaluate(() => ({ vista: estado.vista, n: estado.eventos.length, ...__cuentas })),
      { vista: 'espera', n: 0, espera: 1, resumen: 0 });
  });

  // While the hub is down every poll lists the recent events again.
  test('an ended event does not come back with the polls; an unreadable time stays that of its first arrival', async () => {
    const { page } = await abrirConLugar(E, LUGAR);
    const t0 = await page.evaluate(() => Date.now());
    const hora = horaServicio(t0 - 20000);
    const base = { mag: 4.5, lat: 10.9, lon: -66.9, prof_km: 12, lugar: 'Cerca de la costa' };
    // A readable time, a time with a zone offset, a number, none at all.
    const lista = [{ id: 'q-hora', hora, ...base }, { id: 'q-zona', hora: '2026-10-18T13:59:40-04:00', ...base },
      { id: 'q-num', ts: t0 - 20000, ...base }, { id: 'q-sin', ...base }];
    // After the open's catch-up, which lists nothing.
    await esperar(() => page.evaluate(() => estado.pollOk > 0), { texto: 'the catch-up at the open' });
    E.sim.fijar('poll', { json: { eventos: lista } });
    const p0 = E.sim.peticiones().filter((p) => p.ruta === '/pwa/eventos_recientes.php' && !p.consulta).length;
    const polls = () => E.sim.peticiones().filter((p) => p.ruta === '/pwa/eventos_recientes.php' && !p.consulta).length - p0;
    E.sim.cortar();
    await esperar(() => page.evaluate(() => estado.eventos.length === 4), { texto: 'the first poll raises the alarm' });
    const horas = await page.evaluate(() => Object.fromEntries(estado.eventos.map((e) => [e.id, e.t])));
    assert.deepEqual(horas, { 'q-hora': t0 - 20000, 'q-zona': t0, 'q-num': t0, 'q-sin': t0 });
    await esperar(() => page.evaluate(() => __reg.avisos.length === 4), { texto: 'four notifications' });
    await page.$eval('#btnEntendido', (b) => b.click());
    const antes = await page.evaluate(() => ({ osc: __reg.osc.length, avisos: __reg.avisos.length }));
    for (let k = 2; k <= 4; k++) {
      await page.clock.runFor(20000);
      // The answer is handled in the task that stamps pollOk.
      await esperar(() => polls() === k && page.evaluate(() => estado.pollOk === Date.now()), { texto: `poll ${k}` });
      await avisosHechos(page);
      assert.deepEqual(await page.evaluate(() => ({ vista: estado.vista, n: estado.eventos.length, osc: __reg.osc.length, avisos: __reg.avisos.length })),
        { vista: 'espera', n: 0, ...antes }, `poll ${k}`);
    }
    // A minute on, the unreadable times are still those of the first arrival.
    assert.deepEqual(await page.evaluate((l) => l.map((d) => normalizarEvento(d).t), lista), [t0 - 20000, t0, t0, t0]);
    // A new event still alarms.
    E.sim.fijar('poll', { json: { eventos: [...lista, { id: 'q-nuevo', ...base }] } });
    await page.clock.runFor(20000);
    await esperar(() => page.evaluate(() => estado.vista === 'alarma'), { texto: 'a new event alarms' });
    assert.deepEqual(await page.evaluate(() => estado.eventos.map((e) => e.id)), ['q-nuevo']);
  });

  test('cerrarAlarma from another view leaves the watch view', async () => {
    const { page } = await abrirConLugar(E, LUGAR);
    await page.evaluate(() => { mostrar('config'); cerrarAlarma(); });
    assert.deepEqual(await page.evaluate(() => ({
      vista: estado.vista, espera: !$('vEspera').classList.contains('oculto'), cuerpo: document.body.className
    })), { vista: 'espera', espera: true, cuerpo: '' });
  });

  // The ticker ends a single-event alarm once its origin lies more than 900 s
  // back, in the bulletin and the alert form alike.
  for (const [forma, lugar, extra] of [
    ['bulletin', null, { clase: 'catalogo' }],
    ['alert (pre-alert)', null, { clase: 'prealerta', mag: null }],
  ]) {
    test(`the ticker ends a single-event alarm: ${forma}`, async () => {
      const { page } = await abrirConLugar(E, lugar);
      await page.evaluate((e) => { e.t = Date.now() - (e.clase === 'prealerta' ? 170000 : 899000); recibirEvento(e); }, ev('solo', extra));
      assert.equal(await page.evaluate(() => document.getElementById('vAlarma').classList.contains('boletin')), forma === 'bulletin');
      const falta = forma === 'bulletin' ? 1000 : 730000;
      await page.clock.runFor(falta - 250);
      assert.equal(await page.evaluate(() => estado.vista), 'alarma');
      await page.clock.runFor(500);
      assert.deepEqual(await page.evaluate(() => [estado.vista, estado.eventos.length, estado.sel]), ['espera', 0, null]);
      const osc = await osciladores(page);
      assert.ok(osc[0].paradas.includes(null), 'the end of the alarm stops the siren');
      assert.equal(await page.evaluate(() => __reg.wl.soltados), 1);
    });
  }
});

describe('siren, keep-awake, wake lock and notification', () => {
  test('alarm: sawtooth at 0.28, 660/880 Hz every 0.6 s, cut at 20 s', async () => {
    const { page } = await abrirConLugar(E, LUGAR);
    await page.evaluate(() => recibirEvento({ id: 's1', clase: 'catalogo', mag: 4.5, lat: 10.6, lon: -66.9, prof: 10, profMedida: true, t: Date.now(), lugar: 'Cerca', fuente: 'funvisis', estaciones: null }));
    const [o] = await osciladores(page);
    assert.equal(o.tipo, 'sawtooth');
    assert.ok(cercaDe(o.ganancia, 0.28, 1e-6));
    assert.ok(o.aSalida);
    assert.ok(o.arranque >= 0 && o.arranque < 0.5, 'started at the audio clock\'s current time');
    assert.deepEqual(o.paradas.map(redondo), [20]);
    assertPasos(o.frec, pasosSirena(20));
    assert.equal(o.frec.length, 34, '17 periods; the last 880 Hz half is cut after 0.2 s');
  });

  test('silencing stops the siren; the alarm, the countdown and the wake lock go on; the next alarm sounds again', async () => {
    const { page } = await abrirConLugar(E, CARACAS);
    await page.$eval('#btnPrueba', (b) => b.click());
    await page.clock.runFor(100);
    await page.$eval('#btnSilenciar', (b) => b.click());
    let osc = await osciladores(page);
    const sirenas = osc.filter((o) => o.tipo === 'sawtooth');
    assert.equal(sirenas.length, 2);
    assert.ok(sirenas[1].paradas.includes(null));
    assert.equal(sirenas[1].desconexiones, 1);
    const r = await page.evaluate(() => ({ sirena, vista: estado.vista, wl: { ...__reg.wl } }));
    assert.equal(r.sirena, null);
    assert.equal(r.vista, 'alarma');
    assert.deepEqual(r.wl, { pedidos: 1, soltados: 0, tipos: ['screen'] });
    const antes = await page.locator('#aSegundos').textContent();
    await page.clock.runFor(2000);
    assert.notEqual(await page.locator('#aSegundos').textContent(), antes, 'the countdown keeps running');
    // A second click on the silenced button does nothing.
    await page.$eval('#btnSilenciar', (b) => b.click());
    await page.evaluate(() => recibirEvento({ id: 's2', clase: 'catalogo', mag: 4.5, lat: 10.6, lon: -66.9, prof: 10, profMedida: true, t: Date.now(), lugar: 'Otra', fuente: 'funvisis', estaciones: null }));
    osc = (await osciladores(page)).filter((o) => o.tipo === 'sawtooth');
    assert.equal(osc.length, 3);
    assert.deepEqual(osc[2].paradas.map(redondo), [20]);
    assert.equal(await page.evaluate(() => __reg.wl.pedidos), 1, 'a lock is held: no second request');
  });

  test('a siren that replaces another keeps its handle when the first one ends', async () => {
    const { page } = await abrirConLugar(E, null);
    const r = await page.evaluate(() => {
      tocarSirena(20);
      const primera = __nodos.osc[__nodos.osc.length - 1];
      tocarSirena(1.2);
      const segunda = __nodos.osc[__nodos.osc.length - 1];
      primera.dispatchEvent(new Event('ended'));
      const tras1 = sirena && sirena.osc === segunda;
      segunda.dispatchEvent(new Event('ended'));
      return { tras1, tras2: sirena };
    });
    assert.deepEqual(r, { tras1: true, tras2: null });
    const osc = await osciladores(page);
    assertPasos(osc[1].frec, [[660, 0], [880, 0.6]]);
    assert.deepEqual(osc[1].paradas.map(redondo), [1.2]);
  });

  test('the first click starts the keep-awake once: 40 Hz sine at 0.0001', async () => {
    const { page } = await abrirConLugar(E, null);
    assert.equal((await osciladores(page)).length, 0);
    await page.mouse.click(5, 5);
    await page.keyboard.press('a');
    await page.mouse.click(5, 5);
    await page.evaluate(() => mantenerDespierto());
    const osc = await osciladores(page);
    assert.equal(osc.length, 1);
    assert.equal(osc[0].tipo, 'sine');
    assert.equal(osc[0].hz, 40);
    assert.ok(cercaDe(osc[0].ganancia, 0.0001, 1e-9));
    assert.deepEqual(osc[0].paradas, []);
    assert.ok(osc[0].aSalida);
  });

  test('wake lock: two alarms in a row request it once; the end of the alarm releases it', async () => {
    const { page } = await abrirConLugar(E, null);
    await page.evaluate(() => {
      for (const id of ['w1', 'w2']) recibirEvento({ id, clase: 'catalogo', mag: 4, lat: null, lon: null, prof: 10, profMedida: true, t: Date.now(), lugar: 'x', fuente: 'f', estaciones: null });
    });
    await page.clock.runFor(10);
    assert.deepEqual(await page.evaluate(() => __reg.wl), { pedidos: 1, soltados: 0, tipos: ['screen'] });
    await page.$eval('#btnEntendido', (b) => b.click());
    await page.clock.runFor(10);
    assert.deepEqual(await page.evaluate(() => [__reg.wl.soltados, estado.vista, wakeLock]), [1, 'espera', null]);
  });

  test('browser notification: title, body with distance, tag and options', async () => {
    const { page } = await abrirConLugar(E, LUGAR);
    await page.evaluate((n) => {
      recibirEvento({ id: 'n1', clase: 'catalogo', mag: 4.56, ...n, prof: 10, profMedida: true, t: Date.now(), lugar: 'Al norte', fuente: 'f', estaciones: null });
      recibirEvento({ id: 'n2', clase: 'catalogo', mag: 0, lat: null, lon: 1, prof: 10, profMedida: true, t: Date.now(), lugar: 'Sin ubicar', fuente: 'f', estaciones: null });
      recibirEvento({ id: 'p1', clase: 'prealerta', mag: null, lat: null, lon: null, prof: 10, profMedida: false, t: Date.now(), lugar: 'Ubicación por confirmar', fuente: '—', estaciones: 4 });
    }, alNorte(LUGAR, 40.4));
    await esperar(() => page.evaluate(() => __reg.avisos.length === 2));
    const avisos = await page.evaluate(() => __reg.avisos);
    assert.deepEqual(avisos[0], {
      titulo: 'Sismo M 4,6', body: 'Al norte · a 40 km', tag: 'sismo-n1', renotify: true, requireInteraction: true,
      icon: '../icon-192.png', badge: '../icon-192.png'
    });
    assert.equal(avisos[1].titulo, 'Riruvo sísmica temprana (en prueba)');
    assert.equal(avisos[1].body, 'Ubicación por confirmar');
    // n2 (mag 0) does not qualify: no notification for it; its title form is still checked.
    assert.equal(await page.evaluate(() => tituloAviso({ id: 'x', mag: 0 }) + '|' + tituloAviso({ id: 'y' })), 'Sismo M –|Sismo M –');
  });
});

describe('drill', () => {
  test('in Caracas: ~138 km, countdown from 40, intensity V, the 8 s siren replaces the 20 s one after 60 ms', async () => {
    const { page, errores } = await abrirConLugar(E, CARACAS, { zona: 'Asia/Tokyo' });
    await page.$eval('#btnPrueba', (b) => b.click());
    const r = await page.evaluate(() => {
      const ev = estado.eventos[0];
      return {
        vista: estado.vista, n: estado.eventos.length, id: ev.id, paso7: S.get(K.paso7),
        km: distanciaKm(10.4806, -66.9036, ev.lat, ev.lon), mmi: estimarMmi(ev.mag, distanciaKm(10.4806, -66.9036, ev.lat, ev.lon), ev.prof),
        clase: claseAlarma(ev), resto: restoSegundos(ev, ortLeer()), seg: $('aSegundos').innerHTML
      };
    });
    assert.equal(r.vista, 'alarma');
    assert.match(r.id, /^prueba-\d+$/);
    assert.equal(r.paso7, '1');
    assert.ok(r.km > 137 && r.km < 139, String(r.km));
    assert.ok(r.mmi > 5 && r.mmi < 6, String(r.mmi));
    assert.equal(r.clase, 'simulacro');
    assert.equal(r.seg, '40<small>s</small>');
    let osc = (await osciladores(page)).filter((o) => o.tipo === 'sawtooth');
    assert.equal(osc.length, 1);
    assert.deepEqual(osc[0].paradas.map(redondo), [20]);
    await page.clock.runFor(59);
    assert.equal((await osciladores(page)).filter((o) => o.tipo === 'sawtooth').length, 1);
    await page.clock.runFor(1);
    osc = (await osciladores(page)).filter((o) => o.tipo === 'sawtooth');
    assert.equal(osc.length, 2);
    assert.deepEqual(osc[0].paradas.map((p) => p && redondo(p)), [20, null], 'the 20 s siren is stopped');
    assert.equal(osc[0].desconexiones, 1);
    assert.deepEqual(osc[1].paradas.map(redondo), [8]);
    assertPasos(osc[1].frec, pasosSirena(8));
    assert.equal(osc[1].frec.length, 14);
    // The keeper started with the drill.
    assert.equal((await osciladores(page)).filter((o) => o.tipo === 'sine').length, 1);
    assert.deepEqual(errores.pagina, []);
  });

  test('no saved place: alarm without a countdown', async () => {
    const { page } = await abrirConLugar(E, null);
    await page.$eval('#btnPrueba', (b) => b.click());
    const r = await page.evaluate(() => ({
      vista: estado.vista, ev: estado.eventos[0], boletin: $('vAlarma').classList.contains('boletin'),
      rot: $('aRotulo').textContent, seg: $('aSegundos').innerHTML, dist: $('aDist').textContent
    }));
    assert.equal(r.vista, 'alarma');
    assert.ok(Math.abs(r.ev.lat - 10.6306) < 1e-9 && Math.abs(r.ev.lon - -68.1536) < 1e-9);
    assert.equal(r.boletin, false);
    assert.equal(r.rot, 'Sin ubicación no hay cuenta regresiva');
    assert.equal(r.seg, '–');
    assert.equal(r.dist, '–');
  });

  test('the tone test: one 1.2 s period and step 3 done', async () => {
    const { page } = await abrirConLugar(E, null);
    await page.$eval('#btnTono', (b) => b.click());
    const osc = await osciladores(page);
    const sirena = osc.filter((o) => o.tipo === 'sawtooth');
    assert.equal(sirena.length, 1);
    assertPasos(sirena[0].frec, [[660, 0], [880, 0.6]]);
    assert.deepEqual(sirena[0].paradas.map(redondo), [1.2]);
    assert.equal(osc.filter((o) => o.tipo === 'sine').length, 1);
    assert.equal(await page.evaluate(() => S.get(K.tono)), '1');
  });
});

test('an event pushed by the service raises the alarm with a countdown at the saved place', async () => {
  const { page, errores } = await abrirConLugar(E, CARACAS);
  await esperar(() => page.evaluate(() => estado.conectado), { texto: 'hub connected' });
  const epi = alNorte(CARACAS, 140);
  E.sim.empujar({ id: 'hub-1', mag: 4.9, lat: epi.lat, lon: epi.lon, prof_km: 10, hora: '2026-10-18 17:59:58', lugar: 'Mar Caribe', fuente: 'funvisis' });
  await esperar(() => page.evaluate(() => estado.vista === 'alarma'), { texto: 'alarma' });
  await avisosHechos(page);
  const r = await page.evaluate(() => ({
    boletin: $('vAlarma').classList.contains('boletin'), rot: $('aRotulo').textContent,
    seg: $('aSegundos').innerHTML, lugar: $('aLugar').textContent, etiqueta: $('aEtiqueta').textContent,
    avisos: __reg.avisos.length
  }));
  assert.deepEqual(r, {
    boletin: false, rot: 'Las ondas fuertes llegan a Caracas en aprox.', seg: '38<small>s</small>',
    lugar: 'Mar Caribe', etiqueta: 'Boletín de FUNVISIS', avisos: 1
  });
  assert.deepEqual(errores.pagina, []);
});
