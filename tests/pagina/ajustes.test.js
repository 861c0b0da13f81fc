'use strict';
// Settings view: the setup checklist (numbering, active step, bar, footer),
// the location entry (selects, network estimate, "Guardar"), the step actions
// and the choice of the first view; the desktop form with a fake host bridge.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { iniciarEntorno, esperar } = require('./apoyo/arnes.js');
const { CARACAS, horaServicio, texto, clic } = require('./datos/vistas.js');

let E;
before(async () => { E = await iniciarEntorno(); });
after(() => E.cerrar());

const ORDEN = ['p1', 'p4', 'p2', 'p3', 'p5', 'p6', 'p7'];

// Number, done and active state of every step, in screen order.
const pasos = (page) =>
  page.evaluate((orden) => {
    const r = {};
    for (const id of orden) {
      const p = document.getElementById(id);
      r[id] = p.classList.contains('oculto')
        ? 'oculto'
        : p.querySelector('.num').textContent + (p.classList.contains('activo') ? ' activo' : '');
    }
    r.barra = $('barraProg').style.width;
    r.pie = $('pieConfig').textContent;
    r.listo = !$('cfgListo').classList.contains('oculto');
    return r;
  }, ORDEN);

// Steps that carry `activo`, hidden ones included.
const activos = (page) => page.evaluate(() => [...document.querySelectorAll('.paso.activo')].map((p) => p.id));

// Blank space in px between a step's last visible line and its inner edge:
// an actions row whose buttons are all hidden must not leave any.
const blancoBajo = (page, id) =>
  page.evaluate((i) => {
    const paso = document.getElementById(i);
    const bloque = paso.querySelector(':scope > div');
    const ultimo = Math.max(...[...bloque.querySelectorAll('*')].filter((e) => e.getClientRects().length &&
      getComputedStyle(e).display !== 'contents' && e.getBoundingClientRect().height > 0 &&
      ![...e.children].some((c) => c.getClientRects().length)).map((e) => e.getBoundingClientRect().bottom));
    return Math.round(bloque.getBoundingClientRect().bottom - ultimo);
  }, id);

const PIE_FALTA = 'Complete los pasos imprescindibles para quedar protegido.';
const PIE_LISTO = 'Ya está protegido. Los pasos recomendados mejoran la fiabilidad.';

// A select changed as the user does it: the value, then the change event.
const elegir = (page, id, valor) =>
  page.evaluate(([i, v]) => {
    const s = document.getElementById(i);
    s.value = v;
    s.dispatchEvent(new Event('change', { bubbles: true }));
  }, [id, valor]);

const escribir = (page, lat, lon) =>
  page.evaluate(([a, b]) => { $('inLat').value = a; $('inLon').value = b; }, [lat, lon]);

const guardado = (page) => page.evaluate(() => localStorage.getItem('drenvia_pwa_ort'));

