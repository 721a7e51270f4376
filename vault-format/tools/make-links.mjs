// Writes cases/links.json: authenticator texts (key URIs and bare seeds, hostile ones among them)
// with the code every program must show at a given moment, or none. Each case says by hand what
// the text means (seed, hash, length, period); the codes come from node:crypto's HMAC, checked
// against the published vectors of RFC 6238 first.
//   node vault-format/tools/make-links.mjs > vault-format/cases/links.json
import { createHmac } from 'node:crypto';

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
function base32Bytes(seed) {
  const out = [];
  let buffer = 0;
  let bits = 0;
  for (const c of seed) {
    const v = ALPHABET.indexOf(c);
    if (v < 0) throw new Error(`not a plain seed: ${seed}`);
    buffer = ((buffer << 5) | v) & 0xfff;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push((buffer >> bits) & 0xff);
    }
  }
  return Buffer.from(out);
}
const base32 = (bytes) => {
  let out = '';
  let buffer = 0;
  let bits = 0;
  for (const b of bytes) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += ALPHABET[(buffer >> bits) & 31];
    }
    buffer &= 0xff;
  }
  if (bits > 0) out += ALPHABET[(buffer << (5 - bits)) & 31];
  return out;
};

function code({ seed, algorithm = 'SHA1', digits = 6, period = 30 }, now) {
  const t = Math.floor(now / 1000);
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(t / period)));
  const mac = createHmac(algorithm.replace('SHA', 'sha'), base32Bytes(seed)).update(counter).digest();
  const o = mac[mac.length - 1] & 15;
  const value = ((mac[o] & 0x7f) * 2 ** 24) + (mac[o + 1] << 16) + (mac[o + 2] << 8) + mac[o + 3];
  return { code: String(value % 10 ** digits).padStart(digits, '0'), remaining: period - (t % period), period, digits };
}

const S1 = base32(Buffer.from('12345678901234567890'));
const S256 = base32(Buffer.from('12345678901234567890123456789012'));
const S512 = base32(Buffer.from('1234567890123456789012345678901234567890123456789012345678901234'));
// RFC 6238, appendix B.
for (const [seed, algorithm, at, want] of [
  [S1, 'SHA1', 59, '94287082'], [S256, 'SHA256', 59, '46119246'], [S512, 'SHA512', 59, '90693936'],
  [S1, 'SHA1', 1111111109, '07081804'], [S512, 'SHA512', 20000000000, '47863826'],
]) {
  const got = code({ seed, algorithm, digits: 8 }, at * 1000).code;
  if (got !== want) throw new Error(`RFC 6238 vector ${algorithm} at ${at}: ${got} != ${want}`);
}

const SEED = 'JBSWY3DPEHPK3PXP';
const link = (query) => `otpauth://totp/Forge:ada?${query}`;
const NOW = 1767225600000; // 2026-01-01T00:00:00Z: a step has just begun
const LATER = NOW + 29_000;

const cases = [];
// means: what the text stands for; null when no program may show a code for it.
const add = (group, name, text, means, now = LATER) =>
  cases.push({ group, name, text, now, expect: means === null ? null : code(means, now) });

add('vectors', 'RFC 6238 with SHA-1 in a key URI', link(`secret=${S1}&digits=8`), { seed: S1, digits: 8 }, 59000);
add('vectors', 'RFC 6238 with SHA-256 in a key URI', link(`secret=${S256}&algorithm=SHA256&digits=8`), { seed: S256, algorithm: 'SHA256', digits: 8 }, 1111111109000);
add('vectors', 'RFC 6238 with SHA-512 in a key URI', link(`secret=${S512}&algorithm=SHA512&digits=8`), { seed: S512, algorithm: 'SHA512', digits: 8 }, 20000000000000);
add('vectors', 'the first second of a step', link(`secret=${SEED}`), { seed: SEED }, NOW);
add('vectors', 'the last second of a step', link(`secret=${SEED}`), { seed: SEED }, NOW - 1000);

add('seeds', 'a bare seed', SEED, { seed: SEED });
add('seeds', 'a bare seed in lower case, in groups', 'jbsw y3dp ehpk 3pxp', { seed: SEED });
add('seeds', 'a bare seed over two lines with pad characters', 'JBSWY3DP\nEHPK3PXP====', { seed: SEED });

add('parameters', 'the link type in capitals', `otpauth://TOTP/x?secret=${SEED}`, { seed: SEED });
add('parameters', 'the scheme in capitals', `OTPAUTH://totp/x?secret=${SEED}&digits=8`, { seed: SEED, digits: 8 });
add('parameters', 'the hash named in lower case', link(`secret=${SEED}&algorithm=sha512`), { seed: SEED, algorithm: 'SHA512' });
add('parameters', 'a hash name with a hyphen falls back to SHA-1', link(`secret=${SEED}&algorithm=SHA-256`), { seed: SEED });
add('parameters', 'an unknown hash falls back to SHA-1', link(`secret=${SEED}&algorithm=MD5`), { seed: SEED });
add('parameters', 'a period of 60 seconds', link(`secret=${SEED}&period=60`), { seed: SEED, period: 60 });
add('parameters', 'ten digits', link(`secret=${SEED}&digits=10`), { seed: SEED, digits: 10 });
add('parameters', 'a fragment is not part of the query', link(`secret=${SEED}#digits=8`), { seed: SEED });

