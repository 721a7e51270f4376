import { describe, expect, it } from 'vitest';
import {
  codeGroups, daysSince, deleteQuestion, maskValue, parseTags, ringOffset, strengthBar, tagsText,
  websiteHost, websiteLink, websiteList, hasName, tagList, shownText,
} from './detail-logic';

describe('websiteHost', () => {
  it.each([
    ['https://mail.example.com/inbox?x=1', 'mail.example.com'],
    ['example.com/login', 'example.com'],
    ['example.com:8443/admin', 'example.com:8443'],
    ['http://10.0.0.1:80/', '10.0.0.1'], // default port of the scheme is not kept by the URL parser
    ['ftp://files.example.org', 'files.example.org'],
    ['not a host', 'not a host'],
    ['http://', 'http://'],
  ])('%s → %s', (text, host) => {
    expect(websiteHost(text)).toBe(host);
  });
});

describe('websiteLink', () => {
  it.each([
    ['example.com', 'https://example.com/'],
    ['example.com/login?next=%2F', 'https://example.com/login?next=%2F'],
    ['http://example.com', 'http://example.com/'],
    ['HTTPS://Example.COM:8443/a', 'https://example.com:8443/a'],
    ['  https://example.com  ', 'https://example.com/'],
    ['localhost:8080', 'https://localhost:8080/'],
    ['10.0.0.1', 'https://10.0.0.1/'],
  ])('%j links to %s', (text, href) => {
    expect(websiteLink(text)).toBe(href);
  });

  it.each([
    ['javascript:alert(1)'],
    ['JavaScript:alert(1)'],
    ['java\tscript:alert(1)'],
    ['java\nscript:alert(1)'],
    ['\u0001javascript:alert(1)'],
    [' javascript:alert(1)'],
    ['javascript://example.com/%0aalert(1)'],
    ['data:text/html,<script>alert(1)</script>'],
    ['vbscript:msgbox'],
    ['file:///etc/passwd'],
    ['ftp://files.example.org'],
    ['ssh://host.example.org'],
    ['ms-settings:privacy'],
    ['mailto:a@example.com'],
    ['https://bank.example@evil.example'],
    ['https://'],
    [''],
    ['   '],
    ['not a host'],
  ])('keeps %j as text', (text) => {
    expect(websiteLink(text)).toBeUndefined();
  });

  it.each([[null], [undefined], [42], [{ uri: 'https://x' }]])('keeps the non-text %j as text', (value) => {
    expect(websiteLink(value)).toBeUndefined();
  });
});

describe('stored members read for display', () => {
  it.each<[string, unknown, string[]]>([
    ['a list of texts', ['a', 'b'], ['a', 'b']],
    ['numbers and booleans written out', [1, true], ['1', 'true']],
    ['nulls, objects and empties dropped', [null, {}, { toString: 1 }, '', 'x'], ['x']],
    ['not a list', 'a,b', []],
  ])('tags: %s', (_label, tags, expected) => {
    expect(tagList(tags)).toEqual(expected);
  });

  it.each<[string, unknown, { uri: string; match: string }[]]>([
    ['sound entries', [{ uri: 'a.example', match: 'host' }], [{ uri: 'a.example', match: 'host' }]],
    ['a null element', [null, { uri: 'b.example', match: 'exact' }], [{ uri: '', match: 'domain' }, { uri: 'b.example', match: 'exact' }]],
    ['a bare text', ['c.example'], [{ uri: 'c.example', match: 'domain' }]],
    ['wrong member types', [{ uri: { x: 1 }, match: 3 }, 7], [{ uri: '', match: 'domain' }, { uri: '', match: 'domain' }]],
    ['not a list', { uri: 'x' }, []],
  ])('websites: %s', (_label, uris, expected) => {
    expect(websiteList(uris)).toEqual(expected);
  });
});

describe('shownText', () => {
  it('replaces every bidirectional control, and nothing else', () => {
    const controls = ['\u202A', '\u202B', '\u202C', '\u202D', '\u202E', '\u2066', '\u2067', '\u2068', '\u2069', '\u200E', '\u200F'];
    for (const c of controls) expect(shownText(`moc.${c}elpmaxe`)).toBe('moc.\uFFFDelpmaxe');
    const kept = 'שלום עולם · Zürich · \u200D👩‍💻 · \u202F';
    expect(shownText(kept)).toBe(kept);
  });
});

describe('daysSince', () => {
  const now = Date.UTC(2026, 0, 10, 12);
  it.each([
    [now, 0],
    [now - 36 * 3600_000, 2], // a day and a half rounds up
    [now - 35 * 3600_000, 1],
    [now - 11 * 3600_000, 0],
    [now + 5 * 86_400_000, 0], // the future counts as today
  ])('%d → %d days', (t, d) => {
    expect(daysSince(t, now)).toBe(d);
  });
});

describe('masks', () => {
  it('shows one bullet per character up to the limit', () => {
    expect(maskValue('x'.repeat(40))).toBe('•'.repeat(22));
    expect(maskValue('123')).toBe('•••');
    expect(maskValue('')).toBe('');
    expect(maskValue('😀ab')).toBe('•••');
    expect(maskValue('x'.repeat(40), 14)).toHaveLength(14);
  });
});

describe('strength bar', () => {
  it.each([
    [0, 1, 'weak'], [1, 2, 'weak'], [2, 3, 'middle'], [3, 4, 'strong'], [4, 5, 'strong'],
  ])('score %d lights %d %s segments', (score, lit, cls) => {
    expect(strengthBar(score)).toEqual({ lit, cls });
  });
});

describe('one-time code display', () => {
  it('groups six digits in threes and leaves other lengths whole', () => {
    expect(codeGroups('123456')).toEqual(['123', '456']);
    expect(codeGroups('12345678')).toEqual(['12345678']);
  });
  it('empties the ring as the period runs out', () => {
    expect(ringOffset(30, 30)).toBe(0);
    expect(ringOffset(15, 30)).toBe(44);
    expect(ringOffset(1, 30)).toBeCloseTo(88 * 29 / 30);
    expect(ringOffset(5, 0)).toBe(88);
  });
});

describe('editor helpers', () => {
  it('asks before deleting, naming the item', () => {
    expect(deleteQuestion('Mail')).toBe('Move "Mail" to the trash?');
    expect(deleteQuestion('')).toBe('Move "this item" to the trash?');
  });

  it.each([
    ['work, home', ['work', 'home']],
    ['work,', ['work']],
    ['a,,b ,', ['a', 'b']],
    ['', []],
    ['  spaced tag  ,x', ['spaced tag', 'x']],
  ])('tags of %j', (text, tags) => {
    expect(parseTags(text)).toEqual(tags);
  });

  it('joins tags with comma and space and survives odd members', () => {
    expect(tagsText(['a', 'b'])).toBe('a, b');
    expect(tagsText(undefined)).toBe('');
    expect(tagsText('oops')).toBe('');
  });

  it('wants a name that is not only blanks', () => {
    expect(hasName('  ')).toBe(false);
    expect(hasName(undefined)).toBe(false);
    expect(hasName(' a ')).toBe(true);
  });
});
