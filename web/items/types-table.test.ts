import { describe, expect, test } from 'vitest';
import { ITEM_TYPES, TYPE_ORDER, MATCH_MODES, itemTypeDef, typeGlyph, itemSubtitle, itemInitial, makeBlankItem, isItemType } from './index';
import type { VaultItem } from './types';

const base = { id: 'i', name: 'n', createdAt: 1, updatedAt: 1 };

describe('type table', () => {
  test('nine types in list order with their labels, glyphs, icons and subtitle fields', () => {
    expect(ITEM_TYPES.map((d) => [d.type, d.label, d.glyph, d.icon, d.subtitleKey ?? null])).toEqual([
      ['login', 'Login', '@', '\u{1F511}', 'username'],
      ['apiKey', 'API Key', '#', '\u{1F9EC}', 'provider'],
      ['cryptoKey', 'Encryption Key', '~', '\u{1F6E1}\u{FE0F}', 'keyType'],
      ['server', 'Server / SSH', '>', '\u{1F5A5}\u{FE0F}', 'host'],
      ['database', 'Database', '$', '\u{1F5C4}\u{FE0F}', 'host'],
      ['secureNote', 'Secure Note', '%', '\u{1F4DD}', null],
      ['identity', 'Identity / Autofill', '&', '\u{1FAAA}', 'email'],
      ['card', 'Card', '=', '\u{1F4B3}', 'brand'],
      ['wifi', 'Wi-Fi', '^', '\u{1F4F6}', 'ssid'],
    ]);
    expect(TYPE_ORDER).toEqual(ITEM_TYPES.map((d) => d.type));
    expect(typeGlyph('card')).toBe('=');
    expect(itemTypeDef('nope')).toBeUndefined();
    expect(isItemType('toString')).toBe(false);
  });

  // One compact line per field: key, label, flags (s)ecret (g)enerate (m)ono (l)multiline, options or hint.
  const describeFields = (type: string) =>
    itemTypeDef(type)!.fields.map((f) => {
      const flags = `${f.secret ? 's' : ''}${f.generate ? 'g' : ''}${f.mono ? 'm' : ''}${f.multiline ? 'l' : ''}`;
      const extra = f.options ? ` [${f.options.join(',')}]` : f.placeholder ? ` "${f.placeholder}"` : '';
      return `${f.key}|${f.label}|${flags}${extra}`;
    });

  test.each([
    ['login', ['username|Username / Email|m', 'password|Password|sgm', 'totp|Authenticator (TOTP secret)|sm "otpauth:// or base32 seed"']],
    ['apiKey', ['provider|Provider| "e.g. OpenAI, AWS, Stripe"', 'key|Key / Token|sgm', 'secret|Secret|sm',
      'environment|Environment| [production,staging,development,other]', 'endpoint|Endpoint / Base URL|m']],
    ['secureNote', ['content|Content|l']],
    ['card', ['cardholder|Cardholder|', 'number|Card Number|sm', 'brand|Brand| "Visa, Amex\u2026"', 'expMonth|Exp. Month|m',
      'expYear|Exp. Year|m', 'cvv|CVV|sm']],
    ['identity', ['firstName|First Name|', 'middleName|Middle Name|', 'lastName|Last Name|', 'company|Company|', 'email|Email|m',
      'phone|Phone|m', 'address1|Address Line 1|', 'address2|Address Line 2|', 'city|City|', 'state|State / Province|',
      'postalCode|Postal Code|m', 'country|Country|']],
    ['cryptoKey', ['keyType|Key Type| [ssh,pgp,age,wireguard,tls,jwt,other]', 'publicKey|Public Key|ml', 'privateKey|Private Key|sml',
      'passphrase|Passphrase|sm', 'fingerprint|Fingerprint|m']],
    ['wifi', ['ssid|Network (SSID)|', 'password|Password|sgm', 'security|Security| [WPA3,WPA2,WPA,WEP,open]']],
    ['database', ['engine|Engine| "postgres, mysql, redis\u2026"', 'host|Host|m', 'port|Port|m', 'database|Database|m',
      'username|Username|m', 'password|Password|sgm', 'connectionString|Connection String|sml']],
    ['server', ['host|Host / IP|m', 'port|Port|m "22"', 'username|Username|m', 'password|Password|sgm', 'privateKey|Private Key|sml']],
  ])('fields of %s', (type, expected) => {
    expect(describeFields(type)).toEqual(expected);
  });

  test('match modes in editor order', () => {
    expect(MATCH_MODES).toEqual(['domain', 'host', 'startsWith', 'exact', 'regex']);
  });
});

describe('item helpers', () => {
  test.each<[string, VaultItem, string]>([
    ['login without username', { ...base, type: 'login' }, 'Login'],
    ['login with empty username', { ...base, type: 'login', username: '' }, 'Login'],
    ['login with username', { ...base, type: 'login', username: 'me@x' }, 'me@x'],
    ['secure note with content', { ...base, type: 'secureNote', content: 'text' }, 'Secure Note'],
    ['blank encryption key', makeBlankItem('cryptoKey', 'i', 1), 'ssh'],
    ['card with brand', { ...base, type: 'card', brand: 'Visa' }, 'Visa'],
    ['database host', { ...base, type: 'database', host: 'db.local' }, 'db.local'],
    ['subtitle that is not text', { ...base, type: 'wifi', ssid: 42 }, 'Wi-Fi'],
  ])('itemSubtitle: %s', (_n, item, expected) => {
    expect(itemSubtitle(item)).toBe(expected);
  });

  test.each([
    ['mail', 'M'], ['', '\u2022'], ['éclair', 'É'], ['e\u0301clair', 'E\u0301'], ['ßtraße', 'ß'], ['🔑 key', '🔑'], ['1pass', '1'],
  ])('itemInitial(%j) is %j', (name, expected) => {
    expect(itemInitial(name)).toBe(expected);
  });

  test('blank items take their defaults from the type and fall back to a secure note', () => {
    expect(makeBlankItem('wifi', 'i', 5)).toEqual({ id: 'i', name: '', createdAt: 5, updatedAt: 5, type: 'wifi', security: 'WPA2' });
    expect(makeBlankItem('server', 'i', 5)).not.toHaveProperty('port');
    expect(makeBlankItem('constructor', 'i', 5).type).toBe('secureNote');
    // Each blank login gets its own list.
    expect(makeBlankItem('login', 'a', 1).uris).not.toBe(makeBlankItem('login', 'b', 1).uris);
  });
});
