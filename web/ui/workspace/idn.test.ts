import { describe, expect, it } from 'vitest';
import { unicodeHost } from './idn';

describe('unicodeHost', () => {
  it.each([
    ['xn--bcher-kva.example', 'bücher.example'],
    ['XN--BCHER-KVA.EXAMPLE', 'bücher.example'],
    ['www.xn--mnchen-3ya.de', 'www.münchen.de'],
    ['xn--wgv71a119e.jp', '日本語.jp'],
    ['xn--ls8h.la', '💩.la'],
    ['mail.example.com', 'mail.example.com'],
    // Not valid Punycode: shown as it came.
    ['xn--.example', 'xn--.example'],
    ['xn--zz-.example', 'xn--zz-.example'],
    ['xn--99999999999999999.example', 'xn--99999999999999999.example'],
  ])('%s → %s', (ascii, shown) => {
    expect(unicodeHost(ascii)).toBe(shown);
  });

  it('agrees with the browser\'s own encoder on a long international name', () => {
    const unicode = 'straße-bücher-überall-größe.münchen.example';
    const ascii = new URL(`https://${unicode}/`).host;
    expect(ascii).toMatch(/^xn--/);
    expect(unicodeHost(ascii)).toBe(unicode);
  });
});
