import { expect, test } from 'vitest';
import { StorageMirror, type StorageArea } from './storage-mirror';

// An area whose writes finish in the reverse order they were started, unless the mirror waits.
function slowArea(initial: Record<string, string>, failKey?: string) {
  const stored: Record<string, string> = { ...initial };
  const log: string[] = [];
  let delay = 30;
  const area: StorageArea = {
    loadAll: async () => ({ ...stored }),
    set: (key, value) => new Promise((resolve, reject) => setTimeout(() => {
      if (key === failKey) return reject(new Error('QUOTA_BYTES quota exceeded'));
      stored[key] = value;
      log.push(`set ${key}=${value}`);
      resolve();
    }, (delay -= 10) > 0 ? delay : 0)),
    remove: async (key) => { delete stored[key]; log.push(`remove ${key}`); },
  };
  return { area, stored, log };
}

test('reads come from memory at once; writes reach the area in the order they were made', async () => {
  const { area, stored, log } = slowArea({ a: '1', b: 'x' });
  const mirror = await StorageMirror.open(area);
  expect(mirror.getItem('a')).toBe('1');
  mirror.setItem('a', '2');
  mirror.setItem('a', '3');
  mirror.removeItem('b');
  expect([mirror.getItem('a'), mirror.getItem('b')]).toEqual(['3', null]);
  await mirror.flushed();
  expect(log).toEqual(['set a=2', 'set a=3', 'remove b']);
  expect(stored).toEqual({ a: '3' });
});

test('a write the area refuses is recorded until a later one succeeds, and the writes after it still go', async () => {
  const { area, stored } = slowArea({}, 'big');
  const mirror = await StorageMirror.open(area);
  mirror.setItem('big', 'v');
  await mirror.flushed();
  expect(String(mirror.failure)).toMatch(/quota/);
  mirror.setItem('small', 'w');
  await mirror.flushed();
  expect(mirror.failure).toBeNull();
  expect(stored).toEqual({ small: 'w' });
});
