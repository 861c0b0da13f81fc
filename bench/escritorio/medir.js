'use strict';
// What watching costs: the real program on a private desktop (Xvfb, openbox,
// trayer, a session bus with the notification daemon, a PulseAudio null
// sink) against the simulated alert service, and the same page in headless
// Chromium (Debian's /usr/bin/chromium) with the same bundle as the peer.
// Every figure is the median and the worst of several runs; where Chromium
// does the same work, the ratio program / Chromium follows.
//
// Run through bench/ejecutar, which builds and gives this script a network
// namespace of its own (the simulated service's port is fixed).
//
//   node bench/escritorio/medir.js [--veces N] [--ventana S] [--asentar S]
//        [--alarmas N] [--antes PROGRAM] [partes...]
//
// Parts: arranque (start to the page connected, with and without a session
// bus), reposo (idle CPU and PSS: hidden, shown in the settings view, shown
// in the watch view), alarma (hub event to full screen and above, and the
// siren's onset from the recorded sink), fallos (the recovery times that the
// desktop fault tests print: a dead page process, a session bus that ends, a
// flood of local peers, the gaps of the link, a page process that dies twice
// in a row, a restart of the program; with --antes also for an earlier build
// of the program, in the same run).  Without parts, all of them.

const fs = require('node:fs');
const path = require('node:path');
const { performance } = require('node:perf_hooks');
const { foto, costo, cargaMedia } = require('./proc.js');
const { horaServicio } = require('../../tools/simulador/escenario.js');
const { dormir } = require('../../tests/escritorio/apoyo/escritorio.js');
// The page's browser form as the page tests see it (DRENVIA_BUILD overrides
// the build folder there; DRENVIA_PROGRAMA names the program, as for the
// desktop tests).
const { servirPagina } = require('../../tools/pagina/servidor.js');

const RAIZ = path.resolve(__dirname, '..', '..');

const PARTES = ['arranque', 'reposo', 'alarma', 'fallos'];

function opciones(argv) {
  const o = { veces: 3, ventana: 20, asentar: 15, alarmas: 12, antes: null, partes: [] };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const numero = () => {
      const v = Number(argv[++i]);
      if (!Number.isFinite(v) || v <= 0) throw new Error(`${a} needs a positive number`);
      return v;
    };
    if (a === '--veces') o.veces = Math.round(numero());
    else if (a === '--ventana') o.ventana = numero();
    else if (a === '--asentar') o.asentar = numero();
    else if (a === '--alarmas') o.alarmas = Math.max(2, Math.round(numero()));
    else if (a === '--antes') {
      o.antes = path.resolve(argv[++i] || '');
      if (!fs.existsSync(o.antes)) throw new Error(`--antes: no program at ${o.antes}`);
    } else if (PARTES.includes(a)) o.partes.push(a);
    else throw new Error(`unknown argument ${a}`);
  }
  if (!o.partes.length) o.partes = [...PARTES];
  return o;
}

// ---- figures ----

function cuantil(valores, q) {
  const v = [...valores].sort((a, b) => a - b);
  if (!v.length) return NaN;
  const i = Math.min(v.length - 1, Math.max(0, Math.ceil(q * v.length) - 1));
  return v[i];
}
function mediana(valores) {
  const v = [...valores].sort((a, b) => a - b);
  if (!v.length) return NaN;
  const m = v.length >> 1;
  return v.length % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}
const peor = (valores) => Math.max(...valores);
const fmt = (x, d = 1) => (Number.isFinite(x) ? x.toFixed(d) : '-');

function linea(nombre, valores, unidad, d = 1, par = null) {
  let s = `  ${nombre.padEnd(44)} median ${fmt(mediana(valores), d).padStart(8)} ${unidad.padEnd(4)}` +
    ` worst ${fmt(peor(valores), d).padStart(8)} ${unidad.padEnd(4)} (${valores.length} runs)`;
  if (par && par.length) {
    s += `   chromium ${fmt(mediana(par), d)} ${unidad}, ratio ${fmt(mediana(valores) / mediana(par), 2)}`;
  }
  console.log(s);
}

