'use strict';
// A flood of local peers on the hand-over socket, on the real desktop: with
// the usual soft limit of 1024 open files, 1,100 peers connect to the
// running copy's receiver and send nothing.  A hub event must still take the
// screen, the main thread must not spin, and once the flood is gone a second
// copy still hands over.  The times and the main thread's CPU are printed.
// Run inside ./tools/aislado (the simulated service's port is fixed).

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { iniciarConServicio, cerrarConServicio, esperar, dormir } = require('./apoyo/escritorio.js');
const { horaServicio } = require('../../tools/simulador/escenario.js');

const LIMITE = 1024;
const PARES = 1100;
const TICKS_POR_SEGUNDO = 100;

let E;
let sim;
before(async () => {
  ({ E, sim } = await iniciarConServicio());
});
after(() => cerrarConServicio(E, sim));

// Opens `n` connections to `ruta` that send nothing and stay open until the
// process ends; it raises its own descriptor limit first and writes
// "listo N" once all are connected, or "fallo" and why.
const AVALANCHA = `
import resource, socket, sys
ruta, n = sys.argv[1], int(sys.argv[2])
pares = []
try:
    blando, duro = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(blando, n + 64), duro))
    for _ in range(n):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(10)
        s.connect(ruta)
        pares.append(s)
except (OSError, ValueError) as e:
    print('fallo tras', len(pares), e, flush=True)
    sys.exit(1)
print('listo', len(pares), flush=True)
sys.stdin.read()
`;

// utime + stime of one thread, in clock ticks.
function ticks(pid, tid = pid) {
  const stat = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
  const campos = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(campos[11]) + Number(campos[12]);
}

const limiteBlando = (pid) =>
  Number(/^Max open files\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/limits`, 'utf8'))[1]);

test('a flood of silent peers beyond the descriptor limit holds back neither the alarm nor a hand-over', async (t) => {
  const perfil = E.perfil();
  const p = E.iniciar({ perfil, argumentos: ['--minimizado'] });
  const pid = p.proceso.pid;
  await E.x('prlimit', ['--pid', String(pid), `--nofile=${LIMITE}:`]);
  assert.equal(limiteBlando(pid), LIMITE);
  await E.esperarIcono();
  await esperar(() => sim.abiertos() === 1, { ms: 30000, que: 'the page to connect to the hub' });
  await esperar(() => /CONSOLE LOG Drenvia Riruvo 1\.0\.7/.test(p.salida()), { que: 'the bridge' });
  await dormir(1000);

  const receptor = path.join(E.entorno.XDG_RUNTIME_DIR, 've.drenvia.revezo-sic');
  const avalancha = E.lanzar('/usr/bin/python3', ['-c', AVALANCHA, receptor, String(PARES)],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  let salida = '';
  avalancha.stdout.on('data', (d) => { salida += d; });
  try {
    await esperar(() => salida.includes('\n'), { ms: 20000, que: 'the flood to connect' });
    assert.equal(salida.trim(), `listo ${PARES}`);
    const c0 = ticks(pid);
    const t0 = Date.now();

    // A qualifying event while the peers hold their connections.
    sim.empujar({ id: 'avalancha-1', mag: 4.8, lat: 10.62, lon: -66.85, prof_km: 12,
      hora: horaServicio(t0 - 20000), lugar: 'Cerca de Caracas', fuente: 'FUNVISIS' });
    const w = await esperar(async () => {
      const id = await E.ventanaMapeada();
      return id && (await E.alFrente(id)) ? id : null;
    }, { ms: 20000, paso: 10, que: 'full screen and above' });
    t.diagnostic(`hub event to full screen with ${PARES} silent peers: ${Date.now() - t0} ms`);

    // The main thread over the three seconds after the flood (the alarm's
    // own work included): a source that fires on every loop turn pegs it.
    await dormir(Math.max(0, 3000 - (Date.now() - t0)));
    const cpu = (ticks(pid) - c0) / TICKS_POR_SEGUNDO / ((Date.now() - t0) / 1000);
    t.diagnostic(`main thread CPU during the flood: ${Math.round(cpu * 100)} %`);
    assert.ok(cpu < 0.5, `main thread at ${Math.round(cpu * 100)} % during the flood`);
    assert.ok(await E.alFrente(w), 'the alarm still has the screen');
  } finally {
    avalancha.kill('SIGKILL');
  }
  await new Promise((r) => (avalancha.exitCode !== null || avalancha.signalCode ? r() : avalancha.once('exit', r)));

  // The flood is gone: a second copy hands over and ends with 0.
  const segunda = E.iniciar({ perfil });
  const fin = await Promise.race([segunda.fin, dormir(60000).then(() => null)]);
  assert.deepEqual(fin, { codigo: 0, senal: null }, segunda.salida());
  assert.doesNotMatch(segunda.salida(), /unbestätigt/);
  assert.equal(p.proceso.exitCode, null);
});
