// Waiting for another device's change while the vault is open: one pull of what changed that
// the server holds until something changes or its wait runs out. What it receives is handed to
// the cycle that follows, which runs every check on it as on its own pull.
import type { WatchAnswer, WatchContext } from '../engine';
import { pullChanges, SyncApiError, type ApiOptions } from './api';

/** How long the server is asked to hold a pull while nothing changes (it may hold it less). */
export const WATCH_WAIT_SECONDS = 25;
// Beyond the wait, how long the answer may take before the request counts as failed.
const WATCH_ANSWER_MARGIN_MS = 15_000;

export async function watchForChanges(ctx: WatchContext, opts: ApiOptions = {}): Promise<WatchAnswer> {
  try {
    const answer = await pullChanges(
      ctx.syncUrl, ctx.token, ctx.since,
      { ...opts, signal: ctx.signal, timeoutMs: WATCH_WAIT_SECONDS * 1000 + WATCH_ANSWER_MARGIN_MS },
      WATCH_WAIT_SECONDS,
    );
    const nothing =
      !answer.full && answer.version === ctx.since && answer.records.length === 0 && answer.removed.length === 0 &&
      answer.header === undefined && answer.folders === undefined;
    return nothing ? { kind: 'quiet' } : { kind: 'news', changes: answer };
  } catch (e) {
    // An expired token (or one retired by a change of master password elsewhere).
    if (e instanceof SyncApiError && e.status === 401) return { kind: 'refused' };
    // A server from before the routes of changes.
    if (e instanceof SyncApiError && (e.status === 404 || e.status === 405)) return { kind: 'unsupported' };
    throw e;
  }
}
