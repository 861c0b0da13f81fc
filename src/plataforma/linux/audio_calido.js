// The audio warm-up, injected into the main window's pages right after the
// host bridge object (puente.js), before the page's own scripts run.
//
// The web view's audio output starts cold: the first sound of a fresh audio
// context can be lost for up to a second while its pipeline comes up, and the
// siren's first tones with it.  So one context is started once the page has
// loaded, run (silently) until its output has really played, and then
// suspended: a suspended context keeps its pipeline built but renders
// nothing, and its resume is quick.  The page's first `new AudioContext()` gets that context
// instead of a cold one; the page resumes it before it plays (its `audio`
// resumes a suspended context at every call).  Whenever the last sound of the
// context has ended it is suspended again, so that no audio graph runs
// between sounds.  Any later context is a new one, left alone.
(function () {
  'use strict';
  var Original = window.AudioContext || window.webkitAudioContext;
  if (!Original) return;
  // Seconds the warm-up plays (silence); quiet after the last sound before the
  // context is suspended again.
  var CALENTAR_S = 0.5;
  var REPOSO_MS = 1500;
  var contexto;          // the warmed context, for the life of the page
  var entregar;          // the same until the page has taken it, then null
  var fuentes = [];      // its sources started and not known to be over
  var vigia = null;      // the check that runs while the context does
  var calladoDesde = 0;  // when the last source was found over

  // A source is over once it has ended or its stop time has passed.  Both
  // are looked at: a source whose output was disconnected is no longer
  // rendered and may never tell its end.
  function sonando() {
    var ahora = contexto.currentTime;
    fuentes = fuentes.filter(function (f) { return !f.terminada && ahora < f.fin; });
    return fuentes.length > 0;
  }

  function vigilar() {
    vigia = null;
    if (contexto.state === 'closed') return;
    // While a resume is still under way, wait for it as long as a sound waits.
    if (contexto.state !== 'running') {
      if (sonando()) vigia = setTimeout(vigilar, 250);
      return;
    }
    if (sonando()) {
      calladoDesde = 0;
    } else if (!calladoDesde) {
      calladoDesde = Date.now();
    } else if (Date.now() - calladoDesde >= REPOSO_MS) {
      calladoDesde = 0;
      contexto.suspend().catch(function () {});
      return;
    }
    vigia = setTimeout(vigilar, 250);
  }

  // Wraps a source's start and stop so that it counts while it plays.
  function contar(nodo) {
    var empezar = nodo.start;
    var parar = nodo.stop;
    var f = {terminada: false, fin: Infinity};
    nodo.start = function () {
      var r = empezar.apply(nodo, arguments);
      if (fuentes.indexOf(f) < 0) fuentes.push(f);
      calladoDesde = 0;
      if (vigia === null) vigia = setTimeout(vigilar, 250);
      return r;
    };
    nodo.stop = function (cuando) {
      var r = parar.apply(nodo, arguments);
      f.fin = Math.max(contexto.currentTime, Number(cuando) || 0);
      return r;
    };
    nodo.addEventListener('ended', function () { f.terminada = true; });
    return nodo;
  }

  // Makes the context and warms it; true when there is one.
  function preparar() {
    if (contexto) return true;
    var sierra;
    try {
      contexto = entregar = new Original();
      var silencio = contexto.createGain();
      silencio.gain.value = 0;
      silencio.connect(contexto.destination);
      // The siren's waveform plays through the silence too: the context
      // builds its band-limited sawtooth tables at the first use, tens of
      // milliseconds that the first alarm would otherwise wait for.
      sierra = contexto.createOscillator();
      sierra.type = 'sawtooth';
      sierra.connect(silencio);
      sierra.start();
      ['createOscillator', 'createBufferSource', 'createConstantSource'].forEach(function (n) {
        var crear = contexto[n];
        if (typeof crear !== 'function') return;
        contexto[n] = function () { return contar(crear.apply(contexto, arguments)); };
      });
      contexto.resume().catch(function () {});
    } catch (e) {
      contexto = entregar = null;
      return false;
    }
    // Warm once its clock has moved on: the output has taken samples.  A
    // context that never runs (no audio output) is given up after 10 s.
    var intentos = 0;
    (function calentar() {
      if (contexto.currentTime < CALENTAR_S && ++intentos <= 100) {
        setTimeout(calentar, 100);
        return;
      }
      sierra.stop();
      sierra.disconnect();
      if (!fuentes.length && vigia === null && contexto.state === 'running') {
        contexto.suspend().catch(function () {});
      }
    })();
    return true;
  }

  // The audio output comes up once the page has loaded (it would otherwise
  // compete with the page's own start), or earlier when the page asks for it.
  window.addEventListener('load', function () { setTimeout(preparar, 0); }, {once: true});

  function ContextoAudio(opciones) {
    if (opciones === undefined && preparar() && entregar) {
      var c = entregar;
      entregar = null;
      return c;
    }
    return new Original(opciones);
  }
  ContextoAudio.prototype = Original.prototype;
  window.AudioContext = ContextoAudio;
  if (window.webkitAudioContext) window.webkitAudioContext = ContextoAudio;
})();
