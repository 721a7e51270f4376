// Which master password the server holds, and which one this device's header belongs to, as one
// value. Every change of it goes through here, so a header is never pushed with a proof of
// another password and a change never starts from a proof the server no longer holds.
import type { UnlockedVault, VaultHeader } from './types';
import { utf8Decode, utf8Encode } from './bytes';
import { openEnvelope, sealEnvelope } from './keys';
import type { SyncMemory } from './sync-memory';

/**
 * - settled: the held header belongs to `proof`, which the server holds (or will, at the first
 *   registration);
 * - changing: the held header belongs to `proof`; the server still holds `previous` until it
 *   confirms the change (`previous` is kept sealed in the local store meanwhile). When this
 *   change was made on top of another that the server may or may not have taken (its answer was
 *   lost, or never came), the server holds `previous` or one of `earlier` (older first to last):
 *   the cycle logs in with whichever it holds and moves it to `proof`;
 * - adopting: the server refused `proof` and the user gave the password set on another device,
 *   which a cycle is checking against the server's header.
 */
export type ProofState =
  | { readonly kind: 'settled'; readonly proof: string }
  | { readonly kind: 'changing'; readonly proof: string; readonly previous: string; readonly earlier?: readonly string[] }
  | { readonly kind: 'adopting'; readonly proof: string; readonly password: string };

/** What a cycle did with the state it was given. */
export type ProofOutcome =
  | { readonly kind: 'unchanged' }
  /**
   * The server now holds the given state's `proof`, or refused the previous proof of a change:
   * the change is done with either way, and the next login uses `proof`.
   */
  | { readonly kind: 'moved' }
  /**
   * A change is still to be made, but the server holds only one of these of the state's
   * previous proofs (a login with the others was refused, or a login with the first worked).
   */
  | { readonly kind: 'narrowed'; readonly previous: readonly string[] }
  /** The password from another device checked out: hold this header and proof from now on. */
  | { readonly kind: 'adopted'; readonly header: VaultHeader; readonly proof: string };

/** The proof the server holds as far as this device knows: where a new change starts from. */
export function serverProof(state: ProofState): string {
  return state.kind === 'changing' ? state.previous : state.proof;
}

/** Every proof the server may hold, the likeliest first: what a cycle tries to log in with. */
export function serverProofs(state: ProofState): readonly string[] {
  return state.kind === 'changing' ? [state.previous, ...(state.earlier ?? [])] : [state.proof];
}

// Changes made one on top of another with no cycle in between that reached the server: the
// oldest proofs are let go beyond this many (each costs a login the server may count against
// this device).
const MOST_PROOFS_KEPT = 6;

function changingFrom(proof: string, candidates: readonly string[]): ProofState {
  const unique = [...new Set(candidates)].filter((c) => c !== proof).slice(0, MOST_PROOFS_KEPT);
  if (unique.length === 0) return { kind: 'settled', proof };
  const [previous, ...earlier] = unique;
  return earlier.length > 0 ? { kind: 'changing', proof, previous, earlier } : { kind: 'changing', proof, previous };
}

// The sealed text of the proofs the server may hold: one proof, or a JSON list of them.
function candidatesText(candidates: readonly string[]): string {
  return candidates.length === 1 ? candidates[0] : JSON.stringify(candidates);
}

function candidatesOf(text: string): string[] {
  if (!text.startsWith('[')) return [text];
  try {
    const list: unknown = JSON.parse(text);
    return Array.isArray(list) ? list.filter((c): c is string => typeof c === 'string' && c !== '') : [];
  } catch {
    return [];
  }
}

export class MasterPasswordState {
  private value: ProofState | null = null;
  // The proof of the held change when that change went to the server and no answer came back:
  // the server may hold it already. A change never sent cannot have moved the server, so a change
  // on top of it starts from the proofs before it only (however many such changes pile up, the
  // one the server holds is never crowded out).
  private unanswered: string | null = null;
  // What the last read found of that, for the state it gave (taken up by hold).
  private readUnanswered: string | null = null;

  constructor(private readonly memory: SyncMemory) {}

  get current(): ProofState | null {
    return this.value;
  }