// Median over the runs of each kind of process (per process of the tree).
function porProceso(corridas) {
  const tipos = new Map();
  for (const c of corridas) {
    const suma = new Map();
    for (const p of c.procesos) {
      const s = suma.get(p.comando) || { cpu: 0, pssMib: 0, n: 0 };
      s.cpu += p.cpu;
      s.pssMib += p.pssMib;
      s.n += 1;
      suma.set(p.comando, s);
    }
    for (const [k, s] of suma) {
      if (!tipos.has(k)) tipos.set(k, { cpu: [], pss: [], n: s.n });
      tipos.get(k).cpu.push(s.cpu);
      tipos.get(k).pss.push(s.pssMib);
    }
  }
  for (const [k, t] of tipos) {
    console.log(`      ${(k + (t.n > 1 ? ` (x${t.n})` : '')).padEnd(40)} CPU ${fmt(mediana(t.cpu), 2).padStart(7)} %` +
      `   PSS ${fmt(mediana(t.pss), 1).padStart(7)} MiB`);
  }
  const hilos = new Map();
  for (const c of corridas) for (const h of c.hilos) hilos.set(h.nombre, [...(hilos.get(h.nombre) || []), h.cpu]);
  const caros = [...hilos].map(([n, v]) => [n, mediana(v)]).sort((a, b) => b[1] - a[1]).slice(0, 5);
  if (caros.length) console.log(`      busiest threads: ${caros.map(([n, v]) => `${n} ${fmt(v, 2)} %`).join(', ')}`);
}

// ---- the desktop ----

async function medirArbol(pid, o) {
  await dormir(o.asentar * 1000);
  const a = foto(pid);
  await dormir(o.ventana * 1000);
  return costo(a, foto(pid));
}

class Banco {
  constructor(o) {
    this.o = o;
    this.E = null;
    this.pulse = null;
    this.sim = null;
    this.navegador = null;
    this.estatico = null;
  }

  async iniciar() {
    const { iniciarEscritorio } = require('../../tests/escritorio/apoyo/escritorio.js');
    const { Pulse } = require('../../tests/escritorio/alarma-sonido.js');
    const { Simulador } = require('../../tools/simulador/servidor.js');
    this.ANCHO = 1280;
    this.ALTO = 800;
    this.E = await iniciarEscritorio({ ancho: this.ANCHO, alto: this.ALTO });
    this.pulse = new Pulse(this.E.raiz, this.E.marca);
    await this.pulse.iniciar();
    Object.assign(this.E.entorno, this.pulse.entorno);
    // Hub pings every 30 s, as the service sends them.
    this.sim = new Simulador({ puerto: 8790, host: '127.0.0.1', pingMs: 30000, demo: false });
    try {
      await this.sim.iniciar();
    } catch (e) {
      throw new Error(`the simulated service cannot listen on 127.0.0.1:8790 (${e.message}): run through bench/ejecutar`);
    }
  }

  // Once, however often it is asked for (the run's end and a signal).
  cerrar() {
    this.cierre ??= (async () => {
      if (this.navegador) await this.navegador.close().catch(() => {});
      if (this.estatico) await this.estatico.cerrar().catch(() => {});
      if (this.E) await this.E.terminarProgramas();
      if (this.sim) await this.sim.cerrar();
      if (this.pulse) await this.pulse.cerrar();
      if (this.E) await this.E.cerrar();
    })();
    return this.cierre;
  }

  conectado() {
    return this.sim.recibidos.some((r) => r.json && r.json.hola);
  }

  // A fresh start of the program; answers once its page said hello to the hub.
  // `perfil`: the profile of an earlier run, for a warm start (its caches
  // are filled); a fresh one otherwise.
  async arrancar(argumentos = [], entorno = {}, perfil = this.E.perfil()) {
    const { esperar } = require('../../tests/escritorio/apoyo/escritorio.js');
    await this.E.terminarProgramas();
    await esperar(() => this.sim.abiertos() === 0, { que: 'the previous run to leave the hub' });
    this.sim.reiniciar();
    const t0 = performance.now();
    const p = this.E.iniciar({ perfil, argumentos, entorno });
    p.fin.then((f) => { p.terminado = f; });
    await esperar(() => {
      if (p.terminado) throw new Error(`the program ended at start (${JSON.stringify(p.terminado)}): ${p.salida()}`);
      return this.conectado();
    }, { ms: 60000, paso: 5, que: 'the page to connect to the hub' });
    return { p, perfil, ms: performance.now() - t0 };
  }

