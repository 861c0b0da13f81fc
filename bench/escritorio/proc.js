'use strict';
// What a process tree costs, read from /proc: CPU ticks per process and per
// thread (utime + stime of /proc/PID/stat and /proc/PID/task/TID/stat) over a
// window, and the proportional set size of each process (smaps_rollup).

const fs = require('node:fs');
const { execFileSync } = require('node:child_process');

const HZ = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim()) || 100;

function leer(archivo) {
  try {
    return fs.readFileSync(archivo, 'utf8');
  } catch (e) {
    return null;
  }
}

// { pid, ppid, nombre, ticks } of /proc/PID/stat (or .../task/TID/stat).
function stat(archivo) {
  const s = leer(archivo);
  if (!s) return null;
  const a = s.indexOf('(');
  const b = s.lastIndexOf(')');
  const campos = s.slice(b + 2).split(' ');
  // campos[0] is field 3 (state): utime is field 14, stime field 15.
  return {
    pid: Number(s.slice(0, a).trim()),
    ppid: Number(campos[1]),
    nombre: s.slice(a + 1, b),
    ticks: Number(campos[11]) + Number(campos[12])
  };
}

// The process and all its descendants (pids).
function arbol(raiz) {
  const hijos = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    const st = stat(`/proc/${d}/stat`);
    if (!st) continue;
    if (!hijos.has(st.ppid)) hijos.set(st.ppid, []);
    hijos.get(st.ppid).push(st.pid);
  }
  const r = [];
  const pendientes = [raiz];
  while (pendientes.length) {
    const p = pendientes.shift();
    r.push(p);
    for (const h of hijos.get(p) || []) pendientes.push(h);
  }
  return r;
}

function comando(pid) {
  const c = leer(`/proc/${pid}/cmdline`);
  if (!c) return '?';
  // Chromium rewrites its command line into one text: look for --type anywhere.
  const tipo = c.match(/--type=([\w-]+)/);
  // comm is cut at 15 characters; the program's own name is not.
  const nombre = tipo ? (leer(`/proc/${pid}/comm`) || '?').trim() : c.split('\0')[0].split('/').pop();
  return nombre + (tipo ? ' ' + tipo[1] : '');
}

// PSS and the private part (what only this process holds: it does not move
// with other processes that happen to share the same libraries), in KiB.
function memoriaKib(pid) {
  const s = leer(`/proc/${pid}/smaps_rollup`) || '';
  const campo = (k) => Number((s.match(new RegExp(`^${k}:\\s+(\\d+) kB`, 'm')) || [])[1] || 0);
  return { pss: campo('Pss'), privada: campo('Private_Clean') + campo('Private_Dirty') };
}

function hilos(pid) {
  const r = new Map();
  let tids = [];
  try {
    tids = fs.readdirSync(`/proc/${pid}/task`);
  } catch (e) {
    return r;
  }
  for (const t of tids) {
    const st = stat(`/proc/${pid}/task/${t}/stat`);
    if (st) r.set(`${pid}/${t}`, st);
  }
  return r;
}

// A snapshot of the tree: per process its ticks, per thread its ticks.
function foto(raiz) {
  const procesos = new Map();
  const tareas = new Map();
  for (const pid of arbol(raiz)) {
    const st = stat(`/proc/${pid}/stat`);
    if (!st) continue;
    procesos.set(pid, { ...st, comando: comando(pid) });
    for (const [k, v] of hilos(pid)) tareas.set(k, v);
  }
  return { t: process.hrtime.bigint(), procesos, tareas };
}

// CPU share (percent of one core) of every process between two snapshots,
// its PSS now, and the busiest threads of the whole tree.
function costo(antes, despues) {
  const s = Number(despues.t - antes.t) / 1e9;
  const procesos = [];
  for (const [pid, p] of despues.procesos) {
    const a = antes.procesos.get(pid);
    const ticks = p.ticks - (a ? a.ticks : 0);
    const m = memoriaKib(pid);
    procesos.push({ pid, comando: p.comando, cpu: (100 * ticks) / HZ / s, pssMib: m.pss / 1024,
      privadaMib: m.privada / 1024 });
  }
  const porNombre = new Map();
  for (const [k, t] of despues.tareas) {
    const a = antes.tareas.get(k);
    const ticks = t.ticks - (a ? a.ticks : 0);
    const nombre = t.nombre.replace(/\d+$/, 'N');
    porNombre.set(nombre, (porNombre.get(nombre) || 0) + ticks);
  }
  const hilosCaros = [...porNombre].map(([nombre, ticks]) => ({ nombre, cpu: (100 * ticks) / HZ / s }))
    .filter((h) => h.cpu > 0).sort((x, y) => y.cpu - x.cpu).slice(0, 6);
  return {
    segundos: s,
    cpu: procesos.reduce((n, p) => n + p.cpu, 0),
    pssMib: procesos.reduce((n, p) => n + p.pssMib, 0),
    privadaMib: procesos.reduce((n, p) => n + p.privadaMib, 0),
    procesos,
    hilos: hilosCaros
  };
}

function cargaMedia() {
  return (leer('/proc/loadavg') || '').split(' ').slice(0, 3).join(' ');
}

module.exports = { foto, costo, arbol, cargaMedia, leer };