test('fresh profile: seven steps numbered in screen order, the state and city lists', async () => {
  const { page, errores } = await E.abrir();
  assert.equal(await page.evaluate(() => estado.vista), 'config');
  assert.deepEqual(await pasos(page), {
    p1: '1 activo', p4: '2', p2: '3', p3: '4', p5: '5', p6: '6', p7: '7',
    barra: '0%', pie: PIE_FALTA, listo: false
  });
  assert.deepEqual(
    await page.evaluate(() => ['p1sub', 'p2sub', 'p3sub', 'p4sub'].map((i) => $(i).textContent)),
    ['Abra el menú del navegador y elija «Instalar».', 'Windows mostrará el aviso aunque la ventana esté minimizada.',
      'Escuche un tono corto para confirmar que el audio funciona.', '']
  );
  assert.equal(await texto(page, 'cfgServicio'), '127.0.0.1');

  const opciones = (id) => page.evaluate((i) => [...document.getElementById(i).options].map((o) => [o.value, o.text]), id);
  const estados = await opciones('selEstado');
  assert.deepEqual(estados[0], ['', 'Estado…']);
  assert.deepEqual(estados.slice(1).map((o) => o[0]), [
    'Amazonas', 'Anzoátegui', 'Apure', 'Aragua', 'Barinas', 'Bolívar', 'Carabobo', 'Cojedes', 'Delta Amacuro',
    'Distrito Capital', 'Falcón', 'Guárico', 'La Guaira', 'Lara', 'Miranda', 'Monagas', 'Mérida', 'Nueva Esparta',
    'Portuguesa', 'Sucre', 'Trujillo', 'Táchira', 'Yaracuy', 'Zulia'
  ]);
  assert.ok(estados.slice(1).every(([v, t]) => v === t && v === v.normalize('NFC')));
  assert.equal(await page.evaluate(() => Object.values(LUGARES).flat().length), 68);

  await escribir(page, '1', '2');
  await elegir(page, 'selEstado', 'Zulia');
  assert.deepEqual(await opciones('selCiudad'), [
    ['', 'Ciudad…'], ['Maracaibo', 'Maracaibo'], ['Cabimas', 'Cabimas'], ['Ciudad Ojeda', 'Ciudad Ojeda'], ['Machiques', 'Machiques']
  ]);
  await elegir(page, 'selCiudad', 'Ciudad Ojeda');
  assert.deepEqual(await page.evaluate(() => [$('inLat').value, $('inLon').value]), ['10.2003', '-71.3106']);
  await elegir(page, 'selCiudad', '');
  assert.deepEqual(await page.evaluate(() => [$('inLat').value, $('inLon').value]), ['10.2003', '-71.3106']);

  // Another state resets the city list and leaves the coordinates.
  await elegir(page, 'selCiudad', 'Cabimas');
  await elegir(page, 'selEstado', 'La Guaira');
  assert.deepEqual(
    await page.evaluate(() => [$('selCiudad').value, $('selCiudad').options.length, $('inLat').value, $('inLon').value]),
    ['', 4, '10.3931', '-71.4472']
  );
  await elegir(page, 'selCiudad', 'La Guaira');
  assert.deepEqual(await page.evaluate(() => [$('inLat').value, $('inLon').value]), ['10.6000', '-66.9333']);
  await elegir(page, 'selEstado', '');
  assert.deepEqual(await opciones('selCiudad'), [['', 'Ciudad…']]);
  assert.deepEqual(errores.pagina, []);
});