  // ---- Chromium, the peer ----

  // A headless Chromium with the desktop's mark, so that it ends with the
  // desktop whatever becomes of this script.
  lanzarChromium() {
    const { chromium } = require('playwright-core');
    return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: BANDERAS,
      env: { ...process.env, ...this.E.marca } });
  }

  async chromium() {
    if (!this.navegador) this.navegador = await this.lanzarChromium();
    return this.navegador;
  }

  async origen() {
    if (!this.estatico) this.estatico = await servirPagina();
    return this.estatico.origen;
  }

  // The processes of the Chromium launched last (children of this process).
  raizChromium() {
    const { arbol } = require('./proc.js');
    const hijos = arbol(process.pid).filter((pid) => {
      try {
        return /chromium/.test(fs.readFileSync(`/proc/${pid}/comm`, 'utf8')) &&
          !/--type=/.test(fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8'));
      } catch (e) {
        return false;
      }
    });
    return hijos[hijos.length - 1];
  }

  async paginaChromium() {
    const { esperar } = require('../../tests/escritorio/apoyo/escritorio.js');
    const navegador = await this.chromium();
    this.sim.reiniciar();
    const contexto = await navegador.newContext({ viewport: { width: this.ANCHO, height: this.ALTO },
      timezoneId: 'America/Caracas' });
    // The time the alarm view came up, as the page's clock tells it.
    await contexto.addInitScript(() => {
      document.addEventListener('DOMContentLoaded', () => {
        new MutationObserver(() => {
          if (document.body.classList.contains('alarma') && !window.__alarmaEn) window.__alarmaEn = Date.now();
        }).observe(document.body, { attributes: true, attributeFilter: ['class'] });
      });
    });
    const page = await contexto.newPage();
    const t0 = performance.now();
    await page.goto((await this.origen()) + '/index.html');
    await esperar(() => this.conectado(), { ms: 30000, paso: 5, que: 'the page in Chromium to connect' });
    return { contexto, page, ms: performance.now() - t0 };
  }
}

const BANDERAS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// ---- the parts ----

async function arranque(b) {
  const o = b.o;
  console.log('\nStart to the page connected to the hub (program start to its hello on the hub, --minimizado)');
  const frio = [];
  const conBus = [];
  const sinBus = [];
  const par = [];
  const oculto = ['--minimizado'];
  for (let i = 0; i < o.veces; i++) {
    // Cold: a fresh profile (the web view fills its caches); warm: the same
    // profile again.
    const primera = await b.arrancar(oculto);
    frio.push(primera.ms);
    conBus.push((await b.arrancar(oculto, {}, primera.perfil)).ms);
    sinBus.push((await b.arrancar(oculto, { DBUS_SESSION_BUS_ADDRESS: undefined }, primera.perfil)).ms);
    // The peer: a browser launch, the page loaded and connected.
    await b.E.terminarProgramas();
    b.sim.reiniciar();
    const t0 = performance.now();
    const nav = await b.lanzarChromium();
    try {
      const page = await nav.newPage();
      await page.goto((await b.origen()) + '/index.html');
      const { esperar } = require('../../tests/escritorio/apoyo/escritorio.js');
      await esperar(() => b.conectado(), { ms: 30000, paso: 5, que: 'the page in Chromium to connect' });
      par.push(performance.now() - t0);
    } finally {
      await nav.close();
    }
  }
  linea('cold (fresh profile), with a session bus', frio, 'ms', 0, par);
  linea('warm (same profile), with a session bus', conBus, 'ms', 0, par);
  linea('warm, without a session bus (variable unset)', sinBus, 'ms', 0, par);
}

