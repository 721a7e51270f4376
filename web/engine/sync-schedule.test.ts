import { expect, test } from 'vitest';
import { FIRST_SYNC_DELAY_MS, PERIODIC_SYNC_MS, RETRY_FIRST_MS, SYNC_DEBOUNCE_MS, SyncSchedule } from './sync-schedule';
import { FakeClock } from './testing/fakes';

function setup() {
  const clock = new FakeClock();
  let due = 0;
  const schedule = new SyncSchedule(clock, () => due++);
  return { clock, schedule, due: () => due };
}

test('a cycle is due shortly after the vault opens', () => {
  const t = setup();
  t.schedule.afterOpen();
  t.clock.advance(FIRST_SYNC_DELAY_MS - 1);
  expect(t.due()).toBe(0);
  t.clock.advance(1);
  expect(t.due()).toBe(1);
  t.clock.advance(60_000);
  expect(t.due()).toBe(1);
});

test('edits close together give one cycle, once they pause', () => {
  const t = setup();
  t.schedule.afterEdit();
  t.clock.advance(1000);
  t.schedule.afterEdit();
  t.clock.advance(SYNC_DEBOUNCE_MS - 1);
  expect(t.due()).toBe(0);
  t.clock.advance(1);
  expect(t.due()).toBe(1);
  expect(t.clock.pending()).toEqual([]);
});

test('opening replaces a pending edit cycle; cancel drops both', () => {
  const t = setup();
  t.schedule.afterEdit();
  t.schedule.afterOpen();
  expect(t.clock.pending()).toEqual([FIRST_SYNC_DELAY_MS]);
  t.schedule.afterEdit();
  t.schedule.cancel();
  t.clock.advance(60_000);
  expect(t.due()).toBe(0);
});

test.each([
  ['passing', [RETRY_FIRST_MS, 2 * RETRY_FIRST_MS]],
  ['lasting', [PERIODIC_SYNC_MS, PERIODIC_SYNC_MS]],
  ['changed-elsewhere', []],
  ['account-taken', []],
  ['server-went-back', []],
] as const)('after two %s failures in a row the automatic cycles wait %j ms (none: until the user acts)', (kind, waits) => {
  const t = setup();
  const seen: number[] = [];
  for (let k = 0; k < 2; k++) {
    t.schedule.afterFailure(kind);
    seen.push(...t.clock.pending());
    t.clock.advance(t.clock.pending()[0] ?? 0);
  }
  expect(seen).toEqual(waits);
});
