#!/usr/bin/env node
'use strict';
// The page's browser form: the page files of a build folder (pagina/archivos/)
// served with the headers that the program's bundle gives them
// (pagina/cabeceras.json: content type and content-security policy), as the
// page tests see the page.
//
// Command line (what ./tools/ejecutar --navegador runs): the test build's
// page on 127.0.0.1:8791 beside the simulated alert service's demo on
// 127.0.0.1:8790, the address the test build's page speaks to, until Ctrl+C
// (SIGINT) or SIGTERM ends both.  Exit codes: 0 after those signals, 1 when a
// port cannot be opened or the page is not built, 2 for a bad command line.
//
//     node tools/pagina/servidor.js [--puerto 8791]
//
// In-process use (the page tests' harness):
//
//   const { servirPagina } = require('./tools/pagina/servidor.js');
//   const s = await servirPagina({ puerto: 0, atender });
//   s.origen; s.archivos; s.cabeceras; await s.cerrar();
//
// atender(ruta, url, res), when given, sees every request first and answers
// true when it answered it itself.

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const RAIZ = path.resolve(__dirname, '..', '..');
const CARPETA_BUILD = path.resolve(process.env.DRENVIA_BUILD || path.join(RAIZ, 'build', 'test'));
const PUERTO_PAGINA = 8791;
const PUERTO_SERVICIO = 8790;

// The built page: { archivos: folder, cabeceras: { '/ruta': headers } }.
function leerPagina(carpetaBuild = CARPETA_BUILD) {
  const carpeta = path.join(carpetaBuild, 'pagina');
  const archivoCabeceras = path.join(carpeta, 'cabeceras.json');
  if (!fs.existsSync(archivoCabeceras)) {
    throw new Error(`${archivoCabeceras} is missing: build first (cmake --preset test && cmake --build --preset test)`);
  }
  return { archivos: path.join(carpeta, 'archivos'), cabeceras: JSON.parse(fs.readFileSync(archivoCabeceras, 'utf8')) };
}

function servirPagina({ puerto = 0, host = '127.0.0.1', carpetaBuild = CARPETA_BUILD, atender } = {}) {
  const { archivos, cabeceras } = leerPagina(carpetaBuild);
  const servidor = http.createServer((req, res) => {
    let ruta;
    let url;
    try {
      url = new URL(req.url, 'http://x');
      ruta = decodeURIComponent(url.pathname);
    } catch (e) {
      res.writeHead(400).end();
      return;
    }
    if (ruta === '/' || ruta === '') ruta = '/index.html';
    if (atender && atender(ruta, url, res)) return;
    const cab = cabeceras[ruta];
    if (!cab) {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('no está en el paquete');
      return;
    }
    const cuerpo = fs.readFileSync(path.join(archivos, ruta));
    res.writeHead(200, { ...cab, 'Access-Control-Allow-Origin': '*', 'Content-Length': cuerpo.length });
    res.end(cuerpo);
  });
  return new Promise((resolve, reject) => {
    servidor.once('error', reject);
    servidor.listen(puerto, host, () => {
      servidor.off('error', reject);
      resolve({
        servidor,
        archivos,
        cabeceras,
        origen: `http://${host}:${servidor.address().port}`,
        cerrar: () => new Promise((r) => {
          servidor.closeAllConnections();
          servidor.close(() => r());
        })
      });
    });
  });
}

function leerArgumentos(argv) {
  const op = { puerto: PUERTO_PAGINA };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--puerto' && i + 1 < argv.length) op.puerto = Number(argv[++i]);
    else throw new Error('unknown argument: ' + argv[i]);
  }
  if (!Number.isInteger(op.puerto) || op.puerto < 1 || op.puerto > 65535) throw new Error('invalid --puerto');
  return op;
}

// Why a server could not start, and what to do, in one line.
function noArranca(que, puerto, e) {
  const consejo = e.code === 'EADDRINUSE'
    ? `end what holds port ${puerto} (another ./tools/ejecutar?) and run again`
    : 'run ./tools/instalar and build first';
  return `ejecutar --navegador: ${que} cannot start (${e.message}); ${consejo}`;
}

async function main() {
  let op;
  try {
    op = leerArgumentos(process.argv.slice(2));
  } catch (e) {
    console.error('ejecutar --navegador: ' + e.message + '; usage: node tools/pagina/servidor.js [--puerto 8791]');
    process.exit(2);
  }
  const { Simulador } = require('../simulador/servidor.js');
  let pagina = null;
  let sim = null;
  const cerrar = async () => {
    if (pagina) await pagina.cerrar();
    if (sim) await sim.cerrar();
  };
  try {
    try {
      pagina = await servirPagina({ puerto: op.puerto });
    } catch (e) {
      throw new Error(noArranca('the page server', op.puerto, e));
    }
    const s = new Simulador({ puerto: PUERTO_SERVICIO, host: '127.0.0.1', demo: true });
    try {
      await s.iniciar();
    } catch (e) {
      throw new Error(noArranca('the simulated alert service', PUERTO_SERVICIO, e));
    }
    sim = s;
  } catch (e) {
    await cerrar();
    console.error(e.message);
    process.exit(1);
  }
  console.log(`Open ${pagina.origen}/ in a browser: the page, with the simulated alert service's demo on ` +
    `${sim.direccion}; Ctrl+C ends both.`);
  const fin = () => cerrar().then(() => process.exit(0));
  process.on('SIGINT', fin);
  process.on('SIGTERM', fin);
}

if (require.main === module) main();

module.exports = { servirPagina, leerPagina, CARPETA_BUILD, PUERTO_PAGINA };
