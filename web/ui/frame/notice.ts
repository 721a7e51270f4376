// The notice slot: one optional line of text. Every notice empties the slot when its own
// timer falls due, whatever notice is showing then; a later notice never cancels an
// earlier notice's timer.

export const NOTICE_MS = 2200;

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
}

const realTimers: Timers = { setTimeout: (fn, ms) => setTimeout(fn, ms) };

export class NoticeSlot {
  private text: string | null = null;

  constructor(
    private readonly onChange: (text: string | null) => void,
    private readonly timers: Timers = realTimers,
  ) {}

  get current(): string | null {
    return this.text;
  }

  show(text: string): void {
    this.set(text);
    this.timers.setTimeout(() => this.set(null), NOTICE_MS);
  }

  private set(text: string | null): void {
    this.text = text;
    this.onChange(text);
  }
}

/** What a failure says for itself, or `fallback` when it says nothing. */
export function failureText(e: unknown, fallback: string): string {
  return e instanceof Error && e.message ? e.message : fallback;
}
