import { describe, expect, it } from 'vitest';
import { decodeImportBytes, MAX_IMPORT_BYTES, readImportFile, READ_ERROR, TOO_LARGE_ERROR } from './import-file';

const bytes = (...values: number[]) => new Uint8Array(values);
const utf8 = (text: string) => new TextEncoder().encode(text);

describe('decodeImportBytes', () => {
  it.each([
    ['plain ASCII', utf8('name,url\n'), 'name,url\n'],
    ['a leading byte-order mark is dropped', bytes(0xef, 0xbb, 0xbf, 0x61), 'a'],
    ['only one of two marks is dropped', bytes(0xef, 0xbb, 0xbf, 0xef, 0xbb, 0xbf, 0x61), '\ufeffa'],
    ['a mark inside the text stays', bytes(0x61, 0xef, 0xbb, 0xbf), 'a\ufeff'],
    ['multi-byte characters', utf8('Café — 🔑'), 'Café — 🔑'],
    ['an invalid byte becomes U+FFFD', bytes(0x61, 0xff, 0x62), 'a\ufffdb'],
    ['a truncated sequence at the end becomes U+FFFD', bytes(0x61, 0xe2, 0x82), 'a\ufffd'],
    ['Latin-1 text is not guessed at', bytes(0x63, 0x61, 0x66, 0xe9), 'caf\ufffd'],
    ['an empty file', bytes(), ''],
  ])('%s', (_name, input, expected) => {
    expect(decodeImportBytes(input)).toBe(expected);
  });

  it('accepts an ArrayBuffer as a file reader gives it', () => {
    expect(decodeImportBytes(utf8('\ufeff{"items":[]}').buffer as ArrayBuffer)).toBe('{"items":[]}');
  });
});

describe('readImportFile', () => {
  it('reads a file as text', async () => {
    const file = new Blob([bytes(0xef, 0xbb, 0xbf), utf8('title,password\nA,b\n')]);
    expect(await readImportFile(file)).toEqual({ ok: true, text: 'title,password\nA,b\n' });
  });

  it('reports a file that cannot be read', async () => {
    const broken = { size: 10, arrayBuffer: () => Promise.reject(new DOMException('gone', 'NotReadableError')) };
    expect(await readImportFile(broken)).toEqual({ ok: false, error: READ_ERROR });
  });

  it('refuses a file above the size limit without reading it', async () => {
    let read = false;
    const huge = { size: MAX_IMPORT_BYTES + 1, arrayBuffer: () => { read = true; return Promise.resolve(new ArrayBuffer(0)); } };
    expect(await readImportFile(huge)).toEqual({ ok: false, error: TOO_LARGE_ERROR });
    expect(read).toBe(false);
  });
});
