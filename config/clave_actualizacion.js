'use strict';
// Whether the program can read an update key, by the rules of its signature
// check (src/actualizacion/firma.cpp): the key is the Base64 of a minisign
// public-key file, white space around and inside it left out; the decoded
// file holds exactly two lines ("\n" or "\r\n", a final line end opening no
// third), and the second line is the Base64 of "Ed", an 8-byte key id and a
// 32-byte Ed25519 key.  The key line alone, as minisign prints it, is taken
// too: the file is then written around it, with minisign's own comment.
//
//   node clave_actualizacion.js KEY
//
// Ends with 0 after writing two lines: the key file's Base64 without white
// space (the form that is compiled in), then the key's identity (its key id
// and public key in hex, the same whatever the comment or the line ends).
// Otherwise ends with 1 after writing to stderr why the key cannot be read,
// in words that fit the form it was given in.

// Padded standard Base64 read as strictly as libsodium reads it: the bytes,
// or null.  Node's decoder passes over what it cannot read, so only a text
// that it encodes back to the very same text is such Base64 (alphabet,
// padding exactly as long as the last group needs, unused bits zero).
function desdeBase64(texto) {
  const bytes = Buffer.from(texto, 'base64');
  return bytes.toString('base64') === texto ? bytes : null;
}

// The decoded key line of a public key ("Ed", key id, key), of a secret key
// (158 bytes that begin with "Ed"), or anything else.
function claseDeLinea(bytes) {
  if (!bytes || bytes.toString('latin1', 0, 2) !== 'Ed') return 'otra';
  if (bytes.length === 42) return 'publica';
  return bytes.length === 158 ? 'secreta' : 'otra';
}

const SECRETA = 'it is a secret key, which stays with the one who signs (the public key is clave.pub)';

// { archivo, linea } for a key the program can read, else { porque }.
function leer(original) {
  if (/untrusted comment:/i.test(original)) {
    return { porque: "it is the key file's text, not its Base64" };
  }
  const texto = original.replace(/[ \t\r\n]/g, '');
  if (texto === '') return { porque: 'it is empty' };
  const bytes = desdeBase64(texto);
  if (!bytes) return { porque: 'it is not Base64' };
  const sola = claseDeLinea(bytes);
  if (sola === 'publica') {
    const id = bytes.readBigUInt64LE(2).toString(16).toUpperCase();
    const archivo = `untrusted comment: minisign public key ${id}\n${texto}\n`;
    return { archivo: Buffer.from(archivo, 'latin1').toString('base64'), linea: bytes };
  }
  if (sola === 'secreta') return { porque: SECRETA };
  const lineas = bytes.toString('latin1').split('\n');
  if (lineas[lineas.length - 1] === '') lineas.pop();
  if (lineas.length !== 2) {
    return { porque: 'the decoded file does not hold two lines (a comment, then the key)' };
  }
  const linea = desdeBase64(lineas[1].replace(/\r$/, ''));
  const clase = claseDeLinea(linea);
  if (clase === 'secreta') return { porque: SECRETA };
  if (clase !== 'publica') return { porque: 'its second line is not a minisign public key (Ed25519)' };
  return { archivo: texto, linea };
}

const clave = leer(process.argv[2] || '');
if (clave.porque) {
  process.stderr.write(clave.porque);
  process.exitCode = 1;
} else {
  process.stdout.write(`${clave.archivo}\n${clave.linea.subarray(2).toString('hex')}\n`);
}
