'use strict';
// What a long run leaves behind: the real program, started once on a private
// desktop against the simulated service, goes through every fault in turn,
// several rounds, and after each fault the threads (/proc/PID/task, named by
// comm) and the open descriptors (/proc/PID/fd, by what they point at) of the
// program and of its web engine's processes are counted.  Each fault ends
// with a hub event that must take the screen, and the alarm is ended with
// "Entendido, estoy a salvo" before the count.  The counts per fault, what
// grew since the last count and what grew over the whole run (by thread name
// and by descriptor target) are printed.  A pool that settles grows in the
// first round and no more; what one fault leaves behind grows every round.
//
// Run through bench/ejecutar (larga), which builds and gives this script a
// network namespace of its own (the simulated service's port is fixed):
//
//   node bench/escritorio/larga.js [--rondas N] [--asentar S] [--final S]
//        [--antes PROGRAM] [--solo fault,fault...] [--capturas] [--pilas]
//
// --antes runs the same rounds for an earlier build of the program too, one
// after the other in the same run.  --final is the wait after the last fault
// before the last count; --solo takes only the faults whose names begin so;
// --capturas saves screenshots of the link's steps, --pilas the stacks of
// the program's threads at the end (gdb), both in build/test/artefactos.

const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { arbol, cargaMedia, leer } = require('./proc.js');
const {
  iniciarEscritorio, esperar, dormir, procesoPagina, navegadorDePrueba, eventoConDetalle, PROGRAMA,
} = require('../../tests/escritorio/apoyo/escritorio.js');
const { Simulador } = require('../../tools/simulador/servidor.js');
const { horaServicio } = require('../../tools/simulador/escenario.js');

const RAIZ = path.resolve(__dirname, '..', '..');
const AVISOS = path.join(RAIZ, 'tests', 'escritorio', 'datos', 'avisos.py');
const ANCHO = 1280;
const ALTO = 800;

function opciones(argv) {
  const o = { rondas: 3, asentar: 5, final: 20, antes: null, solo: null, capturas: false };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const numero = () => {
      const v = Number(argv[++i]);
      if (!Number.isFinite(v) || v < 0) throw new Error(`${a} needs a number`);
      return v;
    };
    if (a === '--rondas') o.rondas = Math.max(1, Math.round(numero()));
    else if (a === '--asentar') o.asentar = numero();
    else if (a === '--final') o.final = numero();
    else if (a === '--antes') {
      o.antes = path.resolve(argv[++i] || '');
      if (!fs.existsSync(o.antes)) throw new Error(`--antes: no program at ${o.antes}`);
    } else if (a === '--capturas') o.capturas = true;
    else if (a === '--pilas') o.pilas = true;
    else if (a === '--solo') o.solo = (argv[++i] || '').split(',').filter(Boolean);
    else throw new Error(`unknown argument ${a}`);
  }
  return o;
}

// ---- what a process holds ----

// The sockets of the namespace by inode: unix ones with their path, or with
// the path of their peer (a client's end has none of its own), and the
// others by their kind.
function sockets(raiz) {
  const r = new Map();
  const sinRaiz = (s) => s.split(raiz).join('<desktop>');
  try {
    const unix = new Map();
    for (const l of execFileSync('ss', ['-xanH'], { encoding: 'utf8' }).split('\n')) {
      // netid state recv-q send-q local inode peer inode
      const c = l.trim().split(/\s+/);
      if (c.length < 8) continue;
      unix.set(c[5], { ruta: c[4] === '*' ? '' : c[4], par: c[7], tipo: c[0] });
    }
    for (const [ino, u] of unix) {
      const par = unix.get(u.par);
      const ruta = u.ruta || (par && par.ruta ? `peer ${par.ruta}` : 'unnamed');
      r.set(ino, sinRaiz(`${u.tipo} ${ruta}`));
    }
  } catch (e) { /* no ss: unix sockets stay unnamed */ }
  for (const [archivo, tipo] of [['tcp', 'tcp'], ['tcp6', 'tcp6'], ['udp', 'udp'], ['udp6', 'udp6']]) {
    const t = leer(`/proc/net/${archivo}`) || '';
    for (const l of t.split('\n').slice(1)) {
      const c = l.trim().split(/\s+/);
      if (c.length < 10) continue;
      const puerto = (hex) => parseInt(hex.split(':')[1], 16);
      // The local port of a client's end is left out: it changes with every
      // connection.
      const remoto = puerto(c[2]);
      r.set(c[9], remoto ? `${tipo} -> :${remoto}` : `${tipo} listening :${puerto(c[1])}`);
    }
  }
  for (const l of (leer('/proc/net/netlink') || '').split('\n').slice(1)) {
    const c = l.trim().split(/\s+/);
    if (c.length >= 10) r.set(c[9], `netlink ${c[1]}`);
  }
  return r;
}

