import { expect, test } from 'vitest';
import { isSyncConfigured, trimmedSyncUrl, type Settings } from './index';

// Stored settings are read back as they were found, so the address may be anything.
test.each([
  ['http://127.0.0.1:8787', true, 'http://127.0.0.1:8787'],
  ['  https://sync.example  ', true, 'https://sync.example'],
  ['', false, ''],
  [' \t ', false, ''],
  [42, false, ''],
  [null, false, ''],
  [undefined, false, ''],
])('sync address %j: configured %s, used as %j', (syncUrl, configured, used) => {
  const settings = { syncUrl, autoLockMinutes: 15 } as unknown as Settings;
  expect(isSyncConfigured(settings)).toBe(configured);
  expect(trimmedSyncUrl(settings)).toBe(used);
});
