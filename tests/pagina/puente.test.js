'use strict';
// The desktop bridge in Chromium, with a fake host bridge object that records
// every call and answers as each test says.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { iniciarEntorno, esperar } = require('./apoyo/arnes.js');
const { horaServicio } = require('../../tools/simulador/escenario.js');

const CARACAS = JSON.stringify({ lat: 10.4806, lon: -66.9036, nombre: 'Caracas' });
const LISTO = { drenvia_pwa_tono: '1', drenvia_pwa_ort: CARACAS };

// Runs in the page before its scripts.  `respuestas` maps a command to
// { valor } or { error }, optionally with { demora } in ms of the page clock;
// window.__respuestas can be changed later.  Start at login keeps its state
// unless a test answers for it.  console.log is recorded in window.__consola.
function puenteFalso(respuestas) {
  const base = {
    version_escritorio: { valor: '1.0.7' },
    alarma_al_frente: { valor: null },
    alarma_terminada: { valor: null },
    'notificacion.notificar': { valor: null },
    'notificacion.permiso_concedido': { valor: true },
    'notificacion.pedir_permiso': { valor: 'granted' }
  };
  let autoarranque = false;
  const propio = {
    'autoarranque.activado': () => autoarranque,
    'autoarranque.activar': () => { autoarranque = true; return null; },
    'autoarranque.desactivar': () => { autoarranque = false; return null; }
  };
  window.__llamadas = [];
  window.__respuestas = respuestas;
  window.__consola = [];
  const log = console.log.bind(console);
  console.log = (...a) => { window.__consola.push(a.join(' ')); log(...a); };
  window.__DRENVIA__ = {
    invocar(comando, argumentos) {
      window.__llamadas.push(argumentos === undefined ? { comando } : { comando, argumentos });
      let r = window.__respuestas[comando] || base[comando];
      if (!r && propio[comando]) r = { valor: propio[comando]() };
      if (!r) return Promise.reject('Befehl ' + comando + ' nicht gefunden');
      return new Promise((resolve, reject) => {
        const responder = () => ('error' in r ? reject(r.error) : resolve(r.valor));
        if (r.demora) setTimeout(responder, r.demora);
        else responder();
      });
    }
  };
}

let E;
before(async () => { E = await iniciarEntorno(); });
after(() => E.cerrar());

async function abrir({ respuestas = {}, host = true, ...op } = {}) {
  const inicio = host ? `(${puenteFalso})(${JSON.stringify(respuestas)})` : op.inicio;
  const r = await E.abrir({ zona: 'America/Caracas', ...op, inicio });
  const { page } = r;
  r.llamadas = () => page.evaluate(() => window.__llamadas.map((l) => l.comando));
  r.olvidar = () => page.evaluate(() => { window.__llamadas.length = 0; });
  r.vista = () => page.evaluate(() => estado.vista);
  // Lets the bridge's start finish: its host answers are awaited in turn.
  r.arrancado = () => esperar(() => page.evaluate(() => window.__llamadas.length >= 4),
    { texto: 'the start-up calls' });
  return r;
}

const clase = (page, id, c) => page.evaluate(([i, k]) => document.getElementById(i).classList.contains(k), [id, c]);
const texto = (page, sel) => page.evaluate((s) => document.querySelector(s).textContent, sel);
const guardado = (page, k) => page.evaluate((x) => localStorage.getItem(x), k);

test('without a usable host bridge object the bridge changes nothing', async () => {
  for (const inicio of [undefined, 'window.__DRENVIA__ = {}', 'window.__DRENVIA__ = { invocar: 1 }']) {
    const { page, errores } = await abrir({ host: false, inicio, almacen: LISTO });
    assert.equal(await page.evaluate(() => typeof window.pruebaDesdeBandeja), 'undefined', inicio);
    assert.equal(await texto(page, '.pie span'), 'Puede minimizar esta ventana, pero no la cierre.');
    assert.equal(await texto(page, '#pieVersion'), '');
    for (const id of ['p1', 'p6']) assert.equal(await clase(page, id, 'oculto'), false, id);
    assert.ok(await page.evaluate(() => document.getElementById('btnHecho5') !== null));
    assert.equal(await page.evaluate(() => {
      const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      document.body.dispatchEvent(e);
      return e.defaultPrevented;
    }), false);
    assert.deepEqual(errores.pagina, []);
  }
});