async function reposo(b) {
  const o = b.o;
  const { esperar } = require('../../tests/escritorio/apoyo/escritorio.js');
  console.log(`\nIdle cost (percent of one core over ${o.ventana} s after ${o.asentar} s; PSS of the whole tree)`);
  const oculto = [];
  const ajustes = [];
  const espera = [];
  const parAjustes = [];
  const parEspera = [];
  for (let i = 0; i < o.veces; i++) {
    const h = await b.arrancar(['--minimizado']);
    oculto.push(await medirArbol(h.p.proceso.pid, o));

    const s = await b.arrancar();
    const w = await b.E.esperarVentana();
    ajustes.push(await medirArbol(s.p.proceso.pid, o));
    // The watch view: after an alarm and "Entendido, estoy a salvo".
    await alarma(b, w, 'reposo-' + i);
    await entendido(b);
    await esperar(async () => !(await b.E.alFrente(w)), { ms: 10000, que: 'the alarm to end' });
    espera.push(await medirArbol(s.p.proceso.pid, o));
    await b.E.terminarProgramas();

    const c = await b.paginaChromium();
    const raiz = b.raizChromium();
    parAjustes.push(await medirArbol(raiz, o));
    b.sim.empujar(eventoAlarma('par-' + i));
    await esperar(() => c.page.evaluate(() => document.body.classList.contains('alarma')), { que: 'the alarm in Chromium' });
    await c.page.evaluate(() => window.cerrarAlarma());
    parEspera.push(await medirArbol(raiz, o));
    await c.contexto.close();
  }
  const filas = [
    ['hidden in the tray (--minimizado)', oculto, null],
    ['shown, first start (settings view, link up)', ajustes, parAjustes],
    ['shown, watch view (link up)', espera, parEspera]
  ];
  for (const [nombre, corridas, par] of filas) {
    linea(nombre + ': CPU', corridas.map((c) => c.cpu), '%', 2, par && par.map((c) => c.cpu));
    linea(nombre + ': PSS', corridas.map((c) => c.pssMib), 'MiB', 0, par && par.map((c) => c.pssMib));
    linea(nombre + ': private', corridas.map((c) => c.privadaMib), 'MiB', 0, par && par.map((c) => c.privadaMib));
    porProceso(corridas);
    if (par) {
      console.log('    chromium, same page:');
      porProceso(par);
    }
  }
  console.log('  (Chromium is headless and has no hidden window: the hidden state has no peer.)');
}

function eventoAlarma(id) {
  return { id, mag: 4.8, lat: 10.62, lon: -66.85, prof_km: 12, hora: horaServicio(Date.now() - 20000),
    lugar: 'Cerca de Caracas', fuente: 'FUNVISIS' };
}

// Pushes one alarming event; answers the window and the time from the hub
// frame to full screen and above.
async function alarma(b, w, id) {
  const { esperar } = require('../../tests/escritorio/apoyo/escritorio.js');
  const t0 = performance.now();
  if (b.sim.empujar(eventoAlarma(id)) !== 1) throw new Error('the page is not connected to the hub');
  const ventana = w || await esperar(() => b.E.ventanaMapeada(), { ms: 20000, paso: 5, que: 'the window to show' });
  await esperar(() => b.E.alFrente(ventana), { ms: 20000, paso: 5, que: 'full screen and above' });
  return { w: ventana, ms: performance.now() - t0 };
}

async function entendido(b) {
  await b.E.x('xdotool', ['mousemove', String(Math.round(b.ANCHO * 0.3)), String(b.ALTO - 44),
    'click', '1', 'mousemove', '0', '0']);
}

// The index of the sample being recorded now.  The recorder writes in
// chunks, so a file size alone lags; the upper envelope of a few sizes, each
// moved on by the time since it was read, does not.
async function muestraAhora(archivo) {
  const { TASA } = require('../../tests/escritorio/alarma-sonido.js');
  const vistas = [];
  for (let i = 0; i < 30; i++) {
    vistas.push({ t: performance.now(), n: fs.statSync(archivo).size / 2 });
    await dormir(7);
  }
  const ahora = performance.now();
  return Math.max(...vistas.map((v) => v.n + ((ahora - v.t) / 1000) * TASA));
}

