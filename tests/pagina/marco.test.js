'use strict';
// The page frame: the served document and its policy, the first view, the
// view switch, the write-on-change functions, the 5 s repaint and the
// page-visible handling.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { iniciarEntorno, esperar, sinDatos, cspDe, CARPETA_BUILD } = require('./apoyo/arnes.js');

let E;
before(async () => { E = await iniciarEntorno(); });
after(() => E.cerrar());

const ORT = JSON.stringify({ lat: 10.4806, lon: -66.9036, nombre: 'Caracas' });
const LISTO = { drenvia_pwa_tono: '1', drenvia_pwa_ort: ORT, drenvia_pwa_config_hecha: '1' };

// No data (sinDatos), and the hub kept down.
const mudo = (s) => {
  sinDatos(s);
  s.cortar();
};

async function espiar(page, nombres) {
  await page.evaluate((ns) => {
    window.__llamadas = [];
    for (const n of ns) {
      const f = window[n];
      window[n] = function (...a) { window.__llamadas.push(n); return f.apply(this, a); };
    }
  }, nombres);
}
const llamadas = (page) => page.evaluate(() => window.__llamadas.splice(0));

test('the served document: head in order, four scripts, no event-handler attributes', () => {
  const html = fs.readFileSync(path.join(CARPETA_BUILD, 'pagina', 'archivos', 'index.html'), 'utf8');
  const cabeza = html.slice(0, html.indexOf('</head>'));
  const orden = [
    /^<!doctype html>\s*<html lang="es">\s*<head>/i,
    /<meta charset="utf-8">/,
    /<meta name="viewport" content="width=device-width,initial-scale=1,viewport-fit=cover">/,
    /<meta name="theme-color" content="#0c1118">/,
    /<title>Velkora · Riruvo de escritorio<\/title>/,
    /<link rel="stylesheet" href="vendor\/leaflet.css">/,
    /<link rel="icon" href="icon.png">/,
    /<style>/
  ];
  let desde = 0;
  for (const re of orden) {
    const m = re.exec(cabeza.slice(desde));
    assert.ok(m, `${re} after position ${desde}`);
    desde += m.index + m[0].length;
  }
  const scripts = [...html.matchAll(/<script([^>]*)>/g)].map((m) => m[1].trim());
  assert.deepEqual(scripts, ['', 'src="vendor/leaflet.js"', 'src="mapa.js"', 'src="puente-escritorio.js"']);
  assert.ok(html.indexOf('</main>') < html.indexOf('<script>'), 'the main script follows main');
  assert.equal(html.includes('@@'), false, 'every placeholder was replaced');
  assert.equal(/<[^>]+\son[a-z]+\s*=/i.test(html.replace(/<script>[\s\S]*?<\/script>/, '')), false);
});