test('"Guardar": number reading, the Venezuela box, the name from the selects', async () => {
  const { page, errores } = await E.abrir();
  const NO = 'Esas coordenadas no están en Venezuela. Revíselas.';
  // [state, city, latitude text, longitude text, stored place or null (refused)]
  const casos = [
    ['Distrito Capital', 'Caracas', '10,4806', '-66,9036', { lat: 10.4806, lon: -66.9036, nombre: 'Caracas' }],
    ['', '', '16', '-58', { lat: 16, lon: -58, nombre: 'Ubicación propia' }],
    ['Zulia', '', '-5', '-76', { lat: -5, lon: -76, nombre: 'Zulia' }],
    ['', '', ' 10.48 N', '-66.9 O', { lat: 10.48, lon: -66.9, nombre: 'Ubicación propia' }],
    ['', '', '1e1', '-6.6e1', { lat: 10, lon: -66, nombre: 'Ubicación propia' }],
    ['', '', '16.0001', '-60', null],
    ['', '', '10', '-57.9', null],
    ['', '', '-5.0001', '-66', null],
    ['', '', '10', '-76.0001', null],
    ['', '', 'abc', '-66', null],
    ['', '', '', '', null],
    ['', '', 'Infinity', '-66', null]
  ];
  let ultimo = null;
  for (const [est, ciudad, lat, lon, esperado] of casos) {
    await elegir(page, 'selEstado', est);
    if (ciudad) await elegir(page, 'selCiudad', ciudad);
    await escribir(page, lat, lon);
    await clic(page, '#btnGuardarOrt');
    const nombre = `${lat} / ${lon}`;
    if (esperado) {
      assert.equal(await guardado(page), JSON.stringify(esperado), nombre);
      ultimo = esperado;
    } else {
      assert.equal(await texto(page, 'p4sub'), NO, nombre);
      assert.equal(await guardado(page), JSON.stringify(ultimo), nombre + ': the saved place stays');
    }
  }

  // A city chosen, then other coordinates typed: the name stays the city's.
  await elegir(page, 'selEstado', 'Distrito Capital');
  await elegir(page, 'selCiudad', 'Caracas');
  await escribir(page, '10,4806', '-66,9036');
  await clic(page, '#btnGuardarOrt');
  assert.equal(await texto(page, 'p4sub'), 'Guardado: Caracas (10.481, -66.904)');
  assert.equal((await pasos(page)).p4, '✓');
  // The watch view's card uses the new place at once.
  assert.equal(await texto(page, 'esperaSub'), 'Su ubicación: Caracas · ' +
    ((await page.evaluate(() => estado.conectado)) ? 'revezo con sonido y pantalla completa' : 'esperando conexión'));
  await escribir(page, '10.9', '-64');
  await clic(page, '#btnGuardarOrt');
  assert.equal(await guardado(page), JSON.stringify({ lat: 10.9, lon: -64, nombre: 'Caracas' }));
  assert.equal(await page.evaluate(() => estado.vista), 'config', 'the settings view stays');

  // The alarm judges events at the place just saved: an M 3.0 about 300 km
  // away raises none (it would without a place), one 30 km away does.
  await esperar(() => page.evaluate(() => estado.conectado), { texto: 'hub open' });
  const hora = horaServicio(await page.evaluate(() => Date.now()));
  E.sim.empujar([
    { id: 'lejos', mag: 3.0, lat: 13.6, lon: -64, prof_km: 10, hora, lugar: 'Lejos' },
    { id: 'cerca', mag: 3.0, lat: 11.17, lon: -64, prof_km: 10, hora, lugar: 'Cerca' }
  ]);
  await esperar(() => page.evaluate(() => estado.vista === 'alarma'), { texto: 'alarm' });
  assert.deepEqual(await page.evaluate(() => estado.eventos.map((e) => e.id)), ['cerca']);
  assert.deepEqual(errores.pagina, []);
});

test('"Estimar por la red": answers with and without accuracy, refusal, time limit, no interface', async () => {
  const { page, errores } = await E.abrir();
  const PIE = 'En computadores este valor suele apuntar al proveedor de internet. Verifíquelo y corrija.';
  const FALLO = 'No se pudo estimar. Elija estado y ciudad.';
  // [case, answer, line, fields afterwards]
  const casos = [
    ['accuracy 1234.4 m', { ok: { latitude: 10.5, longitude: -66.25, accuracy: 1234.4 } },
      'Estimación con ±1.234 m declarados. ' + PIE, ['10.5000', '-66.2500']],
    ['no accuracy', { ok: { latitude: 8.12345, longitude: -63.5 } }, 'Estimación con ±0 m declarados. ' + PIE, ['8.1235', '-63.5000']],
    ['refused', { mal: { code: 1, message: 'denied' } }, FALLO, ['1', '2']],
    ['time limit passed', { mal: { code: 3, message: 'timeout' } }, FALLO, ['1', '2']],
    ['no geolocation interface', { sin: true }, 'Este navegador no puede estimar la ubicación.', ['1', '2']]
  ];
  for (const [nombre, resp, linea, campos] of casos) {
    await page.evaluate((sin) => {
      window.__geo = null;
      const geo = sin ? undefined : {
        getCurrentPosition(ok, mal, opciones) { window.__geo = { ok, mal, opciones }; }
      };
      Object.defineProperty(navigator, 'geolocation', { configurable: true, get: () => geo });
    }, Boolean(resp.sin));
    await escribir(page, '1', '2');
    await clic(page, '#btnGeo');
    if (!resp.sin) {
      assert.equal(await texto(page, 'p4sub'), 'Estimando…', nombre);
      assert.deepEqual(await page.evaluate(() => window.__geo.opciones),
        { enableHighAccuracy: true, timeout: 15000, maximumAge: 0 }, nombre);
      await page.evaluate((r) => (r.ok ? window.__geo.ok({ coords: r.ok }) : window.__geo.mal(r.mal)), resp);
    }
    assert.equal(await texto(page, 'p4sub'), linea, nombre);
    assert.deepEqual(await page.evaluate(() => [$('inLat').value, $('inLon').value]), campos, nombre);
    assert.equal(await guardado(page), null, nombre + ': nothing saved');
  }
  assert.deepEqual(errores.pagina, []);
});

