#!/usr/bin/env node
// Generates UMRISS, the outlines that the alarm view's mini map draws: the
// country, its neighbours and three lakes, projected with the mini map's
// equirectangular projection, simplified and rounded to whole SVG units.
//
// Sources:
//   - countries: Natural Earth 1:10m admin-0 through the npm package
//     world-atlas (countries-10m.json), read with topojson-client;
//   - lakes: the level-2 (lake) polygons of GSHHG, intermediate resolution,
//     from the Debian packages gmt and gmt-gshhg-low, read through
//     `gmt coast -M` and stitched with `gmt connect`.
//
// Only needed to regenerate the data (the result is committed in the page):
//   apt-get install gmt gmt-gshhg-low
//   node tools/umriss/generar.js            rewrites the block in page/index.html
//   node tools/umriss/generar.js --stdout   prints the block instead
//
// The block sits between the two marker comments MARCA_INICIO and MARCA_FIN
// inside the page's main script; nothing else in the page is touched.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');
const { execFileSync } = require('node:child_process');
const topojson = require('topojson-client');

const RAIZ = path.resolve(__dirname, '..', '..');
const PAGINA = path.join(RAIZ, 'page', 'index.html');
const MARCA_INICIO = '/* UMRISS: generado por tools/umriss/generar.js; no editar a mano */';
const MARCA_FIN = '/* fin de UMRISS */';

// Must match PROY of the page.
const PROY = { lon0: -73.6, lat1: 12.9, kx: 28.5714, ky: 28.786 };
const proy = (lon, lat) => [(lon - PROY.lon0) * PROY.kx, (PROY.lat1 - lat) * PROY.ky];

const PAIS = '862';
const VECINOS = ['170', '076', '328', '740', '780', '533', '531', '528', '308', '670', '052', '662',
  '212', '250', '591', '218', '604'];
// Every outline is cut to its frame of map units; the neighbours' frame is the
// whole region that the map can show, a little more than its widest view box.
const MARCO = {
  ve: { x0: 6, x1: 393, y0: 21, y1: 353 },
  nb: { x0: -111, x1: 489, y0: -104, y1: 400 },
  see: { x0: 164, x1: 312, y0: 76, y1: 174 },
};
// Lakes: a point inside each one's bounding box (lon, lat); of the GSHHG
// lakes whose box holds it, the one with the smallest box is taken (the
// Orinoco's river-lake polygon has a box that spans half the country).
const LAGOS = [
  { nombre: 'Lago de Valencia', lon: -67.75, lat: 10.18 },
  { nombre: 'Embalse de Camatagua', lon: -67.02, lat: 9.83 },
  { nombre: 'Embalse de Guri', lon: -62.85, lat: 7.3 },
];

// How many rings and vertices each outline gets; porAnillo shares the
// vertices out evenly instead of by one tolerance for all rings.
const META = {
  ve: { anillos: 9, vertices: 522 },
  nb: { anillos: 22, vertices: 969 },
  see: { anillos: 3, vertices: 36, porAnillo: true },
};
const MIN_VERTICES = 4;

function area(anillo) {
  let a = 0;
  for (let i = 0, j = anillo.length - 1; i < anillo.length; j = i++) {
    a += (anillo[j][0] + anillo[i][0]) * (anillo[j][1] - anillo[i][1]);
  }
  return Math.abs(a / 2);
}

function sinCierre(anillo) {
  const a = anillo.slice();
  const p = a[0], u = a[a.length - 1];
  if (a.length > 1 && p[0] === u[0] && p[1] === u[1]) a.pop();
  return a;
}

function anillosDe(geometria) {
  const pols = geometria.type === 'Polygon' ? [geometria.coordinates] : geometria.coordinates;
  // Outer rings only: holes are left out (the lakes are drawn on top).
  return pols.map((p) => sinCierre(p[0]).map(([lon, lat]) => proy(lon, lat)));
}

