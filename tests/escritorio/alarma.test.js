'use strict';
// The alarm on the real desktop: an event from the hub brings the window to
// the front in full screen and above, with the siren (recorded from a null
// sink) and a native notification; "Entendido, estoy a salvo" gives the
// window back as it was; the tray's "Probar la alarma" starts the drill; the
// settings' start-at-login switch writes and removes the autostart entry.
// Run inside ./tools/aislado (the simulated service's port is fixed).

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { iniciarEscritorio, esperar, dormir } = require('./apoyo/escritorio.js');
const { Pulse, tramos } = require('./alarma-sonido.js');
const { Simulador } = require('../../tools/simulador/servidor.js');
const { horaServicio } = require('../../tools/simulador/escenario.js');

const ANCHO = 1280;
const ALTO = 1400; // tall enough for the whole settings view

let E;
let pulse;
let sim;
before(async () => {
  E = await iniciarEscritorio({ ancho: ANCHO, alto: ALTO });
  pulse = new Pulse(E.raiz, E.marca);
  await pulse.iniciar();
  Object.assign(E.entorno, pulse.entorno); // every program run plays into the null sink
  sim = new Simulador({ puerto: 8790, host: '127.0.0.1', pingMs: 0, demo: false });
  await sim.iniciar();
});
after(async () => {
  if (E) await E.terminarProgramas();
  if (sim) await sim.cerrar();
  if (pulse) await pulse.cerrar();
  if (E) await E.cerrar();
});

// Starts the program with a fresh profile and waits until its page listens
// to the hub.
async function arrancar(argumentos = []) {
  await E.terminarProgramas();
  await esperar(() => sim.abiertos() === 0, { que: 'the previous run to leave the hub' });
  sim.reiniciar();
  const perfil = E.perfil();
  const p = E.iniciar({ perfil, argumentos });
  await E.esperarIcono();
  await esperar(() => sim.abiertos() === 1, { ms: 30000, que: 'the page to connect to the hub' });
  return { perfil, p };
}

const estadoVentana = (w) => E.estado(w).catch(() => []);

// The siren alternates 660 Hz and 880 Hz, 0.6 s each, from its very start: a
// first 660 Hz half shorter than 0.45 s means the start of the sound was lost.
function comprobarSirena(muestras, nombre) {
  const t = tramos(muestras);
  const texto = JSON.stringify(t.slice(0, 6).map((x) => [x.hz, Math.round(x.dura * 100) / 100]));
  assert.ok(t.length >= 5, `${nombre}: too little siren recorded ${texto}`);
  assert.equal(t[0].hz, 660, `${nombre}: the siren must open with 660 Hz ${texto}`);
  assert.ok(t[0].dura >= 0.45, `${nombre}: the first 660 Hz half lasted ${t[0].dura} s ${texto}`);
  for (let i = 1; i < 5; i++) {
    assert.equal(t[i].hz, i % 2 ? 880 : 660, `${nombre}: run ${i} ${texto}`);
    // A busy machine may clip a later half a little; the start is what counts.
    assert.ok(t[i].dura >= 0.4 && t[i].dura <= 0.8, `${nombre}: run ${i} lasted ${t[i].dura} s ${texto}`);
  }
  return t[0].dura;
}

// "Entendido, estoy a salvo": the wide light button on the left of the alarm
// view's bottom bar.
async function entendido() {
  await clic(Math.round(ANCHO * 0.3), ALTO - 44);
}

// A click, then the pointer goes out of the way (a chip under it changes colour).
async function clic(x, y) {
  await E.x('xdotool', ['mousemove', String(x), String(y), 'click', '1', 'mousemove', '0', '0']);
}

const casos = [
  { nombre: 'hidden in the tray', argumentos: ['--minimizado'], despues: 'hidden' },
  { nombre: 'shown at a smaller size', argumentos: [], despues: 'maximised' }
];