// The siren in a recording: how long after the hub frame the first tone is
// heard, and how much of its first 660 Hz half (0.6 s) was lost.
function onset(muestras, desdeMuestra) {
  const { tramos, TASA } = require('../../tests/escritorio/alarma-sonido.js');
  const t = tramos(muestras);
  if (!t.length || t[0].hz !== 660) return null;
  return { tras: (t[0].desde - desdeMuestra / TASA) * 1000, perdido: Math.max(0, 0.6 - t[0].dura) * 1000 };
}

// The siren onsets of a series of alarms.
const sirenas = () => ({ tras: [], perdidos: [], fallos: 0 });

function lineasSirena(sirena) {
  linea('siren: hub frame to the first tone heard', sirena.tras, 'ms', 0);
  linea('siren: first 660 Hz half lost', sirena.perdidos, 'ms', 0);
}

// One alarm (see `alarma`) with the sound recorded; its siren's onset goes
// into `sirena`.
async function alarmaOida(b, w, id, sirena) {
  const g = b.pulse.grabar(`${id}.raw`);
  await g.listo();
  const desde = await muestraAhora(g.archivo);
  const r = await alarma(b, w, id);
  await dormir(1500);
  const s = onset(await g.parar(), desde);
  fs.rmSync(g.archivo, { force: true });
  if (s) {
    sirena.tras.push(s.tras);
    sirena.perdidos.push(s.perdido);
  } else {
    sirena.fallos++;
  }
  return r;
}

async function alarmas(b) {
  const o = b.o;
  const { esperar } = require('../../tests/escritorio/apoyo/escritorio.js');
  console.log(`\nHub event to full screen and above (start hidden, then ${o.alarmas - 1} more alarms each run), siren onset`);
  const primeras = [];
  const siguientes = [];
  const sirena = sirenas();
  const par = [];
  for (let i = 0; i < o.veces; i++) {
    await b.arrancar(['--minimizado']);
    await dormir(o.asentar * 1000);
    let w = null;
    for (let k = 0; k < o.alarmas; k++) {
      const r = await alarmaOida(b, w, `banco-${i}-${k}`, sirena);
      w = r.w;
      (k === 0 ? primeras : siguientes).push(r.ms);
      await entendido(b);
      await esperar(async () => !(await b.E.ventanaMapeada()), { ms: 10000, que: 'the window hidden again' });
      await dormir(1000);
    }
    await b.E.terminarProgramas();

    const c = await b.paginaChromium();
    for (let k = 0; k < o.alarmas; k++) {
      await c.page.evaluate(() => { window.__alarmaEn = 0; });
      const t0 = Date.now();
      b.sim.empujar(eventoAlarma(`par-${i}-${k}`));
      const en = await esperar(() => c.page.evaluate(() => window.__alarmaEn), { que: 'the alarm in Chromium' });
      par.push(en - t0);
      await c.page.evaluate(() => window.cerrarAlarma());
      await dormir(300);
    }
    await c.contexto.close();
  }
  linea('first alarm after a hidden start', primeras, 'ms', 0);
  console.log(`  ${'later alarms'.padEnd(44)} p50 ${fmt(cuantil(siguientes, 0.5), 0)} ms, p95 ${fmt(cuantil(siguientes, 0.95), 0)} ms,` +
    ` worst ${fmt(peor(siguientes), 0)} ms (${siguientes.length} alarms)`);
  const todas = [...primeras, ...siguientes];
  console.log(`  ${'all alarms'.padEnd(44)} p50 ${fmt(cuantil(todas, 0.5), 0)} ms, p95 ${fmt(cuantil(todas, 0.95), 0)} ms`);
  console.log(`  ${'chromium: hub event to the alarm view'.padEnd(44)} p50 ${fmt(cuantil(par, 0.5), 0)} ms, p95 ${fmt(cuantil(par, 0.95), 0)} ms` +
    ' (no window to bring forward)');
  lineasSirena(sirena);

  // An alarm the moment the page is connected after a start with the window
  // shown: the audio output is still coming up, and the page still busy.
  const alInicio = sirenas();
  for (let i = 0; i < o.veces * 3; i++) {
    await b.arrancar([]);
    await alarmaOida(b, null, `inicio-${i}`, alInicio);
  }
  await b.E.terminarProgramas();
  console.log('\nAlarm right after a start with the window shown, siren onset');
  lineasSirena(alInicio);
  const fallos = sirena.fallos + alInicio.fallos;
  if (fallos) throw new Error(`${fallos} alarms without a siren that opens with 660 Hz`);
}

