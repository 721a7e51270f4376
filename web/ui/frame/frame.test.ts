import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NoticeSlot } from './notice';
import { createClipboard } from './clipboard';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('notice slot', () => {
  it('empties the slot when the earliest outstanding timer falls due', () => {
    const seen: (string | null)[] = [];
    const slot = new NoticeSlot((t) => seen.push(t), { setTimeout: (fn, ms) => setTimeout(fn, ms) });
    slot.show('Copied username');
    vi.advanceTimersByTime(1000);
    slot.show('Copied password');
    expect(slot.current).toBe('Copied password');
    vi.advanceTimersByTime(1199);
    expect(slot.current).toBe('Copied password');
    vi.advanceTimersByTime(1); // the first notice's timer: 2200 ms after it, 1200 ms after the second
    expect(slot.current).toBeNull();
    vi.advanceTimersByTime(1000); // the second timer empties an already empty slot
    expect(slot.current).toBeNull();
    expect(seen).toEqual(['Copied username', 'Copied password', null, null]);
  });

  it('a single notice stays 2200 ms', () => {
    const slot = new NoticeSlot(() => {}, { setTimeout: (fn, ms) => setTimeout(fn, ms) });
    slot.show('Saved');
    vi.advanceTimersByTime(2199);
    expect(slot.current).toBe('Saved');
    vi.advanceTimersByTime(1);
    expect(slot.current).toBeNull();
  });
});

function fakeClipboard() {
  const writes: string[] = [];
  let failNext = false;
  const deps = {
    writeText: vi.fn(async (text: string) => {
      if (failNext) {
        failNext = false;
        throw new Error('denied');
      }
      writes.push(text);
    }),
    setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms),
    clearTimeout: (h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>),
  };
  return { deps, writes, failOnce: () => { failNext = true; } };
}

describe('copyToClipboard', () => {
  it('keeps one clearing, 25 s after the last copy', async () => {
    const { deps, writes } = fakeClipboard();
    const copy = createClipboard(deps);
    await copy('first');
    await vi.advanceTimersByTimeAsync(10_000);
    await copy('second');
    await vi.advanceTimersByTimeAsync(24_999);
    expect(writes).toEqual(['first', 'second']);
    await vi.advanceTimersByTimeAsync(1);
    expect(writes).toEqual(['first', 'second', '']);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(writes).toEqual(['first', 'second', '']);
  });

  it('a failed write rejects and leaves the earlier clearing in force', async () => {
    const { deps, writes, failOnce } = fakeClipboard();
    const copy = createClipboard(deps);
    await copy('secret');
    await vi.advanceTimersByTimeAsync(5_000);
    failOnce();
    await expect(copy('other')).rejects.toThrow('denied');
    await vi.advanceTimersByTimeAsync(20_000); // 25 s after the successful copy
    expect(writes).toEqual(['secret', '']);
  });

  it('ignores a failure of the clearing write and honours a custom delay', async () => {
    const { deps, writes, failOnce } = fakeClipboard();
    const copy = createClipboard(deps);
    await copy('code', 1000);
    failOnce();
    await vi.advanceTimersByTimeAsync(1000); // clearing fails silently: no unhandled rejection
    expect(writes).toEqual(['code']);
    await copy('again', 1000);
    await vi.advanceTimersByTimeAsync(1000);
    expect(writes).toEqual(['code', 'again', '']);
  });
});
