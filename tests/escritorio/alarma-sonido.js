'use strict';
// A private PulseAudio daemon with a null sink "rec" for one test run, a
// recorder of that sink's monitor, and the analysis of the siren: which of
// its two tones (660 Hz, 880 Hz) sounds in each 10 ms step.

const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { promisify } = require('node:util');
const { esperar, lanzarConMarca } = require('./apoyo/escritorio.js');

const ejecutar = promisify(execFile);

const TASA = 16000; // recorded as 16 kHz mono s16le
const PASO_S = 0.01;
const VENTANA_S = 0.04;

// dir: its folder; marca: variables for the environment of its processes
// (a desktop's `marca`, so that they end with the desktop whatever happens,
// and their output is in the desktop's log; without one, the daemon's goes
// to pulse.log in dir).
class Pulse {
  constructor(dir, marca = {}) {
    this.dir = dir;
    this.marca = marca;
    this.runtime = path.join(dir, 'pulse');
    this.socket = path.join(this.runtime, 'native');
    this.proceso = null;
  }

  // Variables that make a child process play into this daemon.
  get entorno() {
    return { PULSE_SERVER: 'unix:' + this.socket, PULSE_RUNTIME_PATH: this.runtime };
  }

  async iniciar() {
    fs.mkdirSync(this.runtime, { recursive: true });
    const conf = path.join(this.dir, 'pulse.pa');
    fs.writeFileSync(conf, [
      `load-module module-native-protocol-unix socket=${this.socket} auth-anonymous=1`,
      'load-module module-null-sink sink_name=rec',
      'set-default-sink rec',
      ''
    ].join('\n'));
    const env = { ...process.env, ...this.marca, HOME: this.dir, XDG_RUNTIME_DIR: this.dir, ...this.entorno };
    this.proceso = lanzarConMarca('pulseaudio', ['-n', '-F', conf, '--daemonize=no', '--exit-idle-time=-1',
      '--use-pid-file=no', '--disable-shm=yes', '--log-target=stderr'], {
      env,
      stdio: ['ignore', 'ignore', Object.keys(this.marca).length ? 'ignore'
        : fs.openSync(path.join(this.dir, 'pulse.log'), 'w')]
    });
    await esperar(async () => {
      try {
        await ejecutar('pactl', ['info'], { env: { ...process.env, ...this.entorno } });
        return true;
      } catch (e) {
        return false;
      }
    }, { ms: 10000, paso: 50, que: 'PulseAudio' });
  }

  // Starts recording the sink's monitor into a raw file.  listo() resolves
  // once samples arrive (the recorder takes a moment to connect); parar()
  // ends it and answers the samples (Int16Array).
  grabar(nombre) {
    const archivo = path.join(this.dir, nombre);
    const proceso = lanzarConMarca('parec', ['-d', 'rec.monitor', '--raw', '--format=s16le',
      `--rate=${TASA}`, '--channels=1', '--latency-msec=10', archivo], {
      env: { ...process.env, ...this.marca, ...this.entorno }, stdio: 'ignore'
    });
    return {
      archivo,
      listo: () => esperar(() => fs.existsSync(archivo) && fs.statSync(archivo).size >= TASA * 0.1 * 2,
        { ms: 10000, paso: 50, que: 'the recording' }),
      parar: async () => {
        const fin = new Promise((r) => proceso.once('exit', r));
        proceso.kill('SIGINT');
        await fin;
        const b = fs.readFileSync(archivo);
        return new Int16Array(b.buffer, b.byteOffset, Math.floor(b.length / 2));
      }
    };
  }

  async cerrar() {
    if (!this.proceso || this.proceso.exitCode !== null) return;
    const fin = new Promise((r) => this.proceso.once('exit', r));
    this.proceso.kill('SIGTERM');
    await fin;
  }
}

function goertzel(muestras, desde, n, hz) {
  const w = (2 * Math.PI * hz) / TASA;
  const c = 2 * Math.cos(w);
  let s1 = 0;
  let s2 = 0;
  for (let i = 0; i < n; i++) {
    const s0 = muestras[desde + i] / 32768 + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return Math.sqrt(Math.max(0, s1 * s1 + s2 * s2 - c * s1 * s2)) / n;
}

// The tone of every 10 ms step: 660, 880 or 0 (silence or something else).
function tonos(muestras) {
  const n = Math.round(VENTANA_S * TASA);
  const paso = Math.round(PASO_S * TASA);
  const r = [];
  for (let desde = 0; desde + n <= muestras.length; desde += paso) {
    const a = goertzel(muestras, desde, n, 660);
    const b = goertzel(muestras, desde, n, 880);
    const umbral = 0.01;
    r.push(a > umbral && a > 3 * b ? 660 : b > umbral && b > 3 * a ? 880 : 0);
  }
  return r;
}

// The runs of one tone after the first sound: [{ hz, desde, dura }] in seconds
// from the start of the recording; runs shorter than 50 ms are noise.
function tramos(muestras) {
  const t = tonos(muestras);
  const r = [];
  for (let i = 0; i < t.length;) {
    let j = i;
    while (j < t.length && t[j] === t[i]) j++;
    if (t[i] !== 0 && (j - i) * PASO_S >= 0.05) {
      const previo = r[r.length - 1];
      if (previo && previo.hz === t[i]) {
        previo.dura = (j * PASO_S) - previo.desde;
      } else {
        r.push({ hz: t[i], desde: i * PASO_S, dura: (j - i) * PASO_S });
      }
    }
    i = j;
  }
  return r;
}

module.exports = { Pulse, tramos, TASA };
