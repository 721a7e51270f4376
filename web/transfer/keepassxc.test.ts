// The whole round trip through KeePassXC's own command line: a database with nested groups,
// exported by keepassxc-cli as CSV, imported here with its groups as tags.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { importCsv } from './csv';

const DB_PASSWORD = 'db-pw';
let dir = '';
let db = '';

function cli(args: string[], input: string): string {
  return execFileSync('keepassxc-cli', args, { input, encoding: 'utf8', stdio: ['pipe', 'pipe', 'pipe'] });
}

beforeAll(() => {
  dir = mkdtempSync(join(tmpdir(), 'ferrolith-kpx-'));
  db = join(dir, 'groups.kdbx');
  cli(['db-create', '-q', '-p', db], `${DB_PASSWORD}\n${DB_PASSWORD}\n`);
  for (const group of ['Dev', 'Dev/Cloud', 'Mail', 'Dev/Cloud/Mail']) cli(['mkdir', '-q', db, group], `${DB_PASSWORD}\n`);
  const entries: [string, string, string, string][] = [
    ['Dev/Cloud/Console', 'ada', 'c0nsole-pw', 'https://console.cloud.example'],
    ['Dev/Cloud/Mail/Relay', 'relay', 'r3lay-pw', ''],
    ['Mail/Webmail', 'ada@example.org', 'wébmail-pw', 'https://mail.example.org'],
    ['Top level', 'root', 'top-pw', ''],
  ];
  for (const [path, user, password, url] of entries) {
    const args = ['add', '-q', '-p', '-u', user, ...(url ? ['--url', url] : []), db, path];
    cli(args, `${DB_PASSWORD}\n${password}\n`);
  }
}, 60_000);

afterAll(() => {
  if (dir) rmSync(dir, { recursive: true, force: true });
});

describe('a KeePassXC export', () => {
  it('keeps every entry, with the groups below the root as tags and its times', () => {
    const csv = cli(['export', '-q', '--format', 'csv', db], `${DB_PASSWORD}\n`);
    expect(csv.split('\n')[0]).toContain('"Group"');
    const result = importCsv(csv);
    expect(result.format).toBe('KeePass');
    const byName = Object.fromEntries(result.items.map((i) => [i.name, i]));
    expect(Object.keys(byName).sort()).toEqual(['Console', 'Relay', 'Top level', 'Webmail']);
    expect(byName.Console).toMatchObject({ username: 'ada', password: 'c0nsole-pw', tags: ['Dev', 'Cloud'],
      uris: [{ uri: 'https://console.cloud.example', match: 'domain' }] });
    expect(byName.Relay).toMatchObject({ password: 'r3lay-pw', tags: ['Dev', 'Cloud', 'Mail'] });
    expect(byName.Webmail).toMatchObject({ password: 'wébmail-pw', tags: ['Mail'] });
    // An entry of the root group has no group of its own.
    expect(byName['Top level'].tags).toBeUndefined();
    // Its Created and Last Modified columns are the items' times (whole seconds, as the file has
    // them); its icon number is no field of the user's.
    for (const i of result.items) {
      expect([i.createdAt % 1000, i.updatedAt % 1000, i.updatedAt >= i.createdAt]).toEqual([0, 0, true]);
      expect(i.customFields).toBeUndefined();
    }
  });
});

describe('group paths of the other sources', () => {
  it.each([
    ['folder,type,name,login_username,login_password\nWork/Dev,login,A,u,p', ['Work', 'Dev']],
    ['url,username,password,extra,name,grouping\nhttps://a.example,u,p,,A,Finance\\Banks', ['Finance', 'Banks']],
    // Without a shared root every segment is the user's own.
    ['Group,Title,Username,Password\nRoot/Web,A,u,p\nOther/Web,B,u,p', ['Root', 'Web']],
    ['folder,type,name,login_username,login_password\n  ,login,A,u,p', undefined],
  ])('%j → %j', (csv, tags) => {
    expect(importCsv(csv).items[0].tags).toEqual(tags);
  });
});