test('desktop start: host calls in order, version, footer, steps 1, 5 and 6', async () => {
  const { page, errores, llamadas, arrancado } = await abrir();
  await arrancado();
  assert.deepEqual(await llamadas(), ['version_escritorio', 'version_escritorio',
    'notificacion.permiso_concedido', 'autoarranque.activado']);
  assert.deepEqual(await page.evaluate(() => window.__consola), ['Drenvia Riruvo 1.0.7']);
  assert.equal(await texto(page, '#pieVersion'), 'v1.0.7');
  assert.equal(await texto(page, '.pie span'),
    'Puede cerrar esta ventana: la aplicación sigue vigilando en la bandeja.');
  for (const id of ['p1', 'p6']) assert.equal(await clase(page, id, 'oculto'), true, id);

  // Five visible steps; notifications granted by the host, the place next.
  assert.deepEqual(await page.evaluate(() => ['p4', 'p2', 'p3', 'p5', 'p7']
    .map((id) => document.querySelector('#' + id + ' .num').textContent)), ['1', '✓', '3', '4', '5']);
  assert.equal(await texto(page, '#p2sub'), 'Concedido');
  assert.equal(await clase(page, 'p4', 'activo'), true);
  assert.equal(await page.evaluate(() => document.getElementById('barraProg').style.width), '20%');

  // Step 5 is the start-at-login switch; the browser's controls are gone.
  assert.equal(await texto(page, '#p5 h3'), 'Iniciar al encender el computador');
  assert.equal(await texto(page, '#p5 .sub'),
    'Recomendado. Sin esto, la alerta solo funciona mientras la aplicación esté abierta.');
  assert.equal(await page.evaluate(() => document.getElementById('btnAutostart').className), 'chip destacado');
  assert.equal(await texto(page, '#btnAutostart'), 'Activar');
  assert.equal(await page.evaluate(() => document.getElementById('btnHecho5')), null);
  assert.equal(await guardado(page, 'drenvia_pwa_paso5'), '0');
  assert.deepEqual(errores.pagina, []);
});

test('failing host answers leave the footer empty and the steps open', async () => {
  const casos = [
    { version_escritorio: { valor: '' } },
    { version_escritorio: { error: 'kaputt' }, 'notificacion.permiso_concedido': { error: 'kaputt' },
      'autoarranque.activado': { error: 'kaputt' } }
  ];
  for (const respuestas of casos) {
    const { page, errores, arrancado } = await abrir({ respuestas });
    await arrancado();
    await esperar(() => page.evaluate(() => document.getElementById('btnAutostart')));
    assert.equal(await texto(page, '#pieVersion'), '');
    assert.deepEqual(errores.pagina, []);
    if (!respuestas['notificacion.permiso_concedido']) continue;
    assert.deepEqual(await page.evaluate(() => window.__consola), []);
    assert.equal(await clase(page, 'p2', 'listo'), false);
    assert.equal(await clase(page, 'btnNotif', 'oculto'), false);
    assert.equal(await texto(page, '#p2sub'), 'Windows mostrará el aviso aunque la ventana esté cerrada.');
    assert.equal(await texto(page, '#btnAutostart'), 'Activar');
    assert.equal(await guardado(page, 'drenvia_pwa_paso5'), '0');
  }
});

test('the Permitir button asks the host, never the browser', async () => {
  const casos = [['granted', true], [true, true], ['denied', false], [undefined, false]];
  for (const [respuesta, concedido] of casos) {
    const pedir = respuesta === undefined ? { error: 'kaputt' } : { valor: respuesta };
    const { page, errores, llamadas, olvidar, arrancado } = await abrir({
      respuestas: { 'notificacion.permiso_concedido': { valor: false }, 'notificacion.pedir_permiso': pedir }
    });
    await arrancado();
    await page.evaluate(() => {
      window.__pedidosNavegador = 0;
      if (window.Notification) Notification.requestPermission = () => { window.__pedidosNavegador++; return Promise.resolve('default'); };
    });
    await olvidar();
    await page.click('#btnNotif');
    await esperar(async () => (await llamadas()).length === 1);
    assert.deepEqual(await llamadas(), ['notificacion.pedir_permiso']);
    await esperar(async () => (await clase(page, 'p2', 'listo')) === concedido || !concedido);
    assert.equal(await clase(page, 'p2', 'listo'), concedido, String(respuesta));
    assert.equal(await clase(page, 'btnNotif', 'oculto'), concedido);
    assert.equal(await page.evaluate(() => window.__pedidosNavegador), 0);
    assert.deepEqual(errores.pagina, []);
  }
});