// Sutherland-Hodgman against a rectangle m.
function recortar(anillo, m) {
  const lados = [
    [(p) => p[0] >= m.x0, (a, b) => corte(a, b, 0, m.x0)],
    [(p) => p[0] <= m.x1, (a, b) => corte(a, b, 0, m.x1)],
    [(p) => p[1] >= m.y0, (a, b) => corte(a, b, 1, m.y0)],
    [(p) => p[1] <= m.y1, (a, b) => corte(a, b, 1, m.y1)],
  ];
  let salida = anillo;
  for (const [dentro, cortar] of lados) {
    const entrada = salida;
    salida = [];
    for (let i = 0; i < entrada.length; i++) {
      const a = entrada[(i + entrada.length - 1) % entrada.length], b = entrada[i];
      if (dentro(b)) {
        if (!dentro(a)) salida.push(cortar(a, b));
        salida.push(b);
      } else if (dentro(a)) {
        salida.push(cortar(a, b));
      }
    }
    if (!salida.length) break;
  }
  return salida;
}

function corte(a, b, eje, v) {
  const t = (v - a[eje]) / (b[eje] - a[eje]);
  const p = [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t];
  p[eje] = v;
  return p;
}

function distSegmento(p, a, b) {
  const dx = b[0] - a[0], dy = b[1] - a[1];
  const l2 = dx * dx + dy * dy;
  let t = l2 ? ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / l2 : 0;
  t = Math.max(0, Math.min(1, t));
  return Math.hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy);
}

// Douglas-Peucker on a closed ring: every vertex gets the tolerance below
// which it survives; the ring is split at its first vertex and the vertex
// farthest from it.
function pesos(anillo) {
  const n = anillo.length;
  const w = new Float64Array(n);
  let lejos = 0, dmax = -1;
  for (let i = 1; i < n; i++) {
    const d = Math.hypot(anillo[i][0] - anillo[0][0], anillo[i][1] - anillo[0][1]);
    if (d > dmax) { dmax = d; lejos = i; }
  }
  w[0] = w[lejos] = Infinity;
  const pila = [[0, lejos], [lejos, n]];
  while (pila.length) {
    const [i, j] = pila.pop();
    const b = anillo[j % n];
    let k = -1, d = -1;
    for (let m = i + 1; m < j; m++) {
      const dm = distSegmento(anillo[m], anillo[i], b);
      if (dm > d) { d = dm; k = m; }
    }
    if (k < 0) continue;
    w[k] = d;
    pila.push([i, k], [k, j]);
  }
  // A vertex never survives a tolerance its parent does not survive.
  return w;
}

function redondear(anillo) {
  const r = [];
  for (const [x, y] of anillo) {
    const p = [Math.round(x), Math.round(y)];
    const u = r[r.length - 1];
    if (!u || u[0] !== p[0] || u[1] !== p[1]) r.push(p);
  }
  while (r.length > 1 && r[0][0] === r[r.length - 1][0] && r[0][1] === r[r.length - 1][1]) r.pop();
  return r;
}

function simplificar(anillo, w, tol) {
  const orden = Array.from(w).map((v, i) => [v, i]).sort((a, b) => b[0] - a[0]);
  const minimo = new Set(orden.slice(0, MIN_VERTICES).map((e) => e[1]));
  return redondear(anillo.filter((_, i) => w[i] >= tol || minimo.has(i)));
}

// Finds the tolerance whose simplified, rounded rings come closest to the
// wanted number of vertices.
function ajustar(anillos, objetivo) {
  const ws = anillos.map(pesos);
  const contar = (tol) => anillos.map((a, i) => simplificar(a, ws[i], tol));
  let lo = 0, hi = 1000, mejor = null;
  for (let k = 0; k < 60; k++) {
    const tol = (lo + hi) / 2;
    const r = contar(tol);
    const n = r.reduce((s, a) => s + a.length, 0);
    if (!mejor || Math.abs(n - objetivo) < Math.abs(mejor.n - objetivo)) mejor = { n, r };
    if (n > objetivo) lo = tol; else hi = tol;
  }
  return mejor.r;
}

function mayores(anillos, cuantos) {
  return anillos.map((a) => [area(a), a]).sort((p, q) => q[0] - p[0]).slice(0, cuantos).map((e) => e[1]);
}

