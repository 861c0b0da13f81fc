'use strict';
// Map tiles of the simulated service: 256 x 256 PNG images in the XYZ scheme
// (Web Mercator), drawn here from the Natural Earth land outline of the
// world-atlas package: sea, land and a graticule of whole degrees (every ten
// degrees below zoom 5). Nothing is fetched from anywhere.

const path = require('node:path');
const zlib = require('node:zlib');

const LADO = 256;
const MAR = [15, 27, 38];
const TIERRA = [36, 49, 60];
const REJILLA_MAR = [27, 42, 55];
const REJILLA_TIERRA = [50, 65, 78];

let anillos = null; // [[lon, lat], ...] rings of the land outline, in degrees

function cargarAnillos() {
  if (anillos) return anillos;
  const { feature } = require('topojson-client');
  const raiz = path.join(__dirname, '..', '..', 'node_modules', 'world-atlas', 'land-50m.json');
  const topo = require(raiz);
  const geo = feature(topo, topo.objects.land);
  anillos = [];
  const poligonos = [];
  for (const f of geo.features || [geo]) {
    const g = f.geometry;
    if (g.type === 'Polygon') poligonos.push(g.coordinates);
    else if (g.type === 'MultiPolygon') poligonos.push(...g.coordinates);
  }
  for (const p of poligonos) for (const r of p) anillos.push(r);
  return anillos;
}

// Global pixel coordinates at zoom z.
function aPixel(lon, lat, z) {
  const n = LADO * 2 ** z;
  const la = Math.max(-85.05112878, Math.min(85.05112878, lat)) * Math.PI / 180;
  return [
    (lon + 180) / 360 * n,
    (1 - Math.log(Math.tan(la) + 1 / Math.cos(la)) / Math.PI) / 2 * n
  ];
}

function aLonLat(px, py, z) {
  const n = LADO * 2 ** z;
  const lon = px / n * 360 - 180;
  const lat = Math.atan(Math.sinh(Math.PI * (1 - 2 * py / n))) * 180 / Math.PI;
  return [lon, lat];
}

// Land mask of one tile by scanline filling (even-odd) of the edges that
// cross the tile's band of rows.
function mascaraTierra(z, x, y) {
  const mascara = new Uint8Array(LADO * LADO);
  const y0 = y * LADO;
  const aristas = [];
  for (const r of cargarAnillos()) {
    let prev = aPixel(r[0][0], r[0][1], z);
    for (let i = 1; i < r.length; i++) {
      const cur = aPixel(r[i][0], r[i][1], z);
      const ymin = Math.min(prev[1], cur[1]);
      const ymax = Math.max(prev[1], cur[1]);
      if (ymax >= y0 && ymin <= y0 + LADO && ymax > ymin) aristas.push([prev[0], prev[1], cur[0], cur[1]]);
      prev = cur;
    }
  }
  const x0 = x * LADO;
  const cortes = [];
  for (let fila = 0; fila < LADO; fila++) {
    const yy = y0 + fila + 0.5;
    cortes.length = 0;
    for (const [ax, ay, bx, by] of aristas) {
      if ((ay <= yy && by > yy) || (by <= yy && ay > yy)) {
        cortes.push(ax + (yy - ay) / (by - ay) * (bx - ax) - x0);
      }
    }
    cortes.sort((a, b) => a - b);
    for (let i = 0; i + 1 < cortes.length; i += 2) {
      const desde = Math.max(0, Math.ceil(cortes[i] - 0.5));
      const hasta = Math.min(LADO - 1, Math.floor(cortes[i + 1] - 0.5));
      for (let c = desde; c <= hasta; c++) mascara[fila * LADO + c] = 1;
    }
  }
  return mascara;
}

function crc32(buf) {
  return zlib.crc32(buf) >>> 0;
}

function trozo(tipo, datos) {
  const largo = Buffer.alloc(4);
  largo.writeUInt32BE(datos.length);
  const cuerpo = Buffer.concat([Buffer.from(tipo, 'latin1'), datos]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(cuerpo));
  return Buffer.concat([largo, cuerpo, crc]);
}

// RGB pixels (width * height * 3 bytes) as a PNG file.
function png(ancho, alto, rgb) {
  const filas = Buffer.alloc((ancho * 3 + 1) * alto);
  for (let f = 0; f < alto; f++) {
    filas[f * (ancho * 3 + 1)] = 0;
    rgb.copy(filas, f * (ancho * 3 + 1) + 1, f * ancho * 3, (f + 1) * ancho * 3);
  }
  const cab = Buffer.alloc(13);
  cab.writeUInt32BE(ancho, 0);
  cab.writeUInt32BE(alto, 4);
  cab[8] = 8; // bit depth
  cab[9] = 2; // colour type RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    trozo('IHDR', cab),
    trozo('IDAT', zlib.deflateSync(filas)),
    trozo('IEND', Buffer.alloc(0))
  ]);
}

// z, x and y as given by the query; null when they name no tile.
function leerTesela(q) {
  const nums = ['z', 'x', 'y'].map((k) => (/^\d+$/.test(q.get(k) || '') ? Number(q.get(k)) : NaN));
  const [z, x, y] = nums;
  if (!Number.isInteger(z) || z > 19) return null;
  const n = 2 ** z;
  if (!Number.isInteger(x) || !Number.isInteger(y) || x >= n || y >= n) return null;
  return { z, x, y };
}

function dibujarTesela(z, x, y) {
  const mascara = mascaraTierra(z, x, y);
  const paso = z < 5 ? 10 : 1;
  const rgb = Buffer.alloc(LADO * LADO * 3);
  // Graticule: the pixel columns and rows where a whole-degree line falls.
  const columnas = new Uint8Array(LADO);
  const filasR = new Uint8Array(LADO);
  for (let i = 0; i < LADO; i++) {
    const [lonA] = aLonLat(x * LADO + i, 0, z);
    const [lonB] = aLonLat(x * LADO + i + 1, 0, z);
    if (Math.floor(lonA / paso) !== Math.floor(lonB / paso)) columnas[i] = 1;
    const [, latA] = aLonLat(0, y * LADO + i, z);
    const [, latB] = aLonLat(0, y * LADO + i + 1, z);
    if (Math.floor(latA / paso) !== Math.floor(latB / paso)) filasR[i] = 1;
  }
  for (let f = 0; f < LADO; f++) {
    for (let c = 0; c < LADO; c++) {
      const tierra = mascara[f * LADO + c] === 1;
      const linea = columnas[c] || filasR[f];
      const color = linea ? (tierra ? REJILLA_TIERRA : REJILLA_MAR) : (tierra ? TIERRA : MAR);
      const o = (f * LADO + c) * 3;
      rgb[o] = color[0];
      rgb[o + 1] = color[1];
      rgb[o + 2] = color[2];
    }
  }
  return png(LADO, LADO, rgb);
}

module.exports = { dibujarTesela, leerTesela, png, aPixel, aLonLat };