for (const caso of casos) {
  test(`an event from the hub takes the screen, window ${caso.nombre}`, async (t) => {
    const { p } = await arrancar(caso.argumentos);
    let w = null;
    if (caso.despues === 'maximised') {
      w = await E.esperarVentana();
      await esperar(() => E.maximizada(w), { que: 'maximised at start' });
      await E.x('wmctrl', ['-i', '-r', '0x' + Number(w).toString(16), '-b',
        'remove,maximized_vert,maximized_horz']);
      await esperar(async () => !(await E.maximizada(w)), { que: 'a smaller window' });
    } else {
      await dormir(500);
      assert.equal(await E.ventanaMapeada(), null, 'the window starts hidden');
    }
    const avisosAntes = E.notificaciones().length;
    const grabacion = pulse.grabar(`sirena-${caso.despues}.raw`);
    await grabacion.listo();

    const t0 = Date.now();
    sim.empujar({ id: 'hub-' + caso.despues, mag: 4.8, lat: 10.62, lon: -66.85, prof_km: 12,
      hora: horaServicio(t0 - 20000), lugar: 'Cerca de Caracas', fuente: 'FUNVISIS' });
    w = w || await E.esperarVentana();
    await esperar(() => E.alFrente(w), { paso: 10, que: 'full screen and above' });
    const ms = Date.now() - t0;
    t.diagnostic(`hub frame to full screen (${caso.nombre}): ${ms} ms`);
    const g = await E.geometria(w);
    assert.deepEqual([g.x, g.y, g.ancho, g.alto], [0, 0, ANCHO, ALTO]);
    await esperar(async () => (await E.activa()) === w, { ms: 20000, que: 'the focus' });

    await esperar(() => E.notificaciones().length > avisosAntes, { que: 'the notification' });
    assert.deepEqual(E.notificaciones().slice(avisosAntes), [
      { aplicacion: 'Drenvia Riruvo', titulo: 'Sismo M 4,8', cuerpo: 'Cerca de Caracas' }
    ]);

    await dormir(3500);
    await E.captura(`alarma-${caso.despues}`);
    const primera = comprobarSirena(await grabacion.parar(), caso.nombre);
    t.diagnostic(`first 660 Hz half heard for ${primera} s`);

    await entendido();
    if (caso.despues === 'hidden') {
      await esperar(async () => !(await E.ventanaMapeada()), { ms: 20000, que: 'hidden again' });
    } else {
      await esperar(() => E.maximizada(w), { ms: 20000, que: 'maximised after the alarm' });
      const e = await estadoVentana(w);
      assert.ok(!e.includes('FULLSCREEN') && !e.includes('ABOVE'), e.join(' '));
    }
    assert.equal(p.proceso.exitCode, null);
  });
}

test('the tray\'s "Probar la alarma" starts the drill', async () => {
  await arrancar(['--minimizado']);
  const avisosAntes = E.notificaciones().length;
  const grabacion = pulse.grabar('sirena-simulacro.raw');
  await grabacion.listo();
  await E.elegirEnMenu(1);
  const w = await E.esperarVentana();
  await esperar(() => E.alFrente(w), { paso: 10, que: 'the drill in full screen' });
  await esperar(() => E.notificaciones().length > avisosAntes, { que: 'the notification' });
  assert.deepEqual(E.notificaciones().slice(avisosAntes), [
    { aplicacion: 'Drenvia Riruvo', titulo: 'Sismo M 5,2', cuerpo: 'SIMULACRO · no es un sismo real' }
  ]);
  await dormir(3500);
  comprobarSirena(await grabacion.parar(), 'drill');

  // The tray showed the window before the drill's alarm began, so the end of
  // the alarm leaves it shown, maximised.
  await entendido();
  await esperar(() => E.maximizada(w), { ms: 20000, que: 'maximised after the drill' });
  assert.equal(await E.alFrente(w), false);
});

// The highlighted chips (accent ground) on screen, top to bottom: the centre
// of each run of rows that holds a chip-wide stretch of the accent colour.
async function chipsDestacados() {
  const b = await E.x('import', ['-window', 'root', '-depth', '8', 'rgb:-'], { binario: true });
  const acento = [0xF2, 0x6B, 0x2A];
  const filas = [];
  for (let y = 0; y < ALTO; y++) {
    let n = 0;
    let suma = 0;
    for (let x = 0; x < ANCHO; x++) {
      const i = (y * ANCHO + x) * 3;
      if (acento.every((c, k) => Math.abs(b[i + k] - c) <= 12)) {
        n++;
        suma += x;
      }
    }
    filas.push(n >= 40 && n < 400 ? suma / n : null);
  }
  const chips = [];
  for (let y = 0; y < ALTO;) {
    if (filas[y] === null) { y++; continue; }
    let fin = y;
    while (fin < ALTO && filas[fin] !== null) fin++;
    if (fin - y >= 20) chips.push({ x: Math.round(filas[(y + fin) >> 1]), y: (y + fin) >> 1 });
    y = fin;
  }
  return chips;
}

test('the start-at-login switch writes and removes the autostart entry', async () => {
  const { perfil } = await arrancar();
  await E.esperarVentana();
  const fs = require('node:fs');
  // Settings view of a fresh profile: "Guardar", "Probar el tono", "Activar"
  // and "Iniciar simulacro" are the highlighted chips.
  const chips = await esperar(async () => {
    const c = await chipsDestacados();
    return c.length === 4 && c;
  }, { ms: 60000, que: 'the settings view with its four highlighted chips' });
  await E.captura('ajustes-autoarranque');
  const interruptor = chips[2];
  assert.equal(fs.existsSync(perfil.autostart), false);

  await clic(interruptor.x, interruptor.y);
  await esperar(() => fs.existsSync(perfil.autostart), { ms: 20000, que: 'the autostart entry' });
  const entrada = fs.readFileSync(perfil.autostart, 'utf8');
  assert.match(entrada, /^Name=Drenvia Riruvo$/m);
  assert.match(entrada, /^Exec="?[^\n]*drenvia-alerta"? --minimizado$/m);
  // Now "Desactivar", no longer highlighted.
  await esperar(async () => (await chipsDestacados()).length === 3, { ms: 20000, que: 'the switch on' });

  await clic(interruptor.x, interruptor.y);
  await esperar(() => !fs.existsSync(perfil.autostart), { ms: 20000, que: 'the entry removed' });
  await esperar(async () => (await chipsDestacados()).length === 4, { ms: 20000, que: 'the switch off' });
});
