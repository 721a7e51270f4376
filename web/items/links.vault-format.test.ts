// The shared authenticator cases, read by the window's one-time codes. The command line's suite
// reads the same file, so a link the two read differently fails both.
import { readFileSync } from 'node:fs';
import { describe, expect, test } from 'vitest';
import { currentTotp } from './totp';

interface LinkCase {
  group: string;
  name: string;
  text: string;
  now: number;
  expect: { code: string; remaining: number; period: number; digits: number } | null;
}
const { cases } = JSON.parse(readFileSync(new URL('../../vault-format/cases/links.json', import.meta.url), 'utf8')) as { cases: LinkCase[] };

describe.each([...new Set(cases.map((c) => c.group))])('authenticator links: %s', (group) => {
  test.each(cases.filter((c) => c.group === group).map((c) => [c.name, c] as const))('%s', (_name, c) => {
    expect(currentTotp(c.text, c.now)).toEqual(c.expect);
  });
});
