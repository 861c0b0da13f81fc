'use strict';
// The simulated alert service on its own: command line, control interface
// over HTTP, tiles, CORS.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const zlib = require('node:zlib');
const WebSocket = require('ws');
const { Simulador, leerArgumentos } = require('../../tools/simulador/servidor.js');

let sim;
let base;
before(async () => {
  sim = new Simulador({ puerto: 0, pingMs: 0, actualizacion: null });
  await sim.iniciar();
  base = sim.direccion;
});
after(() => sim.cerrar());

const post = (ruta, cuerpo) => fetch(base + ruta, {
  method: 'POST', body: typeof cuerpo === 'string' ? cuerpo : cuerpo === undefined ? '' : JSON.stringify(cuerpo)
});

test('command line', () => {
  assert.deepEqual(leerArgumentos(['--puerto', '9000', '--demo', '--ping-ms', '0']),
    { puerto: 9000, host: '127.0.0.1', demo: true, pingMs: 0 });
  for (const malos of [['--puerto'], ['--puerto', 'x'], ['--puerto', '70000'], ['--ping-ms', '-1'], ['--otra']]) {
    assert.throws(() => leerArgumentos(malos), /./, malos.join(' '));
  }
});

test('answers are set through the control interface, in every form', async () => {
  const casos = [
    [{ json: [{ id: 1 }] }, 200, '[{"id":1}]'],
    [{ estado: 503, json: { events: [] } }, 503, '{"events":[]}'],
    [{ json: null }, 200, 'null'],
    [{ estado: 500, texto: '<h1>x</h1>', tipo: 'text/html' }, 500, '<h1>x</h1>']
  ];
  for (const [resp, estado, cuerpo] of casos) {
    assert.equal((await post('/control/respuesta/poll', resp)).status, 200);
    const r = await fetch(base + '/pwa/eventos_recientes.php');
    assert.deepEqual([r.status, await r.text(), r.headers.get('access-control-allow-origin')], [estado, cuerpo, '*']);
  }
  await post('/control/respuesta/poll', { caida: true });
  await assert.rejects(fetch(base + '/pwa/eventos_recientes.php'));
  // The 7-day query has an answer of its own; the detail one per id.
  await post('/control/respuesta/semana', { json: { eventos: [{ id: 's' }] } });
  await post('/control/respuesta/detalle?id=s', { json: { lugar: 'S' } });
  assert.equal(await (await fetch(base + '/pwa/eventos_recientes.php?fenster_min=10080&min_mag=0')).text(), '{"eventos":[{"id":"s"}]}');
  assert.equal(await (await fetch(base + '/pwa/evento_detalle.php?id=s')).text(), '{"lugar":"S"}');
  assert.equal((await fetch(base + '/pwa/evento_detalle.php?id=otro')).status, 404);
  for (const malo of ['no json', { estado: 99, json: 1 }, { nada: 1 }, [1]]) {
    assert.equal((await post('/control/respuesta/poll', malo)).status, 400, JSON.stringify(malo));
  }
  assert.equal((await post('/control/desconocida')).status, 404);
  await post('/control/reiniciar');
  assert.deepEqual(await (await fetch(base + '/pwa/eventos_recientes.php')).json(),
    { eventos: [], resumen: { estaciones: 42, estacionesTotal: 57, telefonos: 1280, ultimo: null } });
});

test('the hub: pushes, raw frames, records, cut and restore', async () => {
  const cliente = new WebSocket(base.replace('http', 'ws') + '/ws');
  const llegadas = [];
  cliente.on('message', (m) => llegadas.push(String(m)));
  await new Promise((r) => cliente.on('open', r));
  cliente.send('{"hola":1}');
  await post('/control/evento', [{ id: 'a' }, { tipo: 'prealerta', prealerta_id: 'b' }]);
  await post('/control/trama', 'no es json');
  await post('/control/ping');
  await post('/control/silenciar');
  sim.ping(true); // the service's own ping, kept back while silent
  await post('/control/restaurar');
  await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(llegadas, ['{"id":"a"}', '{"tipo":"prealerta","prealerta_id":"b"}', 'no es json', '{"tipo":"ping"}']);
  const recibido = await (await fetch(base + '/control/recibido')).json();
  assert.deepEqual(recibido.map((m) => [m.texto, m.json]), [['{"hola":1}', { hola: 1 }]]);
  const cerrado = new Promise((r) => cliente.on('close', (codigo) => r(codigo)));
  await post('/control/cortar');
  assert.equal(await cerrado, 1006);
  const rechazo = new WebSocket(base.replace('http', 'ws') + '/ws');
  await new Promise((r) => rechazo.on('error', r));
  const estado = await (await fetch(base + '/control/estado')).json();
  assert.deepEqual([estado.abiertos, estado.modo], [0, 'cortado']);
  await post('/control/restaurar');
});