test('the start-at-login switch follows the host and writes step 5', async () => {
  const { page, errores, llamadas, olvidar, arrancado } = await abrir({
    respuestas: { 'autoarranque.activado': { error: 'kaputt' } }
  });
  await arrancado();
  await esperar(() => page.evaluate(() => document.getElementById('btnAutostart')));
  assert.equal(await texto(page, '#btnAutostart'), 'Activar');
  await page.evaluate(() => { window.__respuestas = {}; });
  await olvidar();

  await page.click('#btnAutostart');
  await esperar(async () => (await texto(page, '#btnAutostart')) === 'Desactivar');
  assert.deepEqual(await llamadas(), ['autoarranque.activar', 'autoarranque.activado']);
  assert.equal(await page.evaluate(() => document.getElementById('btnAutostart').className), 'chip');
  assert.equal(await texto(page, '#p5 .sub'), 'Activado. Se abre en segundo plano al iniciar sesión y ' +
    'aparece en pantalla completa cuando hay una alerta.');
  assert.equal(await guardado(page, 'drenvia_pwa_paso5'), '1');
  assert.equal(await clase(page, 'p5', 'listo'), true);

  await olvidar();
  await page.click('#btnAutostart');
  await esperar(async () => (await texto(page, '#btnAutostart')) === 'Activar');
  assert.deepEqual(await llamadas(), ['autoarranque.desactivar', 'autoarranque.activado']);
  assert.equal(await guardado(page, 'drenvia_pwa_paso5'), '0');
  assert.equal(await clase(page, 'p5', 'listo'), false);
  assert.deepEqual(errores.pagina, []);
});

test('the start jump leaves the settings view when everything essential is set up', async () => {
  // The page itself opens the settings view: the settings were never left.
  const { page, errores, vista, arrancado } = await abrir({ almacen: LISTO });
  await arrancado();
  await esperar(async () => (await vista()) === 'espera', { texto: 'the watch view' });
  assert.equal(await guardado(page, 'drenvia_pwa_config_hecha'), '1');
  assert.equal(await clase(page, 'vEspera', 'oculto'), false);

  // Its repaints at 200, 600 and 1500 ms.
  await page.evaluate(() => {
    window.__pinturas = [];
    const antes = window.pintarEspera;
    window.pintarEspera = () => { window.__pinturas.push(Date.now()); antes(); };
  });
  const t0 = await page.evaluate(() => Date.now());
  await page.clock.runFor(1600);
  assert.deepEqual((await page.evaluate(() => window.__pinturas)).map((t) => t - t0), [200, 600, 1500]);
  assert.deepEqual(errores.pagina, []);

  // Without the permission the page stays in the settings view.
  const otro = await abrir({ almacen: LISTO, respuestas: { 'notificacion.permiso_concedido': { valor: false } } });
  await otro.arrancado();
  await otro.page.clock.runFor(100);
  assert.equal(await otro.vista(), 'config');
  assert.equal(await guardado(otro.page, 'drenvia_pwa_config_hecha'), null);
});

test('an alarm on screen before the start jump keeps its view', async () => {
  const { page, vista, llamadas } = await abrir({
    almacen: LISTO, respuestas: { 'autoarranque.activado': { valor: false, demora: 500 } }
  });
  await esperar(async () => (await llamadas()).includes('autoarranque.activado'));
  await page.click('#btnPrueba');
  await page.clock.runFor(600);
  await esperar(async () => (await page.evaluate(() => document.getElementById('btnAutostart'))) !== null);
  assert.equal(await vista(), 'alarma');
  assert.equal(await guardado(page, 'drenvia_pwa_config_hecha'), null);
});

// The alarm side: what the shell hears at the start and at the end of an alarm.

