import { describe, expect, test } from 'vitest';
import { Epoch, SerialChain } from './serial';
import { WriteQueue } from './write-queue';

function gate() {
  let open!: () => void;
  const opened = new Promise<void>((r) => (open = r));
  return { opened, open };
}

describe('serial chain', () => {
  test('a task starts only after every earlier one has finished, however slow', async () => {
    const chain = new SerialChain();
    const log: string[] = [];
    const slow = gate();
    const first = chain.run(async () => {
      log.push('first starts');
      await slow.opened;
      log.push('first ends');
    });
    const second = chain.run(() => log.push('second'));
    await Promise.resolve();
    expect(log).toEqual(['first starts']);
    slow.open();
    await Promise.all([first, second]);
    expect(log).toEqual(['first starts', 'first ends', 'second']);
  });

  test('a failure rejects its own task only; idle waits for everything queued', async () => {
    const chain = new SerialChain();
    const log: string[] = [];
    const failed = chain.run(() => {
      throw new Error('disk full');
    });
    const later = chain.run(() => 'written');
    const slow = gate();
    void chain.run(async () => {
      await slow.opened;
      log.push('last');
    });
    await expect(failed).rejects.toThrow('disk full');
    await expect(later).resolves.toBe('written');
    let idle = false;
    const waiting = chain.idle().then(() => (idle = true));
    await Promise.resolve();
    expect(idle).toBe(false);
    slow.open();
    await waiting;
    expect(log).toEqual(['last']);
  });

  test('an epoch check holds until the next bump', () => {
    const epoch = new Epoch();
    const before = epoch.check();
    expect(before()).toBe(true);
    epoch.bump();
    expect(before()).toBe(false);
    expect(epoch.check()()).toBe(true);
  });
});

describe('write queue', () => {
  test('writes for the held vault queued before an erase are skipped; later ones run', async () => {
    const queue = new WriteQueue();
    const stored: string[] = [];
    const slow = gate();
    void queue.run(() => slow.opened);
    const stale = queue.runForHeldVault(() => void stored.push('stale'));
    queue.erased();
    const fresh = queue.runForHeldVault(() => void stored.push('fresh'));
    slow.open();
    await Promise.all([stale, fresh]);
    expect(stored).toEqual(['fresh']);
  });

  test('a write is told when an erase happens while it works', async () => {
    const queue = new WriteQueue();
    const encrypting = gate();
    let startedWork!: () => void;
    const started = new Promise<void>((r) => (startedWork = r));
    let saved: boolean | null = null;
    const write = queue.runForHeldVault(async (notErased) => {
      startedWork();
      await encrypting.opened;
      saved = notErased();
    });
    await started;
    queue.erased();
    encrypting.open();
    await write;
    expect(saved).toBe(false);
  });
});