test('events listed without a push; the whole service out of reach and back', async () => {
  const { horaServicio } = require('../../tools/simulador/escenario.js');
  const cliente = new WebSocket(base.replace('http', 'ws') + '/ws');
  const llegadas = [];
  cliente.on('message', (m) => llegadas.push(String(m)));
  await new Promise((r) => cliente.on('open', r));
  const ev = { id: 'l1', mag: 4.1, hora: horaServicio(Date.now() - 60000) };
  assert.deepEqual(await (await post('/control/listar', [ev])).json(), { listados: 1 });
  assert.equal((await post('/control/listar', { id: 'sin hora' })).status, 400);
  assert.deepEqual((await (await fetch(base + '/pwa/eventos_recientes.php')).json()).eventos, [ev]);
  assert.deepEqual((await (await fetch(base + '/pwa/eventos_recientes.php?fenster_min=10080')).json()).eventos, [ev]);
  await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(llegadas, [], 'nothing pushed');

  const cerrado = new Promise((r) => cliente.on('close', (codigo) => r(codigo)));
  await post('/control/caer');
  assert.equal(await cerrado, 1006);
  await assert.rejects(fetch(base + '/pwa/eventos_recientes.php'));
  await assert.rejects(fetch(base + '/api/kachel.php?z=0&x=0&y=0'));
  const rechazo = new WebSocket(base.replace('http', 'ws') + '/ws');
  await new Promise((r) => rechazo.on('error', r));
  assert.equal(sim.empujar({ id: 'x' }), 0);
  const estado = await (await fetch(base + '/control/estado')).json();
  assert.deepEqual([estado.abiertos, estado.modo], [0, 'caido']);
  await post('/control/restaurar');
  assert.equal((await fetch(base + '/pwa/eventos_recientes.php')).status, 200);
  await post('/control/reiniciar');
});

test('a hub out of reach alone, and a flapping hub that drops each connection after its hello', async () => {
  const ws = () => new WebSocket(base.replace('http', 'ws') + '/ws');
  const fin = (c) => new Promise((r) => { c.on('error', () => {}); c.on('close', (codigo) => r(codigo)); });
  await post('/control/inalcanzable');
  const perdido = ws();
  let abierto = false;
  perdido.on('open', () => { abierto = true; });
  await fin(perdido);
  assert.equal(abierto, false, 'the upgrade got no answer');
  assert.equal((await fetch(base + '/pwa/eventos_recientes.php')).status, 200, 'the requests are answered');

  await post('/control/oscilar', { ms: 80 });
  const c = ws();
  await new Promise((r) => c.on('open', r));
  const cerrado = fin(c);
  // Open until its first frame, and for 80 ms after it.
  await new Promise((r) => setTimeout(r, 150));
  assert.equal(c.readyState, WebSocket.OPEN);
  const llegadas = [];
  c.on('message', (m) => llegadas.push(String(m)));
  const hola = Date.now();
  c.send('{"hola":1}');
  sim.empujar({ id: 'antes-del-corte' });
  assert.equal(await cerrado, 1006);
  assert.ok(Date.now() - hola >= 70, `dropped ${Date.now() - hola} ms after the hello`);
  assert.deepEqual(llegadas, ['{"id":"antes-del-corte"}'], 'frames go out while it is open');
  assert.equal((await (await fetch(base + '/control/estado')).json()).modo, 'oscilante');
  await post('/control/restaurar');
  const d = ws();
  await new Promise((r) => d.on('open', r));
  d.send('{"hola":1}');
  await new Promise((r) => setTimeout(r, 150));
  assert.equal(d.readyState, WebSocket.OPEN, 'restored: kept open');
  d.close();
  await post('/control/reiniciar');
});

test('a client that resets its upgrade request does not bring the service down', async () => {
  // The refused upgrades (cut hub, unknown path) and the accepted one; the
  // client drops each connection with a reset right after its request.
  const net = require('node:net');
  const { port } = new URL(base);
  const pedir = (ruta) => new Promise((r) => {
    const s = net.connect(Number(port), '127.0.0.1', () => {
      s.write(`GET ${ruta} HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
        'Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n');
      setImmediate(() => s.resetAndDestroy());
    });
    s.on('error', () => {});
    s.on('close', r);
  });
  for (const [modo, ruta] of [['cortar', '/ws'], ['restaurar', '/otra'], ['restaurar', '/ws']]) {
    await post('/control/' + modo);
    for (let i = 0; i < 40; i++) await pedir(ruta);
  }
  await new Promise((r) => setTimeout(r, 200));
  assert.equal((await fetch(base + '/control/estado')).status, 200, 'still answering');
});

test('tiles are 256-pixel PNG images; land and sea differ', async () => {
  // z 6: the tile over Lake Maracaibo and the Caribbean off Falcón.
  const r = await fetch(base + '/api/kachel.php?z=6&x=19&y=30');
  assert.equal(r.headers.get('content-type'), 'image/png');
  const png = Buffer.from(await r.arrayBuffer());
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20), png[24], png[25]], [256, 256, 8, 2]);
  const idat = png.subarray(png.indexOf('IDAT') + 4, png.indexOf('IEND') - 8);
  const filas = zlib.inflateSync(idat);
  assert.equal(filas.length, 256 * (256 * 3 + 1));
  const pixel = (x, y) => [...filas.subarray(y * 769 + 1 + x * 3, y * 769 + 4 + x * 3)].join(',');
  // Bottom right: inland (Barinas); top right: the sea off Falcón; the lake.
  assert.equal(pixel(250, 250), '36,49,60');
  assert.equal(pixel(245, 10), '15,27,38');
  assert.equal(pixel(75, 70), '15,27,38');
  for (const q of ['z=6&x=64&y=0', 'z=-1&x=0&y=0', 'z=2&x=1', 'z=a&x=0&y=0', 'z=30&x=0&y=0']) {
    assert.equal((await fetch(base + '/api/kachel.php?' + q)).status, 400, q);
  }
  const pre = await fetch(base + '/pwa/eventos_recientes.php', {
    method: 'OPTIONS', headers: { 'Access-Control-Request-Method': 'GET', Origin: 'http://otro' }
  });
  assert.deepEqual([pre.status, pre.headers.get('access-control-allow-origin')], [204, '*']);
});
