'use strict';
// The notification daemon's popups on a desktop of the harness, with their
// geometry: { x, y, ancho, alto } each.  The daemon's tray icon, a window of
// the same class, is smaller than any popup.
async function burbujas(E) {
  const r = [];
  for (const id of await E.buscar(['--onlyvisible', '--classname', 'notification-daemon'])) {
    const g = await E.geometria(id).catch(() => null);
    if (g && g.ancho > 100 && g.alto > 30) r.push(g);
  }
  return r;
}

module.exports = { burbujas };