test('the policy runs the main script only; the fonts come from data addresses', async () => {
  const { page } = await E.abrir({ preparar: mudo });
  const r = await page.evaluate(() => {
    const s = document.createElement('script');
    s.textContent = 'window.__otro = 1';
    document.body.append(s);
    const d = document.createElement('div');
    d.setAttribute('onclick', 'window.__otro = 2');
    document.body.append(d);
    d.click();
    return { principal: typeof mostrar === 'function' && typeof CFG === 'object', otro: window.__otro };
  });
  assert.deepEqual(r, { principal: true, otro: undefined });
  const csp = await cspDe(page);
  assert.ok(csp.length >= 2 && csp.every((v) => v.directiva.startsWith('script-src')), JSON.stringify(csp));
  const fuentes = await page.evaluate(async () => {
    await Promise.all(['400 15px "IBM Plex Sans"', '700 15px "IBM Plex Sans"', '500 15px "IBM Plex Mono"',
      '600 15px "IBM Plex Mono"'].map((f) => document.fonts.load(f)));
    return [...document.fonts].map((f) => `${f.family} ${f.weight} ${f.status}`).sort();
  });
  assert.deepEqual(fuentes.map((f) => f.replace(/"/g, '')),
    ['IBM Plex Mono 500 loaded', 'IBM Plex Mono 600 loaded', 'IBM Plex Sans 400 700 loaded']);
});

test('before the scripts run only the header shows', async () => {
  const { page } = await E.abrir({ sinScripts: true });
  const r = await page.evaluate(() => ['vConfig', 'vEspera', 'vAlarma'].map((id) => getComputedStyle(document.getElementById(id)).display)
    .concat(getComputedStyle(document.querySelector('header.kopf')).display, document.getElementById('conexionTexto').textContent));
  assert.deepEqual(r, ['none', 'none', 'none', 'flex', 'Conectando…']);
});

test('the first view comes from the setup steps and the stored flag', async () => {
  const casos = [
    ['empty storage', {}, false, 'config'],
    ['steps done, settings never left', { drenvia_pwa_tono: '1', drenvia_pwa_ort: ORT }, true, 'config'],
    ['steps done, settings left once', LISTO, true, 'espera'],
    ['no notification permission', LISTO, false, 'config'],
    ['tone flag not "1"', { ...LISTO, drenvia_pwa_tono: '0' }, true, 'config'],
    ['damaged place', { ...LISTO, drenvia_pwa_ort: '{"lat":10.5}' }, true, 'config'],
    ['left-flag not "1"', { ...LISTO, drenvia_pwa_config_hecha: 'si' }, true, 'config']
  ];
  for (const [nombre, almacen, notif, vista] of casos) {
    const { page, errores } = await E.abrir({ almacen, permisos: notif ? ['notifications'] : [], preparar: mudo });
    const r = await page.evaluate(() => ({
      vista: estado.vista,
      visibles: ['vConfig', 'vEspera', 'vAlarma'].filter((id) => !$(id).classList.contains('oculto'))
    }));
    assert.deepEqual(r, { vista, visibles: [{ config: 'vConfig', espera: 'vEspera' }[vista]] }, nombre);
    assert.deepEqual(errores.pagina, [], nombre);
  }
  // Storage blocked: the values are gone with every load.
  const { page } = await E.abrir({ almacen: LISTO, permisos: ['notifications'], bloquearAlmacen: true, preparar: mudo });
  assert.equal(await page.evaluate(() => estado.vista), 'config');
});

test('mostrar switches views and body classes, touching only what changes', async () => {
  const { page } = await E.abrir({ almacen: LISTO, permisos: ['notifications'], preparar: mudo });
  const ver = () => page.evaluate(() => ({
    vista: estado.vista,
    visibles: ['vConfig', 'vEspera', 'vAlarma'].filter((id) => !$(id).classList.contains('oculto')),
    cuerpo: document.body.className,
    cabecera: getComputedStyle(document.querySelector('header.kopf')).display
  }));
  await page.evaluate(() => mostrar('alarma'));
  assert.deepEqual(await ver(), { vista: 'alarma', visibles: ['vAlarma'], cuerpo: 'alarma', cabecera: 'none' });
  await page.evaluate(() => document.body.classList.add('boletin-on'));
  await page.evaluate(() => mostrar('config'));
  assert.deepEqual(await ver(), { vista: 'config', visibles: ['vConfig'], cuerpo: '', cabecera: 'flex' });

  const cambios = await page.evaluate(async () => {
    mostrar('espera');
    const obs = [];
    const mo = new MutationObserver((l) => obs.push(...l.map((m) => m.target.id || m.target.tagName)));
    for (const el of [document.body, $('vConfig'), $('vEspera'), $('vAlarma')]) mo.observe(el, { attributes: true });
    mostrar('espera');
    await Promise.resolve();
    mo.disconnect();
    return obs;
  });
  assert.deepEqual(cambios, []);
});

test('setTxt and setHtml write only on change', async () => {
  const { page } = await E.abrir({ preparar: mudo });
  const r = await page.evaluate(async () => {
    const d = document.createElement('div');
    d.id = 'prueba';
    document.body.append(d);
    let escrituras = 0;
    const mo = new MutationObserver((l) => { escrituras += l.length; });
    mo.observe(d, { childList: true, characterData: true, subtree: true });
    const contar = async (f) => { escrituras = 0; f(); await Promise.resolve(); return escrituras > 0; };
    const r = [];
    r.push(await contar(() => setTxt('prueba', 'hola')));
    r.push(await contar(() => setTxt('prueba', 'hola')));
    // Serialised differently by the browser: quotes and a closed paragraph.
    r.push(await contar(() => setHtml('prueba', '<b class=x>a</b><p>b')));
    r.push(d.innerHTML === '<b class=x>a</b><p>b');
    r.push(await contar(() => setHtml('prueba', '<b class=x>a</b><p>b')));
    r.push(await contar(() => setHtml('prueba', '<b>c</b>')));
    setTxt('noExiste', 'x');
    setHtml('noExiste', 'x');
    mo.disconnect();
    return r;
  });
  assert.deepEqual(r, [true, false, true, false, false, true]);
});

test('the 5 s repaint runs only while the watch view shows', async () => {
  const { page } = await E.abrir({ almacen: LISTO, permisos: ['notifications'], preparar: mudo });
  await page.clock.runFor(1000); // the start's answers are in
  await espiar(page, ['pintarEspera']);
  const casos = [['espera', 2], ['config', 0], ['alarma', 0]];
  for (const [vista, veces] of casos) {
    await page.evaluate((v) => mostrar(v), vista);
    await page.clock.runFor(10000);
    assert.equal((await llamadas(page)).length, veces, vista);
  }
});

test('view buttons: settings and back', async () => {
  const { page } = await E.abrir({ almacen: LISTO, permisos: ['notifications'], preparar: mudo });
  await espiar(page, ['pintarConfig', 'pintarEspera', 'mostrar']);
  await page.$eval('#btnConfig', (b) => b.click());
  assert.deepEqual(await llamadas(page), ['pintarConfig', 'mostrar']);
  assert.equal(await page.evaluate(() => estado.vista), 'config');
  await page.evaluate(() => localStorage.removeItem(K.config));
  await page.$eval('#btnCerrarConfig', (b) => b.click());
  assert.deepEqual(await llamadas(page), ['mostrar', 'pintarEspera']);
  assert.deepEqual(await page.evaluate(() => [estado.vista, localStorage.getItem(K.config)]), ['espera', '1']);
  await page.$eval('#btnCambiarOrt', (b) => b.click());
  assert.deepEqual(await llamadas(page), ['pintarConfig', 'mostrar']);
  assert.equal(await page.evaluate(() => estado.vista), 'config');
});

test('the page becoming visible repaints and refreshes; reconnects only when down', async () => {
  const casos = [
    ['visible, connected', 'visible', true, ['pintarConfig', 'pintarEspera', 'refrescarResumen']],
    ['visible, down', 'visible', false, ['pintarConfig', 'pintarEspera', 'refrescarResumen', 'conectar']],
    ['hidden, down', 'hidden', false, []]
  ];
  for (const [nombre, vis, conectado, esperado] of casos) {
    const { page } = await E.abrir({ almacen: LISTO, permisos: ['notifications'], preparar: conectado ? sinDatos : mudo });
    if (conectado) await esperar(() => page.evaluate(() => estado.conectado), { texto: 'socket abierto' });
    else {
      await esperar(() => page.evaluate(() => estado.intentos === 1), { texto: 'primer fallo' });
      for (let i = 0; i < 3; i++) {
        await page.clock.runFor(await page.evaluate(() => estado.proximoIntento - Date.now()));
        await esperar(() => page.evaluate((n) => estado.intentos === n, i + 2), { texto: 'otro fallo' });
      }
    }
    await espiar(page, ['pintarConfig', 'pintarEspera', 'refrescarResumen', 'conectar']);
    const r = await page.evaluate((v) => {
      Object.defineProperty(document, 'visibilityState', { get: () => v, configurable: true });
      Object.defineProperty(document, 'hidden', { get: () => v === 'hidden', configurable: true });
      const antes = backoff;
      document.dispatchEvent(new Event('visibilitychange'));
      return { antes, despues: backoff, sockets: ws !== null };
    }, vis);
    assert.deepEqual(await llamadas(page), esperado, nombre);
    if (!conectado && vis === 'visible') assert.deepEqual([r.antes, r.despues, r.sockets], [25056, 3000, true], nombre);
    if (vis === 'hidden') assert.equal(r.despues, r.antes, nombre);
  }
});

test('in a browser the footer keeps its hint and shows no version', async () => {
  const { page } = await E.abrir({ almacen: LISTO, permisos: ['notifications'], preparar: mudo });
  const r = await page.evaluate(() => [document.querySelector('.pie span').textContent, $('pieVersion').textContent,
    document.querySelector('#vEspera > .pie') === document.querySelector('#vEspera').lastElementChild]);
  assert.deepEqual(r, ['Puede minimizar esta ventana, pero no la cierre.', '', true]);
  await E.captura(page, 'marco-espera');
});

test('up to 700 px the watch view stacks its figures; the detail view keeps two', async () => {
  const columnas = (page, sel) => page.evaluate((s) => getComputedStyle(document.querySelector(s)).gridTemplateColumns.split(' ').length, sel);
  for (const [ancho, espera] of [[701, 3], [700, 1]]) {
    const { page } = await E.abrir({
      ancho, almacen: LISTO, permisos: ['notifications'],
      preparar: (s) => { mudo(s); s.fijar('detalle', { json: { hora: '2026-10-18 17:00:00', lugar: 'X', mag: 4, lat: 10, lon: -66, prof_km: 10, fuente: 'F', fuentes: [] } }); }
    });
    assert.equal(await columnas(page, '#vEspera .cifras'), espera, `${ancho} px`);
    await page.evaluate(() => abrirDetalle('d1'));
    await esperar(() => page.evaluate(() => !$('vDetalle').classList.contains('oculto')), { texto: 'detail view' });
    assert.equal(await columnas(page, '#vDetalle .cifras'), 2, `${ancho} px, detail`);
    const relleno = await page.evaluate(() => getComputedStyle(document.querySelector('#vEspera .ancho')).paddingLeft);
    assert.equal(relleno, ancho <= 700 ? '16px' : '24px');
  }
});
