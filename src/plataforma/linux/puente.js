// The host bridge object, injected into every page of the main window before
// the page's own scripts run.
//
//   window.__DRENVIA__ = {
//     invocar(comando, argumentos) -> Promise
//   }
//
// `comando` is the command name: one of the program's own host commands
// ("version_escritorio", "alarma_al_frente", ...) or a facility command
// named "<facility>.<operation>" ("notificacion.notificar" with
// {titulo, cuerpo}, "notificacion.permiso_concedido",
// "notificacion.pedir_permiso", "autoarranque.activado",
// "autoarranque.activar", "autoarranque.desactivar").  `argumentos` is an
// object (empty when left out).  The promise fulfils with the command's
// answer value (JSON) and rejects with the error text (a string).
(function () {
  'use strict';
  var canal = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.drenvia;
  if (!canal || window.__DRENVIA__) return;

  function texto(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  var puente = {
    invocar: function (comando, argumentos) {
      var llamada;
      try {
        llamada = JSON.stringify({
          comando: String(comando),
          argumentos: argumentos === undefined ? {} : argumentos
        });
      } catch (e) {
        return Promise.reject(texto(e));
      }
      return canal.postMessage(llamada).then(
        function (respuesta) { return JSON.parse(respuesta); },
        function (error) { throw texto(error); });
    }
  };
  Object.freeze(puente);
  Object.defineProperty(window, '__DRENVIA__', {value: puente, enumerable: false});
})();
