// What an open editor held when the vault locked: sealed under a key derived from the vault
// key while that key is still held, kept in the store, and offered back after the next unlock.
// One draft at most; whatever the store holds under its name is checked before it is believed.
import { hkdfSha256 } from '../crypto';
import type { VaultItem } from '../items';
import { utf8Decode, utf8Encode } from './bytes';
import type { VaultStore } from './store';
import type { CipherEnvelope } from './types';
import { openEnvelope, sealEnvelope } from './keys';

export const DRAFT_KEY = 'qorv-vault:draft';
// Its own key, so that a sealed draft can never pass for a record of the vault, nor a record for it.
const DRAFT_KEY_INFO = 'qorv-vault:draft:v1';
// Far above any item the editor accepts; a larger stored value is not read at all.
const MAX_DRAFT_CHARS = 4 * 1024 * 1024;

/** An editor's state: the item as it was opened, the working copy, and whether it is a new item. */
export interface Draft {
  base: VaultItem;
  working: VaultItem;
  isNew: boolean;
}

/** What the screens are told of a kept draft before it is restored. */
export interface DraftOffer {
  name: string;
  type: string;
  isNew: boolean;
}

/** Gives the open editor's draft when it holds changes, else null. */
export type DraftSource = () => Draft | null;

function draftKey(vaultKey: Uint8Array): Promise<Uint8Array> {
  return hkdfSha256(vaultKey, new Uint8Array(0), utf8Encode(DRAFT_KEY_INFO), 32);
}

const isItem = (v: unknown): v is VaultItem =>
  !!v && typeof v === 'object' && !Array.isArray(v) &&
  typeof (v as VaultItem).id === 'string' && typeof (v as VaultItem).type === 'string';

function asDraft(value: unknown): Draft | null {
  if (!value || typeof value !== 'object') return null;
  const { base, working, isNew } = value as Record<string, unknown>;
  if (!isItem(base) || !isItem(working) || typeof isNew !== 'boolean') return null;
  // The working copy is always of the item it was opened from.
  if (base.id !== working.id || base.type !== working.type) return null;
  return { base, working, isNew };
}

export async function sealDraft(vaultKey: Uint8Array, draft: Draft): Promise<string> {
  const key = await draftKey(vaultKey);
  try {
    return JSON.stringify(await sealEnvelope(key, utf8Encode(JSON.stringify(draft))));
  } finally {
    key.fill(0);
  }
}

/** The draft sealed in `text` under this vault key, or null for anything else. */
export async function openDraft(vaultKey: Uint8Array, text: string): Promise<Draft | null> {
  if (text.length > MAX_DRAFT_CHARS) return null;
  let envelope: CipherEnvelope;
  try {
    envelope = JSON.parse(text) as CipherEnvelope;
  } catch {
    return null;
  }
  const key = await draftKey(vaultKey);
  try {
    const plain = await openEnvelope(key, envelope);
    try {
      return asDraft(JSON.parse(utf8Decode(plain)));
    } finally {
      plain.fill(0);
    }
  } catch {
    return null;
  } finally {
    key.fill(0);
  }
}

export class DraftKeeper {
  private source: DraftSource | null = null;
  private opened: Draft | null = null;

  constructor(private readonly store: VaultStore) {}

  /** The open editor, or null when it closes. */
  hold(source: DraftSource | null): void {
    this.source = source;
  }

  /**
   * Reads the open editor's draft at once (the caller drops the keys right after) and seals it
   * with a copy of the key through `run`, the store's write queue. A store that refuses leaves
   * any earlier draft as it was.
   */
  sealOnLock(vaultKey: Uint8Array | null, run: (write: () => Promise<void>) => Promise<void>): void {
    let draft: Draft | null = null;
    try {
      draft = this.source?.() ?? null;
    } catch {
      draft = null;
    }
    this.source = null;
    this.opened = null;
    if (!draft || !vaultKey) return;
    const key = vaultKey.slice();
    const held = structuredClone(draft);
    void run(async () => {
      try {
        await this.store.commit({ values: { [DRAFT_KEY]: await sealDraft(key, held) }, what: 'draft' });
      } catch {
        /* the store is full or refuses: the lock goes ahead, as it must */
      } finally {
        key.fill(0);
      }
    }).catch(() => undefined);
  }

  /** After an unlock: the kept draft opened under this vault key. One that does not open is removed. */
  async openFor(vaultKey: Uint8Array): Promise<DraftOffer | null> {
    this.opened = null;
    const text = this.store.value(DRAFT_KEY);
    if (text === null) return null;
    const draft = await openDraft(vaultKey, text);
    if (!draft) {
      this.forget();
      return null;
    }
    this.opened = draft;
    const name = typeof draft.working.name === 'string' ? draft.working.name : '';
    return { name, type: draft.working.type, isNew: draft.isNew };
  }

  /** Hands the opened draft to an editor and removes it from the store (the editor now holds it). */
  take(): Draft | null {
    const draft = this.opened;
    this.forget();
    return draft;
  }

  /** What removes the kept draft, for a write that must take it along. */
  forgetValues(): Record<string, null> {
    this.opened = null;
    return { [DRAFT_KEY]: null };
  }

  forget(): void {
    // A removal the store refuses changes nothing: the next unlock tries to open it and removes it then.
    void this.store.commit({ values: this.forgetValues(), what: 'draft' }).catch(() => undefined);
  }
}
