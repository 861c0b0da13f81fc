'use strict';
// The alarm's native notification carries the program's icon: the
// notification service is given the built-in window icon as the image of
// every notification (no icon file of the program need be installed where the
// service could look for one), and the real notification daemon shows it
// beside the text.  The drill from the tray raises the alarm; no alert
// service is needed.  Run inside ./tools/aislado, as every desktop file.

const { test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { iniciarEscritorio, esperar, dormir } = require('./apoyo/escritorio.js');
const { burbujas } = require('./burbujas.js');

const ANCHO = 1280;
const ALTO = 800;
// The built-in window icon, 32 x 32 RGBA, rows top down.
const ICONO = fs.readFileSync(path.join(__dirname, '..', '..', 'config', 'icono_ventana.rgba'));
// The icon's accent (its pulse line), and how many of its pixels carry it.
const ACENTO = [255, 122, 26];
const PIXELES_ACENTO = ICONO.reduce((n, _, i) => n +
  (i % 4 === 0 && ACENTO.every((c, k) => ICONO[i + k] === c) && ICONO[i + 3] === 255 ? 1 : 0), 0);

let E;
// The desktop's bus starts without a notification service: the first case
// puts the recorder there, the second the real daemon.
before(async () => { E = await iniciarEscritorio({ ancho: ANCHO, alto: ALTO, notificaciones: false }); });
after(() => E.cerrar());
afterEach(() => E.terminarProgramas());

// A program run with a fresh profile, in the tray, whose page has come up;
// then the tray's "Probar la alarma".
async function simulacro() {
  const p = E.iniciar({ perfil: E.perfil(), argumentos: ['--minimizado'] });
  await E.esperarIcono();
  await esperar(() => p.listas() >= 1, { ms: 30000, que: 'the page with its bridge' });
  await E.elegirEnMenu(1);
  return p;
}

test('the notification is given the program\'s icon as its image', async (t) => {
  const servicio = E.lanzar('/usr/bin/python3', [path.join(__dirname, 'datos', 'avisos.py')],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  // The bus is left free for the daemon of the next case.
  t.after(async () => {
    servicio.kill('SIGTERM');
    await esperar(async () => !(await E.hayDueno('org.freedesktop.Notifications')),
      { que: 'the recorder to leave the bus' });
  });
  let salida = '';
  servicio.stdout.on('data', (d) => { salida += d; });
  await esperar(() => salida.startsWith('listo\n'), { que: 'the recording notification service' });
  const avisos = () => salida.split('\n').slice(1).filter(Boolean).map((l) => JSON.parse(l));

  await simulacro();
  const [aviso] = await esperar(() => avisos().length && avisos(), { que: 'the drill\'s notification' });
  assert.equal(aviso.titulo, 'Sismo M 5,2');
  assert.notEqual(aviso.imagen, null, `no image among the hints; icon named: "${aviso.icono}"`);
  assert.deepEqual(aviso.imagen, {
    pista: 'image-data',
    forma: [32, 32, 32 * 4, true, 8, 4],
    bytes: ICONO.length,
    sha256: crypto.createHash('sha256').update(ICONO).digest('hex'),
  });
});

test('the notification daemon shows the icon beside the text', async (t) => {
  E.lanzar('/usr/lib/notification-daemon/notification-daemon', []);
  await esperar(() => E.hayDueno('org.freedesktop.Notifications'), { ms: 60000, que: 'the notification daemon' });

  await simulacro();
  const [b] = await esperar(async () => {
    const v = await burbujas(E);
    return v.length && v;
  }, { ms: 20000, que: 'the notification on screen' });
  await dormir(500);
  await E.captura('aviso-con-icono');
  // Pixels of the icon's accent within the popup: none without an image
  // (the popup is grey, its text dark), about as many as the icon has with it.
  const s = await E.pantalla();
  let acento = 0;
  for (let y = Math.max(0, b.y); y < Math.min(ALTO, b.y + b.alto); y++) {
    for (let x = Math.max(0, b.x); x < Math.min(ANCHO, b.x + b.ancho); x++) {
      if (s.rgb(x, y).every((c, k) => Math.abs(c - ACENTO[k]) <= 40)) acento++;
    }
  }
  t.diagnostic(`${acento} accent pixels in the notification, ${PIXELES_ACENTO} in the icon`);
  assert.ok(acento >= PIXELES_ACENTO / 2,
    `${acento} pixels of the icon's accent in the notification at ${JSON.stringify(b)} ` +
    `(the icon has ${PIXELES_ACENTO})`);
});
