'use strict';
// A drill, then a real alarm: the tray's "Probar la alarma" raises the drill
// in full screen, a pre-alert and a catalog event from the hub join it while
// the notification daemon shows each one's notification, and one press of
// "Entendido, estoy a salvo" ends the whole alarm: the window is given back
// (the shell heard alarma_terminada), the page leaves the alarm view, and the
// events do not come back at the catch-up poll that follows a drop of the hub.
//
// The timing is the test's seeded schedule: how long after the drill each
// event comes (the demo's are 6 s and 16 s), how long after the last one the
// press comes (inside and outside the shell's re-assert passes) and how long
// the button is held.  A failing run prints its seed; DRENVIA_SEMILLA=N
// replays that schedule.  Run inside ./tools/aislado.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { iniciarConServicio, cerrarConServicio, esperar, dormir } = require('./apoyo/escritorio.js');
const escenario = require('../../tools/simulador/escenario.js');
const { burbujas } = require('./burbujas.js');

const ANCHO = 1280;
const ALTO = 800;
const RONDAS = 2;
// A point of the "Entendido" button away from its text: the light button of
// the alarm view's bottom bar, dark ground in the watch view.
const BOTON = { x: 60, y: ALTO - 44 };

let E;
let sim;
before(async () => {
  ({ E, sim } = await iniciarConServicio({ ancho: ANCHO, alto: ALTO }));
});
after(() => cerrarConServicio(E, sim));

// mulberry32: the same seed gives the same schedule.
function azar(semilla) {
  let a = semilla >>> 0;
  return () => {
    a = (a + 0x6D2B79F5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const luz = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;
const botonVisible = async () => luz((await E.pantalla()).rgb(BOTON.x, BOTON.y)) > 160;
const polls = () => sim.peticiones().filter((q) => q.ruta === '/pwa/eventos_recientes.php' &&
  !/fenster_min/.test(q.consulta || '')).length;

test('one press of "Entendido" ends a drill that a pre-alert and a catalog event joined', async (t) => {
  const semilla = Number(process.env.DRENVIA_SEMILLA || Math.floor(Math.random() * 2 ** 31));
  t.diagnostic(`seed ${semilla} (DRENVIA_SEMILLA=${semilla} replays it)`);
  const r = azar(semilla);
  const entre = (a, b) => Math.round(a + (b - a) * r());
  const pre = escenario.EN_VIVO.find((x) => x.pre).pre;
  const catalogo = escenario.EN_VIVO.filter((x) => x.ev).at(-1).ev;

  const perfil = E.perfil();
  E.iniciar({ perfil });
  const w = await E.esperarVentana();
  await esperar(() => sim.abiertos() === 1, { ms: 30000, que: 'the page to connect to the hub' });
  await esperar(() => E.maximizada(w), { que: 'the window maximised at start' });

  for (let ronda = 1; ronda <= RONDAS; ronda++) {
    const plan = {
      prealerta: entre(1000, 7000), catalogo: entre(1000, 11000), pulsar: entre(100, 3000), sostener: entre(30, 200),
    };
    const que = `round ${ronda}, seed ${semilla}, schedule ${JSON.stringify(plan)}`;
    t.diagnostic(que);
    const avisos = E.notificaciones().length;

    // The tray is free first.  The daemon's popup stands over the tray icon
    // and takes the click meant for it (a click closes the popup), and the
    // icon's tooltip, shown while the pointer rests there, is a popup of the
    // program that the harness would take for the menu.
    await E.x('xdotool', ['mousemove', String(ANCHO / 2), String(ALTO / 2)]);
    await esperar(async () => (await burbujas(E)).length === 0, { ms: 30000, que: `the notifications to go (${que})` });
    await dormir(300);
    await E.elegirEnMenu(1);
    await esperar(() => E.alFrente(w), { paso: 20, que: `the drill in full screen (${que})` }).catch(async (e) => {
      await E.captura(`simulacro-real-${ronda}-simulacro`);
      throw e;
    });
    await dormir(plan.prealerta);
    sim.empujar(escenario.prealertaServicio(pre, Date.now(), `pre-${semilla}-${ronda}`));
    await dormir(plan.catalogo);
    const ev = escenario.eventoServicio(catalogo, Date.now(), `vivo-${semilla}-${ronda}`);
    sim.listar(ev);
    sim.empujar(ev);
    // The drill's notification, the pre-alert's and the catalog event's.
    await esperar(() => E.notificaciones().length >= avisos + 3, { que: `the three notifications (${que})` });
    await dormir(plan.pulsar);
    assert.ok(await botonVisible(), `the alarm view before the press (${que})`);
    await E.captura(`simulacro-real-${ronda}-antes`);

    await E.x('xdotool', ['mousemove', String(BOTON.x), String(BOTON.y), 'mousedown', '1',
      'sleep', String(plan.sostener / 1000), 'mouseup', '1']);
    try {
      await esperar(async () => !(await botonVisible()), { ms: 5000, que: 'the page to leave the alarm view' });
      await esperar(() => E.maximizada(w), { ms: 5000, que: 'the window given back, maximised' });
    } catch (e) {
      await E.captura(`simulacro-real-${ronda}-despues`);
      throw new Error(`one press did not end the alarm (${que}): ${e.message}`);
    }
    const estado = await E.estado(w);
    assert.ok(!estado.includes('FULLSCREEN') && !estado.includes('ABOVE'), `${estado.join(' ')} (${que})`);

    // The hub drops: the page polls, and the catch-up lists the catalog event
    // again; an ended alarm stays ended.
    const antes = polls();
    sim.cortar();
    await esperar(() => polls() > antes, { ms: 20000, que: `a poll after the drop (${que})` });
    await dormir(1500);
    assert.equal(await E.alFrente(w), false, `the alarm came back at the poll (${que})`);
    assert.equal(await botonVisible(), false, `the alarm view came back at the poll (${que})`);
    sim.restaurar();
    await esperar(() => sim.abiertos() === 1, { ms: 60000, que: `the page back on the hub (${que})` });
  }
});
