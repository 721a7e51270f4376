// Which master password the server holds, and which one this device's header belongs to, as one
// value. Every change of it goes through here, so a header is never pushed with a proof of
// another password and a change never starts from a proof the server no longer holds.
import type { UnlockedVault, VaultHeader } from './types';
import { utf8Decode, utf8Encode } from './bytes';
import { openEnvelope, sealEnvelope } from './vault';
import type { SyncMemory } from './sync-memory';

/**
 * - settled: the held header belongs to `proof`, which the server holds (or will, at the first
 *   registration);
 * - changing: the held header belongs to `proof`; the server still holds `previous` until it
 *   confirms the change (`previous` is kept sealed in the local store meanwhile);
 * - adopting: the server refused `proof` and the user gave the password set on another device,
 *   which a cycle is checking against the server's header.
 */
export type ProofState =
  | { readonly kind: 'settled'; readonly proof: string }
  | { readonly kind: 'changing'; readonly proof: string; readonly previous: string }
  | { readonly kind: 'adopting'; readonly proof: string; readonly password: string };

/** What a cycle did with the state it was given. */
export type ProofOutcome =
  | { readonly kind: 'unchanged' }
  /**
   * The server now holds the given state's `proof`, or refused the previous proof of a change:
   * the change is done with either way, and the next login uses `proof`.
   */
  | { readonly kind: 'moved' }
  /** The password from another device checked out: hold this header and proof from now on. */
  | { readonly kind: 'adopted'; readonly header: VaultHeader; readonly proof: string };

/** The proof the server holds as far as this device knows: where a new change starts from. */
export function serverProof(state: ProofState): string {
  return state.kind === 'changing' ? state.previous : state.proof;
}

export class MasterPasswordState {
  private value: ProofState | null = null;

  constructor(private readonly memory: SyncMemory) {}

  get current(): ProofState | null {
    return this.value;
  }

  /**
   * The state of a vault just unlocked with a password giving `proof`: a change not yet confirmed
   * is read back from the local store (sealed under the vault key, so another vault's is ignored).
   */
  async read(vault: UnlockedVault, proof: string): Promise<ProofState> {
    const pending = this.memory.pendingProof(vault.header.account);
    if (pending) {
      try {
        const previous = utf8Decode(await openEnvelope(vault.vaultKey, pending.previous));
        if (previous !== proof) return { kind: 'changing', proof, previous };
      } catch {
        /* sealed under another vault's key: not this vault's change */
      }
    }
    return { kind: 'settled', proof };
  }

  /** Holds a state read or made for a vault just opened. */
  hold(state: ProofState | null): void {
    this.value = state;
  }

  /** A vault that the server holds as it is (created here, restored from it). */
  settleAfresh(proof: string): void {
    this.memory.clearPendingProof();
    this.value = { kind: 'settled', proof };
  }

  /**
   * Records a change to `proof`. The previous proof is sealed into the local store before the
   * re-keyed vault is written, so a lock, a crash or a restart cannot strand the server on it.
   * Gives what takes the change back whole, should that write fail.
   */
  async beginChange(vault: UnlockedVault, proof: string): Promise<() => void> {
    const before = this.value;
    if (!before) throw new Error('No vault is open.');
    const previous = serverProof(before);
    // Already changing: the server still holds the same previous proof, already sealed.
    if (before.kind !== 'changing') {
      const sealed = await sealEnvelope(vault.vaultKey, utf8Encode(previous));
      this.memory.savePendingProof({ account: vault.header.account, previous: sealed });
    }
    this.value = { kind: 'changing', proof, previous };
    return () => {
      if (before.kind !== 'changing') this.memory.clearPendingProof();
      this.value = before;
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
      this.memory.clearPendingProof();
      this.value = { kind: 'settled', proof: outcome.proof };
    } else if (outcome.kind === 'moved') {
      this.memory.clearPendingProof();
      this.value = { kind: 'settled', proof: given.proof };
    } else if (given.kind === 'adopting') {
      this.stopAdopting();
    }
  }
}