test('step actions: permission, tone, manual steps and drill complete the checklist', async () => {
  // An installed app whose browser grants the notification permission when asked.
  const inicio = () => {
    Object.defineProperty(navigator, 'standalone', { configurable: true, get: () => true });
    let permiso = 'default';
    window.Notification = class {
      static get permission() { return permiso; }
      static requestPermission() { permiso = 'granted'; return Promise.resolve(permiso); }
    };
  };
  const { page, errores } = await E.abrir({ almacen: { drenvia_pwa_ort: JSON.stringify(CARACAS) }, inicio });
  assert.deepEqual(await pasos(page), {
    p1: '✓', p4: '✓', p2: '3 activo', p3: '4', p5: '5', p6: '6', p7: '7', barra: '29%', pie: PIE_FALTA, listo: false
  });
  assert.equal(await texto(page, 'p1sub'), 'Detectado automáticamente');

  await clic(page, '#btnNotif');
  await esperar(async () => (await pasos(page)).p2 === '✓', { texto: 'step 2 done' });
  assert.equal(await page.evaluate(() => $('btnNotif').classList.contains('oculto')), true);
  assert.equal(await texto(page, 'p2sub'), 'Concedido');
  assert.deepEqual([await blancoBajo(page, 'p2'), await blancoBajo(page, 'p3')], [0, 0], 'no blank row under "Concedido"');

  await clic(page, '#btnTono');
  assert.equal(await page.evaluate(() => localStorage.getItem('drenvia_pwa_tono')), '1');
  assert.equal(await texto(page, 'p3sub'), 'Verificado con un tono de prueba');
  assert.deepEqual(await pasos(page), {
    p1: '✓', p4: '✓', p2: '✓', p3: '✓', p5: '5 activo', p6: '6', p7: '7', barra: '57%', pie: PIE_LISTO, listo: true
  });

  await clic(page, '#btnHecho5');
  await clic(page, '#btnHecho6');
  assert.deepEqual(
    await page.evaluate(() => [localStorage.getItem('drenvia_pwa_paso5'), localStorage.getItem('drenvia_pwa_paso6')]),
    ['1', '1']
  );
  assert.equal((await pasos(page)).p7, '7 activo');
  await E.captura(page, 'vista-ajustes');

  // The drill replaces the view; its end shows the watch view, and the next
  // paint of the settings counts step 7.
  await clic(page, '#btnPrueba');
  assert.equal(await page.evaluate(() => estado.vista), 'alarma');
  await page.evaluate(() => cerrarAlarma());
  assert.equal(await page.evaluate(() => estado.vista), 'espera');
  await clic(page, '#btnConfig');
  assert.deepEqual(await pasos(page), {
    p1: '✓', p4: '✓', p2: '✓', p3: '✓', p5: '✓', p6: '✓', p7: '✓', barra: '100%', pie: PIE_LISTO, listo: true
  });
  assert.deepEqual(errores.pagina, []);
});

