'use strict';
// tools/probar itself, on a tree of its own: stand-in test files that note
// when they run, a build and unit tests that do nothing.  It starts files by
// their weight within the cores it has; a file over its time limit gets
// SIGTERM, time to end its desktops, then SIGKILL; a SIGTERM to the run
// stops every running file that way and ends the run.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { esperar } = require('./apoyo/escritorio.js');

const RAIZ = path.join(__dirname, '..', '..');

// A stand-in test file: notes "<name> <event> <ms> <pid>" lines in NOTAS.
// `cuerpo` runs inside its one test.
const archivo = (cuerpo) => `'use strict';
const { test } = require('node:test');
const fs = require('node:fs');
const { spawn } = require('node:child_process');
const nombre = require('node:path').basename(__filename, '.test.js');
const nota = (que, pid = process.pid) =>
  fs.appendFileSync(process.env.NOTAS, \`\${nombre} \${que} \${Date.now()} \${pid}\\n\`);
const dormir = (ms) => new Promise((r) => setTimeout(r, ms));
test(nombre, async () => { ${cuerpo} });
`;
const DURA = "nota('inicio'); await dormir(1500); nota('fin');";
const LARGO = "nota('inicio'); await dormir(30000); nota('fin');";
// Ends its "desktop" on SIGTERM as the harness does, in 2 s; keeps a helper
// that ignores SIGTERM until then, and hangs.
const COLGADO = `
  const ayudante = spawn('sh', ['-c', 'trap "" TERM; while :; do sleep 0.1; done'], { stdio: 'ignore' });
  nota('ayudante', ayudante.pid);
  let senal = false;
  process.on('SIGTERM', async () => {
    // The runner's own and the one to the process group.
    if (senal) return;
    senal = true;
    nota('senal');
    await dormir(2000);
    ayudante.kill('SIGKILL');
    nota('limpio');
    process.exit(1);
  });
  nota('inicio');
  await new Promise(() => setInterval(() => {}, 60000));`;

// A tree with tools/probar and tools/aislado, the given test files
// ({ 'pagina/a': body }) and stand-ins for the build and ctest.
function arbol(archivos) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'drenvia-probar-'));
  fs.mkdirSync(path.join(dir, 'tools'));
  for (const h of ['probar', 'aislado']) fs.copyFileSync(path.join(RAIZ, 'tools', h), path.join(dir, 'tools', h));
  for (const h of ['probar', 'aislado']) fs.chmodSync(path.join(dir, 'tools', h), 0o755);
  fs.mkdirSync(path.join(dir, 'bin'));
  for (const h of ['cmake', 'ctest']) fs.writeFileSync(path.join(dir, 'bin', h), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
  for (const [nombre, cuerpo] of Object.entries(archivos)) {
    fs.mkdirSync(path.join(dir, 'tests', path.dirname(nombre)), { recursive: true });
    fs.writeFileSync(path.join(dir, 'tests', `${nombre}.test.js`), archivo(cuerpo));
  }
  return dir;
}

// Runs tools/probar of the tree on `cpus`; answers { proceso, fin, salida(), notas() }.
function correr(dir, { cpus, entorno = {} }) {
  const notas = path.join(dir, 'notas.txt');
  fs.writeFileSync(notas, '');
  const env = { ...process.env, PATH: `${path.join(dir, 'bin')}:${process.env.PATH}`, NOTAS: notas, ...entorno };
  delete env.NODE_TEST_CONTEXT;
  delete env.DRENVIA_AISLADO;
  const proceso = spawn('taskset', ['-c', cpus, path.join(dir, 'tools', 'probar')],
    { cwd: dir, env, stdio: ['ignore', 'pipe', 'pipe'] });
  let salida = '';
  proceso.stdout.on('data', (d) => { salida += d; });
  proceso.stderr.on('data', (d) => { salida += d; });
  const fin = new Promise((resolve) => proceso.once('exit', (codigo, senal) => resolve({ codigo, senal })));
  const leer = () => fs.readFileSync(notas, 'utf8').split('\n').filter(Boolean).map((l) => {
    const [nombre, que, ms, pid] = l.split(' ');
    return { nombre, que, ms: Number(ms), pid: Number(pid) };
  });
  return { proceso, fin, salida: () => salida, notas: leer };
}

// What a failed case shows: the run's output, every note and the signal
// sent (enviada, or null) with their times since the run started, and the
// logs tools/probar kept of each file.
function informe(dir, r, t0, enviada) {
  const partes = [r.salida(), r.notas().map((n) => `${n.nombre} ${n.que} +${n.ms - t0} ms pid ${n.pid}`).join('\n')];
  if (enviada) partes.push(`${enviada.senal} sent at +${enviada.ms - t0} ms`);
  const raiz = path.join(dir, 'build', 'test', 'registros');
  for (const corrida of fs.existsSync(raiz) ? fs.readdirSync(raiz) : []) {
    for (const log of fs.readdirSync(path.join(raiz, corrida)).filter((f) => f.endsWith('.log'))) {
      partes.push(`--- ${log}\n${fs.readFileSync(path.join(raiz, corrida, log), 'utf8')}`);
    }
  }
  return partes.join('\n');
}

