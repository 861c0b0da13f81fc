'use strict';
// The shell on a real desktop: start state, close to tray, the tray icon and
// its menu, the window's size rules, "Salir".
const { test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { iniciarEscritorio, esperar, dormir } = require('./apoyo/escritorio.js');

let E;
before(async () => { E = await iniciarEscritorio({ ancho: 1600, alto: 1000 }); });
after(() => E.cerrar());
// Every copy a test starts is checked once it has ended: a GLib critical or
// a GDK message in its output is a misuse of the toolkit, whatever the test
// itself looked at.  (A test that failed half-way leaves no running copy to
// the next one.)
afterEach(async () => {
  await E.terminarProgramas();
  assert.deepEqual(E.avisosToolkit(), [], 'the toolkit reported a misuse');
});

const enfocada = (w) => esperar(async () => (await E.activa()) === w, { ms: 20000, que: 'focus' });
const maximizada = (w) => esperar(() => E.maximizada(w), { ms: 20000, que: 'maximised' });
const oculta = () => esperar(async () => !(await E.ventanaMapeada()), { ms: 20000, que: 'hidden' });

// After the start line is in the log the start state has been applied; a
// window that is not mapped a moment later stays hidden.
async function sigueOculta(perfil) {
  await esperar(() => perfil.leerRegistro().includes('Start: '), { que: 'the start line' });
  await E.esperarIcono();
  await dormir(1500);
  assert.equal(await E.ventanaMapeada(), null, 'the window must stay hidden');
}

test('first start: maximised and focused, close hides, the tray brings it back', async () => {
  const perfil = E.perfil();
  const p = E.iniciar({ perfil });
  const w = await E.esperarVentana();
  await maximizada(w);
  await enfocada(w);
  assert.match(perfil.leerRegistro(),
    new RegExp(`^[1-9]\\d*\\tStart: kein Zustand \\(entity not found\\) in ${perfil.estado}\\n$`));
  const sugerencias = await E.x('xprop', ['-id', w, 'WM_NORMAL_HINTS']);
  assert.match(sugerencias, /minimum size: 420 by 560/);
  // The picture shows the page once it has painted (its content is the
  // page's business; an unpainted window shows the background colour).
  await esperar(() => E.pintada(w), { ms: 15000, que: 'the page to paint' }).catch(() => {});
  // The page found the host bridge object and its first host call came back.
  await esperar(() => p.salida().includes('CONSOLE LOG Drenvia Riruvo 1.0.7'),
    { ms: 60000, que: 'the bridge\'s version line' });
  await E.captura('ventana');

  // Zoom hotkeys are off: Ctrl with plus, minus or the wheel leaves the page
  // as it is (the header's left part, where a zoom would move the logo).
  const cabecera = async () => E.x('import', ['-window', w, '-crop', '400x70+0+0', '-depth', '8',
    'rgb:-'], { binario: true });
  const antes = await cabecera();
  assert.equal(antes.length, 400 * 70 * 3);
  await E.x('xdotool', ['mousemove', '--window', w, '400', '400']);
  await E.x('xdotool', ['key', '--clearmodifiers', 'ctrl+plus', 'ctrl+equal', 'ctrl+KP_Add',
    'ctrl+minus']);
  await E.x('xdotool', ['keydown', 'ctrl', 'click', '4', 'click', '4', 'click', '5', 'keyup', 'ctrl']);
  await dormir(800);
  assert.ok(antes.equals(await cabecera()), 'the page did not zoom');

  // Close button: hidden, the program and its tray stay.
  await E.cerrarConBoton(w);
  await oculta();
  assert.equal(p.proceso.exitCode, null);
  await E.esperarIcono();

  // Right click: the menu opens, the window is left alone.
  const menu = await E.abrirMenu();
  await E.captura('menu-bandeja');
  const g = await E.geometria(menu);
  assert.ok(g.alto > 0 && g.ancho > 0);
  assert.equal(await E.ventanaMapeada(), null);
  await E.x('xdotool', ['key', 'Escape']);
  await esperar(async () => (await E.menus()).length === 0, { ms: 20000, que: 'menu closed' });

  // Left click: shown again, maximised and focused.
  await E.clicIcono(1);
  const otra = await E.esperarVentana(20000);
  assert.equal(otra, w);
  await maximizada(w);
  await enfocada(w);

  // A double click: its first release already shows the window.
  await E.cerrarConBoton(w);
  await oculta();
  const icono = await E.esperarIcono();
  await E.x('xdotool', ['mousemove', '--window', icono, '12', '11', 'click', '--repeat', '2',
    '--delay', '80', '1']);
  assert.equal(await E.esperarVentana(20000), w);
  await maximizada(w);
  await enfocada(w);

  // "Abrir" on a minimised window restores, maximises and focuses it.
  await E.x('xdotool', ['windowminimize', w]);
  await esperar(async () => (await E.estado(w)).includes('HIDDEN'), { ms: 20000, que: 'minimised' });
  await E.elegirEnMenu(0);
  await esperar(async () => !(await E.estado(w)).includes('HIDDEN'), { ms: 20000, que: 'restored' });
  await maximizada(w);
  await enfocada(w);

  // Restored it is 860 by 900 and centred; it never gets below 420 by 560.
  await E.x('wmctrl', ['-i', '-r', '0x' + Number(w).toString(16), '-b',
    'remove,maximized_vert,maximized_horz']);
  // The window manager moves and resizes the frame and the window in
  // separate steps, so a window of the right size may not be in its place
  // yet: wait for both.
  let restaurada;
  await esperar(async () => {
    const geo = restaurada = await E.geometria(w);
    return geo.ancho === 860 && geo.alto === 900 && Math.abs(geo.x + 430 - 800) <= 2 &&
      Math.abs(geo.y + 450 - 500) <= 40;
  }, { ms: 20000, que: '860 by 900, centred' }).catch((e) => {
    throw new Error(`${e.message}; last seen ${JSON.stringify(restaurada)}`);
  });
  await E.x('xdotool', ['windowsize', w, '200', '200']);
  await dormir(500);
  const pequena = await E.geometria(w);
  assert.ok(pequena.ancho >= 420 && pequena.alto >= 560, JSON.stringify(pequena));

  // "Version 1.0.7" cannot be chosen; "Salir" ends with 0.
  await E.elegirEnMenu(2);
  await dormir(500);
  assert.equal(p.proceso.exitCode, null, 'the version item does nothing');
  await E.x('xdotool', ['key', 'Escape']);
  await dormir(200);
  await E.elegirEnMenu(3);
  assert.deepEqual(await p.fin, { codigo: 0, senal: null });
});

test('login start stays hidden; a second start shows the running copy', async () => {
  const perfil = E.perfil();
  const p = E.iniciar({ perfil, argumentos: ['--minimizado'] });
  await sigueOculta(perfil);
  assert.match(perfil.leerRegistro(), /\tStart: kein Zustand \(entity not found\) in /);

  // A second copy, from another folder and with "--minimizado": it ends
  // with 0 and the running copy shows its window, maximised and focused.
  // The last one even without a display: the hand-over comes before it.
  for (const [argumentos, entorno] of [[['--minimizado'], {}], [[], {}], [[], { DISPLAY: undefined }]]) {
    const segunda = E.iniciar({ perfil, argumentos, cwd: '/', entorno });
    assert.deepEqual(await segunda.fin, { codigo: 0, senal: null }, segunda.salida());
    const w = await E.esperarVentana(20000);
    await maximizada(w);
    await enfocada(w);
    await E.cerrarConBoton(w);
    await oculta();
  }
  assert.equal(p.proceso.exitCode, null);
  assert.equal(perfil.leerRegistro().split('\n').filter(Boolean).length, 1,
    'the second copies log nothing');

  // "Salir" ends the program at once.  (The tray's drill takes the whole
  // screen, tray included; the alarm tests follow it to its end.)
  await E.elegirEnMenu(3);
  assert.equal((await p.fin).codigo, 0);

  // The claim is free again: the next start runs as the running copy.
  const despues = E.iniciar({ perfil });
  const w = await E.esperarVentana();
  await maximizada(w);
  await E.elegirEnMenu(3);
  assert.equal((await despues.fin).codigo, 0);
});

test('without a display the start fails with the start-up failure', async () => {
  const perfil = E.perfil();
  const p = E.iniciar({ perfil, entorno: { DISPLAY: undefined } });
  const fin = await p.fin;
  assert.equal(fin.senal, 'SIGABRT', JSON.stringify(fin));
  assert.match(p.salida(), /^Fehler beim Start der Anwendung: .+/m);
  assert.equal(perfil.leerRegistro(), '');
});

test('the saved window state decides the start, then is gone', async (t) => {
  const casos = [
    { nombre: 'oculta with a line break', contenido: 'oculta\n', argumentos: [], oculta: true,
      borrado: true, linea: "Start: 'oculta' aus " },
    { nombre: 'visible with --minimizado', contenido: 'visible', argumentos: ['--minimizado'],
      oculta: false, borrado: true, linea: "Start: 'visible' aus " },
    { nombre: 'Oculta in other letter case', contenido: 'Oculta', argumentos: [], oculta: false,
      borrado: true, linea: "Start: 'Oculta' aus " },
    { nombre: 'empty', contenido: '', argumentos: ['--minimizado'], oculta: false, borrado: true,
      linea: "Start: '' aus " },
    { nombre: 'not UTF-8', contenido: Buffer.from([0x6f, 0x63, 0xff, 0x0a]),
      argumentos: ['--minimizado'], oculta: true, borrado: false,
      linea: 'Start: kein Zustand (invalid data) in ' },
    { nombre: 'not UTF-8, no argument', contenido: Buffer.from([0xc3]), argumentos: [],
      oculta: false, borrado: false, linea: 'Start: kein Zustand (invalid data) in ' },
  ];
  for (const c of casos) {
    await t.test(c.nombre, async () => {
      const perfil = E.perfil();
      require('node:fs').mkdirSync(require('node:path').dirname(perfil.estado), { recursive: true });
      require('node:fs').writeFileSync(perfil.estado, c.contenido);
      const p = E.iniciar({ perfil, argumentos: c.argumentos });
      if (c.oculta) {
        await sigueOculta(perfil);
      } else {
        const w = await E.esperarVentana();
        await maximizada(w);
      }
      const registro = perfil.leerRegistro();
      assert.match(registro, /^[1-9]\d*\t/);
      assert.equal(registro.slice(registro.indexOf('\t') + 1), c.linea + perfil.estado + '\n');
      assert.equal(require('node:fs').existsSync(perfil.estado), !c.borrado);
      await E.terminarProgramas();
      await p.fin;
      await oculta();
    });
  }
});