add('doubled', 'the first of two secrets', link(`secret=${SEED}&secret=${S1}`), { seed: SEED });
add('doubled', 'the first of two lengths', link(`digits=8&secret=${SEED}&digits=6`), { seed: SEED, digits: 8 });
add('doubled', 'the first of two periods', link(`period=60&period=30&secret=${SEED}`), { seed: SEED, period: 60 });

add('encoding', 'a percent-encoded letter in the secret', link('secret=JBSWY3DP%45HPK3PXP'), { seed: SEED });
add('encoding', 'a plus in the secret reads as a space', link('secret=JBSWY3DP+EHPK3PXP'), { seed: SEED });
add('encoding', 'a percent-encoded parameter name', link(`secret=${SEED}&%64igits=8`), { seed: SEED, digits: 8 });
add('encoding', 'a line break inside the link is dropped', link(`secret=${SEED}&dig\nits=8`), { seed: SEED, digits: 8 });
add('encoding', 'a tab inside the secret is dropped', link('secret=JBSWY3DP\tEHPK3PXP'), { seed: SEED });
add('encoding', 'a secret with hyphens between its groups', link('secret=JBSW-Y3DP-EHPK-3PXP'), { seed: SEED });

add('numbers', 'a length written with spaces around it', link(`secret=${SEED}&digits=%208%20`), { seed: SEED, digits: 8 });
add('numbers', 'a length with a leading plus', link(`secret=${SEED}&digits=%2B8`), { seed: SEED, digits: 8 });
add('numbers', 'a length with a leading zero', link(`secret=${SEED}&digits=08`), { seed: SEED, digits: 8 });
add('numbers', 'a length in hexadecimal', link(`secret=${SEED}&digits=0x8`), { seed: SEED, digits: 8 });
add('numbers', 'a length in exponent notation', link(`secret=${SEED}&digits=1e1`), { seed: SEED, digits: 10 });
add('numbers', 'a period in hexadecimal', link(`secret=${SEED}&period=0x3C`), { seed: SEED, period: 60 });
add('numbers', 'the largest whole period', link(`secret=${SEED}&period=9007199254740991`), { seed: SEED, period: 9007199254740991 });

// Only time-based links and base32 seeds give a code; the rest would show a code that is no
// one's.
add('refused', 'a counter-based link', `otpauth://hotp/x?secret=${SEED}&counter=1`, null);
add('refused', 'a link without a secret', 'otpauth://totp/x?digits=8', null);
add('refused', 'a bare text that is not base32', '!!!!', null);
add('refused', 'a seed holding a digit outside the alphabet', 'JBSWY3DP1EHPK3PXP', null);
add('refused', 'a broken percent escape in the secret', link(`secret=${SEED}%G1`), null);
add('refused', 'letters outside ASCII in the secret', link('secret=JBSWY3DP%C3%A9EHPK3PXP'), null);
add('refused', 'a sharp s, which upper-cases to two letters of the alphabet', link('secret=JBSWY3DPEHPK3P%C3%9F'), null);
add('refused', 'no digits', link(`secret=${SEED}&digits=0`), null);
add('refused', 'eleven digits', link(`secret=${SEED}&digits=11`), null);
add('refused', 'a huge length', link(`secret=${SEED}&digits=99999999999999999999`), null);
add('refused', 'a negative length', link(`secret=${SEED}&digits=-6`), null);
add('refused', 'a length with a fraction', link(`secret=${SEED}&digits=6.5`), null);
add('refused', 'a length that is not a number', link(`secret=${SEED}&digits=six`), null);
add('refused', 'an empty length', link(`secret=${SEED}&digits=`), null);
add('refused', 'an infinite length', link(`secret=${SEED}&digits=Infinity`), null);
add('refused', 'a length in binary with a sign', link(`secret=${SEED}&digits=-0b110`), null);
add('refused', 'a zero period', link(`secret=${SEED}&period=0`), null);
add('refused', 'a negative period', link(`secret=${SEED}&period=-30`), null);
add('refused', 'a period beyond every double', link(`secret=${SEED}&period=1e400`), null);
add('refused', 'a period past the whole numbers a double holds exactly', link(`secret=${SEED}&period=9007199254740992`), null);
add('refused', 'a period with a fraction', link(`secret=${SEED}&period=1.5`), null);

process.stdout.write(`${JSON.stringify({ about: 'Authenticator texts and the code each must give; made by tools/make-links.mjs.', cases }, null, 1)}\n`);
