'use strict';
// A desktop with what its tests start: the program with its web engine's
// processes, and a helper whose child outlives it, ignores SIGTERM and
// writes in the desktop's folder (datos/escritor.sh).

const fs = require('node:fs');
const path = require('node:path');
const { iniciarEscritorio, esperar, procesoPagina, procesoRed } = require('../apoyo/escritorio.js');

// Adds { D, pids: { name: pid } } to `lista` as soon as there is a desktop,
// and fills in pids as they start.
async function escritorioOcupado(lista) {
  const D = await iniciarEscritorio();
  const pids = {};
  lista.push({ D, pids });
  const corrida = D.iniciar({ perfil: D.perfil(), argumentos: ['--minimizado'] });
  await esperar(() => corrida.listas() > 0, { ms: 120000, que: 'the page' });
  const ayudante = D.lanzar(path.join(__dirname, 'escritor.sh'), [path.join(D.raiz, 'escrito')],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  let salida = '';
  ayudante.stdout.on('data', (d) => { salida += d; });
  pids.huerfano = Number(await esperar(() => /^\d+\n/.test(salida) && salida, { que: 'the writer' }));
  pids.programa = corrida.proceso.pid;
  pids.pagina = procesoPagina(pids.programa);
  pids.red = procesoRed(pids.programa);
}

// A process is gone once it has ended (a zombie has ended too).
function vivo(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch (e) {
    return false;
  }
}
const vivos = (pids) => Object.entries(pids).filter(([, pid]) => vivo(pid)).map(([nombre]) => nombre);

module.exports = { escritorioOcupado, vivo, vivos };
