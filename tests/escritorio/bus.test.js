'use strict';
// The program's session bus comes and goes, or stops answering: the program
// keeps watching (a hub event still takes the screen), its notifications
// reach a bus that is there again, and a bus that does not answer holds
// nothing back for long.  The program gets a bus daemon of the test's own,
// so that the test can end it and start another at the same address (a
// small notification service of the test's own on that bus records every
// call), or a fake bus that answers, hangs or drops connections.
// Run inside ./tools/aislado (the simulated service's port is fixed).

const { test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { iniciarConServicio, cerrarConServicio, esperar, dormir, navegadorDePrueba, eventoConDetalle,
  enlaceDelMapa } = require('./apoyo/escritorio.js');
const { horaServicio } = require('../../tools/simulador/escenario.js');

let E;
let sim;
before(async () => {
  ({ E, sim } = await iniciarConServicio({ notificaciones: false }));
});
after(() => cerrarConServicio(E, sim));
afterEach(() => E.terminarProgramas());

// A session bus daemon listening at `socket`, with a notification service
// (datos/avisos.py) on it that answers and records every call; avisos()
// lists the calls it took.
async function busPropio(socket) {
  fs.rmSync(socket, { force: true });
  const direccion = `unix:path=${socket}`;
  const demonio = E.lanzar('dbus-daemon', ['--session', '--nofork', `--address=${direccion}`,
    '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  await new Promise((resolve, reject) => {
    demonio.stdout.once('data', resolve);
    demonio.once('exit', () => reject(new Error('dbus-daemon ended at its start')));
  });
  const servicio = E.lanzar('/usr/bin/python3', [path.join(__dirname, 'datos', 'avisos.py')],
    { stdio: ['ignore', 'pipe', 'inherit'], env: { ...E.entorno, DBUS_SESSION_BUS_ADDRESS: direccion } });
  let salida = '';
  servicio.stdout.on('data', (d) => { salida += d; });
  await esperar(() => salida.startsWith('listo\n'), { que: 'the notification service' });
  return {
    direccion,
    avisos: () => salida.split('\n').slice(1).filter(Boolean).map((l) => JSON.parse(l)),
    // The unique names on this bus whose process is pid.
    conexionesDe: async (pid) => {
      const nombres = (await gdbus(direccion, 'ListNames')).match(/':[0-9.]+'/g) || [];
      const propias = [];
      for (const n of nombres.map((s) => s.slice(1, -1))) {
        const r = await gdbus(direccion, 'GetConnectionUnixProcessID', n).catch(() => '');
        if (r.includes(`uint32 ${pid},`)) propias.push(n);
      }
      return propias;
    },
    // The daemon dies the way a crashed session does.
    matar: async () => {
      for (const p of [demonio, servicio]) {
        if (p.exitCode === null && !p.signalCode) {
          p.kill('SIGKILL');
          await new Promise((r) => p.once('exit', r));
        }
      }
    },
  };
}

function gdbus(direccion, metodo, ...argumentos) {
  return new Promise((resolve, reject) => {
    execFile('gdbus', ['call', '--address', direccion, '--dest', 'org.freedesktop.DBus',
      '--object-path', '/org/freedesktop/DBus', '--method', `org.freedesktop.DBus.${metodo}`,
      ...argumentos], { timeout: 5000 }, (error, stdout) => (error ? reject(error) : resolve(stdout)));
  });
}

// A bus of the test's own that answers, hangs or drops each connection by
// the rules the test sets for the connecting process (datos/bus_falso.py);
// it ends with the test process.
async function busFalso(socket) {
  fs.rmSync(socket, { force: true });
  const bus = E.lanzar('/usr/bin/python3', [path.join(__dirname, 'datos', 'bus_falso.py'), socket],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  let salida = '';
  bus.stdout.on('data', (d) => { salida += d; });
  await esperar(() => salida.startsWith('listo\n'), { que: 'the fake bus' });
  const orden = (o) => bus.stdin.write(JSON.stringify(o) + '\n');
  return {
    direccion: `unix:path=${socket}`,
    // The next connections of process pid take these rules in turn.
    reglas: (pid, reglas) => orden({ pid, reglas }),
    soltar: (pid) => orden({ cerrar: pid }),
    // What the bus has done so far: a line per connection taken, Hello
    // answered and connection ended (datos/bus_falso.py).
    sucesos: () => salida.split('\n').slice(1).filter(Boolean).map((l) => JSON.parse(l)),
  };
}

// The connections that process pid made on the fake bus after its first
// `desde` events: the rule each was taken by, and whether it has ended.
function conexionesDesde(bus, pid, desde) {
  const sucesos = bus.sucesos().slice(desde);
  return sucesos.filter((s) => s.pid === pid)
    .map((s) => ({ regla: s.regla, cerrada: sucesos.some((x) => x.cerrada === s.conexion) }));
}

// Starts the program shown, on the bus at `direccion`, and waits until its
// page listens to the hub and its bridge is up.  `reciente` puts the event
// with the page's link in the recent list (enlaceDelMapa).
async function arrancar(direccion, { perfil = E.perfil(), reciente = false } = {}) {
  await esperar(() => sim.abiertos() === 0, { que: 'the previous run to leave the hub' });
  sim.reiniciar();
  if (reciente) sim.vivos.unshift(eventoConDetalle());
  const p = E.iniciar({ perfil, entorno: { DBUS_SESSION_BUS_ADDRESS: direccion } });
  const w = await E.esperarVentana(30000);
  await esperar(() => sim.abiertos() === 1, { ms: 30000, que: 'the page to connect to the hub' });
  await esperar(() => p.salida().includes('CONSOLE LOG Drenvia Riruvo '), { que: 'the bridge' });
  return { p, w };
}

// The run has not ended within ms; otherwise the failure says how it ended.
async function sigueEnMarcha(p, ms) {
  const fin = await Promise.race([p.fin, dormir(ms).then(() => null)]);
  assert.equal(fin, null, `the program ended (${JSON.stringify(fin)}):\n${p.salida().slice(-2000)}`);
}

// The alarm's notification was tried on a new connection attempt, which
// found no bus and dropped it (the program's log says so).
const descartado = (p) => esperar(() => /Benachrichtigung\(en\) verworfen/.test(p.salida()),
  { ms: 12000, que: 'the notification dropped after a connection attempt without a bus' });

let eventos = 0;
// A hub event that qualifies, with a place text of its own; answers it.
function eventoHub() {
  const ev = { id: `bus-${++eventos}`, mag: 4.8, lat: 10.62, lon: -66.85, prof_km: 12,
    hora: horaServicio(Date.now() - 20000), lugar: `Cerca de Caracas ${eventos}`, fuente: 'FUNVISIS' };
  sim.empujar(ev);
  return ev;
}

// `listado`: the event is also in the service's list, as every real one is,
// for a case whose socket may be dropped as the event comes out.
async function alarmaAlFrente(w, t, caso, { listado = false } = {}) {
  const t0 = Date.now();
  const ev = eventoHub();
  if (listado) sim.listar(ev);
  await esperar(() => E.alFrente(w), { paso: 10, que: 'full screen and above' });
  t.diagnostic(`hub event to full screen (${caso}): ${Date.now() - t0} ms`);
  return ev;
}

// A later event's notification reaches the bus; answers the place texts of
// every notification it took.
async function avisoLlega(bus, t, caso) {
  const t0 = Date.now();
  const ev = eventoHub();
  await esperar(() => bus.avisos().some((a) => a.cuerpo === ev.lugar),
    { ms: 15000, que: `the notification of ${ev.id} on the bus` });
  t.diagnostic(`hub event to its notification (${caso}): ${Date.now() - t0} ms`);
  return { ev, cuerpos: bus.avisos().map((a) => a.cuerpo) };
}

test('the session bus ends and comes back: the program stays, alarms and notifies again', async (t) => {
  const socket = path.join(E.raiz, 'bus-a');
  const primero = await busPropio(socket);
  const { p, w } = await arrancar(primero.direccion);
  await esperar(async () => (await primero.conexionesDe(p.proceso.pid)).length > 0,
    { que: 'the program on its bus' });

  const hub = sim.clientes().total;
  const t0 = Date.now();
  let vuelta = null;
  const vigilar = setInterval(() => {
    if (vuelta === null && sim.clientes().total > hub && sim.abiertos() === 1) vuelta = Date.now() - t0;
  }, 20);
  try {
    await primero.matar();
    await sigueEnMarcha(p, 4000);
  } finally {
    clearInterval(vigilar);
  }
  // The web engine's network process may hold a bus connection of its own
  // that ends it; the engine starts a new one and the page connects again.
  t.diagnostic(vuelta === null ? 'the page kept its hub connection'
    : `bus ended to the page back on the hub: ${vuelta} ms`);
  // The engine's network side may go a moment after the checks above, with
  // the event on its way: the page's catch-up at its next open fetches it.
  await alarmaAlFrente(w, t, 'session bus gone', { listado: true });
  await descartado(p);

  const segundo = await busPropio(socket);
  const { ev, cuerpos } = await avisoLlega(segundo, t, 'new bus at the same address');
  // The notification asked for while there was no bus is not posted later.
  assert.deepEqual(cuerpos, [ev.lugar]);
  // Further notifications make no new connection (once the ones the
  // program holds are all there).
  const conexiones = await esperar(async () => {
    const antes = await segundo.conexionesDe(p.proceso.pid);
    await dormir(300);
    const c = await segundo.conexionesDe(p.proceso.pid);
    return c.length > 0 && c.join() === antes.join() && c;
  }, { que: 'the program\'s connections' });
  await avisoLlega(segundo, t, 'the same bus');
  assert.deepEqual(await segundo.conexionesDe(p.proceso.pid), conexiones);
  await sigueEnMarcha(p, 0);
});

test('a bus that cannot be reached at start is used once it is there', async (t) => {
  const socket = path.join(E.raiz, 'bus-b');
  const { p, w } = await arrancar(`unix:path=${socket}`);
  await alarmaAlFrente(w, t, 'no session bus at start');
  await descartado(p);
  const bus = await busPropio(socket);
  const { ev, cuerpos } = await avisoLlega(bus, t, 'bus started later');
  assert.deepEqual(cuerpos, [ev.lugar]);
  await sigueEnMarcha(p, 0);
});

// The program's connections from now on are taken by the fake bus by these
// rules, and the open ones are dropped, as when the bus has started again
// and does not answer.
async function busColgado(bus, pid, reglas) {
  bus.reglas(pid, reglas);
  bus.soltar(pid);
  await dormir(500);
}

test('a bus that does not answer holds a notification for 10 s at the most', async (t) => {
  const bus = await busFalso(path.join(E.raiz, 'bus-c'));
  const { p, w } = await arrancar(bus.direccion);
  const desde = bus.sucesos().length;
  await busColgado(bus, p.proceso.pid, ['colgado']);
  await alarmaAlFrente(w, t, 'a bus that does not answer');
  const t0 = Date.now();
  await esperar(() => /Benachrichtigung\(en\) verworfen/.test(p.salida()),
    { ms: 40000, que: 'the notification given up' });
  const ms = Date.now() - t0;
  t.diagnostic(`alarm to its notification given up: ${ms} ms`);
  assert.ok(ms <= 12000, `the notification waited ${ms} ms`);
  // The notification's connection attempt reached the bus that hangs, and
  // ended there; it was the only connection the program made on it.
  await esperar(() => conexionesDesde(bus, p.proceso.pid, desde).some((c) => c.cerrada),
    { que: 'the given-up attempt\'s connection to end' });
  await dormir(1000);
  assert.deepEqual(conexionesDesde(bus, p.proceso.pid, desde), [{ regla: 'colgado', cerrada: true }],
    JSON.stringify(bus.sucesos()));
  await sigueEnMarcha(p, 0);
});

test('a bus that does not answer holds a link back not at all, and the link makes no '
  + 'connection to it', async (t) => {
  const bus = await busFalso(path.join(E.raiz, 'bus-d'));
  const perfil = E.perfil();
  const abiertas = navegadorDePrueba(perfil);
  const { p, w } = await arrancar(bus.direccion, { perfil, reciente: true });
  const clicEnlace = await enlaceDelMapa(E, sim);
  // Should a second connection be made after all, it is answered, then
  // dropped: one made with exit-on-close on would end the program.
  const desde = bus.sucesos().length;
  await busColgado(bus, p.proceso.pid, ['colgado', 'suelta']);
  const t0 = Date.now();
  await clicEnlace();
  const ms = await esperar(() => fs.existsSync(abiertas), { ms: 60000, que: 'the link' })
    .then(() => Date.now() - t0, () => null);
  t.diagnostic(`click to the address at the browser: ${ms} ms`);
  await sigueEnMarcha(p, 3000);
  assert.ok(ms !== null && ms <= 5000, `the link waited ${ms} ms`);
  assert.equal(fs.readFileSync(abiertas, 'utf8'), 'https://leafletjs.com/\n');
  // GIO's launch would have connected to the bus first.
  assert.deepEqual(conexionesDesde(bus, p.proceso.pid, desde), [], JSON.stringify(bus.sucesos()));
  await alarmaAlFrente(w, t, 'after the link');
});