// ---- fault recovery ----

// The desktop tests whose fault cases print how long the program took to
// come back ("...: N ms", "...: N %").
const CASOS_FALLO = ['reinicio', 'muerte-repetida', 'bus', 'avalancha', 'hueco', 'al-dia']
  .map((n) => path.join(RAIZ, 'tests', 'escritorio', `${n}.test.js`));

// The run of those tests under way: a process group of its own (the test
// runner, its test files and their desktops), ended with this script.
let casosEnCurso = null;
function terminarCasosFallo() {
  if (!casosEnCurso) return;
  try {
    process.kill(-casosEnCurso.pid, 'SIGTERM');
  } catch (e) { /* ended meanwhile */ }
}

// One run of those tests against `programa`: what they printed.
function correrCasosFallo(programa) {
  const { spawn } = require('node:child_process');
  return new Promise((resolve) => {
    const p = spawn(process.execPath, ['--test', '--test-concurrency=1', ...CASOS_FALLO],
      { cwd: RAIZ, env: { ...process.env, DRENVIA_PROGRAMA: programa }, stdio: ['ignore', 'pipe', 'inherit'],
        detached: true });
    casosEnCurso = p;
    let salida = '';
    p.stdout.on('data', (d) => { salida += d; });
    p.on('exit', () => {
      casosEnCurso = null;
      resolve(salida);
    });
  });
}

async function fallos(o) {
  const { PROGRAMA } = require('../../tests/escritorio/apoyo/escritorio.js');
  const programas = [['this build', PROGRAMA], ...(o.antes ? [['--antes', o.antes]] : [])];
  for (const [nombre, programa] of programas) {
    const cifras = new Map();
    const fallidos = new Map();
    for (let i = 0; i < o.veces; i++) {
      const salida = await correrCasosFallo(programa);
      for (const [, que, n, unidad] of salida.matchAll(/^# (.+): (\d+) (ms|%)$/gm)) {
        if (!cifras.has(que)) cifras.set(que, { unidad, valores: [] });
        cifras.get(que).valores.push(Number(n));
      }
      for (const [, caso, error] of salida.matchAll(/^not ok \d+ - (.+)\n(?: {2}.*\n)*? {2}error: (?:\|-\n\s*)?(.*)$/gm)) {
        const f = fallidos.get(caso) || { n: 0, error };
        f.n++;
        fallidos.set(caso, f);
      }
    }
    console.log(`\nFault recovery, ${nombre} (${programa})`);
    for (const [que, { unidad, valores }] of cifras) linea(que, valores, unidad, 0);
    for (const [caso, { n, error }] of fallidos) {
      console.log(`  failed in ${n} of ${o.veces} runs: ${caso}\n      (${error.replace(/^'|'$/g, '')})`);
    }
  }
}

async function main() {
  const o = opciones(process.argv.slice(2));
  console.log(`Benchmark of the desktop program; load average ${cargaMedia()}; ${o.veces} runs`);
  const b = new Banco(o);
  let codigo = 0;
  const terminar = async () => {
    terminarCasosFallo();
    await b.cerrar().catch(() => {});
  };
  process.on('SIGINT', () => terminar().then(() => process.exit(130)));
  process.on('SIGTERM', () => terminar().then(() => process.exit(143)));
  try {
    // The fault tests start desktops of their own, before this one is up.
    if (o.partes.includes('fallos')) await fallos(o);
    if (o.partes.some((p) => p !== 'fallos')) await b.iniciar();
    if (o.partes.includes('arranque')) await arranque(b);
    if (o.partes.includes('reposo')) await reposo(b);
    if (o.partes.includes('alarma')) await alarmas(b);
  } catch (e) {
    console.error(`\nbenchmark failed: ${e.message}`);
    codigo = 1;
  }
  await terminar();
  console.log(`\nload average at the end ${cargaMedia()}`);
  process.exit(codigo);
}

main();