test('start-up copy buttons of step 5', async () => {
  const inicio = () => {
    window.__copias = [];
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { writeText: (t) => { window.__copias.push(t); return Promise.resolve(); } }
    });
  };
  const { page } = await E.abrir({ inicio });
  await clic(page, '[data-copiar]');
  await esperar(() => page.evaluate(() => document.querySelector('[data-copiar]').textContent === 'Copiado'), { texto: 'Copiado' });
  await page.clock.runFor(1600);
  assert.equal(await page.evaluate(() => document.querySelector('[data-copiar]').innerHTML), '<span class="mono">shell:startup</span>');
  await clic(page, '#btnDestino');
  await esperar(() => page.evaluate(() => window.__copias.length === 2), { texto: 'second copy' });
  assert.deepEqual(await page.evaluate(() => window.__copias), [
    'shell:startup',
    `"C:\\Program Files\\Google\\Chrome\\Application\\chrome_proxy.exe" --app="${E.origen}/index.html"`
  ]);
});

test('first view: "‹ Volver" with nothing done, then a start with steps 2 to 4 done', async () => {
  const { page } = await E.abrir();
  await clic(page, '#btnCerrarConfig');
  assert.equal(await page.evaluate(() => estado.vista), 'espera');
  assert.equal(await page.evaluate(() => localStorage.getItem('drenvia_pwa_config_hecha')), '1');
  await page.reload();
  assert.equal(await page.evaluate(() => estado.vista), 'config', 'steps 2 to 4 are not done');

  // Browser form, step 1 pending: the watch view opens, "Todo listo" stays hidden.
  const inicio = () => {
    window.Notification = class { static get permission() { return 'granted'; } };
  };
  const listo = await E.abrir({
    almacen: { drenvia_pwa_ort: JSON.stringify(CARACAS), drenvia_pwa_tono: '1', drenvia_pwa_config_hecha: '1' },
    inicio
  });
  assert.equal(await listo.page.evaluate(() => estado.vista), 'espera');
  const p = await pasos(listo.page);
  assert.equal(p.p1, '1 activo');
  assert.equal(p.listo, false);
  assert.equal(p.pie, PIE_FALTA);
});

test('desktop form: steps 1 and 6 hidden, five numbered steps, permission from the host', async () => {
  const inicio = () => {
    window.__respuestas = {
      version_escritorio: '1.0.7',
      'notificacion.permiso_concedido': false,
      'notificacion.pedir_permiso': 'granted',
      'autoarranque.activado': false
    };
    window.__DRENVIA__ = {
      invocar: (comando) => Promise.resolve(comando in window.__respuestas ? window.__respuestas[comando] : null)
    };
  };
  const { page, errores } = await E.abrir({ inicio });
  await esperar(() => page.evaluate(() => !!$('btnAutostart')), { texto: 'the desktop start' });
  assert.deepEqual(await pasos(page), {
    p1: 'oculto', p4: '1 activo', p2: '2', p3: '3', p5: '4', p6: 'oculto', p7: '5', barra: '0%', pie: PIE_FALTA, listo: false
  });
  assert.equal(await texto(page, 'p2sub'), 'Windows mostrará el aviso aunque la ventana esté cerrada.');

  await clic(page, '#btnNotif');
  await esperar(async () => (await pasos(page)).p2 === '✓', { texto: 'permission granted by the host' });
  assert.deepEqual(await pasos(page), {
    p1: 'oculto', p4: '1 activo', p2: '✓', p3: '3', p5: '4', p6: 'oculto', p7: '5', barra: '20%', pie: PIE_FALTA, listo: false
  });
  assert.equal(await texto(page, 'p2sub'), 'Concedido');
  // The browser form's first paint made step 1 active before it was hidden.
  assert.deepEqual(await activos(page), ['p4'], 'one active step, none of them hidden');
  assert.equal(await blancoBajo(page, 'p2'), 0, 'no blank row under "Concedido"');
  assert.deepEqual(errores.pagina, []);
});
