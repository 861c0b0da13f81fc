'use strict';
// Whether the program can read an update key, by the rules of its signature
// check (src/actualizacion/firma.cpp): the key is the Base64 of a minisign
// public-key file, white space around and inside it left out; the decoded
// file holds exactly two lines ("\n" or "\r\n", a final line end opening no
// third), and the second line is the Base64 of "Ed", an 8-byte key id and a
// 32-byte Ed25519 key.
//
//   node clave_actualizacion.js KEY
//
// Writes the key without its white space (the form that is compiled in) and
// ends with 0, or with 1 after writing why it cannot be read to stderr.

// Padded standard Base64 read as strictly as libsodium reads it: the bytes,
// or null.  Node's decoder passes over what it cannot read, so only a text
// that it encodes back to the very same text is such Base64 (alphabet,
// padding exactly as long as the last group needs, unused bits zero).
function desdeBase64(texto) {
  const bytes = Buffer.from(texto, 'base64');
  return bytes.toString('base64') === texto ? bytes : null;
}

function motivo(texto) {
  if (texto === '') return 'it is empty';
  const archivo = desdeBase64(texto);
  if (!archivo) return 'it is not Base64';
  const lineas = archivo.toString('latin1').split('\n');
  if (lineas[lineas.length - 1] === '') lineas.pop();
  if (lineas.length !== 2) return 'the decoded file does not hold two lines (a comment, then the key)';
  const clave = desdeBase64(lineas[1].replace(/\r$/, ''));
  if (!clave || clave.length !== 42 || clave.toString('latin1', 0, 2) !== 'Ed') {
    return 'its second line is not a minisign public key (Ed25519)';
  }
  return '';
}

const texto = (process.argv[2] || '').replace(/[ \t\r\n]/g, '');
process.stdout.write(texto);
const porque = motivo(texto);
if (porque) {
  process.stderr.write(porque);
  process.exitCode = 1;
}