function destino(enlace, socks, raiz) {
  let m = enlace.match(/^socket:\[(\d+)\]$/);
  if (m) return `socket ${socks.get(m[1]) || '?'}`;
  if (/^pipe:/.test(enlace)) return 'pipe';
  m = enlace.match(/^\/memfd:(.*?)( \(deleted\))?$/);
  if (m) return `memfd:${m[1]}`;
  return enlace.split(raiz).join('<desktop>').replace(/\/p\d+\//, '/<profile>/')
    .replace(/^\/proc\/\d+\//, '/proc/<pid>/');
}

// Threads by name and descriptors by target of one process.
function contenido(pid, socks, raiz) {
  const hilos = new Map();
  const fds = new Map();
  const sumar = (m, k) => m.set(k, (m.get(k) || 0) + 1);
  let tareas = [];
  try {
    tareas = fs.readdirSync(`/proc/${pid}/task`);
  } catch (e) { /* gone */ }
  for (const t of tareas) {
    const nombre = leer(`/proc/${pid}/task/${t}/comm`);
    if (nombre !== null) sumar(hilos, nombre.trim());
  }
  let descriptores = [];
  try {
    descriptores = fs.readdirSync(`/proc/${pid}/fd`);
  } catch (e) { /* gone */ }
  for (const d of descriptores) {
    let enlace;
    try {
      enlace = fs.readlinkSync(`/proc/${pid}/fd/${d}`);
    } catch (e) {
      continue;
    }
    sumar(fds, destino(enlace, socks, raiz));
  }
  return { hilos, fds };
}

const total = (m) => [...m.values()].reduce((a, b) => a + b, 0);

// The program and the processes it started, by kind: the program itself,
// the engine's page and network processes, and any other child (a zombie is
// one that has ended and was not waited for).
function muestra(pid, raiz) {
  const socks = sockets(raiz);
  const r = new Map();
  for (const p of arbol(pid)) {
    const st = leer(`/proc/${p}/stat`);
    if (!st) continue;
    const nombre = st.slice(st.indexOf('(') + 1, st.lastIndexOf(')'));
    const estado = st.slice(st.lastIndexOf(')') + 2).split(' ')[0];
    // comm is cut at 15 characters.
    let clase = p === pid ? 'program' : nombre.replace(/^WebKitWebProces$/, 'WebKitWebProcess')
      .replace(/^WebKitNetworkPr$/, 'WebKitNetworkProcess');
    if (estado === 'Z') clase = `zombie ${nombre}`;
    const c = contenido(p, socks, raiz);
    const previo = r.get(clase);
    if (!previo) {
      r.set(clase, { n: 1, ...c });
    } else {
      previo.n++;
      for (const k of ['hilos', 'fds']) for (const [x, v] of c[k]) previo[k].set(x, (previo[k].get(x) || 0) + v);
    }
  }
  return r;
}

// What grew or shrank between two maps of counts, largest change first.
function cambios(antes, despues) {
  const r = [];
  for (const k of new Set([...antes.keys(), ...despues.keys()])) {
    const d = (despues.get(k) || 0) - (antes.get(k) || 0);
    if (d !== 0) r.push([k, d]);
  }
  return r.sort((a, b) => Math.abs(b[1]) - Math.abs(a[1]) || a[0].localeCompare(b[0]));
}

const conSigno = (d) => (d > 0 ? `+${d}` : String(d));
const textoCambios = (c) => c.map(([k, d]) => `${conSigno(d)} ${k}`).join(', ');

function resumenLinea(m) {
  const partes = [];
  for (const clase of ['program', 'WebKitWebProcess', 'WebKitNetworkProcess']) {
    const c = m.get(clase);
    partes.push(c ? `${clase === 'program' ? 'program' : clase.replace('WebKit', '').replace('Process', '')}` +
      ` ${String(total(c.hilos)).padStart(3)} thr ${String(total(c.fds)).padStart(3)} fd` : `${clase} -`);
  }
  const otros = [...m.keys()].filter((k) => !['program', 'WebKitWebProcess', 'WebKitNetworkProcess'].includes(k));
  if (otros.length) partes.push(`others: ${otros.map((k) => `${k} x${m.get(k).n}`).join(', ')}`);
  return partes.join(' | ');
}

// ---- the run ----

class Corrida {
  constructor(programa, o) {
    this.programa = programa;
    this.o = o;
    this.E = null;
    this.sim = null;
    this.avisos = null;
    this.eventos = 0;
  }

  async iniciar() {
    // No notification daemon: the test's own service takes the name, and the
    // hung one of its fault replaces it for a while.
    this.E = await iniciarEscritorio({ ancho: ANCHO, alto: ALTO, notificaciones: false });
    this.sim = new Simulador({ puerto: 8790, host: '127.0.0.1', pingMs: 30000, demo: false });
    try {
      await this.sim.iniciar();
    } catch (e) {
      throw new Error(`the simulated service cannot listen on 127.0.0.1:8790 (${e.message}): run through bench/ejecutar larga`);
    }
    await this.servicioAvisos(false);
    this.perfil = this.E.perfil();
    this.abiertas = navegadorDePrueba(this.perfil);
    this.sim.vivos.unshift(eventoConDetalle());
    this.p = this.E.iniciar({ perfil: this.perfil, argumentos: ['--minimizado'], programa: this.programa });
    await this.E.esperarIcono();
    await esperar(() => this.sim.abiertos() === 1 && this.p.listas() === 1,
      { ms: 30000, que: 'the page with its bridge on the hub' });
  }

  // Once, however often it is asked for (the run's end and a signal).
  cerrar() {
    this.cierre ??= (async () => {
      if (this.avisos) this.avisos.kill('SIGTERM');
      if (this.E) await this.E.terminarProgramas();
      if (this.sim) await this.sim.cerrar();
      if (this.E) await this.E.cerrar();
    })();
    return this.cierre;
  }

  // The notification service on the desktop's bus (hung: it takes every
  // call and answers none), in place of the one there.
  async servicioAvisos(colgado) {
    if (this.avisos) {
      this.avisos.kill('SIGTERM');
      await esperar(async () => !(await this.E.hayDueno('org.freedesktop.Notifications')),
        { que: 'the notification name freed' });
    }
    const s = this.E.lanzar('/usr/bin/python3', [AVISOS, ...(colgado ? ['--colgado'] : [])],
      { stdio: ['ignore', 'pipe', 'inherit'] });
    s.llamadas = '';
    s.stdout.on('data', (d) => { s.llamadas += d; });
    await esperar(() => s.llamadas.startsWith('listo'), { que: 'the notification service' });
    this.avisos = s;
    return s;
  }

  evento() {
    return { id: `larga-${++this.eventos}`, mag: 4.8, lat: 10.62, lon: -66.85, prof_km: 12,
      hora: horaServicio(Date.now() - 20000), lugar: `Cerca de Caracas ${this.eventos}`, fuente: 'FUNVISIS' };
  }

  // The window in full screen and above, then the alarm ended with its
  // button and the window hidden again.
  async alarmaVista(que, ms = 30000) {
    const w = await esperar(() => this.E.ventanaMapeada(), { ms, que: `the window to show (${que})` });
    await esperar(() => this.E.alFrente(w), { ms: 15000, paso: 20, que: `full screen and above (${que})` });
    this.w = w;
    await dormir(1500);
    await this.E.x('xdotool', ['mousemove', String(Math.round(ANCHO * 0.3)), String(ALTO - 44), 'click', '1',
      'mousemove', '0', '0']);
    await esperar(async () => !(await this.E.ventanaMapeada()), { ms: 10000, que: `the window hidden (${que})` });
  }

  // A hub event pushed (and listed, as every real one is).
  async alarmaHub(que) {
    const ev = this.evento();
    this.sim.listar(ev);
    this.sim.empujar(ev);
    await this.alarmaVista(que);
  }

  async enHub() {
    await esperar(() => this.sim.abiertos() === 1 && this.sim.clientes().modo === 'normal',
      { ms: 60000, que: 'the page back on the hub' });
  }

  // Shows the window as a second copy's start does; answers its id.
  async mostrar() {
    const otra = this.E.iniciar({ perfil: this.perfil, programa: this.programa });
    const fin = await Promise.race([otra.fin, dormir(10000).then(() => null)]);
    if (!fin || fin.codigo !== 0) throw new Error(`the second copy did not end with 0: ${JSON.stringify(fin)} ${otra.salida()}`);
    return esperar(() => this.E.ventanaMapeada(), { ms: 10000, que: 'the running copy\'s window' });
  }

  async ocultar(w) {
    await this.E.cerrarConBoton(w);
    await esperar(async () => !(await this.E.ventanaMapeada()), { ms: 10000, que: 'the window hidden by its close button' });
  }
}

// The faults, in turn; each ends with an alarm that took the screen and was
// ended.
const FALLOS = [
  ['hub cut', async (c) => {
    c.sim.cortar();
    await dormir(1000);
    c.sim.listar(c.evento());
    await dormir(1000);
    c.sim.restaurar();
    await c.alarmaVista('hub cut');
    await c.enHub();
  }],
  // The page drops a socket that has been silent for 3 minutes and takes
  // a fresh one.
  ['silence', async (c) => {
    const hub = c.sim.clientes().total;
    c.sim.silenciar();
    await esperar(() => c.sim.clientes().total > hub && c.sim.abiertos() === 1,
      { ms: 240000, paso: 500, que: 'the silent socket dropped and a fresh one open' });
    await c.alarmaHub('after a silent hub');
    c.sim.restaurar();
  }],
  ['hang', async (c) => {
    c.sim.cortar();
    c.sim.colgar();
    await esperar(() => c.sim.clientes().total >= 0 && c.sim.colgados.length > 0, { ms: 20000, que: 'a held upgrade' });
    c.sim.listar(c.evento());
    await c.alarmaVista('hung hub', 40000);
    c.sim.restaurar();
    await c.enHub();
  }],
  ['page process killed', async (c) => {
    const antes = c.p.listas();
    const pagina = await esperar(() => procesoPagina(c.p.proceso.pid), { que: 'the page process' });
    process.kill(pagina, 'SIGKILL');
    await esperar(() => c.p.listas() > antes && c.sim.abiertos() === 1, { ms: 90000, que: 'the reloaded page on the hub' });
    await c.alarmaHub('page process killed');
  }],
  ['hung notification service', async (c) => {
    const colgado = await c.servicioAvisos(true);
    const ev = c.evento();
    c.sim.listar(ev);
    c.sim.empujar(ev);
    await c.alarmaVista('hung notification service');
    await esperar(() => colgado.llamadas.includes(ev.lugar), { ms: 15000, que: 'the Notify call at the hung service' });
    await c.servicioAvisos(false);
  }],
  ['trickling peer', async (c) => {
    const parar = await c.E.goteoEnElReceptor();
    try {
      await dormir(3200);
      await c.alarmaHub('trickling peer');
    } finally {
      parar();
    }
  }],
  ['second copy', async (c) => {
    const w = await c.mostrar();
    await dormir(1000);
    await c.ocultar(w);
    await c.alarmaHub('after a second copy');
  }],
  ['stopped process', async (c) => {
    const pids = arbol(c.p.proceso.pid);
    for (const pid of pids) process.kill(pid, 'SIGSTOP');
    try {
      await dormir(1000);
      c.sim.listar(c.evento());
      await dormir(19000);
    } finally {
      for (const pid of pids) process.kill(pid, 'SIGCONT');
    }
    await c.alarmaVista('woken', 40000);
    await c.enHub();
  }],
  ['link clicked', async (c) => {
    const clic = (x, y) => c.E.x('xdotool', ['mousemove', String(x), String(y), 'click', '1',
      'mousemove', '1279', '799']);
    const w = await c.mostrar();
    const abiertas = () => (fs.existsSync(c.abiertas) ? fs.readFileSync(c.abiertas, 'utf8').split('\n').length - 1 : 0);
    const antes = abiertas();
    const t0 = Date.now();
    // The watch view's first row opens its detail view; the attribution's
    // "Leaflet" in the map is the page's one outside link.
    await dormir(1500);
    if (c.o.capturas) await c.E.captura('larga-vigilancia');
    await clic(640, 437);
    await esperar(() => c.sim.peticiones().some((q) => q.ruta === '/pwa/evento_detalle.php' && q.t >= t0),
      { que: 'the detail view' });
    await dormir(2500);
    if (c.o.capturas) await c.E.captura('larga-detalle');
    await clic(1170, 418);
    await esperar(() => abiertas() > antes, { ms: 10000, que: 'the address at the handler' });
    // "← Volver", back to the watch view for the next round.
    await dormir(1000);
    await clic(60, 106);
    await dormir(1000);
    if (c.o.capturas) await c.E.captura('larga-vuelta');
    await c.ocultar(w);
    await c.alarmaHub('after the link');
  }],
];

// The stacks of the program's threads at the end (gdb), into a file.
function pilas(pid, nombre) {
  const { ARTEFACTOS } = require('../../tests/escritorio/apoyo/escritorio.js');
  fs.mkdirSync(ARTEFACTOS, { recursive: true });
  const archivo = path.join(ARTEFACTOS, `larga-pilas-${nombre.replace(/\W+/g, '-')}.txt`);
  try {
    fs.writeFileSync(archivo, execFileSync('gdb', ['-p', String(pid), '-batch', '-ex', 'thread apply all bt 12'],
      { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'], timeout: 60000 }));
    console.log(`    the program's stacks at the end: ${archivo}`);
  } catch (e) {
    console.log(`    no stacks (gdb: ${e.message.split('\n')[0]})`);
  }
}

// The run under way, ended on SIGINT or SIGTERM.
let enCurso = null;

async function correr(nombre, programa, o) {
  console.log(`\n=== ${nombre}: ${programa}`);
  const c = new Corrida(programa, o);
  enCurso = c;
  const muestras = [];
  const contar = async (etiqueta, segundos = o.asentar) => {
    await dormir(segundos * 1000);
    const m = muestra(c.p.proceso.pid, c.E.raiz);
    const previa = muestras.length ? muestras[muestras.length - 1].m : null;
    muestras.push({ etiqueta, m });
    console.log(`  ${etiqueta.padEnd(34)} ${resumenLinea(m)}`);
    if (previa) {
      for (const clase of ['program']) {
        const a = previa.get(clase);
        const b = m.get(clase);
        if (!a || !b) continue;
        const h = cambios(a.hilos, b.hilos);
        const f = cambios(a.fds, b.fds);
        if (h.length) console.log(`      threads: ${textoCambios(h)}`);
        if (f.length) console.log(`      fds:     ${textoCambios(f)}`);
      }
    }
  };
  const t0 = Date.now();
  try {
    await c.iniciar();
    await contar('start (settled)', 20);
    const fallos = FALLOS.filter(([n]) => !o.solo || o.solo.some((s) => n.startsWith(s)));
    for (let r = 1; r <= o.rondas; r++) {
      for (const [n, f] of fallos) {
        await f(c);
        await contar(`round ${r}: ${n}`);
      }
    }
    await contar(`end (${o.final} s after)`, o.final);
    if (o.pilas) pilas(c.p.proceso.pid, nombre);
  } finally {
    if (c.p && c.p.proceso.exitCode !== null) console.log(`  the program ended: ${c.p.proceso.exitCode}\n${c.p.salida().slice(-3000)}`);
    await c.cerrar();
    enCurso = null;
  }
  const a = muestras[0].m;
  const b = muestras[muestras.length - 1].m;
  console.log(`  over the run (${Math.round((Date.now() - t0) / 60000)} min), start to end:`);
  for (const clase of new Set([...a.keys(), ...b.keys()])) {
    const x = a.get(clase) || { hilos: new Map(), fds: new Map(), n: 0 };
    const y = b.get(clase) || { hilos: new Map(), fds: new Map(), n: 0 };
    console.log(`    ${clase}: threads ${total(x.hilos)} -> ${total(y.hilos)}, fds ${total(x.fds)} -> ${total(y.fds)}`);
    const h = cambios(x.hilos, y.hilos);
    const f = cambios(x.fds, y.fds);
    if (h.length) console.log(`      threads: ${textoCambios(h)}`);
    if (f.length) console.log(`      fds:     ${textoCambios(f)}`);
  }
  // The same point of each round: what still grows after the first round
  // (which fills the pools) is left behind by the faults.
  const finesRonda = muestras.filter((x) => /^round \d+: /.test(x.etiqueta))
    .filter((x, i, todas) => i === todas.length - 1 || todas[i + 1].etiqueta.split(':')[0] !== x.etiqueta.split(':')[0]);
  if (finesRonda.length > 1) {
    console.log('  at the end of each round (program; page; network process):');
    for (const x of finesRonda) {
      const cifra = (k) => {
        const c = x.m.get(k);
        return c ? `${total(c.hilos)} thr ${total(c.fds)} fd` : '-';
      };
      console.log(`    ${x.etiqueta.split(':')[0].padEnd(9)} ${cifra('program')}; ${cifra('WebKitWebProcess')}; ${cifra('WebKitNetworkProcess')}`);
    }
    const a1 = finesRonda[0].m.get('program');
    const an = finesRonda[finesRonda.length - 1].m.get('program');
    if (a1 && an) {
      const n = finesRonda.length - 1;
      console.log(`    program, round 1 to round ${n + 1}: threads ${conSigno(total(an.hilos) - total(a1.hilos))},` +
        ` fds ${conSigno(total(an.fds) - total(a1.fds))} (over ${n} later round${n > 1 ? 's' : ''})`);
    }
  }
  // The threads and descriptors by name at the end, for the record.
  const fin = b.get('program');
  if (fin) {
    console.log(`    program's threads at the end: ${[...fin.hilos].sort().map(([k, v]) => `${k} x${v}`).join(', ')}`);
    console.log(`    program's fds at the end: ${[...fin.fds].sort().map(([k, v]) => `${k} x${v}`).join(', ')}`);
  }
  return muestras;
}

async function main() {
  const o = opciones(process.argv.slice(2));
  console.log(`Long run of the desktop faults, ${o.rondas} rounds; load average ${cargaMedia()}`);
  const programas = [['this build', PROGRAMA], ...(o.antes ? [['--antes', o.antes]] : [])];
  let codigo = 0;
  const alFin = (salida) => () => {
    Promise.resolve(enCurso && enCurso.cerrar()).catch(() => {}).then(() => process.exit(salida));
  };
  process.on('SIGINT', alFin(130));
  process.on('SIGTERM', alFin(143));
  for (const [nombre, programa] of programas) {
    try {
      await correr(nombre, programa, o);
    } catch (e) {
      console.error(`\n${nombre}: the run failed: ${e.stack || e.message}`);
      codigo = 1;
    }
  }
  console.log(`\nload average at the end ${cargaMedia()}`);
  process.exit(codigo);
}

main();
