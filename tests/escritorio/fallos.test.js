'use strict';
// Faults that must not lose or hold back an alarm, on the real desktop: a
// link clicked in the page, a dead page process, a hung notification
// service, a peer that trickles a hand-over, a busy running copy and many
// copies started at once.  Each case ends with a hub event that must take
// the screen (full screen and above); the time it took is printed.
// Run inside ./tools/aislado (the simulated service's port is fixed).

const { test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { iniciarConServicio, cerrarConServicio, esperar, dormir, procesoPagina, navegadorDePrueba,
  eventoConDetalle, enlaceDelMapa } = require('./apoyo/escritorio.js');
const { horaServicio } = require('../../tools/simulador/escenario.js');

const ANCHO = 1280;
const ALTO = 800;

let E;
let sim;
before(async () => {
  // No notification daemon: the hung one of its test takes the name.
  ({ E, sim } = await iniciarConServicio({ ancho: ANCHO, alto: ALTO, notificaciones: false }));
});
after(() => cerrarConServicio(E, sim));
afterEach(() => E.terminarProgramas());

// Starts the program shown, with a fresh profile (or the one given), and
// waits until its page listens to the hub.
async function arrancar({ perfil = E.perfil(), argumentos = [], preparar = () => {} } = {}) {
  await E.terminarProgramas();
  await esperar(() => sim.abiertos() === 0, { que: 'the previous run to leave the hub' });
  sim.reiniciar();
  preparar(sim);
  const p = E.iniciar({ perfil, argumentos });
  const w = await E.esperarVentana();
  await esperar(() => sim.abiertos() === 1, { ms: 30000, que: 'the page to connect to the hub' });
  await esperar(() => p.listas() === 1, { que: 'the bridge' });
  return { perfil, p, w };
}


let eventos = 0;
// A hub event that qualifies; answers the time to full screen and above, in ms.
async function alarmaDesdeHub(w, t, caso) {
  const t0 = Date.now();
  sim.empujar({ id: `fallo-${++eventos}`, mag: 4.8, lat: 10.62, lon: -66.85, prof_km: 12,
    hora: horaServicio(t0 - 20000), lugar: 'Cerca de Caracas', fuente: 'FUNVISIS' });
  await esperar(() => E.alFrente(w), { paso: 10, que: 'full screen and above' });
  const ms = Date.now() - t0;
  t.diagnostic(`hub event to full screen (${caso}): ${ms} ms`);
  return ms;
}

test('a link in the detail map goes to the browser; the page stays and still alarms', async (t) => {
  // The desktop's handler for web addresses, in the test profile: it writes
  // every address it is given to a file.
  const perfil = E.perfil();
  const abiertas = navegadorDePrueba(perfil);

  // One recent event, for the watch view's list and its detail view.
  const { w } = await arrancar({ perfil, preparar: (s) => s.vivos.unshift(eventoConDetalle()) });
  const clicEnlace = await enlaceDelMapa(E, sim);
  await E.captura('fallos-detalle');
  const hub = sim.clientes().total;
  await clicEnlace();
  await esperar(() => fs.existsSync(abiertas), { ms: 30000, que: 'the address at the handler' });
  assert.equal(fs.readFileSync(abiertas, 'utf8'), 'https://leafletjs.com/\n');
  await dormir(1500);
  await E.captura('fallos-tras-enlace');
  // The page is still the one that listens to the hub.
  assert.equal(sim.abiertos(), 1);
  assert.equal(sim.clientes().total, hub, 'no new hub connection');
  await alarmaDesdeHub(w, t, 'after the link');
});

test('a dead page process is reloaded; the next event takes the screen', async (t) => {
  const { p, w } = await arrancar();
  const pagina = await esperar(() => procesoPagina(p.proceso.pid), { que: 'the page process' });
  process.kill(pagina, 'SIGKILL');
  await esperar(() => /Seitenprozess abgestürzt/.test(p.salida()), { ms: 20000, que: 'the log line' });
  await esperar(() => sim.abiertos() === 1 && sim.clientes().total >= 2 && p.listas() === 2,
    { ms: 30000, que: 'the reloaded page back on the hub' });
  await alarmaDesdeHub(w, t, 'page process killed');
  assert.equal(p.proceso.exitCode, null);
});

test('a notification service that never answers holds nothing back', async (t) => {
  const servicio = E.lanzar('/usr/bin/python3', [path.join(__dirname, 'datos', 'avisos.py'), '--colgado'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  let llamadas = '';
  servicio.stdout.on('data', (d) => { llamadas += d; });
  try {
    await esperar(() => llamadas.startsWith('listo'), { que: 'the hung service' });
    const { p, w } = await arrancar();
    await alarmaDesdeHub(w, t, 'hung notification service');
    await esperar(() => /"titulo": "Sismo M 4,8"/.test(llamadas), { ms: 20000, que: 'the Notify call' });
    assert.equal(p.proceso.exitCode, null);
  } finally {
    servicio.kill('SIGTERM');
    await esperar(async () => !(await E.hayDueno('org.freedesktop.Notifications')), { que: 'the name freed' });
  }
});

test('a peer trickling a hand-over holds nothing back', async (t) => {
  const { w } = await arrancar();
  const parar = await E.goteoEnElReceptor();
  try {
    await dormir(3200);
    await alarmaDesdeHub(w, t, 'trickling hand-over peer');
  } finally {
    parar();
  }
});

// The running copies: program runs that have not ended.
const enMarcha = (corridas) => corridas.filter((r) => r.proceso.exitCode === null && !r.proceso.signalCode);

test('a busy running copy still gets the hand-over; the new copy ends with 0', async () => {
  const perfil = E.perfil();
  const primera = E.iniciar({ perfil, argumentos: ['--minimizado'] });
  await E.esperarIcono();
  await esperar(() => sim.abiertos() === 1, { ms: 30000, que: 'the page on the hub' });
  primera.proceso.kill('SIGSTOP');
  try {
    const segunda = E.iniciar({ perfil });
    const fin = await Promise.race([segunda.fin, dormir(60000).then(() => null)]);
    assert.deepEqual(fin, { codigo: 0, senal: null }, segunda.salida());
    assert.match(segunda.salida(), /Übergabe an die laufende Kopie unbestätigt/);
  } finally {
    primera.proceso.kill('SIGCONT');
  }
  // The message waited in the receiver: the running copy shows its window.
  await E.esperarVentana(30000);
  assert.equal(sim.abiertos(), 1);
  assert.equal(primera.proceso.exitCode, null);
});

test('copies started at once leave exactly one running', async () => {
  await esperar(() => sim.abiertos() === 0, { que: 'the previous run to leave the hub' });
  const perfil = E.perfil();
  const corridas = Array.from({ length: 8 }, () => E.iniciar({ perfil, argumentos: ['--minimizado'] }));
  await esperar(() => enMarcha(corridas).length === 1, { ms: 60000, que: 'one copy left' });
  for (const r of corridas) {
    if (r.proceso.exitCode !== null) assert.equal(r.proceso.exitCode, 0, r.salida());
  }
  await esperar(() => sim.abiertos() === 1, { ms: 30000, que: 'one page on the hub' });
  await dormir(3000);
  assert.equal(enMarcha(corridas).length, 1);
  assert.equal(sim.abiertos(), 1);
  assert.equal(sim.clientes().maxSimultaneos, 1);
});
