// Fakes for unit tests: a clock with manual timers, a store that can refuse writes, an
// activity source, and a sync module whose cycles the test completes by hand.
import type { Clock } from '../clock';
import type { ActivitySource } from '../auto-lock';
import type { CycleContext, CycleFailureKind, CycleOutcome, CycleResult, RestoreResult, SyncFunctions } from '../sync-contract';
import type { ProofOutcome } from '../master-password-state';
import { MemoryStorage } from '../store';

interface Timer {
  id: number;
  at: number;
  fn: () => void;
}

export class FakeClock implements Clock {
  private timers: Timer[] = [];
  private nextId = 1;
  constructor(public time = 1_700_000_000_000) {}
  now = (): number => this.time;
  setTimeout = (fn: () => void, ms: number): unknown => {
    const t = { id: this.nextId++, at: this.time + Math.max(0, ms), fn };
    this.timers.push(t);
    return t.id;
  };
  clearTimeout = (handle: unknown): void => {
    this.timers = this.timers.filter((t) => t.id !== handle);
  };
  /** Pending timers, as delays from now. */
  pending(): number[] {
    return this.timers.map((t) => t.at - this.time).sort((a, b) => a - b);
  }
  /** Moves time on, firing every timer that falls due, in order. */
  advance(ms: number): void {
    const end = this.time + ms;
    for (;;) {
      const due = this.timers.filter((t) => t.at <= end).sort((a, b) => a.at - b.at || a.id - b.id)[0];
      if (!due) break;
      this.timers = this.timers.filter((t) => t !== due);
      this.time = due.at;
      due.fn();
    }
    this.time = end;
  }
}

export class FakeWindow implements ActivitySource {
  readonly listeners = new Map<string, Set<() => void>>();
  readonly options: Array<AddEventListenerOptions | undefined> = [];
  addEventListener(type: string, l: () => void, options?: AddEventListenerOptions): void {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)!.add(l);
    this.options.push(options);
  }
  removeEventListener(type: string, l: () => void): void {
    this.listeners.get(type)?.delete(l);
  }
  dispatch(type: string): void {
    for (const l of [...(this.listeners.get(type) ?? [])]) l();
  }
  count(): number {
    let n = 0;
    for (const s of this.listeners.values()) n += s.size;
    return n;
  }
}

/** Memory storage whose writes can be made to fail as a full quota would. */
export class FlakyStorage extends MemoryStorage {
  failWrites = false;
  readonly writes: Array<[string, string]> = [];
  override setItem(key: string, value: string): void {
    if (this.failWrites) {
      const e = new Error('The quota has been exceeded.');
      e.name = 'QuotaExceededError';
      throw e;
    }
    this.writes.push([key, value]);
    super.setItem(key, value);
  }
}

export interface PendingCycle {
  ctx: CycleContext;
  settled: boolean;
  /** The cycle completes with `result`, having done `proof` with the proof state (nothing by default). */
  resolve(result: CycleResult, proof?: ProofOutcome): void;
  /** The cycle fails with this kind and message. */
  fail(kind: CycleFailureKind, message: string, proof?: ProofOutcome): void;
  /** The cycle rejects, as one cut off by its signal does. */
  reject(e: unknown): void;
}

const UNCHANGED: ProofOutcome = { kind: 'unchanged' };

/** A sync module whose cycles wait until the test settles them. */
export class ManualSync implements SyncFunctions {
  readonly calls: PendingCycle[] = [];
  restoreResult: (() => Promise<RestoreResult>) | null = null;
  cycle = (ctx: CycleContext): Promise<CycleOutcome> =>
    new Promise((settle, reject) => {
      const call: PendingCycle = {
        ctx,
        settled: false,
        resolve: (result, proof = UNCHANGED) => ((call.settled = true), settle({ status: 'succeeded', result, proof })),
        fail: (kind, message, proof = UNCHANGED) => ((call.settled = true), settle({ status: 'failed', kind, message, proof })),
        reject: (e) => ((call.settled = true), reject(e)),
      };
      this.calls.push(call);
    });
  restore = (): Promise<RestoreResult> => {
    if (!this.restoreResult) return Promise.reject(new Error('no restore'));
    return this.restoreResult();
  };
  get last(): PendingCycle {
    return this.calls[this.calls.length - 1];
  }
}
