'use strict';
// Desktop harness: the real program on a private X display with a real
// window manager (openbox), a real XEmbed tray (trayer), a session bus of its
// own with the real notification daemon, and the X tools that look at and
// drive windows (xdotool, xprop, xwininfo, import).
//
// Start it once per test file and give every program run a fresh profile:
//
//   const { test, before, after } = require('node:test');
//   const { iniciarEscritorio, esperar } = require('./apoyo/escritorio.js');
//
//   let E;
//   before(async () => { E = await iniciarEscritorio(); });
//   after(() => E.cerrar());
//
//   test('...', async () => {
//     const perfil = E.perfil();               // own HOME, XDG_* and TMPDIR
//     const p = E.iniciar({ perfil, argumentos: ['--minimizado'] });
//     await E.esperarIcono();                  // the tray icon is embedded
//     const w = await E.esperarVentana();      // the main window, mapped
//     await E.captura('ventana');              // build/test/artefactos/ventana.png
//     await E.menuBandeja('salir');            // right click, choose an item
//     assert.equal((await p.fin).codigo, 0);
//   });
//
// The program is build/test/src/drenvia-alerta (DRENVIA_PROGRAMA overrides).
// Tests that start the simulated service must run in a network namespace
// of their own (./tools/aislado); the display is private in any case.

const { spawn, execFile } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { PassThrough } = require('node:stream');
const { StringDecoder } = require('node:string_decoder');

const RAIZ_REPO = path.resolve(__dirname, '..', '..', '..');
const PROGRAMA = process.env.DRENVIA_PROGRAMA ||
  path.join(RAIZ_REPO, 'build', 'test', 'src', 'drenvia-alerta');
const ARTEFACTOS = path.join(RAIZ_REPO, 'build', 'test', 'artefactos');
const TITULO = 'Velkora - Riruvo';

const dormir = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls cond (sync or async) until it answers a truthy value; that value is
// the result.  Fails with `que` after ms, and with what the open desktops
// can tell about it: their parts that ended, the last output of their
// program runs, their logs.  `fallo` (sync or async), asked before each
// look, ends the wait at once with the error it answers (a process that was
// waited for has ended).
async function esperar(cond, { ms = 30000, paso = 100, que = 'condition', fallo = null } = {}) {
  const fin = Date.now() + ms;
  let ultimo;
  for (;;) {
    const error = fallo && await fallo();
    if (error) throw error;
    try {
      ultimo = await cond();
      if (ultimo) return ultimo;
    } catch (e) {
      ultimo = e;
    }
    if (Date.now() > fin) {
      throw new Error(`timed out waiting for ${que}` +
        (ultimo instanceof Error ? `: ${ultimo.message}` : '') +
        [...abiertos].map((d) => d.informe()).filter(Boolean).map((t) => `\n${t}`).join(''));
    }
    await dormir(paso);
  }
}

function leerLinea(flujo) {
  return new Promise((resolve, reject) => {
    let texto = '';
    const alDato = (d) => {
      texto += d.toString();
      const i = texto.indexOf('\n');
      if (i >= 0) {
        flujo.off('data', alDato);
        resolve(texto.slice(0, i).trim());
      }
    };
    flujo.on('data', alDato);
    flujo.once('error', reject);
    flujo.once('end', () => reject(new Error('stream ended before a line')));
  });
}

// A child process of pid by its name as /proc shows it (cut to 15
// characters); null when there is none.
function procesoHijo(pid, nombre) {
  const corto = nombre.slice(0, 15);
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const campos = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(campos[1]) === pid && stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')) === corto) {
        return Number(d);
      }
    } catch (e) { /* gone meanwhile */ }
  }
  return null;
}

// The processes with this variable (NAME=value) in their environment, by
// pid: the children of whoever set it, and their children, also once their
// parent has gone.
function procesosCon(variable) {
  const r = [];
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d) || Number(d) === process.pid) continue;
    try {
      if (fs.readFileSync(`/proc/${d}/environ`, 'latin1').split('\0').includes(variable)) r.push(Number(d));
    } catch (e) { /* gone meanwhile, or not ours to read */ }
  }
  return r;
}

// The page process of a program run (its WebKitWebProcess child), and the
// engine's network process, which keeps the page's storage.
const procesoPagina = (pid) => procesoHijo(pid, 'WebKitWebProcess');
const procesoRed = (pid) => procesoHijo(pid, 'WebKitNetworkProcess');

