#!/usr/bin/env node
// Writes an .ico file whose images are the given PNG files, stored as PNG
// (32-bit RGBA), in the order given:  node ico.js OUT.ico A.png B.png ...
'use strict';
const fs = require('node:fs');

const [salida, ...entradas] = process.argv.slice(2);
const imagenes = entradas.map((ruta) => {
  const png = fs.readFileSync(ruta);
  if (png.readUInt32BE(0) !== 0x89504e47) throw new Error(`${ruta}: not a PNG`);
  // IHDR: width and height at 16 and 20, bit depth 24, colour type 25.
  const ancho = png.readUInt32BE(16);
  const alto = png.readUInt32BE(20);
  if (png[24] !== 8 || png[25] !== 6) throw new Error(`${ruta}: not 8-bit RGBA`);
  return { png, ancho, alto };
});

const cabecera = Buffer.alloc(6 + 16 * imagenes.length);
cabecera.writeUInt16LE(0, 0); // reserved
cabecera.writeUInt16LE(1, 2); // type: icon
cabecera.writeUInt16LE(imagenes.length, 4);
let desplazamiento = cabecera.length;
imagenes.forEach((img, i) => {
  const e = 6 + 16 * i;
  cabecera[e] = img.ancho >= 256 ? 0 : img.ancho;
  cabecera[e + 1] = img.alto >= 256 ? 0 : img.alto;
  cabecera[e + 2] = 0; // no palette
  cabecera[e + 3] = 0;
  cabecera.writeUInt16LE(1, e + 4); // colour planes
  cabecera.writeUInt16LE(32, e + 6); // bits per pixel
  cabecera.writeUInt32LE(img.png.length, e + 8);
  cabecera.writeUInt32LE(desplazamiento, e + 12);
  desplazamiento += img.png.length;
});
fs.writeFileSync(salida, Buffer.concat([cabecera, ...imagenes.map((i) => i.png)]));
