'use strict';
// Runs the page handler's benchmark several times and prints, per case, the
// median and the worst time of one answer.
//   node bench/paquete/resumen.js build/test/bench/paquete/bench_paquete [repetitions]

const { execFileSync } = require('node:child_process');

const programa = process.argv[2];
const veces = Number(process.argv[3] || 5);
let salida;
try {
  salida = execFileSync(programa, [`--benchmark_repetitions=${veces}`, '--benchmark_format=json',
    '--benchmark_min_time=0.2'], { encoding: 'utf8', maxBuffer: 64 << 20, stdio: ['ignore', 'pipe', 'inherit'] });
} catch (e) {
  console.error(`bench: ${programa} failed: ${e.message}`);
  process.exit(1);
}
const casos = new Map();
for (const b of JSON.parse(salida).benchmarks) {
  if (b.run_type !== 'iteration') continue;
  const nombre = b.run_name || b.name;
  if (!casos.has(nombre)) casos.set(nombre, []);
  const aUs = { ns: 1e-3, us: 1, ms: 1e3, s: 1e6 }[b.time_unit];
  casos.get(nombre).push(b.real_time * aUs);
}
console.log(`Page handler, time of one answer (${veces} runs)`);
for (const [nombre, v] of casos) {
  const t = [...v].sort((a, b) => a - b);
  const m = t.length % 2 ? t[t.length >> 1] : (t[t.length / 2 - 1] + t[t.length / 2]) / 2;
  console.log(`  ${nombre.padEnd(44)} median ${m.toFixed(1).padStart(9)} µs` +
    `  worst ${t[t.length - 1].toFixed(1).padStart(9)} µs`);
}
