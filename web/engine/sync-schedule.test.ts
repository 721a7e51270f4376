import { expect, test } from 'vitest';
import { FIRST_SYNC_DELAY_MS, SYNC_DEBOUNCE_MS, SyncSchedule } from './sync-schedule';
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
