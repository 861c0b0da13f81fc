// Desktop bridge: adapts the page to the program's window.  It runs once, at
// load, after the main script and the map script, and reaches the page only
// by replacing or adding properties of the global object.  Without the host
// bridge object (an ordinary browser) it changes nothing at all.
(function () {
  'use strict';

  const host = window.__DRENVIA__;
  if (!host || typeof host.invocar !== 'function') return;

  // Facility commands the page may call (the host checks each against its
  // permission table); the program's own commands carry no dot.
  const CMD = {
    notificar: 'notificacion.notificar',
    permisoConcedido: 'notificacion.permiso_concedido',
    pedirPermiso: 'notificacion.pedir_permiso',
    autoarranqueActivado: 'autoarranque.activado',
    autoarranqueActivar: 'autoarranque.activar',
    autoarranqueDesactivar: 'autoarranque.desactivar'
  };

  const el = (id) => document.getElementById(id);

  // One host call as a promise; a call that throws at once rejects too.
  function invocar(comando, argumentos) {
    try {
      return Promise.resolve(host.invocar(comando, argumentos));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  // A host call whose answer the page does not look at; its failure is dropped.
  function avisar(comando, argumentos) {
    invocar(comando, argumentos).catch(() => {});
  }

  // Wraps the global function `nombre`: the replaced function runs first with
  // the same arguments, then `despues` gets its result (and returns the new one).
  function envolver(nombre, despues) {
    const antes = window[nombre];
    window[nombre] = function (...args) {
      return despues(antes.apply(this, args), ...args);
    };
  }

  // ---- alarm side ----

  // The shell brings the window to the front in full screen once the page has
  // raised its alarm.  Once the event's notification and its alarm call have
  // been handed to the shell, and only then, it counts as announced in the
  // page's backup: a page process that dies before leaves it to the reloaded
  // page to announce.
  envolver('dispararAlarma', (r, ev) => {
    avisar('alarma_al_frente');
    marcarAnunciada(ev);
  });

  // Every way an alarm ends goes through mostrar, which removes the body class
  // `alarma`; its start sets it.  Only a change of that class is reported.
  let alarmaAntes = document.body.classList.contains('alarma');
  new MutationObserver(() => {
    const ahora = document.body.classList.contains('alarma');
    if (ahora === alarmaAntes) return;
    alarmaAntes = ahora;
    avisar(ahora ? 'alarma_al_frente' : 'alarma_terminada');
  }).observe(document.body, { attributes: true, attributeFilter: ['class'] });

  // Native notification in place of the browser's.  No permission test: the
  // host decides; every failure is swallowed, the siren is what counts.
  window.notificar = async function (ev) {
    try {
      let cuerpo = ev.lugar === null || ev.lugar === undefined ? '' : String(ev.lugar);
      const ort = ortLeer();
      if (ort && Number.isFinite(ev.lat) && Number.isFinite(ev.lon)) {
        cuerpo += ' · a ' + String(Math.round(distanciaKm(ort.lat, ort.lon, ev.lat, ev.lon))) + ' km';
      }
      const titulo = tituloAviso(ev);
      if (ev.clase === 'prealerta') cuerpo = 'Detección automática · protéjase';
      await invocar(CMD.notificar, { titulo, cuerpo });
    } catch (e) {
      /* no native notification */
    }
  };

  // The web view neither freezes a background page nor needs a gesture for
  // sound, so the browser's inaudible keeper has no use here.
  window.mantenerDespierto = function () {};

  // The hub may deliver an alarm while this script is still loading; the page
  // has then raised it without the shell.  Bring the window forward now and
  // post the notifications the page could not post natively.  An alarm taken
  // up again after a reload of a dead page process announces only the events
  // whose start did not reach the shell before the reload; when there are
  // none, the shell hears that it is the alarm it knows, whose close stands.
  if (alarmaAntes) {
    const nuevas = sinAnunciar();
    for (const ev of nuevas) window.notificar(ev);
    avisar('alarma_al_frente', alarmaReanudada && !nuevas.length ? { reanudada: true } : undefined);
    for (const ev of nuevas) marcarAnunciada(ev);
  }

  // ---- setup side: notification permission ----

  let notifOk = false;

  async function leerNotif() {
    try {
      notifOk = await invocar(CMD.permisoConcedido);
    } catch (e) {
      notifOk = false;
    }
    return notifOk;
  }

  async function pedirNotif() {
    try {
      const r = await invocar(CMD.pedirPermiso);
      notifOk = r === 'granted' || r === true;
    } catch (e) {
      notifOk = false;
    }
    return notifOk;
  }

  // A deep copy of the button drops the main script's listener, so that the
  // browser's permission request does not run beside the host's.
  function engancharNotif() {
    const boton = el('btnNotif');
    if (!boton) return;
    const copia = boton.cloneNode(true);
    boton.replaceWith(copia);
    copia.addEventListener('click', async () => {
      await pedirNotif();
      pintarConfig();
    });
  }

  // ---- setup side: start at login ----

  function nodo(etiqueta, props, ...hijos) {
    const n = document.createElement(etiqueta);
    Object.assign(n, props);
    n.append(...hijos);
    return n;
  }

  // Step 5 becomes a switch for the start-at-login entry; its done state
  // follows the real entry at every paint.
  async function pintarAutostart() {
    const p5 = el('p5');
    if (!p5) return;
    let activo = false;
    try {
      activo = Boolean(await invocar(CMD.autoarranqueActivado));
    } catch (e) {
      activo = false;
    }
    S.set(K.paso5, activo ? '1' : '0');
    const bloque = p5.querySelector('div');
    if (!bloque) return;
    const boton = nodo('button', {
      type: 'button',
      id: 'btnAutostart',
      className: activo ? 'chip' : 'chip destacado',
      textContent: activo ? 'Desactivar' : 'Activar'
    });
    bloque.replaceChildren(
      nodo('h3', { textContent: 'Iniciar al encender el computador' }),
      nodo('p', {
        className: 'sub',
        textContent: activo
          ? 'Activado. Se abre en segundo plano al iniciar sesión y aparece en pantalla completa cuando hay una alerta.'
          : 'Recomendado. Sin esto, la alerta solo funciona mientras la aplicación esté abierta.'
      }),
      nodo('div', { className: 'acciones' }, boton)
    );
    boton.addEventListener('click', async () => {
      try {
        await invocar(activo ? CMD.autoarranqueDesactivar : CMD.autoarranqueActivar);
      } catch (e) {
        /* the state is asked again below */
      }
      await pintarAutostart();
      pintarConfig();
    });
  }

  // The do-not-disturb step: a window that brings itself to the front is not
  // held back by the system's focus assist.
  const p6 = el('p6');
  if (p6) p6.classList.add('oculto');

  // The tray's "Probar la alarma" starts the drill as the setup step's button does.
  window.pruebaDesdeBandeja = function () {
    const boton = el('btnPrueba');
    if (boton) boton.click();
  };

  // The desktop program is the installation (step 1), the host answers the
  // notification permission (step 2), and step 6 is hidden.
  envolver('estadoPasos', (pasos) => {
    pasos[1] = true;
    pasos[2] = Boolean(notifOk);
    pasos[6] = true;
    return pasos;
  });

  // ---- desktop start ----

  let arrancado = false;

  async function arrancar() {
    if (arrancado) return;
    arrancado = true;

    for (const span of document.querySelectorAll('.pie span')) {
      if (span.textContent.includes('no la cierre')) {
        span.textContent = 'Puede cerrar esta ventana: la aplicación sigue vigilando en la bandeja.';
      }
    }
    const p1 = el('p1');
    if (p1) p1.classList.add('oculto');
    const p2sub = el('p2sub');
    if (p2sub) p2sub.textContent = 'Windows mostrará el aviso aunque la ventana esté cerrada.';
    engancharNotif();

    try {
      const version = await invocar('version_escritorio');
      const pie = el('pieVersion');
      if (pie && typeof version === 'string' && version !== '') pie.textContent = 'v' + version;
    } catch (e) {
      /* the footer stays empty */
    }
    await leerNotif();
    await pintarAutostart();
    pintarConfig();

    // The page chose its first view before the permission was known; when
    // everything essential is set up, leave the settings view.
    const pasos = estadoPasos();
    if (pasos[2] && pasos[3] && pasos[4] && estado.vista === 'config') {
      S.set(K.config, '1');
      mostrar('espera');
      pintarEspera();
      for (const ms of [200, 600, 1500]) {
        setTimeout(() => {
          if (estado.vista === 'espera') pintarEspera();
        }, ms);
      }
    }
  }

  document.addEventListener('DOMContentLoaded', arrancar);
  if (document.readyState !== 'loading') arrancar();

  // No context menu anywhere in the web view, text fields included.
  document.addEventListener('contextmenu', (e) => e.preventDefault());

  // A settings map measured while its view was hidden loads no tiles: measure
  // it again once "Ajustes" has shown the view.
  const btnConfig = el('btnConfig');
  if (btnConfig) {
    btnConfig.addEventListener('click', () => {
      for (const ms of [60, 250, 700]) {
        setTimeout(() => {
          if (el('cfgMapa') && typeof window.__mapaCfgRefrescar === 'function') {
            window.__mapaCfgRefrescar();
          }
        }, ms);
      }
    });
  }

  invocar('version_escritorio')
    .then((version) => console.log('Drenvia Riruvo ' + version))
    .catch(() => {});
})();
