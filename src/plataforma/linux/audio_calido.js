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
//
// A sound the page starts before the warm-up is over (an alarm right after
// the start, or right after a reload of the page) would not be heard as the
// page scheduled it: while the output comes up it renders ahead in bursts of
// a few hundred milliseconds, so the clock the page reads is already past
// when its start takes effect, and the siren's first tone is cut short by
// that much (its later steps keep their times).  Such sources are held back
// until the output is warm; the context is then suspended, which stops its
// clock where rendering stopped, their times (start and stop, their
// parameters' schedule) are moved on to that clock, and the context resumes:
// the sound is heard whole from its start, a little later.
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
  var caliente = false;  // the warm-up is over
  var retenidas = [];    // what starts each held-back source, in order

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

  // The time arguments of each scheduling method of an audio parameter.
  var TIEMPOS = {
    setValueAtTime: 1, linearRampToValueAtTime: 1, exponentialRampToValueAtTime: 1,
    setTargetAtTime: 1, setValueCurveAtTime: 1, cancelScheduledValues: 0, cancelAndHoldAtTime: 0
  };

  // Wraps a source's start and stop so that it counts while it plays, and
  // holds its scheduling back while the output is cold.
  function contar(nodo) {
    var empezar = nodo.start;
    var parar = nodo.stop;
    var f = {terminada: false, fin: Infinity};
    var espera = null;  // {desde, llamadas}: this source's calls held back

    // Keeps a call until the output is warm; it then runs with the delay.
    function retener(llamada) {
      if (!espera) {
        espera = {desde: contexto.currentTime, llamadas: []};
        retenidas.push(function () {
          var e = espera;
          espera = null;
          var demora = Math.max(0, contexto.currentTime - e.desde);
          e.llamadas.forEach(function (l) { l(demora); });
        });
      }
      espera.llamadas.push(llamada);
    }

    function iniciar(argumentos) {
      var r = empezar.apply(nodo, argumentos);
      if (fuentes.indexOf(f) < 0) fuentes.push(f);
      calladoDesde = 0;
      if (vigia === null) vigia = setTimeout(vigilar, 250);
      return r;
    }

    function terminar(cuando) {
      var r = cuando === undefined ? parar.call(nodo) : parar.call(nodo, cuando);
      f.fin = Math.max(contexto.currentTime, Number(cuando) || 0);
      return r;
    }

    nodo.start = function () {
      var argumentos = Array.prototype.slice.call(arguments);
      if (caliente) return iniciar(argumentos);
      retener(function (demora) {
        if (Number(argumentos[0]) > 0) argumentos[0] = Number(argumentos[0]) + demora;
        iniciar(argumentos);
      });
    };
    nodo.stop = function (cuando) {
      if (!espera) return terminar(cuando);
      // Stopped before it was started: an immediate stop drops it.
      if (!(Number(cuando) > espera.desde)) {
        espera.llamadas = [];
        return;
      }
      retener(function (demora) { terminar(Number(cuando) + demora); });
    };
    ['frequency', 'detune', 'playbackRate', 'offset'].forEach(function (nombre) {
      var parametro = nodo[nombre];
      if (!parametro || typeof parametro !== 'object') return;
      Object.keys(TIEMPOS).forEach(function (metodo) {
        var original = parametro[metodo];
        if (typeof original !== 'function') return;
        parametro[metodo] = function () {
          var argumentos = Array.prototype.slice.call(arguments);
          if (caliente) return original.apply(parametro, argumentos);
          retener(function (demora) {
            var i = TIEMPOS[metodo];
            argumentos[i] = Number(argumentos[i]) + demora;
            original.apply(parametro, argumentos);
          });
          return parametro;
        };
      });
    });
    nodo.addEventListener('ended', function () { f.terminada = true; });
    return nodo;
  }

  // The warm-up is over: held-back sources are scheduled on the stopped
  // clock, then the context runs.  Sources asked for meanwhile are held too.
  function calentado() {
    if (!retenidas.length) {
      caliente = true;
      return;
    }
    function soltar() {
      caliente = true;
      var r = retenidas;
      retenidas = [];
      r.forEach(function (empezar) {
        try { empezar(); } catch (e) { /* that source does not sound */ }
      });
      contexto.resume().catch(function () {});
    }
    contexto.suspend().then(soltar, soltar);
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
      calentado();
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