const vivo = (pid) => {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat[stat.lastIndexOf(')') + 2] !== 'Z';
  } catch (e) {
    return false;
  }
};

// Two cores of those this test may use.
const dosNucleos = () => {
  const propios = [];
  for (const parte of fs.readFileSync('/proc/self/status', 'utf8').match(/^Cpus_allowed_list:\s*(.*)$/m)[1]
    .split(',')) {
    const [a, b = a] = parte.split('-').map(Number);
    for (let c = a; c <= b; c++) propios.push(c);
  }
  return propios.slice(-2).join(',');
};

test('the files run side by side by their weight within the cores: on two, a page file beside no other ' +
  'page file, two files at a time at the most', async () => {
  const cpus = dosNucleos();
  assert.equal(cpus.split(',').length, 2, 'this test needs two cores');
  const dir = arbol({
    'escritorio/e1': DURA, 'escritorio/e2': DURA, 'pagina/p1': DURA, 'pagina/p2': DURA, 'pagina/p3': DURA,
  });
  try {
    const r = correr(dir, { cpus });
    const fin = await r.fin;
    assert.deepEqual(fin, { codigo: 0, senal: null }, r.salida());
    const tramos = {};
    for (const n of r.notas()) (tramos[n.nombre] ||= {})[n.que] = n.ms;
    assert.deepEqual(Object.keys(tramos).sort(), ['e1', 'e2', 'p1', 'p2', 'p3']);
    // Who ran beside whom.
    const juntos = (a, b) => tramos[a].inicio < tramos[b].fin && tramos[b].inicio < tramos[a].fin;
    const nombres = Object.keys(tramos).sort();
    const pares = nombres.flatMap((a, i) => nombres.slice(i + 1).filter((b) => juntos(a, b)).map((b) => a + b));
    assert.deepEqual(pares.filter((p) => !p.includes('e')), [], 'page files side by side');
    assert.ok(pares.length > 0, 'every file ran alone');
    for (const n of nombres) {
      const aLaVez = nombres.filter((m) => tramos[m].inicio <= tramos[n].inicio && tramos[n].inicio < tramos[m].fin);
      assert.ok(aLaVez.length <= 2, `${aLaVez} at once`);
    }
    assert.match(r.salida(), /5 files in \d+ s, by weight on 2 cores/);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

for (const { caso, entorno, senal } of [
  { caso: 'a file over its time limit', entorno: { DRENVIA_LIMITE_ARCHIVO: '3' }, senal: null },
  { caso: 'a SIGTERM to the run', entorno: {}, senal: 'SIGTERM' },
  { caso: 'a SIGINT to the run', entorno: {}, senal: 'SIGINT' },
]) {
  test(`${caso}: the file's process gets SIGTERM and time to end what it started, then nothing of it ` +
    'runs', async () => {
    const dir = arbol({ 'escritorio/colgado': COLGADO, 'escritorio/e1': senal ? LARGO : DURA });
    try {
      const t0 = Date.now();
      let enviada = null;
      const r = correr(dir, { cpus: dosNucleos(), entorno });
      const ayudante = await esperar(() => r.notas().find((n) => n.que === 'ayudante'),
        { que: 'the hanging file', ms: 60000 });
      const proceso = r.notas().find((n) => n.nombre === 'colgado' && n.que === 'inicio').pid;
      if (senal) {
        await esperar(() => r.notas().some((n) => n.nombre === 'e1' && n.que === 'inicio'),
          { que: 'the file beside it', ms: 60000 });
        r.proceso.kill(senal);
        enviada = { senal, ms: Date.now() };
      }
      let limite;
      const fin = await Promise.race([r.fin, new Promise((resolve) => { limite = setTimeout(resolve, 60000); })]);
      clearTimeout(limite);
      assert.ok(fin, `tools/probar has not ended:\n${r.salida()}`);
      const que = r.notas().filter((n) => n.nombre === 'colgado').map((n) => n.que);
      assert.deepEqual(que, ['ayudante', 'inicio', 'senal', 'limpio'], informe(dir, r, t0, enviada));
      assert.equal(vivo(ayudante.pid), false, 'the helper still runs');
      assert.equal(vivo(proceso), false, "the file's process still runs");
      if (senal) {
        assert.deepEqual(fin, { codigo: senal === 'SIGTERM' ? 143 : 130, senal: null }, r.salida());
        // The file beside it was stopped too.
        assert.ok(!r.notas().some((n) => n.nombre === 'e1' && n.que === 'fin'), 'the file beside it ran to its end');
      } else {
        assert.deepEqual(fin, { codigo: 1, senal: null }, r.salida());
        assert.match(r.salida(), /FAILED .* tests\/escritorio\/colgado\.test\.js/);
        assert.match(r.salida(), /probar: tests\/escritorio\/colgado\.test\.js stopped: it had not ended after 3 s/);
      }
    } finally {
      for (const n of (() => { try { return fs.readFileSync(path.join(dir, 'notas.txt'), 'utf8'); } catch (e) { return ''; } })()
        .split('\n').filter(Boolean)) {
        try { process.kill(Number(n.split(' ')[3]), 'SIGKILL'); } catch (e) { /* ended */ }
      }
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
}
