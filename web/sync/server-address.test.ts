import { describe, expect, it } from 'vitest';
import {
  ADDRESS_EXTRAS, ADDRESS_MALFORMED, ADDRESS_NEEDS_SCHEME, ADDRESS_PLAIN_HTTP, checkServerAddress,
} from './index';

describe('checkServerAddress', () => {
  it.each([
    ['https://sync.example.com', 'https://sync.example.com'],
    ['https://sync.example.com/', 'https://sync.example.com/'],
    ['HTTPS://Sync.Example.com:8443/vault', 'HTTPS://Sync.Example.com:8443/vault'],
    ['  https://sync.example.com  ', 'https://sync.example.com'],
    ['http://localhost:8787', 'http://localhost:8787'],
    ['http://127.0.0.1:8799', 'http://127.0.0.1:8799'],
    ['http://LOCALHOST', 'http://LOCALHOST'],
    ['https://10.0.0.5', 'https://10.0.0.5'],
  ])('accepts %j', (text, url) => {
    expect(checkServerAddress(text)).toEqual({ ok: true, url });
  });

  it.each([
    ['sync.example.com', ADDRESS_NEEDS_SCHEME],
    ['localhost:8787', ADDRESS_NEEDS_SCHEME],
    ['/api', ADDRESS_NEEDS_SCHEME],
    ['//sync.example.com', ADDRESS_NEEDS_SCHEME],
    ['ftp://sync.example.com', ADDRESS_NEEDS_SCHEME],
    ['https:sync.example.com', ADDRESS_NEEDS_SCHEME],
    ['javascript://x', ADDRESS_NEEDS_SCHEME],
    ['', ADDRESS_NEEDS_SCHEME],
    ['http://sync.example.com', ADDRESS_PLAIN_HTTP],
    ['http://192.168.1.10:8787', ADDRESS_PLAIN_HTTP],
    ['http://127.0.0.2', ADDRESS_PLAIN_HTTP],
    ['http://localhost.example.com', ADDRESS_PLAIN_HTTP],
    ['http://[::1]:8787', ADDRESS_PLAIN_HTTP],
    ['https://', ADDRESS_MALFORMED],
    ['https://exa mple.com', ADDRESS_MALFORMED],
    ['https://user:pw@sync.example.com', ADDRESS_EXTRAS],
    ['https://localhost@evil.example', ADDRESS_EXTRAS],
    ['https://sync.example.com/?x=1', ADDRESS_EXTRAS],
    ['https://sync.example.com/#top', ADDRESS_EXTRAS],
  ])('refuses %j', (text, message) => {
    expect(checkServerAddress(text)).toEqual({ ok: false, message });
  });

  it('says what to type when the scheme is missing', () => {
    const r = checkServerAddress('sync.example.com');
    expect(r.ok).toBe(false);
    if (!r.ok) expect(r.message).toContain('https://');
  });
});