test('an alarm start sends the notification, then alarma_al_frente twice', async () => {
  const { page, errores, llamadas, olvidar, vista, arrancado } = await abrir({ almacen: LISTO, sockets: true });
  await arrancado();
  await esperar(() => page.evaluate(() => estado.conectado), { texto: 'the link to the hub' });
  await olvidar();
  const ahora = await page.evaluate(() => Date.now());
  E.sim.empujar({ id: 'us1', mag: 4.6, lat: 10.6, lon: -67.0, prof_km: 10, hora: horaServicio(ahora - 30000),
    lugar: 'Cerca de Caracas' });
  await esperar(async () => (await llamadas()).length >= 3);
  assert.equal(await vista(), 'alarma');
  assert.deepEqual(await llamadas(), ['notificacion.notificar', 'alarma_al_frente', 'alarma_al_frente']);

  // A further alarm while the alarm view is up: the class is already there.
  await olvidar();
  E.sim.empujar({ id: 'us2', mag: 4.9, lat: 10.7, lon: -67.1, prof_km: 10, hora: horaServicio(ahora - 20000),
    lugar: 'Otra' });
  await esperar(async () => (await llamadas()).length >= 2);
  await page.clock.runFor(300);
  assert.deepEqual(await llamadas(), ['notificacion.notificar', 'alarma_al_frente']);
  assert.deepEqual(errores.pagina, []);
});

test('an alarm raised while the bridge script is still loading reaches the shell', async () => {
  // The hub's event arrives while the page's last script is held back, so
  // the page raises the alarm before the bridge has wrapped anything.
  let soltar;
  const suelto = new Promise((r) => { soltar = r; });
  const { page, errores, llamadas, vista } = await abrir({
    almacen: LISTO,
    esperarCarga: false,
    antes: (c) => c.route('**/puente-escritorio.js', async (r) => { await suelto; await r.continue(); })
  });
  await esperar(() => E.sim.abiertos() >= 1, { texto: 'the link to the hub' });
  const ahora = await page.evaluate(() => Date.now());
  E.sim.empujar({ id: 'pronto', mag: 4.6, lat: 10.6, lon: -67.0, prof_km: 10, hora: horaServicio(ahora - 30000),
    lugar: 'Cerca de Caracas' });
  await esperar(async () => (await vista()) === 'alarma', { texto: 'the alarm before the bridge' });
  soltar();
  await esperar(async () => (await llamadas()).includes('alarma_al_frente'), { texto: 'alarma_al_frente' });
  await esperar(async () => (await llamadas()).includes('notificacion.notificar'), { texto: 'the native notification' });
  const aviso = await page.evaluate(() => window.__llamadas.find((l) => l.comando === 'notificacion.notificar'));
  assert.match(aviso.argumentos.cuerpo, /Cerca de Caracas/);
  assert.deepEqual(errores.pagina, []);
});

test('every way an alarm ends sends alarma_terminada once', async () => {
  const finales = {
    boton: (page) => page.click('#btnEntendido'),
    // The page's own rule: a single event older than 900 s.
    caducado: (page) => page.clock.runFor(11000),
    shell: (page) => page.evaluate('window.cerrarAlarma && window.cerrarAlarma()')
  };
  for (const [nombre, terminar] of Object.entries(finales)) {
    const { page, errores, llamadas, olvidar, vista, arrancado } = await abrir({ almacen: LISTO });
    await arrancado();
    await page.evaluate(() => recibirEvento({
      id: 'x1', clase: 'catalogo', mag: 4.5, lat: 10.6, lon: -67.0, prof: 10, profMedida: true,
      t: Date.now() - 890000, lugar: 'Aquí', fuente: 'Prueba', estaciones: 3
    }));
    await esperar(async () => (await llamadas()).filter((c) => c === 'alarma_al_frente').length === 2);
    await olvidar();
    await terminar(page);
    await esperar(async () => (await vista()) === 'espera', { texto: nombre });
    await page.clock.runFor(1000);
    assert.deepEqual(await llamadas(), ['alarma_terminada'], nombre);
    assert.deepEqual(errores.pagina, [], nombre);
  }
});

test('an alarm raised before the bridge ran is reported when it runs, and at its end', async () => {
  const { page, llamadas, arrancado } = await abrir({
    cambiarPagina: (html) => html.replace(/(<script>[\s\S]*?)(<\/script>)/, '$1\nsimulacro();\n$2')
  });
  await arrancado();
  await page.clock.runFor(300);
  assert.equal(await page.evaluate(() => estado.vista), 'alarma');
  assert.equal((await llamadas()).filter((c) => c === 'alarma_al_frente').length, 1);
  await page.click('#btnEntendido');
  await esperar(async () => (await llamadas()).includes('alarma_terminada'));
  assert.equal((await llamadas()).filter((c) => c === 'alarma_terminada').length, 1);
});

