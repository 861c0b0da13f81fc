'use strict';
// A small server for the update tests: mounts the simulated update endpoint
// (tools/simulador/actualizacion.js) on 127.0.0.1 at a free port and prints
// that port on its first line of output.  With `--tls CERT KEY` it serves
// HTTPS with that certificate instead.
const http = require('node:http');
const https = require('node:https');
const path = require('node:path');
const fs = require('node:fs');
const actualizacion = require(path.join(__dirname, '../../../tools/simulador/actualizacion.js'));

function manejar(req, res) {
  const url = new URL(req.url, 'http://127.0.0.1');
  if (!actualizacion(req, res, url)) {
    res.writeHead(404);
    res.end();
  }
}

const i = process.argv.indexOf('--tls');
const servidor =
  i >= 0
    ? https.createServer({ cert: fs.readFileSync(process.argv[i + 1]), key: fs.readFileSync(process.argv[i + 2]) }, manejar)
    : http.createServer(manejar);
servidor.listen(0, '127.0.0.1', () => {
  process.stdout.write(servidor.address().port + '\n');
});
// Ends with its parent: the test closes our standard input.
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
