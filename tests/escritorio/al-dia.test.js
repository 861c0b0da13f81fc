'use strict';
// What comes out while no page listens is caught up, on the real desktop: a
// page process that dies twice in a row, with the event out during the
// shell's pause before the second reload, and a restart of the program, with
// an acknowledged alarm and a new event listed side by side.  The event is
// listed by the service and pushed to a hub without clients; it must take the
// screen (full screen and above) soon after the page is back, and the
// acknowledged one must not.  The time from the end of the gap to full
// screen is printed.
// Run inside ./tools/aislado (the simulated service's port is fixed).

const { test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { iniciarConServicio, cerrarConServicio, esperar, dormir, procesoPagina } =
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

// The shell's lines on a dead page process, with the pause before its reload.
const recargas = (p) => [...p.salida().matchAll(/die Seite wird in (\d+) ms neu geladen/g)].map((m) => Number(m[1]));

// Starts the program hidden in the tray and waits until its page listens to
// the hub with its bridge.
async function arrancar(perfil = E.perfil()) {
  await E.terminarProgramas();
  await esperar(() => sim.abiertos() === 0, { que: 'the previous run to leave the hub' });
  const p = E.iniciar({ perfil, argumentos: ['--minimizado'] });
  await E.esperarIcono();
  await esperar(() => sim.abiertos() === 1 && p.listas() === 1,
    { ms: 30000, que: 'the page with its bridge on the hub' });
  return p;
}

let eventos = 0;
// A qualifying event about 20 km from Caracas, 20 s old, with a place of its own.
function evento() {
  const n = ++eventos;
  return { id: `al-dia-${n}`, mag: 4.8, lat: 10.62, lon: -66.85, prof_km: 12,
    hora: horaServicio(Date.now() - 20000), lugar: `Lugar ${n}`, fuente: 'FUNVISIS' };
}

// Listed and pushed; the push reaches whoever listens (maybe no one).
function sacar(ev) {
  sim.listar(ev);
  sim.empujar(ev);
}

async function entendido() {
  await E.x('xdotool', ['mousemove', String(Math.round(ANCHO * 0.3)), String(ALTO - 44), 'click', '1',
    'mousemove', '0', '0']);
}

const oculta = async () => !(await E.ventanaMapeada());

test('a page process killed twice in a row, the event out in the reload pause: it takes the screen after the reload',
  { timeout: 180000 }, async (t) => {
    sim.reiniciar();
    const p = await arrancar();
    const matar = async () => process.kill(await esperar(() => procesoPagina(p.proceso.pid),
      { que: 'the page process' }), 'SIGKILL');
    await matar();
    await esperar(() => recargas(p).length === 1 && p.listas() === 2 && sim.abiertos() === 1,
      { ms: 30000, que: 'the first reload back on the hub' });
    // Dead again soon after: the shell pauses before the next reload.
    await matar();
    await esperar(() => recargas(p).length === 2, { ms: 20000, que: "the shell's line on the second death" });
    const pausa = recargas(p)[1];
    assert.ok(pausa >= 1000, `a reload pause of ${pausa} ms`);
    const tRecarga = Date.now() + pausa;
    sacar(evento());
    const w = await esperar(() => E.ventanaMapeada(), { ms: 30000, paso: 20, que: 'the window to show' });
    await esperar(() => E.alFrente(w), { ms: 30000, paso: 20, que: 'full screen and above' });
    t.diagnostic(`reload to full screen (page process killed twice, event in the reload pause): ${Date.now() - tRecarga} ms`);
    assert.equal(E.notificaciones().filter((n) => n.cuerpo && n.cuerpo.startsWith(`Lugar ${eventos}`)).length, 1);
    assert.equal(p.proceso.exitCode, null);
  });

test('a restart of the program: the acknowledged alarm stays ended, the event out meanwhile takes the screen once',
  { timeout: 180000 }, async (t) => {
    sim.reiniciar();
    const perfil = E.perfil();
    let p = await arrancar(perfil);
    const visto = evento();
    sacar(visto);
    const w = await E.esperarVentana();
    await esperar(() => E.alFrente(w), { paso: 20, que: 'full screen and above' });
    await dormir(1500);
    await entendido();
    await esperar(oculta, { ms: 20000, que: 'the window hidden after the alarm' });
    await dormir(1500);
    // "Salir" in the tray menu (chosen again should the click miss the menu).
    let fin = null;
    for (let intento = 1; intento <= 3 && !fin; intento++) {
      await E.x('xdotool', ['key', 'Escape']).catch(() => {});
      await E.elegirEnMenu(3);
      fin = await Promise.race([p.fin, dormir(20000).then(() => null)]);
    }
    assert.deepEqual(fin, { codigo: 0, senal: null });

    // Out while no copy runs, listed beside the acknowledged one.
    const nuevo = evento();
    sacar(nuevo);
    const avisos = E.notificaciones().length;
    p = await arrancar(perfil);
    const tConexion = Date.now();
    const w2 = await esperar(() => E.ventanaMapeada(), { ms: 60000, paso: 20, que: 'the window to show' });
    await esperar(() => E.alFrente(w2), { ms: 30000, paso: 20, que: 'full screen and above' });
    t.diagnostic(`connect to full screen (restart of the program, event out meanwhile): ${Date.now() - tConexion} ms`);
    await dormir(3000);
    const nuevas = E.notificaciones().slice(avisos).map((n) => n.cuerpo || '');
    assert.deepEqual(nuevas.map((c) => c.split(' · ')[0]), [nuevo.lugar], 'notifications after the restart');
    await entendido();
    await esperar(oculta, { ms: 20000, que: 'the window hidden after the new alarm' });
    assert.equal(p.proceso.exitCode, null);
  });