test('an alarm taken up again after a reload of a dead page process comes forward without a second notification', async () => {
  const { page, errores, llamadas, arrancado } = await abrir({ almacen: LISTO });
  await arrancado();
  await page.evaluate('window.pruebaDesdeBandeja()');
  await esperar(async () => (await llamadas()).includes('notificacion.notificar'), { texto: 'the first notification' });
  await page.clock.runFor(2000);

  // The shell's reload: the page's address with #reanudar.
  await page.evaluate(() => history.replaceState(null, '', location.pathname + '#reanudar'));
  await page.reload();
  await arrancado();
  await page.clock.runFor(1000);
  assert.equal(await page.evaluate(() => estado.vista), 'alarma');
  const tras = await llamadas();
  assert.equal(tras.filter((c) => c === 'alarma_al_frente').length, 1, tras.join());
  assert.equal(tras.includes('notificacion.notificar'), false, tras.join());

  await page.$eval('#btnEntendido', (b) => b.click());
  await esperar(async () => (await llamadas()).includes('alarma_terminada'), { texto: 'alarma_terminada' });
  assert.deepEqual(errores.pagina, []);
});

// The notification is handed to the host first, the mark that it was is
// stored after: a page process that dies between the two leaves an alarm that
// the reloaded page still announces, once; one that dies after both leaves an
// alarm that it only takes up, and the shell keeps that alarm's close.
test('a reloaded page announces its alarm exactly once, wherever the page process died', async () => {
  const CLAVE = 'drenvia_pwa_respaldo';
  const { page, errores, arrancado } = await abrir({ almacen: LISTO });
  await arrancado();
  await page.evaluate((k) => {
    const invocar = window.__DRENVIA__.invocar;
    window.__DRENVIA__.invocar = function (comando) {
      if (comando === 'notificacion.notificar') window.__alAvisar = sessionStorage.getItem(k);
      return invocar.apply(this, arguments);
    };
  }, CLAVE);
  await page.evaluate('window.pruebaDesdeBandeja()');
  await esperar(() => page.evaluate(() => window.__alAvisar !== undefined), { texto: 'the notification' });
  await page.clock.runFor(1000);
  const copias = await page.evaluate((k) => [window.__alAvisar, sessionStorage.getItem(k)], CLAVE);
  const casos = [
    ['died as the notification was handed on', copias[0], 1, undefined],
    ['reloaded again after that', null, 0, { reanudada: true }],
    ['died after the alarm was handed on', copias[1], 0, { reanudada: true }]
  ];
  for (const [nombre, copia, avisos, argumentos] of casos) {
    await page.evaluate(([k, c]) => {
      if (c !== null) sessionStorage.setItem(k, c);
      history.replaceState(null, '', location.pathname + '#reanudar');
    }, [CLAVE, copia]);
    await page.reload();
    await arrancado();
    await page.clock.runFor(1000);
    assert.equal(await page.evaluate(() => estado.vista), 'alarma', nombre);
    const tras = await page.evaluate(() => window.__llamadas);
    assert.equal(tras.filter((l) => l.comando === 'notificacion.notificar').length, avisos, nombre);
    assert.deepEqual(tras.filter((l) => l.comando === 'alarma_al_frente').map((l) => l.argumentos), [argumentos], nombre);
  }
  assert.deepEqual(errores.pagina, []);
});