// The X server of a desktop, as command and arguments: it writes its
// display number on fd 3.  The number is one no other server of the machine
// has (tools/pantalla), as test files in namespaces of their own start theirs.
const ordenPantalla = (ancho, alto) => [path.join(RAIZ_REPO, 'tools', 'pantalla'),
  ['-screen', '0', `${ancho}x${alto}x24`, '-nolisten', 'tcp']];

// A private X display alone: { display, proceso }.
async function iniciarPantalla({ ancho = 640, alto = 480 } = {}) {
  const [orden, argumentos] = ordenPantalla(ancho, alto);
  const proceso = spawn(orden, argumentos, { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  proceso.on('error', () => {});
  try {
    return { display: ':' + await leerLinea(proceso.stdio[3]), proceso };
  } catch (e) {
    proceso.kill('SIGKILL');
    throw e;
  }
}

// The X tools that look at and drive the windows of one display, with the
// environment `entorno` (its DISPLAY): for a desktop of this harness, or for
// a display that a program under test made itself.
function mandosX(entorno) {
  // Runs an X tool on the display; its output as text (binario: a Buffer).
  // A failure carries the tool's error output in `salidaError`.
  const x = (orden, argumentos, { binario = false } = {}) => new Promise((resolve, reject) => {
    execFile(orden, argumentos, { env: entorno, timeout: 30000, maxBuffer: 64 << 20,
      encoding: binario ? 'buffer' : 'utf8' }, (error, stdout, stderr) => {
      if (error) reject(Object.assign(error, { salidaError: String(stderr) })); else resolve(stdout);
    });
  });

  // The ids of the windows that xdotool's search finds.  The search walks
  // the whole window tree and dies of an X error when a window on its way
  // is destroyed meanwhile (a menu, a tooltip, a restarted web engine's
  // window): that walk is tried again; only a finished walk without a
  // match answers none.
  const buscar = async (criterios) => {
    for (let intento = 1; ; intento++) {
      try {
        return (await x('xdotool', ['search', ...criterios])).split('\n').map((l) => l.trim())
          .filter(Boolean);
      } catch (e) {
        if (!/X Error/.test(e.salidaError || '') || intento === 20) return [];
      }
    }
  };

  const M = {
    x,
    buscar,
    // X window ids (decimal) of windows with exactly the main window's title.
    async ventanas() {
      return buscar(['--name', `^${TITULO}$`]);
    },
    async mapeada(id) {
      const s = await x('xwininfo', ['-id', id]).catch(() => '');
      return /Map State: IsViewable/.test(s);
    },
    // The main window if it is mapped, else null.
    async ventanaMapeada() {
      for (const id of await M.ventanas()) if (await M.mapeada(id)) return id;
      return null;
    },
    // The main window, once it is mapped.
    async esperarVentana(ms = 60000) {
      return esperar(() => M.ventanaMapeada(), { ms, que: 'the main window to show' });
    },
    async geometria(id) {
      const s = await x('xwininfo', ['-id', id]);
      const n = (k) => Number((s.match(new RegExp(`${k}:\\s+(-?\\d+)`)) || [])[1]);
      return { x: n('Absolute upper-left X'), y: n('Absolute upper-left Y'),
        ancho: n('Width'), alto: n('Height') };
    },

    // The tray icon's window, once it is embedded.
    async esperarIcono(ms = 60000) {
      return esperar(async () => {
        for (const id of await buscar(['--classname', 'bandeja'])) {
          if (await M.mapeada(id)) return id;
        }
        return null;
      }, { ms, que: 'the tray icon' });
    },
    async clicIcono(boton = 1) {
      const icono = await M.esperarIcono();
      await x('xdotool', ['mousemove', '--window', icono, '12', '11', 'click', String(boton)]);
    },
    // Popup menus on screen (override-redirect windows of the program).
    async menus() {
      const ids = await buscar(['--onlyvisible', '--classname', 'drenvia-alerta']);
      const principales = new Set(await M.ventanas());
      const r = [];
      for (const id of ids) {
        if (principales.has(id)) continue;
        const info = await x('xwininfo', ['-id', id]).catch(() => '');
        if (/Override Redirect State: yes/.test(info) && /IsViewable/.test(info)) r.push(id);
      }
      return r;
    },
    // Opens the tray menu with a right click; answers the menu's window.
    // A popup can miss its pointer grab while another one is let go, so the
    // click is tried again.
    async abrirMenu() {
      for (let intento = 1; ; ++intento) {
        await M.clicIcono(3);
        try {
          return await esperar(async () => (await M.menus())[0], { ms: 5000, que: 'the tray menu' });
        } catch (e) {
          if (intento === 3) throw e;
          await x('xdotool', ['key', 'Escape']).catch(() => {});
          await dormir(300);
        }
      }
    },
    // Opens the tray menu and clicks the item at `posicion` (0-based) of `de`.
    async elegirEnMenu(posicion, de = 4) {
      const menu = await M.abrirMenu();
      const g = await M.geometria(menu);
      const y = Math.round(g.alto * (posicion + 0.5) / de);
      await dormir(150);
      await x('xdotool', ['mousemove', '--window', menu, String(Math.round(g.ancho / 2)), String(y),
        'click', '1']);
    },
  };
  return M;
}

// Everything a desktop starts carries this variable in its environment,
// with the desktop's folder as its value: its own programs, the program runs
// and the tests' helpers, and with them every child of theirs, also one
// whose parent has gone (the web engine's processes, what the session bus
// starts, a browser stand-in).  So a desktop that ends finds them all, and
// only its own.
const MARCA = 'DRENVIA_ESCRITORIO';

// Where the desktops' logs go (tools/probar gives each test file a folder
// of its own among its run's logs), and the name they start with: the test
// file's.
const REGISTROS = process.env.DRENVIA_REGISTROS_ESCRITORIO ||
  path.join(RAIZ_REPO, 'build', 'test', 'escritorios');
const NOMBRE_REGISTRO = path.basename(process.argv[1] || 'node', '.js').replace(/\.test$/, '');
let registrosAbiertos = 0;

// A desktop's log: every line its processes write, under the process's
// name and pid, and how each of them ended.  Each line is written at once,
// so that a test process that is killed leaves its log whole.
function abrirRegistro() {
  fs.mkdirSync(REGISTROS, { recursive: true });
  const archivo = path.join(REGISTROS, `${NOMBRE_REGISTRO}-${process.pid}-${++registrosAbiertos}.log`);
  const fd = fs.openSync(archivo, 'w');
  let abierto = true;
  return {
    archivo,
    escribir(quien, texto) {
      if (!abierto) return;
      try {
        fs.writeSync(fd, `${new Date().toISOString().slice(11, 23)} [${quien}] ${texto}\n`);
      } catch (e) { /* a full disk costs lines of the log only */ }
    },
    cerrar() {
      if (abierto) fs.closeSync(fd);
      abierto = false;
    },
  };
}

// The last lines of its output a process's failure message shows.
const LINEAS_AL_FALLAR = 12;

// Notes a process of a desktop in the desktop's log: its start, every line
// of its output (the last ones stay in p.ultimas for a failure's message)
// and how it ended.  Answers a function that makes, for one of its output
// streams, the function that takes that stream's chunks (null: it ended).
function anotarProceso(p, nombre, orden, argumentos, registro) {
  p.nombre = nombre;
  p.ultimas = [];
  const quien = () => `${nombre} ${p.pid ?? '-'}`;
  registro.escribir(quien(), `started: ${[orden, ...argumentos].join(' ')}`);
  p.cerrada = new Promise((resolve) => {
    p.once('close', resolve);
    p.once('error', resolve);
  });
  p.on('error', (e) => {
    p.errorInicio = e;
    registro.escribir(quien(), `could not be started: ${e.message}`);
  });
  p.on('exit', (codigo, senal) => registro.escribir(quien(),
    codigo !== null ? `ended with exit status ${codigo}` : `ended by ${senal}`));
  return () => {
    const decodificador = new StringDecoder('utf8');
    let resto = '';
    const linea = (l) => {
      registro.escribir(quien(), l);
      p.ultimas.push(l);
      if (p.ultimas.length > LINEAS_AL_FALLAR) p.ultimas.shift();
    };
    return (d) => {
      resto += d === null ? decodificador.end() : decodificador.write(d);
      const lineas = resto.split('\n');
      resto = lineas.pop();
      lineas.forEach(linea);
      if (d === null && resto) linea(resto);
    };
  };
}

const haTerminado = (p) => p.exitCode !== null || p.signalCode !== null || p.errorInicio !== undefined;

// What a failure says of a process: whether and how it ended, and the
// last lines of its output.
function describir(p) {
  const como = p.errorInicio ? `could not be started (${p.errorInicio.message})`
    : p.exitCode !== null ? `ended with exit status ${p.exitCode}`
      : p.signalCode !== null ? `ended by ${p.signalCode}` : 'is still running';
  const salida = p.ultimas.length
    ? `; its last output:\n${p.ultimas.map((l) => `    ${l}`).join('\n')}` : '; it wrote nothing';
  return `${p.nombre} (pid ${p.pid ?? '-'}) ${como}${salida}`;
}

// Ends what a desktop started: its processes (child processes of the test)
// and every process with its mark.  Each gets SIGTERM (and SIGCONT, for one
// a test stopped) and a few seconds to end, then SIGKILL and as long again.
// Answers those still there.
async function terminarEscritorio(raiz, procesos, ms = 5000) {
  const marca = `${MARCA}=${raiz}`;
  const quedan = () => [...new Set([
    ...procesos.filter((p) => !haTerminado(p)).map((p) => p.pid),
    ...procesosCon(marca),
  ])];
  for (const senal of ['SIGTERM', 'SIGKILL']) {
    const senalados = new Set();
    const fin = Date.now() + ms;
    for (;;) {
      const vivos = quedan();
      if (vivos.length === 0) return [];
      if (Date.now() > fin) break;
      // The late ones too: a process may start a child as it ends.
      for (const pid of vivos) {
        if (senalados.has(pid)) continue;
        senalados.add(pid);
        try {
          process.kill(pid, senal);
          if (senal === 'SIGTERM') process.kill(pid, 'SIGCONT');
        } catch (e) { /* ended meanwhile */ }
      }
      await dormir(50);
    }
  }
  return quedan();
}

// Removes a desktop's folder once nothing of it runs.  A file that is still
// in use is tried again a few times; a folder that stays after that is only
// reported, so that the test file's results stand.
async function quitarCarpeta(raiz, restantes) {
  if (restantes.length) console.error(`escritorio: still running as ${raiz} is removed: ${restantes.join(' ')}`);
  try {
    await fs.promises.rm(raiz, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  } catch (e) {
    console.error(`escritorio: ${raiz} stays behind: ${e.message}`);
  }
}

// The desktops this process has open, until each has ended all it started
// and removed its folder.
const abiertos = new Set();

// A test process that gets SIGINT or SIGTERM (a Ctrl+C, tools/probar's time
// limit; node's test runner passes either on to the file's process as
// SIGTERM and ends at once, without waiting for it) ends every desktop it
// opened, and only then ends by that signal.
let senalRecibida = null;
let senalesVigiladas = false;
function vigilarSenales() {
  if (senalesVigiladas) return;
  senalesVigiladas = true;
  for (const senal of ['SIGINT', 'SIGTERM']) {
    process.on(senal, () => {
      if (senalRecibida) return;
      senalRecibida = senal;
      // Whoever read this process's output may have gone already.
      for (const flujo of [process.stdout, process.stderr]) flujo.on('error', () => {});
      Promise.allSettled([...abiertos].map((d) => d.cerrar())).then(() => {
        process.removeAllListeners(senal);
        process.kill(process.pid, senal);
      });
    });
  }
}

// After a signal, a test that goes on starts nothing more on a desktop.
function nadaMasTrasSenal() {
  if (senalRecibida) throw new Error(`the test process got ${senalRecibida}: its desktops are ending`);
}

// notificaciones: false leaves the session bus without a notification
// service (a test may put one of its own there).  gestorVentanas: the window
// manager's command and its arguments.
// A desktop that fails to come up leaves nothing running: its processes
// would keep the test file from ever ending.
async function iniciarEscritorio(opciones = {}) {
  nadaMasTrasSenal();
  vigilarSenales();
  const raiz = fs.mkdtempSync(path.join(os.tmpdir(), 'drenvia-escritorio-'));
  const registro = abrirRegistro();
  registro.escribir('escritorio', `folder ${raiz}, test process ${process.pid}`);
  let cierre = null;
  const d = {
    raiz,
    registro,
    procesos: [],
    // What the desktop can tell about a wait that timed out (set up below).
    informe: () => '',
    // Ends what the desktop runs before everything else (its program runs).
    antes: async () => {},
    cerrar() {
      cierre ||= (async () => {
        await d.antes();
        await quitarCarpeta(raiz, await terminarEscritorio(raiz, d.procesos));
        registro.escribir('escritorio', 'closed');
        registro.cerrar();
        abiertos.delete(d);
      })();
      return cierre;
    },
  };
  abiertos.add(d);
  try {
    return await montarEscritorio(d, opciones);
  } catch (e) {
    await d.cerrar();
    throw e;
  }
}

// The desktop's own programs may start slowly on a machine busy with other
// test files: their start is waited for this long.
const ARRANQUE_MS = 60000;

// Starts a process of the desktop `d`, its output (whatever `stdio` asks
// for it: a pipe the caller reads, the test's own output, or nothing) also
// in the desktop's log.
function lanzarEn(d, orden, argumentos, opciones = {}, nombre = path.basename(orden)) {
  nadaMasTrasSenal();
  const pedido = typeof opciones.stdio === 'string' ? [0, 1, 2].map(() => opciones.stdio)
    : [...(opciones.stdio || ['ignore', 'ignore', 'ignore'])];
  const stdio = pedido.map((s, i) => ((i === 1 || i === 2) && ['ignore', 'inherit', 'pipe', undefined]
    .includes(s) ? 'pipe' : s));
  const p = spawn(orden, argumentos, { ...opciones, stdio });
  const lector = anotarProceso(p, nombre, orden, argumentos, d.registro);
  for (const i of [1, 2]) {
    if (stdio[i] !== 'pipe') continue;
    const flujo = p.stdio[i];
    const anotar = lector();
    let copia = null;
    if (pedido[i] === 'pipe') {
      // The caller reads a copy, from its first byte whenever it starts.
      copia = new PassThrough();
      p.stdio[i] = copia;
      p[i === 1 ? 'stdout' : 'stderr'] = copia;
    } else if (pedido[i] === 'inherit') {
      copia = i === 1 ? process.stdout : process.stderr;
    }
    flujo.on('data', (b) => {
      anotar(b);
      if (copia) copia.write(b);
    });
    flujo.on('end', () => {
      anotar(null);
      if (copia && pedido[i] === 'pipe') copia.end();
    });
  }
  d.procesos.push(p);
  return p;
}

// Starts a process with the environment `opciones.env`: one of an open
// desktop's (its mark in that environment names the desktop) like E.lanzar,
// its output in the desktop's log; any other as it is.
function lanzarConMarca(orden, argumentos, opciones = {}) {
  const raiz = (opciones.env || {})[MARCA];
  const d = [...abiertos].find((e) => e.raiz === raiz);
  if (d) return lanzarEn(d, orden, argumentos, opciones);
  const p = spawn(orden, argumentos, opciones);
  p.on('error', () => {});
  return p;
}

// A line a part of the desktop writes as it comes up (the display's number,
// the bus's address); fails at once when the part ends before it.
async function lineaDeParte(p, flujo, que) {
  const fallo = async () => {
    await Promise.race([p.cerrada, dormir(1000)]);
    return new Error(`${que} did not come up: ${describir(p)}`);
  };
  let vencido;
  try {
    return await Promise.race([
      leerLinea(flujo).catch(fallo).then((l) => { if (l instanceof Error) throw l; return l; }),
      new Promise((resolve, reject) => {
        vencido = setTimeout(() => reject(new Error(`timed out waiting for ${que}: ${describir(p)}`)),
          ARRANQUE_MS);
      }),
    ]);
  } finally {
    clearTimeout(vencido);
  }
}

async function montarEscritorio(d, {
  ancho = 1280, alto = 800, notificaciones = true, gestorVentanas = ['openbox', '--sm-disable'],
}) {
  const { raiz, procesos, registro } = d;
  const lanzar = (...a) => lanzarEn(d, ...a);
  // Waits until a part of the desktop has come up: fails at once when its
  // process ends first, and in either case with what it wrote.
  const esperarParte = async (p, que, cond) => {
    try {
      return await esperar(cond, {
        ms: ARRANQUE_MS,
        que,
        fallo: async () => {
          if (!haTerminado(p)) return null;
          await Promise.race([p.cerrada, dormir(1000)]);
          return new Error(`${que} did not come up: ${describir(p)}\n(desktop log: ${registro.archivo})`);
        },
      });
    } catch (e) {
      if (/^timed out/.test(e.message)) e.message += `\n${describir(p)}`;
      throw e;
    }
  };

  const [ordenX, argumentosX] = ordenPantalla(ancho, alto);
  const xvfb = lanzar(ordenX, argumentosX,
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'], env: { ...process.env, [MARCA]: raiz } }, 'Xvfb');
  xvfb.parte = true;
  const display = ':' + await lineaDeParte(xvfb, xvfb.stdio[3], 'the X display (Xvfb)');
  registro.escribir('escritorio', `display ${display}`);

  const runtime = path.join(raiz, 'run');
  fs.mkdirSync(runtime, { mode: 0o700 });
  const base = {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    DISPLAY: display,
    HOME: path.join(raiz, 'home'),
    XDG_RUNTIME_DIR: runtime,
    NO_AT_BRIDGE: '1',
    [MARCA]: raiz,
  };
  fs.mkdirSync(base.HOME);

  const parte = (...a) => Object.assign(lanzar(...a), { parte: true });
  const bus = parte('dbus-daemon', ['--session', '--nofork', '--print-address=1'],
    { stdio: ['ignore', 'pipe', 'ignore'], env: base });
  base.DBUS_SESSION_BUS_ADDRESS = await lineaDeParte(bus, bus.stdout, 'the session bus (dbus-daemon)');

  const mandos = mandosX(base);
  const { x, buscar } = mandos;

  const [ordenGestor, ...argumentosGestor] = gestorVentanas;
  const gestor = parte(ordenGestor, argumentosGestor, { env: base });
  await esperarParte(gestor, `the window manager (${gestor.nombre})`,
    async () => /window id/.test(await x('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'])));
  const trayer = parte('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height',
    '24', '--SetDockType', 'true', '--transparent', 'false'], { env: base });
  await esperarParte(trayer, 'the tray (trayer)', async () => /window id/.test(
    await x('xprop', ['-root', '-notype', '_NET_SYSTEM_TRAY_S0']).catch(() => '')) ||
    (await buscar(['--classname', 'panel'])).length > 0);
  const hayDueno = async (nombre) => /true/.test(await x('gdbus', ['call', '--session', '--dest',
    'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus', '--method',
    'org.freedesktop.DBus.NameHasOwner', nombre]));
  if (notificaciones) {
    const avisos = parte('/usr/lib/notification-daemon/notification-daemon', [], { env: base });
    await esperarParte(avisos, 'the notification service (notification-daemon)',
      () => hayDueno('org.freedesktop.Notifications'));
  }

  // Every Notify call on the session bus, as dbus-monitor prints it.
  const monitor = parte('dbus-monitor', ['--session',
    "interface='org.freedesktop.Notifications',member='Notify'"],
  { stdio: ['ignore', 'pipe', 'ignore'], env: base });
  let salidaMonitor = '';
  monitor.stdout.on('data', (b) => { salidaMonitor += b.toString(); });

  let perfiles = 0;
  const corriendo = new Set();
  // Every program run since avisosToolkit last looked at them.
  const corridas = [];
  // Every program run, for a failure's message.
  const todasLasCorridas = [];
  d.informe = () => {
    const terminadas = procesos.filter((p) => p.parte && haTerminado(p));
    const programas = todasLasCorridas.filter((r, i) => !haTerminado(r.proceso) ||
      i === todasLasCorridas.length - 1);
    return [
      ...terminadas.map((p) => `  part of the desktop ${describir(p)}`),
      ...programas.map((r) => `  program run ${describir(r.proceso)}`),
      `  (desktop log: ${registro.archivo})`,
    ].join('\n');
  };

  const E = {
    ...mandos,
    raiz,
    display,
    entorno: base,
    // The variable that makes a process the desktop's: a helper that a test
    // starts on its own with it in its environment ends with the desktop.
    marca: { [MARCA]: raiz },
    // Whether a name on the session bus has an owner.
    hayDueno,
    // Starts a helper process of the test in the desktop's environment; it
    // is ended with the desktop.
    lanzar: (orden, argumentos, opciones = {}) => lanzar(orden, argumentos, { env: base, ...opciones }),

    // A fresh profile: HOME, the XDG folders and TMPDIR of one user.
    perfil(nombre = `p${++perfiles}`) {
      nadaMasTrasSenal();
      const dir = path.join(raiz, nombre);
      const p = {
        dir,
        config: path.join(dir, 'config'),
        datos: path.join(dir, 'datos'),
        cache: path.join(dir, 'cache'),
        tmp: path.join(dir, 'tmp'),
      };
      for (const carpeta of Object.values(p)) fs.mkdirSync(carpeta, { recursive: true });
      p.estado = path.join(p.config, 've.drenvia.revezo', 'estado_ventana');
      p.registro = path.join(p.tmp, 'drenvia_actualizacion.log');
      p.autostart = path.join(p.config, 'autostart', 'Drenvia Riruvo.desktop');
      p.leerRegistro = () => (fs.existsSync(p.registro) ? fs.readFileSync(p.registro, 'utf8') : '');
      return p;
    },

    // Starts the program; answers { proceso, fin, salida() }, where fin
    // resolves with { codigo, senal } and salida() is its output so far.
    // `entorno` adds to or overrides the variables (undefined removes one).
    iniciar({ perfil, argumentos = [], cwd, programa = PROGRAMA, entorno: extra = {} } = {}) {
      const entorno = {
        ...base,
        XDG_CONFIG_HOME: perfil.config,
        XDG_DATA_HOME: perfil.datos,
        XDG_CACHE_HOME: perfil.cache,
        TMPDIR: perfil.tmp,
        ...extra,
      };
      for (const k of Object.keys(entorno)) if (entorno[k] === undefined) delete entorno[k];
      nadaMasTrasSenal();
      const proceso = spawn(programa, argumentos, {
        env: entorno, cwd: cwd || perfil.dir, stdio: ['ignore', 'pipe', 'pipe'],
      });
      const lector = anotarProceso(proceso, path.basename(programa), programa, argumentos, registro);
      let salida = '';
      for (const flujo of [proceso.stdout, proceso.stderr]) {
        const anotar = lector();
        flujo.on('data', (b) => {
          salida += b;
          anotar(b);
        });
        flujo.on('end', () => anotar(null));
      }
      corriendo.add(proceso);
      // The output pipes may still hold the last lines when the process has
      // ended: fin waits for them to close (the engine's helper processes
      // share them, so at most a second).
      const cerrada = new Promise((resolve) => proceso.once('close', resolve));
      const fin = new Promise((resolve) => {
        proceso.on('exit', (codigo, senal) => {
          corriendo.delete(proceso);
          Promise.race([cerrada, dormir(1000)]).then(() => resolve({ codigo, senal }));
        });
      });
      // listas(): how many times the page has come up with its bridge (the
      // bridge's last step writes the version line).
      const corrida = {
        proceso, fin, salida: () => salida, listas: () => salida.split('CONSOLE LOG Drenvia Riruvo ').length - 1,
      };
      corridas.push(corrida);
      todasLasCorridas.push(corrida);
      return corrida;
    },

    // The lines in which GLib or GDK reported a misuse of the toolkit (a
    // critical, a GDK message) in the output of the program runs started
    // since the last call.
    avisosToolkit() {
      return corridas.splice(0).flatMap((r) => r.salida().split('\n'))
        .filter((l) => /-CRITICAL \*\*|(^|\s)Gdk-/.test(l));
    },

    // A peer at the single-instance receiver that trickles a hand-over: a
    // header that announces 100 bytes, then one byte every 1.5 s.  Answers
    // the function that ends it.
    async goteoEnElReceptor() {
      const s = net.connect(path.join(runtime, 've.drenvia.revezo-sic'));
      s.on('error', () => {});
      await new Promise((r) => s.once('connect', r));
      const cabecera = Buffer.alloc(8);
      cabecera.writeUInt32LE(1542, 0);
      cabecera.writeUInt32LE(100, 4);
      let i = 0;
      const goteo = setInterval(() => { if (i < 8) s.write(cabecera.subarray(i, ++i)); else s.write('x'); }, 1500);
      return () => { clearInterval(goteo); s.destroy(); };
    },

    // The window's _NET_WM_STATE atoms, without the prefix.
    async estado(id) {
      const s = await x('xprop', ['-id', id, '_NET_WM_STATE']);
      return (s.split('=')[1] || '').split(',').map((a) => a.trim().replace('_NET_WM_STATE_', ''))
        .filter(Boolean);
    },
    async maximizada(id) {
      const e = await E.estado(id);
      return e.includes('MAXIMIZED_VERT') && e.includes('MAXIMIZED_HORZ');
    },
    // Full screen and above the others; false once the window is gone.
    async alFrente(id) {
      const e = await E.estado(id).catch(() => []);
      return e.includes('FULLSCREEN') && e.includes('ABOVE');
    },
    async activa() {
      return (await x('xdotool', ['getactivewindow']).catch(() => '')).trim();
    },

    async cerrarConBoton(id) {
      await x('wmctrl', ['-i', '-c', '0x' + Number(id).toString(16)]);
    },

    // Whether the page has painted in the window: more than a handful of
    // colours where an empty web view shows only its background.
    async pintada(id) {
      const colores = Number(await E.x('import', ['-window', id, '-format', '%k', 'info:'])
        .catch(() => '0'));
      return colores > 16;
    },

    // The screen as 8-bit RGB: { ancho, alto, rgb(x, y) -> [r, g, b] }.
    async pantalla() {
      const b = await x('import', ['-window', 'root', '-depth', '8', 'rgb:-'], { binario: true });
      const rgb = (px, py) => [...b.subarray((py * ancho + px) * 3, (py * ancho + px) * 3 + 3)];
      return { ancho, alto, rgb };
    },

    async captura(nombre) {
      fs.mkdirSync(ARTEFACTOS, { recursive: true });
      const archivo = path.join(ARTEFACTOS, `${nombre}.png`);
      await x('import', ['-window', 'root', archivo]);
      return archivo;
    },

    // The Notify calls seen so far: { aplicacion, titulo, cuerpo }.
    notificaciones() {
      return salidaMonitor.split(/\n(?=method call)/).filter((b) => /member=Notify/.test(b))
        .map((b) => {
          // dbus-monitor writes each text between quotes as it is, one per line.
          const textos = [...b.matchAll(/^\s*string "(.*)"$/gm)].map((m) => m[1]);
          return { aplicacion: textos[0], titulo: textos[2], cuerpo: textos[3] };
        });
    },

    // Ends every program run still going (SIGTERM, then SIGKILL).
    async terminarProgramas() {
      const restantes = [...corriendo];
      for (const p of restantes) p.kill('SIGTERM');
      await Promise.race([
        Promise.all(restantes.map((p) => new Promise((r) => (p.exitCode !== null || p.signalCode
          ? r() : p.once('exit', r))))),
        dormir(3000),
      ]);
      for (const p of corriendo) p.kill('SIGKILL');
    },

    // Ends the program runs, then everything else the desktop started and
    // their children, and once all have ended removes the desktop's folder
    // (and closes its log).
    cerrar: () => d.cerrar(),
  };
  d.antes = () => E.terminarProgramas();
  return E;
}

// A desktop and the simulated service on the test build's fixed port, for a
// test file whose alarms come from the hub: { E, sim }.  Started in the
// file's before hook and ended by cerrarConServicio in its after hook.
async function iniciarConServicio(opciones = {}) {
  const { Simulador } = require('../../../tools/simulador/servidor.js');
  const E = await iniciarEscritorio(opciones);
  const sim = new Simulador({ puerto: 8790, host: '127.0.0.1', pingMs: 0, demo: false });
  try {
    await sim.iniciar();
  } catch (e) {
    await E.cerrar();
    throw e;
  }
  return { E, sim };
}

async function cerrarConServicio(E, sim) {
  if (E) await E.terminarProgramas();
  if (sim) await sim.cerrar();
  if (E) await E.cerrar();
}

// Makes the desktop's handler for web addresses, in the profile, a script
// that writes every address it is given to a file; answers that file's path.
function navegadorDePrueba(perfil) {
  const abiertas = path.join(perfil.dir, 'abiertas.txt');
  const guion = path.join(perfil.dir, 'registrar.sh');
  fs.writeFileSync(guion, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${abiertas}'\n`, { mode: 0o755 });
  fs.mkdirSync(path.join(perfil.datos, 'applications'), { recursive: true });
  fs.writeFileSync(path.join(perfil.datos, 'applications', 'registrador.desktop'),
    `[Desktop Entry]\nType=Application\nName=Registrador\nExec=${guion} %u\n` +
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n');
  fs.writeFileSync(path.join(perfil.config, 'mimeapps.list'), '[Default Applications]\n' +
    'x-scheme-handler/http=registrador.desktop\nx-scheme-handler/https=registrador.desktop\n');
  return abiertas;
}

// The page's one link, in the detail view's map: a program run on a
// 1280 by 800 desktop, with a fresh profile (it starts in the settings
// view) and eventoConDetalle() in the simulated service's recent list, is
// taken to the detail view of that event; answers a function that clicks
// "Leaflet" in the map's attribution.
function eventoConDetalle() {
  const { horaServicio } = require('../../../tools/simulador/escenario.js');
  return { id: 'det-1', mag: 3.2, lat: 10.62, lon: -66.85, prof_km: 12,
    hora: horaServicio(Date.now() - 3600000), lugar: 'Cerca de Caracas', fuente: 'FUNVISIS' };
}

async function enlaceDelMapa(E, sim) {
  const clic = (x, y) => E.x('xdotool', ['mousemove', String(x), String(y), 'click', '1',
    'mousemove', '1279', '799']);
  // "‹ Volver" to the watch view; its list's row opens the detail view.
  await dormir(2000);
  await clic(274, 121);
  await dormir(1500);
  await clic(640, 437);
  await esperar(() => sim.peticiones().some((q) => q.ruta === '/pwa/evento_detalle.php'),
    { que: 'the detail view' });
  await dormir(2500);
  return () => clic(1170, 418);
}

module.exports = {
  iniciarEscritorio, iniciarPantalla, iniciarConServicio, mandosX, procesosCon, cerrarConServicio, esperar, dormir, procesoPagina, procesoRed,
  lanzarConMarca,
  navegadorDePrueba, eventoConDetalle, enlaceDelMapa, PROGRAMA, ARTEFACTOS, TITULO, MARCA,
};