function trazado(anillos) {
  return anillos.map((a) => 'M' + a.map((p) => p[0] + ' ' + p[1]).join(' ') + 'Z').join(' ');
}

function lagosGshhg() {
  const region = '-74/-59/0/13';
  // gmt leaves a history file in its working folder: keep it out of the tree.
  const op = { encoding: 'utf8', cwd: os.tmpdir() };
  const bruto = execFileSync('gmt', ['coast', '-R' + region, '-Di', '-A0/2/2', '-M', '-W'], op);
  const unido = execFileSync('gmt', ['connect', '-T0.001'], { ...op, input: bruto });
  const anillos = unido.split(/^>.*$/m).map((s) => s.trim()).filter(Boolean)
    .map((s) => s.split('\n').map((l) => l.trim().split(/\s+/).map(Number)));
  return LAGOS.map((lago) => {
    const dentro = anillos.filter((a) => {
      const xs = a.map((p) => p[0]), ys = a.map((p) => p[1]);
      return lago.lon >= Math.min(...xs) && lago.lon <= Math.max(...xs) &&
        lago.lat >= Math.min(...ys) && lago.lat <= Math.max(...ys);
    });
    if (!dentro.length) throw new Error('lago no encontrado: ' + lago.nombre);
    const caja = (a) => {
      const xs = a.map((p) => p[0]), ys = a.map((p) => p[1]);
      return (Math.max(...xs) - Math.min(...xs)) * (Math.max(...ys) - Math.min(...ys));
    };
    const a = dentro.sort((p, q) => caja(p) - caja(q))[0];
    return sinCierre(a).map(([lon, lat]) => proy(lon, lat));
  });
}

function generar() {
  const mundo = require('world-atlas/countries-10m.json');
  const paises = topojson.feature(mundo, mundo.objects.countries).features;
  const pais = paises.find((f) => f.id === PAIS);
  const crudos = {
    ve: anillosDe(pais.geometry),
    nb: paises.filter((f) => VECINOS.includes(f.id)).flatMap((f) => anillosDe(f.geometry)),
    see: lagosGshhg(),
  };
  const salida = {};
  for (const [clave, anillos] of Object.entries(crudos)) {
    const dentro = anillos.map((a) => recortar(a, MARCO[clave])).filter((a) => a.length >= 3 && area(a) > 0);
    const m = META[clave], elegidos = mayores(dentro, m.anillos);
    salida[clave] = m.porAnillo
      ? elegidos.flatMap((a) => ajustar([a], Math.round(m.vertices / elegidos.length)))
      : ajustar(elegidos, m.vertices);
  }
  return salida;
}

function bloque(umriss) {
  const lineas = Object.entries(umriss).map(([k, anillos]) => `  ${k}: '${trazado(anillos)}',`);
  return [MARCA_INICIO, 'const UMRISS = {', ...lineas, '};', MARCA_FIN].join('\n');
}

function resumen(umriss) {
  for (const [k, anillos] of Object.entries(umriss)) {
    const pts = anillos.flat();
    const xs = pts.map((p) => p[0]), ys = pts.map((p) => p[1]);
    console.error(`${k}: ${anillos.length} anillos, ${pts.length} vertices (mayor ${Math.max(...anillos.map((a) => a.length))}),` +
      ` x ${Math.min(...xs)}..${Math.max(...xs)}, y ${Math.min(...ys)}..${Math.max(...ys)}, ${trazado(anillos).length} caracteres`);
  }
}

function main() {
  const umriss = generar();
  resumen(umriss);
  const texto = bloque(umriss);
  if (process.argv.includes('--stdout')) {
    process.stdout.write(texto + '\n');
    return;
  }
  const html = fs.readFileSync(PAGINA, 'utf8');
  const i = html.indexOf(MARCA_INICIO), j = html.indexOf(MARCA_FIN);
  if (i < 0 || j < i) throw new Error('marcas de UMRISS no encontradas en ' + PAGINA);
  fs.writeFileSync(PAGINA, html.slice(0, i) + texto + html.slice(j + MARCA_FIN.length));
}

if (require.main === module) main();
module.exports = { generar, trazado, PROY, MARCA_INICIO, MARCA_FIN };