test('native notification texts', async () => {
  const { page, errores, arrancado } = await abrir({ almacen: LISTO });
  await arrancado();
  const avisos = () => page.evaluate(() => window.__llamadas
    .filter((l) => l.comando === 'notificacion.notificar').map((l) => l.argumentos));

  // The drill, with Caracas saved, through the tray's page call.
  await page.evaluate('window.pruebaDesdeBandeja && window.pruebaDesdeBandeja()');
  await esperar(async () => (await avisos()).length === 1);
  assert.deepEqual(await avisos(), [{ titulo: 'Sismo M 5,2', cuerpo: 'SIMULACRO · no es un sismo real · a 138 km' }]);
  assert.equal(await guardado(page, 'drenvia_pwa_paso7'), '1');
  assert.equal(await page.evaluate(() => estado.vista), 'alarma');

  // 1234.7 km due north of Caracas, along its meridian.
  const norte = 10.4806 + (1234.7 / 6371) * (180 / Math.PI);
  const casos = [
    [{ id: 'a', clase: 'catalogo', mag: 4.3, lat: norte, lon: -66.9036, lugar: 'Lejos' },
      { titulo: 'Sismo M 4,3', cuerpo: 'Lejos · a 1235 km' }],
    [{ id: 'b', clase: 'catalogo', mag: 3.1, lat: 10.6, lon: null, lugar: 'Sin longitud' },
      { titulo: 'Sismo M 3,1', cuerpo: 'Sin longitud' }],
    [{ id: 'c', clase: 'prealerta', mag: null, lat: 10.6, lon: -67.0, lugar: 'Cerca' },
      { titulo: 'Riruvo sísmica temprana (en prueba)', cuerpo: 'Detección automática · protéjase' }]
  ];
  for (const [ev, esperado] of casos) {
    await page.evaluate(() => { window.__llamadas.length = 0; });
    await page.evaluate((e) => notificar(e), ev);
    assert.deepEqual(await avisos(), [esperado], ev.lugar);
  }
  assert.deepEqual(errores.pagina, []);

  // Without a saved place the drill's body is the place text alone.
  const sinLugar = await abrir({ almacen: { drenvia_pwa_tono: '1' } });
  await sinLugar.arrancado();
  await sinLugar.page.click('#btnPrueba');
  await esperar(async () => (await sinLugar.llamadas()).includes('notificacion.notificar'));
  assert.deepEqual(await sinLugar.page.evaluate(() => window.__llamadas
    .find((l) => l.comando === 'notificacion.notificar').argumentos),
  { titulo: 'Sismo M 5,2', cuerpo: 'SIMULACRO · no es un sismo real' });
});

test('a failing notification does not hold the alarm back', async () => {
  const { page, errores, llamadas, arrancado } = await abrir({
    almacen: LISTO, respuestas: { 'notificacion.notificar': { error: 'kaputt' }, alarma_al_frente: { error: 'Fenster fehlt' } }
  });
  await arrancado();
  await page.evaluate(() => window.pruebaDesdeBandeja());
  await esperar(async () => (await llamadas()).filter((c) => c === 'alarma_al_frente').length === 2);
  await page.clock.runFor(100);
  assert.equal(await page.evaluate(() => estado.vista), 'alarma');
  assert.deepEqual(errores.pagina, []);
});

test('desktop details: no context menu, no keeper, tray drill, settings map hook', async () => {
  const { page, errores, arrancado } = await abrir({ almacen: LISTO });
  await arrancado();
  assert.deepEqual(await page.evaluate(() => ['inLat', 'p4', 'pieVersion'].map((id) => {
    const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.getElementById(id).dispatchEvent(e);
    return e.defaultPrevented;
  })), [true, true, true]);

  // The first gesture calls the keeper, which the desktop turns into nothing.
  await page.click('#pieVersion');
  assert.equal(await page.evaluate(() => wachhalter), null);

  // "Ajustes" re-measures the settings map at 60, 250 and 700 ms.
  await page.evaluate(() => {
    window.__medidas = [];
    window.__mapaCfgRefrescar = () => window.__medidas.push(Date.now());
  });
  const t0 = await page.evaluate(() => Date.now());
  await page.click('#btnConfig');
  await page.clock.runFor(800);
  assert.deepEqual((await page.evaluate(() => window.__medidas)).map((t) => t - t0), [60, 250, 700]);

  // ... and does nothing without the map's container.
  await page.evaluate(() => {
    window.__medidas = [];
    document.getElementById('cfgMapa').remove();
    document.getElementById('btnConfig').click();
  });
  await page.clock.runFor(800);
  assert.deepEqual(await page.evaluate(() => window.__medidas), []);

  // The tray's drill without its button does nothing.
  await page.evaluate(() => document.getElementById('btnPrueba').remove());
  await page.evaluate('window.pruebaDesdeBandeja && window.pruebaDesdeBandeja()');
  await page.clock.runFor(100);
  assert.notEqual(await page.evaluate(() => estado.vista), 'alarma');
  assert.deepEqual(errores.pagina, []);
});
