'use strict';
// A page process that dies during an alarm or after it, on the real desktop:
// the reloaded page takes the alarm up again with its buttons while the window
// stays in full screen and above; an alarm already ended stays ended although
// the recent-events poll still lists its event; and a reloaded page that has
// nothing to take up gives the window back as at a normal close.
// Run inside ./tools/aislado (the simulated service's port is fixed).

const { test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { iniciarConServicio, cerrarConServicio, esperar, dormir, procesoPagina, procesoRed } =
  require('./apoyo/escritorio.js');
const { horaServicio } = require('../../tools/simulador/escenario.js');

const ANCHO = 1280;
const ALTO = 800;

let E;
let sim;
before(async () => {
  ({ E, sim } = await iniciarConServicio({ ancho: ANCHO, alto: ALTO }));
});
after(() => cerrarConServicio(E, sim));
afterEach(() => E.terminarProgramas());


// Starts the program hidden in the tray with a fresh profile and waits until
// its page listens to the hub with its bridge.
async function arrancar() {
  await E.terminarProgramas();
  await esperar(() => sim.abiertos() === 0, { que: 'the previous run to leave the hub' });
  sim.reiniciar();
  const p = E.iniciar({ perfil: E.perfil(), argumentos: ['--minimizado'] });
  await E.esperarIcono();
  await esperar(() => sim.abiertos() === 1 && p.listas() === 1,
    { ms: 30000, que: 'the page with its bridge on the hub' });
  return p;
}

let eventos = 0;
// A hub event that qualifies, also listed by the recent-events poll; answers
// the main window once it is in full screen and above.
async function alarmaDesdeHub() {
  const ev = { id: `reinicio-${++eventos}`, mag: 4.8, lat: 10.62, lon: -66.85, prof_km: 12,
    hora: horaServicio(Date.now() - 20000), lugar: 'Cerca de Caracas', fuente: 'FUNVISIS' };
  sim.vivos.unshift(ev);
  sim.empujar(ev);
  const w = await E.esperarVentana();
  await esperar(() => E.alFrente(w), { paso: 10, que: 'full screen and above' });
  return w;
}

// The alarm view with its buttons on screen: across the bottom bar, the wide
// light "Entendido, estoy a salvo" button between the bar's dark edge and the
// dark gap before "Silenciar sirena".
const claro = (c) => c.every((x) => x >= 200);
const oscuro = (c) => c.every((x) => x <= 60);
async function vistaAlarma() {
  const s = await E.pantalla();
  const y = ALTO - 62;
  return oscuro(s.rgb(8, y)) && [60, 430, 800].every((x) => claro(s.rgb(x, y))) &&
    oscuro(s.rgb(843, y));
}

async function entendido() {
  await E.x('xdotool', ['mousemove', String(Math.round(ANCHO * 0.3)), String(ALTO - 44), 'click', '1',
    'mousemove', '0', '0']);
}

// Kills the page process (with the network process first when asked: the
// page's storage goes with it); answers the time of the kill.
async function matarPagina(p, { red = false } = {}) {
  const pid = p.proceso.pid;
  const pagina = await esperar(() => procesoPagina(pid), { que: 'the page process' });
  if (red) process.kill(await esperar(() => procesoRed(pid), { que: 'the network process' }), 'SIGKILL');
  process.kill(pagina, 'SIGKILL');
  return Date.now();
}

// The shell's line when the reloaded page did not take the alarm up.
const NO_TOMADA = /Alarm von der neu geladenen Seite nicht übernommen/;

const oculta = async () => !(await E.ventanaMapeada());

test('a page process killed during an alarm: the alarm view comes back, the window stays in front', async (t) => {
  const p = await arrancar();
  const w = await alarmaDesdeHub();
  await esperar(vistaAlarma, { ms: 20000, que: 'the alarm view' });
  await dormir(2000);
  const avisos = E.notificaciones().length;
  assert.ok(avisos >= 1, "the alarm's notification");
  const tMuerte = await matarPagina(p);
  await esperar(() => /Seitenprozess abgestürzt/.test(p.salida()), { ms: 20000, que: 'the log line' });
  // Full screen and above at every look until the alarm view is back.  The
  // dead page's last frame may stay on screen until the reloaded page paints:
  // the view counts once the reloaded page's bridge has run.
  let fuera = null;
  await esperar(async () => {
    if (fuera === null && !(await E.alFrente(w))) fuera = Date.now() - tMuerte;
    return p.listas() === 2 && vistaAlarma();
  }, { ms: 30000, paso: 50, que: 'the alarm view back after the reload' });
  const ms = Date.now() - tMuerte;
  assert.equal(fuera, null, `the window left full screen or above ${fuera} ms after the kill`);
  t.diagnostic(`page process killed to the alarm view back: ${ms} ms`);
  await E.captura('reinicio-alarma-retomada');
  // The shell keeps its takeover past the reloaded page's grace time.
  await dormir(7000);
  assert.ok(await E.alFrente(w), 'the takeover ended although the page took the alarm up');
  assert.ok(await vistaAlarma(), 'the alarm view went away');
  assert.doesNotMatch(p.salida(), NO_TOMADA);
  assert.equal(E.notificaciones().length, avisos, 'a second notification for the same alarm');

  await entendido();
  await esperar(oculta, { ms: 20000, que: 'the window hidden again' });
  assert.equal(p.proceso.exitCode, null);
});

test('an alarm ended before the page process died is not raised again by the poll', async (t) => {
  const p = await arrancar();
  await alarmaDesdeHub();
  await esperar(vistaAlarma, { ms: 20000, que: 'the alarm view' });
  await entendido();
  await esperar(oculta, { ms: 20000, que: 'the window hidden after the alarm' });
  // The hub goes down: the page polls, and the poll still lists the event.
  sim.cortar();
  const tMuerte = await matarPagina(p);
  await esperar(() => p.listas() === 2, { ms: 20000, que: 'the reloaded page with its bridge' });
  const poll = () => sim.peticiones().some((q) => q.ruta === '/pwa/eventos_recientes.php' &&
    q.consulta === '' && q.t > tMuerte);
  await esperar(poll, { ms: 20000, que: 'the reloaded page to poll' });
  t.diagnostic(`page process killed to the first poll of the reloaded page: ${Date.now() - tMuerte} ms`);
  // Nothing is raised: the window stays hidden.
  const fin = Date.now() + 30000;
  while (Date.now() < fin) {
    assert.ok(await oculta(), `the window came up ${Date.now() - tMuerte} ms after the kill`);
    await dormir(200);
  }
  assert.equal(p.proceso.exitCode, null);
});

test('a reloaded page with nothing to take up: the window is given back as after the alarm', async (t) => {
  const p = await arrancar();
  const w = await alarmaDesdeHub();
  await esperar(vistaAlarma, { ms: 20000, que: 'the alarm view' });
  await dormir(2000);
  // No longer listed: the reloaded page's catch-up finds nothing to raise.
  sim.vivos.length = 0;
  // The network process keeps the page's session storage: without it the
  // reloaded page starts afresh.
  const tMuerte = await matarPagina(p, { red: true });
  await esperar(() => p.listas() === 2, { ms: 20000, que: 'the reloaded page with its bridge' });
  assert.ok(await E.alFrente(w), 'the takeover ended before the reloaded page had its chance');
  await esperar(oculta, { ms: 30000, que: 'the window hidden again' });
  t.diagnostic(`page process killed to the window given back: ${Date.now() - tMuerte} ms`);
  // The line is written before the window goes; its pipe may be read after
  // the look at the display.
  await esperar(() => NO_TOMADA.test(p.salida()), { ms: 20000, que: "the shell's line" });
  assert.equal(p.proceso.exitCode, null);
});
