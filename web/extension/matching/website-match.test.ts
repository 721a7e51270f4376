import { describe, expect, test } from 'vitest';
import { websiteMatches } from './website-match';
import { matchingLoginsWith } from './login-matches';
import type { VaultItem } from '../../items';

const noRegex = () => false;
const m = (uri: string, match: string, page: string) => websiteMatches({ uri, match }, page, noRegex);

describe('a website matches a page by its mode', () => {
  test.each([
    // domain: the registrable domain under the Public Suffix List
    ['domain', 'https://bank.example.com/login', 'https://bank-example.com/', false],
    ['domain', 'https://accounts.example.com', 'https://mail.example.com/inbox', true],
    ['domain', 'example.com', 'https://login.example.com/', true],
    ['domain', 'https://example.com', 'https://example.com.evil.test/', false],
    ['domain', 'https://example.com', 'https://exampIe.com/', false],
    ['domain', 'https://bank.co.uk', 'https://other.co.uk/', false],
    ['domain', 'https://shop.bank.co.uk', 'https://www.bank.co.uk/', true],
    // private suffixes: two users' pages on a shared host are two sites
    ['domain', 'https://alice.github.io', 'https://bob.github.io/', false],
    ['domain', 'https://127.0.0.1:8443', 'https://127.0.0.1:9999/', true],
    // host: the same host, and the port when the website names one
    ['host', 'https://login.example.com', 'https://login.example.com/x', true],
    ['host', 'https://login.example.com', 'https://evil.example.com/', false],
    ['host', 'https://login.example.com:8443', 'https://login.example.com/', false],
    ['host', 'https://login.example.com:443', 'https://login.example.com/', true],
    // startsWith: compared as parsed, so an origin cannot prefix a longer host
    ['startsWith', 'https://example.com', 'https://example.com.evil.test/', false],
    ['startsWith', 'https://example.com/app', 'https://example.com/app/login', true],
    ['startsWith', 'https://example.com/app', 'https://example.com/other', false],
    // exact: the whole address, the fragment aside
    ['exact', 'https://example.com/login', 'https://example.com/login#top', true],
    ['exact', 'https://example.com/login', 'https://example.com/login?next=1', false],
    // an https website never fills over plain http; an http one fills its https page
    ['domain', 'https://example.com', 'http://example.com/', false],
    ['host', 'example.com', 'http://example.com/', false],
    ['domain', 'http://example.com', 'https://example.com/', true],
    // nothing but web pages, nothing unparsable, no unknown mode
    ['domain', 'https://example.com', 'file:///etc/passwd', false],
    ['domain', 'https://example.com', 'javascript:alert(1)', false],
    ['domain', 'https://example.com', 'https://user:pw@example.com/', false],
    ['domain', '', 'https://example.com/', false],
    ['domain', 'https://exa mple.com', 'https://example.com/', false],
    ['fuzzy', 'https://example.com', 'https://example.com/', false],
  ])('%s %s on %s → %s', (match, uri, page, expected) => {
    expect(m(uri, match, page)).toBe(expected);
  });

  test('regex websites ask the judge with the page address, fragment removed', () => {
    const asked: string[] = [];
    const judge = (p: string, s: string) => { asked.push(`${p} ${s}`); return true; };
    expect(websiteMatches({ uri: '^https://x\\.test/', match: 'regex' }, 'https://x.test/a#frag', judge)).toBe(true);
    expect(asked).toEqual(['^https://x\\.test/ https://x.test/a']);
  });
});

describe('the matching logins of a page', () => {
  const login = (name: string, uris: unknown, type = 'login') =>
    ({ id: name, type, name, createdAt: 0, updatedAt: 0, uris }) as VaultItem;

  test('narrower matches come first, then names; other types and broken websites are skipped', () => {
    const items = [
      login('Wide', [{ uri: 'example.com', match: 'domain' }]),
      login('Exact', [{ uri: 'https://login.example.com/', match: 'exact' }]),
      login('Also wide', [{ uri: 'https://example.com', match: 'domain' }]),
      login('Note', [{ uri: 'example.com', match: 'domain' }], 'secureNote'),
      login('Broken', 'example.com'),
      login('Null entry', [null, { uri: 42, match: 'domain' }]),
      login('Pattern', [{ uri: 'login\\.example', match: 'regex' }]),
      login('Slow pattern', [{ uri: '(a+)+$', match: 'regex' }]),
    ];
    const regex = new Map([['login\\.example', true], ['(a+)+$', false]]);
    expect(matchingLoginsWith(items, 'https://login.example.com/', regex).map((i) => i.name))
      .toEqual(['Exact', 'Also wide', 'Wide', 'Pattern']);
  });
});
