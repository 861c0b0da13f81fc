'use strict';
// The update's installer hand-off on the real desktop: the simulated service
// offers a signed package whose installer starts the program again at once.
// The installer must find the tray icon gone and the single-instance claim
// free the moment it starts, whether or not the old copy has ended yet, so
// that the copy it starts is the one that runs afterwards.  The pass begins
// 60 s after the start.
// Run inside ./tools/aislado (the simulated service's port is fixed).

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { iniciarEscritorio, esperar, PROGRAMA } = require('./apoyo/escritorio.js');
const { Simulador } = require('../../tools/simulador/servidor.js');

const CLAVE = path.join(__dirname, '..', 'fixtures', 'minisign', 'prueba.key');
const BASE = 'http://127.0.0.1:8790';

let E;
let sim;
const ajenos = []; // copies started by the installer, not by the harness
before(async () => {
  E = await iniciarEscritorio();
  sim = new Simulador({ puerto: 8790, host: '127.0.0.1', pingMs: 0, demo: false });
  await sim.iniciar();
});
after(async () => {
  for (const pid of ajenos) try { process.kill(pid, 'SIGKILL'); } catch (e) { /* already gone */ }
  if (E) await E.terminarProgramas();
  if (sim) await sim.cerrar();
  if (E) await E.cerrar();
});

// A ZIP package holding setup.exe, a shell script that writes down whether
// the claim was free and how many tray icons there were, then becomes the
// program with the arguments after "/ARGS".  Answers the package and its
// minisign signature file.
function paquete(carpeta) {
  const instalador = path.join(carpeta, 'setup.exe');
  fs.writeFileSync(instalador, `#!/bin/sh
cerrojo="$XDG_RUNTIME_DIR/ve.drenvia.revezo-sim"
if flock -n "$cerrojo" true; then reclamo=libre; else reclamo=ocupado; fi
bandeja=$(xdotool search --classname bandeja 2>/dev/null | wc -l)
echo "$$ $reclamo $bandeja $*" > "$TMPDIR/instalador.txt"
shift 4
exec '${PROGRAMA}' "$@"
`, { mode: 0o755 });
  const zip = path.join(carpeta, 'paquete.zip');
  execFileSync('zip', ['-q', '-j', zip, instalador]);
  // The test key has no password: minisign reads nothing from its input,
  // and one written to it could meet a pipe already closed.
  execFileSync('minisign', ['-S', '-s', CLAVE, '-m', zip, '-x', zip + '.minisig'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  return { bytes: fs.readFileSync(zip), firma: fs.readFileSync(zip + '.minisig') };
}

test('the installer finds the claim free and the tray gone; the copy it starts runs on', async () => {
  const { bytes, firma } = paquete(fs.mkdtempSync(path.join(E.raiz, 'paquete-')));
  await fetch(BASE + '/control/actualizacion/paquetes/p.zip', { method: 'PUT', body: bytes });
  await fetch(BASE + '/control/actualizacion/manifiesto', {
    method: 'POST',
    body: JSON.stringify({ estado: 200, cuerpo: {
      version: '1.0.8', url: BASE + '/api/actualizacion/paquetes/p.zip', signature: firma.toString('base64')
    } })
  });
  const perfil = E.perfil();
  const viejo = E.iniciar({ perfil, argumentos: ['--minimizado'] });
  await E.esperarIcono();

  assert.deepEqual(await viejo.fin, { codigo: 0, senal: null }, 'the old copy ends after the start');
  const nota = path.join(perfil.tmp, 'instalador.txt');
  await esperar(() => fs.existsSync(nota) && fs.readFileSync(nota, 'utf8').endsWith('\n'),
    { ms: 20000, que: 'the installer\'s note' });
  const [pid, ...visto] = fs.readFileSync(nota, 'utf8').trim().split(' ');
  ajenos.push(Number(pid));
  assert.deepEqual(visto, ['libre', '0', '/P', '/UPDATE', '/R', '/ARGS', '--minimizado'],
    'the claim was free and the tray icon gone when the installer started');

  // The copy the installer started holds the claim and shows its tray icon.
  await E.esperarIcono();
  const estado = await esperar(() => {
    try { return fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(' ')[2]; } catch (e) { return 'X'; }
  }, { que: 'the new copy' });
  assert.notEqual(estado, 'X', 'the new copy runs');
  assert.match(perfil.leerRegistro(), /gefunden: 1\.0\.7 -> 1\.0\.8/);
});

test('an installer that cannot start: the copy runs on, its tray icon back under its name', async () => {
  // A copy that an earlier installer started would take this start's
  // hand-over.
  for (const pid of ajenos.splice(0)) {
    try { process.kill(pid, 'SIGKILL'); } catch (e) { continue; }
    await esperar(() => !fs.existsSync(`/proc/${pid}`), { que: 'the earlier copy to end' });
  }
  // The package's installer is a Windows program, which does not start here.
  const carpeta = fs.mkdtempSync(path.join(E.raiz, 'paquete-'));
  fs.writeFileSync(path.join(carpeta, 'setup.exe'), Buffer.from('MZ\x90\x00', 'latin1'), { mode: 0o755 });
  const zip = path.join(carpeta, 'paquete.zip');
  execFileSync('zip', ['-q', '-j', zip, path.join(carpeta, 'setup.exe')]);
  execFileSync('minisign', ['-S', '-s', CLAVE, '-m', zip, '-x', zip + '.minisig'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  await fetch(BASE + '/control/actualizacion/paquetes/q.zip', { method: 'PUT', body: fs.readFileSync(zip) });
  await fetch(BASE + '/control/actualizacion/manifiesto', {
    method: 'POST',
    body: JSON.stringify({ estado: 200, cuerpo: {
      version: '1.0.8', url: BASE + '/api/actualizacion/paquetes/q.zip',
      signature: fs.readFileSync(zip + '.minisig').toString('base64')
    } })
  });
  const p = E.iniciar({ perfil: E.perfil(), argumentos: ['--minimizado'] });
  await E.esperarIcono();
  // The pass begins 60 s after the start; the icon was hidden for the
  // installer and is shown again.
  await esperar(() => /Installer konnte nicht gestartet werden/.test(p.salida()),
    { ms: 90000, que: 'the failed installer start' });
  await E.esperarIcono(20000);
  assert.equal(p.proceso.exitCode, null, 'the copy runs on');
  await E.clicIcono(1);
  await E.esperarVentana(20000);
  assert.doesNotMatch(p.salida(), /-CRITICAL \*\*|(^|\s)Gdk-/, 'the toolkit reported a misuse');
});
