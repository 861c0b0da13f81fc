'use strict';
// A gap in the link loses no event, on the real desktop.  In each case the
// event comes out while the page cannot hear it from the hub (it is listed by
// the service and pushed to no open socket), and it must take the screen
// (full screen and above) soon after the gap ends: the service back, the
// program woken, the session bus gone, the network changed.  The time from
// the end of the gap to full screen is printed.  The hub sends nothing of
// its own (no pings), as a silent hub does.
// Run inside ./tools/aislado (the simulated service's port is fixed, and the
// network change is made in the test's own network namespace).

const { test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { iniciarConServicio, cerrarConServicio, esperar, dormir } = require('./apoyo/escritorio.js');
const { horaServicio } = require('../../tools/simulador/escenario.js');

let E;
let sim;
before(async () => {
  ({ E, sim } = await iniciarConServicio());
});
after(() => cerrarConServicio(E, sim));
afterEach(() => E.terminarProgramas());

// Starts the program shown, with a fresh profile, and waits until its page
// listens to the hub with its bridge up.
async function arrancar(entorno = {}) {
  await E.terminarProgramas();
  await esperar(() => sim.abiertos() === 0, { que: 'the previous run to leave the hub' });
  sim.reiniciar();
  const p = E.iniciar({ perfil: E.perfil(), entorno });
  const w = await E.esperarVentana(30000);
  await esperar(() => sim.abiertos() === 1, { ms: 30000, que: 'the page to connect to the hub' });
  await esperar(() => p.salida().includes('CONSOLE LOG Drenvia Riruvo 1.0.7'), { que: 'the bridge' });
  return { p, w };
}

let eventos = 0;
// A qualifying event about 20 km from Caracas, 20 s old.
const evento = () => ({ id: `hueco-${++eventos}`, mag: 4.8, lat: 10.62, lon: -66.85, prof_km: 12,
  hora: horaServicio(Date.now() - 20000), lugar: 'Cerca de Caracas', fuente: 'FUNVISIS' });

// Waits until the window is full screen and above, at most ms; prints and
// answers the time since `desde`.
async function alFrente(w, t, que, desde, ms) {
  await esperar(() => E.alFrente(w), { ms, paso: 20, que: `full screen and above (${que})` });
  const n = Date.now() - desde;
  t.diagnostic(`${que}: ${n} ms`);
  return n;
}

const pollsDesde = (t0) => sim.peticiones().filter((q) => q.ruta === '/pwa/eventos_recientes.php' &&
  !q.consulta && q.t >= t0).length;

test('the whole link down for 2 s, the event listed 1 s in: it alarms once the service is back', async (t) => {
  const { w } = await arrancar();
  sim.caer();
  await dormir(1000);
  sim.listar(evento());
  await dormir(1000);
  sim.restaurar();
  await alFrente(w, t, 'service back to full screen (whole link down 2 s)', Date.now(), 20000);
});

test('the hub dropped and refusing for 1.5 s, the event listed after the poll at the drop: it alarms', async (t) => {
  const { w } = await arrancar();
  const t0 = Date.now();
  sim.cortar();
  // The service answers a poll with what it lists when the poll arrives.
  await esperar(() => pollsDesde(t0) > 0, { que: 'the poll at the drop' });
  sim.listar(evento());
  await dormir(t0 + 1500 - Date.now());
  sim.restaurar();
  await alFrente(w, t, 'hub back to full screen (hub dropped 1.5 s)', Date.now(), 20000);
});

// A bus daemon of the test's own, listening at a socket named `nombre`.
async function busPropio(nombre) {
  const direccion = `unix:path=${path.join(E.raiz, nombre)}`;
  const demonio = E.lanzar('dbus-daemon', ['--session', '--nofork', `--address=${direccion}`, '--print-address=1'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  await new Promise((resolve, reject) => {
    demonio.stdout.once('data', resolve);
    demonio.once('exit', () => reject(new Error('dbus-daemon ended at its start')));
  });
  return { direccion, demonio };
}

test('the session bus killed: the engine\'s network side restarts; the event of that moment alarms', async (t) => {
  const { direccion, demonio: bus } = await busPropio('bus-hueco');
  const { p, w } = await arrancar({ DBUS_SESSION_BUS_ADDRESS: direccion });
  const t0 = Date.now();
  bus.kill('SIGKILL');
  await esperar(() => sim.abiertos() === 0, { ms: 10000, que: 'the hub socket to drop with the network side' });
  // The page polls at the drop, unless the engine's restart makes that poll
  // fail; the event comes out after it: listed (the service answers a poll
  // with what it lists when the poll arrives), and pushed to a hub without
  // clients.
  const t1 = Date.now();
  await esperar(() => pollsDesde(t0) > 0 || Date.now() - t1 > 1000, { que: 'the poll at the drop' });
  const ev = evento();
  sim.listar(ev);
  sim.empujar(ev);
  await alFrente(w, t, 'bus killed to full screen (session bus killed)', t0, 40000);
  assert.equal(p.proceso.exitCode, null);
});

// The program and every process it started (the web engine's), by /proc.
function arbol(pid) {
  const hijos = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const padre = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      hijos.set(padre, [...(hijos.get(padre) || []), Number(d)]);
    } catch (e) { /* gone meanwhile */ }
  }
  const todos = [pid];
  for (let i = 0; i < todos.length; i++) todos.push(...(hijos.get(todos[i]) || []));
  return todos;
}

test('every process of the program stopped for 60 s, as in a sleep: the event listed meanwhile alarms at the wake', async (t) => {
  const { p, w } = await arrancar();
  const pids = arbol(p.proceso.pid);
  assert.ok(pids.length >= 3, `the program and the engine's processes: ${pids}`);
  for (const pid of pids) process.kill(pid, 'SIGSTOP');
  try {
    await dormir(1000);
    sim.listar(evento());
    await dormir(59000);
  } finally {
    for (const pid of pids) process.kill(pid, 'SIGCONT');
  }
  await alFrente(w, t, 'wake to full screen (every process stopped 60 s)', Date.now(), 30000);
});

const ip = (...argumentos) => new Promise((resolve, reject) => {
  execFile('ip', argumentos, { timeout: 5000 }, (error, stdout, stderr) =>
    (error ? reject(new Error(`ip ${argumentos.join(' ')}: ${stderr || error.message}`)) : resolve(stdout)));
});

test('a network change reported by the system makes the page catch up on a fresh socket', async (t) => {
  assert.equal(process.env.DRENVIA_AISLADO, '1', 'run inside ./tools/aislado: the test changes its network');
  const { w } = await arrancar();
  const hub = () => sim.peticiones().filter((q) => q.ruta === '/ws').length;
  await dormir(2000);
  assert.equal(hub(), 1, 'no reconnect at start');
  sim.listar(evento());
  const t0 = Date.now();
  await ip('addr', 'add', '10.87.0.1/24', 'dev', 'lo');
  try {
    await alFrente(w, t, 'network change to full screen (an address added)', t0, 20000);
    await esperar(() => sim.abiertos() === 1, { que: 'the page back on the hub' });
    assert.equal(hub(), 2, 'one fresh socket');
    assert.equal(sim.clientes().maxSimultaneos, 1);
  } finally {
    await ip('addr', 'del', '10.87.0.1/24', 'dev', 'lo');
  }
});

// Where NetworkManager runs, GIO's default network monitor asks it over the
// system bus, on a shared connection that ends the process when the bus goes.
test('a system bus with NetworkManager on it: the program holds no connection there and outlives the bus', async () => {
  const { direccion, demonio } = await busPropio('bus-sistema');
  const nm = E.lanzar('/usr/bin/python3', [path.join(__dirname, 'datos', 'red_nm.py')],
    { stdio: ['ignore', 'pipe', 'inherit'], env: { ...E.entorno, DBUS_SESSION_BUS_ADDRESS: direccion } });
  await new Promise((resolve) => nm.stdout.once('data', resolve));
  const { p } = await arrancar({ DBUS_SYSTEM_BUS_ADDRESS: direccion });
  await dormir(2000);
  const llamar = (metodo, ...a) => new Promise((resolve, reject) => execFile('gdbus', ['call', '--address',
    direccion, '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus', '--method',
    `org.freedesktop.DBus.${metodo}`, ...a], { timeout: 5000 }, (e, salida) => (e ? reject(e) : resolve(salida))));
  const propias = [];
  for (const n of ((await llamar('ListNames')).match(/':[0-9.]+'/g) || []).map((x) => x.slice(1, -1))) {
    const r = await llamar('GetConnectionUnixProcessID', n).catch(() => '');
    if (r.includes(`uint32 ${p.proceso.pid},`)) propias.push(n);
  }
  assert.deepEqual(propias, [], 'connections of the program\'s own process');
  demonio.kill('SIGKILL');
  nm.kill('SIGKILL');
  const fin = await Promise.race([p.fin, dormir(5000).then(() => null)]);
  assert.equal(fin, null, `the program ended: ${JSON.stringify(fin)}`);
  // The engine's own processes may end with the bus; the page comes back.
  await esperar(() => sim.abiertos() === 1, { ms: 30000, que: 'the page on the hub' });
});
