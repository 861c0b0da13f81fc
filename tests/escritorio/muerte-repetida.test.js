'use strict';
// A page process that dies again and again during one alarm, on the real
// desktop: every reloaded page takes the alarm up, and the alarm still ends at
// its first close; the close that comes while the page is down ends it for
// good, so that no reloaded page raises it again, not even when the poll lists
// its event.  The test build shortens the 300 s close through
// DRENVIA_CIERRE_ALARMA_MS (DRENVIA_PRUEBA_CIERRE_MS sets it here, 30 s by
// default); the page process is killed at the same points of the close as 50,
// 100, 150, 200, 250, 299 and 340 s are of 300 s, and the window is watched
// until the point of 399 s.
// Run inside ./tools/aislado (the simulated service's port is fixed).

const { test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { iniciarConServicio, cerrarConServicio, esperar, dormir, procesoPagina } =
  require('./apoyo/escritorio.js');
const { horaServicio } = require('../../tools/simulador/escenario.js');

const CIERRE_MS = Number(process.env.DRENVIA_PRUEBA_CIERRE_MS || 30000);
const enCierre = (s) => Math.round((s / 300) * CIERRE_MS);
const MUERTES = [50, 100, 150, 200, 250, 299, 340].map(enCierre);
const FIN = enCierre(399);

let E;
let sim;
before(async () => {
  ({ E, sim } = await iniciarConServicio());
});
after(() => cerrarConServicio(E, sim));
afterEach(() => E.terminarProgramas());


test('a page process killed again and again during one alarm: the alarm ends at its first close',
  { timeout: FIN + 120000 }, async (t) => {
    sim.reiniciar();
    const p = E.iniciar({ perfil: E.perfil(), argumentos: ['--minimizado'],
      entorno: { DRENVIA_CIERRE_ALARMA_MS: String(CIERRE_MS) } });
    await E.esperarIcono();
    await esperar(() => sim.abiertos() === 1 && p.listas() === 1,
      { ms: 30000, que: 'the page with its bridge on the hub' });

    // An event that the recent-events poll lists too.
    const ev = { id: 'muerte-repetida', mag: 4.8, lat: 10.62, lon: -66.85, prof_km: 12,
      hora: horaServicio(Date.now() - 20000), lugar: 'Cerca de Caracas', fuente: 'FUNVISIS' };
    sim.vivos.unshift(ev);
    sim.empujar(ev);
    const w = await E.esperarVentana();
    await esperar(() => E.alFrente(w), { paso: 10, que: 'full screen and above' });
    const t0 = Date.now();

    // Until the point of 399 s: the page process killed at each point where
    // there is one (during a paused reload there is none), the window looked
    // at all along.
    let ultimo = t0;
    let muertes = 0;
    let cargadasAlMorir = 0;
    const pendientes = [...MUERTES];
    while (Date.now() < t0 + FIN) {
      if (pendientes.length && Date.now() >= t0 + pendientes[0]) {
        pendientes.shift();
        const pagina = procesoPagina(p.proceso.pid);
        if (pagina) {
          cargadasAlMorir = p.listas();
          process.kill(pagina, 'SIGKILL');
          muertes++;
        }
      }
      if (await E.alFrente(w)) ultimo = Date.now();
      await dormir(50);
    }
    const alFrenteAlFinal = await E.alFrente(w);
    t.diagnostic(`page processes killed during the alarm: ${muertes}`);
    t.diagnostic(`longest full screen over repeated page deaths in one alarm: ${ultimo - t0} ms`);
    assert.ok(muertes >= 5, `only ${muertes} page processes were there to kill`);
    assert.ok(!alFrenteAlFinal, `still full screen ${FIN} ms into the alarm (close after ${CIERRE_MS} ms)`);
    assert.ok(ultimo - t0 <= CIERRE_MS + 3000, `full screen for ${ultimo - t0} ms (close after ${CIERRE_MS} ms)`);
    assert.equal(E.notificaciones().length, 1, 'one notification for the one alarm');

    // The last reloaded page raises nothing, although the poll lists the event.
    sim.cortar();
    await esperar(() => p.listas() > cargadasAlMorir, { ms: 90000, que: 'the last reloaded page' });
    const tCarga = Date.now();
    await esperar(() => sim.peticiones().some((q) => q.ruta === '/pwa/eventos_recientes.php' &&
      q.consulta === '' && q.t > tCarga), { ms: 20000, que: 'the reloaded page to poll' });
    const fin = Date.now() + 5000;
    while (Date.now() < fin) {
      assert.equal(await E.ventanaMapeada(), null, 'the ended alarm came up again');
      await dormir(200);
    }
    assert.equal(p.proceso.exitCode, null);
  });
