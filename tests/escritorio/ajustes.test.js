'use strict';
// The settings view in the program's window: the location step's state and
// city selects are drawn dark with readable text, closed and with the list
// of a select open, as the page's own dark style means.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { iniciarEscritorio, esperar, dormir } = require('./apoyo/escritorio.js');

let E;
before(async () => { E = await iniciarEscritorio(); });
after(() => E.cerrar());

const ACENTO = [0xF2, 0x6B, 0x2A];
const luz = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;

// The centre of the top-most chip on the accent ground: a run of at least 20
// rows that each hold a chip-wide stretch of the accent colour.
function primerChipDestacado(p) {
  let desde = null;
  for (let y = 0; y < p.alto; y++) {
    let n = 0;
    let suma = 0;
    for (let x = 0; x < p.ancho; x++) {
      if (p.rgb(x, y).every((c, k) => Math.abs(c - ACENTO[k]) <= 12)) { n++; suma += x; }
    }
    const fila = n >= 40 && n < 400;
    if (fila && desde === null) desde = { y, x: suma / n };
    if (!fila && desde !== null) {
      if (y - desde.y >= 20) return { x: Math.round(desde.x), y: (desde.y + y) >> 1 };
      desde = null;
    }
  }
  return null;
}

// A screen region's ground (its median lightness, 0 to 255) and how many of
// its pixels stand out from that ground as text does.
function region(p, { x0, y0, x1, y1 }) {
  const l = [];
  for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) l.push(luz(p.rgb(x, y)));
  l.sort((a, b) => a - b);
  const fondo = l[l.length >> 1];
  return { fondo: Math.round(fondo), texto: l.filter((v) => v - fondo > 110).length };
}

test('the location step\'s selects are dark with readable text, and so is an open list', async () => {
  const perfil = E.perfil();
  E.iniciar({ perfil });
  await E.esperarVentana();
  // A fresh profile opens on the settings view; "Guardar" is the first
  // highlighted chip, one row below the selects.  The desktop start hides a
  // step above it, so its place is taken once it stays put.
  const guardar = await esperar(async () => {
    const antes = primerChipDestacado(await E.pantalla());
    await dormir(400);
    const ahora = primerChipDestacado(await E.pantalla());
    return antes && ahora && antes.x === ahora.x && antes.y === ahora.y && ahora;
  }, { ms: 60000, que: 'the settings view with "Guardar" in its place' });
  await E.captura('ajustes-selects');
  // The two selects span the row above, left of "Guardar"'s column.
  const fila = { x0: guardar.x - 300, y0: guardar.y - 66, x1: guardar.x - 50, y1: guardar.y - 46 };
  const cerrados = region(await E.pantalla(), fila);
  assert.ok(cerrados.fondo < 90, `a dark box: ground ${cerrados.fondo}`);
  assert.ok(cerrados.texto >= 40, `readable text in it: ${cerrados.texto} pixels`);

  // The state select's list, open.
  await E.x('xdotool', ['mousemove', String(guardar.x - 240), String(guardar.y - 56), 'click', '1']);
  const lista = await esperar(async () => (await E.menus())[0], { ms: 20000, que: 'the list of states' });
  const g = await E.geometria(lista);
  await dormir(300);
  await E.captura('ajustes-selects-lista');
  const abierta = region(await E.pantalla(), { x0: g.x + 4, y0: g.y + 30, x1: g.x + g.ancho - 4, y1: g.y + g.alto - 4 });
  assert.ok(abierta.fondo < 90, `a dark list: ground ${abierta.fondo}`);
  assert.ok(abierta.texto >= 200, `readable states in it: ${abierta.texto} pixels`);
  await E.x('xdotool', ['key', 'Escape']);
});