  /**
   * The state of a vault just unlocked with a password giving `proof`: a change not yet confirmed
   * is read back from the local store (sealed under the vault key, so another vault's is ignored).
   */
  async read(vault: UnlockedVault, proof: string): Promise<ProofState> {
    this.readUnanswered = null;
    const pending = this.memory.pendingProof(vault.header.account);
    if (pending) {
      try {
        const candidates = candidatesOf(utf8Decode(await openEnvelope(vault.vaultKey, pending.previous)));
        // A list naming the held proof itself was written for a change on top of this one whose
        // header never reached the store: this change was sent then.
        if (pending.sent || candidates.includes(proof)) this.readUnanswered = proof;
        return changingFrom(proof, candidates);
      } catch {
        /* sealed under another vault's key: not this vault's change */
      }
    }
    return { kind: 'settled', proof };
  }

  /** Holds a state read or made for a vault just opened. */
  hold(state: ProofState | null): void {
    this.value = state;
    this.unanswered = state?.kind === 'changing' && state.proof === this.readUnanswered ? state.proof : null;
    this.readUnanswered = null;
  }

  /** A vault that the server holds as it is (created here, restored from it). */
  settleAfresh(proof: string): void {
    void this.memory.clearPendingProof();
    this.value = { kind: 'settled', proof };
    this.unanswered = null;
  }

  /**
   * The change of `given` is going to the server: from now on the server may hold its proof,
   * whatever answer comes (or none). Noted in the store too, so that it outlives a lock.
   */
  changeSent(given: ProofState, account: string): void {
    if (given.kind !== 'changing') return;
    if (this.value?.kind === 'changing' && this.value.proof === given.proof) this.unanswered = given.proof;
    void this.memory.markPendingProofSent(account);
  }

  /**
   * Records a change to `proof`. The previous proof is sealed into the local store before the
   * re-keyed vault is written, so a lock, a crash or a restart cannot strand the server on it.
   * Gives what takes the change back whole, should that write fail.
   */
  async beginChange(vault: UnlockedVault, proof: string): Promise<() => void> {
    const before = this.value;
    if (!before) throw new Error('No vault is open.');
    const unansweredBefore = this.unanswered;
    // A change on top of one not yet confirmed: when that change went to the server unanswered,
    // the server may hold its proof already (it took the change and the answer was lost);
    // otherwise, or as well, it holds one from before it.
    const sentBefore = before.kind === 'changing' && unansweredBefore === before.proof;
    const candidates = before.kind === 'changing'
      ? [...(sentBefore ? [before.proof] : []), ...serverProofs(before)]
      : [serverProof(before)];
    const next = changingFrom(proof, candidates);
    const stored = this.memory.pendingProof(vault.header.account);
    const sealed = await sealEnvelope(vault.vaultKey, utf8Encode(candidatesText(serverProofs(next))));
    await this.memory.savePendingProof({ account: vault.header.account, previous: sealed });
    this.value = next;
    this.unanswered = null;
    return () => {
      this.value = before;
      this.unanswered = unansweredBefore;
      // A refused write leaves the wider list: it names a proof the server never got, which only costs a refused login.
      void (stored ? this.memory.savePendingProof(stored).catch(() => undefined) : this.memory.clearPendingProof());
    };
  }

  /** The user gave the password set on another device; the next cycle checks it. */
  adopt(password: string): ProofState {
    const held = this.value;
    if (!held) throw new Error('No vault is open.');
    const base: ProofState = held.kind === 'adopting' ? { kind: 'settled', proof: held.proof } : held;
    this.value = { kind: 'adopting', proof: base.proof, password };
    return this.value;
  }

  /** The check of another device's password ended without adopting it. */
  stopAdopting(): void {
    if (this.value?.kind === 'adopting') this.value = { kind: 'settled', proof: this.value.proof };
  }

  /** Applies what a cycle given `given` did with it. */
  finish(given: ProofState, outcome: ProofOutcome): void {
    if (outcome.kind === 'adopted') {
      void this.memory.clearPendingProof();
      this.value = { kind: 'settled', proof: outcome.proof };
      this.unanswered = null;
    } else if (outcome.kind === 'moved') {
      void this.memory.clearPendingProof();
      this.value = { kind: 'settled', proof: given.proof };
      this.unanswered = null;
    } else if (outcome.kind === 'narrowed') {
      if (given.kind !== 'changing') return;
      this.value = changingFrom(given.proof, outcome.previous);
      // The stored list stays as it is otherwise: a wider one only costs a refused login after an unlock.
      if (this.value.kind === 'settled') {
        void this.memory.clearPendingProof();
        this.unanswered = null;
      }
    } else if (given.kind === 'adopting') {
      this.stopAdopting();
    }
  }
}
