// The vault as the extension holds it: one session (the same one the window runs: restore,
// unlock, sync cycle, auto-lock), the page matching, and what the extension's frames may ask.
// It lives where the keys may stay in memory while the service worker comes and goes (the
// offscreen document in Chromium, the background page in Firefox); nothing here reaches disk
// but the session's encrypted store.
import { isWrongPassword, VAULT_KEY, VaultSession, type ActivitySource, type KdfParams, type KeyValueStorage, type SyncFunctions } from '../../engine';
import { currentTotp, isTrashed, type VaultItem } from '../../items';
import { matchingLogins } from '../matching/login-matches';
import { originText, pageAddress } from '../matching/page-address';
import type { RegexJudge } from '../matching/regex-judge';
import { judgeFrame } from '../decisions/frame-policy';
import { saveOfferFor, type SaveOffer } from '../decisions/save-offer';
import type { FieldKind, PopupItem, PopupState, SuggestionList } from '../messages';

// Names in the order a person expects: "Site 2" before "Site 10", case aside.
const byName = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

/** A field the user clicked or typed into, in one frame of one tab. */
export interface Engagement {
  tabId: number;
  frameId: number;
  frameUrl: string;
  topUrl: string;
  field: FieldKind;
  formAction: string | null;
}

export type Credentials = { username: string; password: string } | { code: string };

const OFFER_LIFETIME_MS = 5 * 60_000;
const MAX_LISTED = 200;
const INCORRECT_PASSWORD = 'Incorrect master password';

export interface HostOptions {
  storage: KeyValueStorage;
  sync: SyncFunctions;
  judge: RegexJudge;
  /** Empties the clipboard 25 s after the last copy. */
  clipboardCopied: () => void;
  now?: () => number;
  /** The last write the extension's storage refused, if a later one has not succeeded since. */
  storeFailure?: () => unknown;
  /** Key-derivation costs for vaults the session makes (tests); the product only restores. */
  kdfParams?: () => KdfParams;
}

class ActivityHub implements ActivitySource {
  private readonly listeners = new Set<() => void>();
  addEventListener(_type: string, l: () => void) { this.listeners.add(l); }
  removeEventListener(_type: string, l: () => void) { this.listeners.delete(l); }
  touch() { for (const l of this.listeners) l(); }
}

export function failureText(e: unknown): string {
  if (isWrongPassword(e)) return INCORRECT_PASSWORD;
  return e instanceof Error && e.message ? e.message : 'Something went wrong.';
}

// Compares two words in time that does not depend on where they differ.
function sameText(a: string, b: string): boolean {
  let diff = a.length ^ b.length;
  for (let i = 0; i < Math.max(a.length, b.length); i++) diff |= (a.charCodeAt(i) || 0) ^ (b.charCodeAt(i) || 0);
  return diff === 0;
}

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

export class VaultHost {
  readonly session: VaultSession;
  private readonly activity = new ActivityHub();
  private readonly engaged = new Map<string, Engagement>();
  private readonly offers = new Map<number, { offer: SaveOffer; url: string; password: string; at: number }>();
  // Open suggestion frames by tab: the page frame they serve, the secret word the content script
  // handed to the frame, and the extension frame that first claimed it.
  private readonly openSuggestions = new Map<number, { frameId: number; nonce: string; claimedBy: number | null }>();
  private readonly now: () => number;

  constructor(private readonly options: HostOptions) {
    this.now = options.now ?? Date.now;
    this.session = new VaultSession({ storage: options.storage, sync: options.sync, activity: this.activity, visibility: null, kdfParams: options.kdfParams });
    // Every lock drops what was captured or engaged with the vault.
    this.session.subscribe(() => {
      if (this.session.getState().status !== 'unlocked') {
        this.engaged.clear();
        this.offers.clear();
        this.openSuggestions.clear();
      }
    });
  }

  /** A user action through the extension counts as activity for the auto-lock. */
  touch(): void {
    this.activity.touch();
  }

  state(): PopupState {
    const s = this.session.getState();
    return {
      status: s.status,
      account: s.account ?? (s.status === 'locked' ? this.storedAccount() : null),
      syncUrl: s.settings.syncUrl,
      syncState: s.syncState,
      syncMessage: s.syncMessage,
      passwordPrompt: s.passwordPrompt,
      storeProblem: this.storeProblem(),
    };
  }

  // Writes reach the extension's storage after the session moved on: a refusal is said here.
  private storeProblem(): string | null {
    const failure = this.options.storeFailure?.();
    if (failure === null || failure === undefined) return null;
    const why = failure instanceof Error && /quota/i.test(failure.message) ? ': its storage is full' : '';
    return `The browser could not save the latest changes of the vault${why}. They are on the sync server once it syncs.`;
  }

  // Items in the trash are neither listed nor filled.
  // The account of the stored vault (its clear header), to name it on the unlock screen.
  private storedAccount(): string | null {
    try {
      const account = (JSON.parse(this.options.storage.getItem(VAULT_KEY) ?? 'null') as { header?: { account?: unknown } } | null)?.header?.account;
      return typeof account === 'string' ? account.slice(0, 200) : null;
    } catch {
      return null;
    }
  }

  private items(): VaultItem[] {
    const s = this.session.getState();
    return s.status === 'unlocked' ? s.items.filter((i) => !isTrashed(i)) : [];
  }

  async restore(syncUrl: string, account: string, password: string): Promise<void> {
    await this.session.restoreFromSync(syncUrl, account, password);
    this.session.enterVault();
  }

  async unlock(password: string): Promise<void> {
    await this.session.unlock(password);
    this.session.enterVault();
  }

  lock(): void {
    this.session.lock();
  }

  /** The popup's list: the logins matching the tab first, then the rest of the search. */
  async list(query: string, pageUrl: string | null): Promise<PopupItem[]> {
    const items = this.items().filter((i) => i.type === 'login');
    const matching = pageUrl ? await matchingLogins(items, pageUrl, this.options.judge) : [];
    const matched = new Set(matching.map((i) => i.id));
    const q = query.trim().toLowerCase();
    const found = (i: VaultItem) =>
      q === '' || text(i.name).toLowerCase().includes(q) || text(i.username).toLowerCase().includes(q)
      || (Array.isArray(i.uris) && i.uris.some((u) => text(u?.uri).toLowerCase().includes(q)));
    const rest = items.filter((i) => !matched.has(i.id)).sort((a, b) => byName.compare(text(a.name), text(b.name)));
    return [...matching, ...rest].filter(found).slice(0, MAX_LISTED).map((i) => ({
      id: i.id, name: text(i.name), username: text(i.username), hasTotp: text(i.totp) !== '', matches: matched.has(i.id),
    }));
  }

  secret(itemId: string, field: 'username' | 'password' | 'totp'): string | null {
    const item = this.items().find((i) => i.id === itemId);
    if (!item) return null;
    if (field === 'totp') return currentTotp(text(item.totp), this.now())?.code ?? null;
    return text(item[field]);
  }

  copied(): void {
    this.options.clipboardCopied();
  }

  // ---- the page's fields ----

  /** Records the field and tells whether the inline suggestion is to be drawn for it. */
  async engage(e: Engagement): Promise<boolean> {
    const verdict = judgeFrame(e);
    if (!verdict.fillable) return false;
    // Moved to the end, so the order of the map is the order the user engaged the fields in.
    const key = `${e.tabId}:${e.frameId}`;
    this.engaged.delete(key);
    this.engaged.set(key, e);
    // A matching frame inside another site's page is filled from the popup only, after a confirmation.
    if (verdict.foreignTop) return false;
    return (await this.candidates(e.frameUrl, e.field)).length > 0;
  }

  /** The last field engaged in the tab (the frame the popup and the shortcut fill). */
  lastEngaged(tabId: number): Engagement | null {
    let last: Engagement | null = null;
    for (const e of this.engaged.values()) if (e.tabId === tabId) last = e;
    return last;
  }

  engagement(tabId: number, frameId: number): Engagement | null {
    return this.engaged.get(`${tabId}:${frameId}`) ?? null;
  }

  /** The content script of that frame drew a suggestion and told its frame this word. */
  suggestionOpened(tabId: number, frameId: number, nonce: string): void {
    if (typeof nonce !== 'string' || nonce.length < 16 || nonce.length > 64) return;
    this.openSuggestions.set(tabId, { frameId, nonce, claimedBy: null });
  }

  /**
   * The page frame an extension frame of the tab serves: only with the word the content script
   * gave it, and only for the first extension frame that used it.
   */
  suggestionHolder(tabId: number, nonce: string, senderFrameId: number): number | null {
    const open = this.openSuggestions.get(tabId);
    if (!open || typeof nonce !== 'string' || !sameText(open.nonce, nonce)) return null;
    open.claimedBy ??= senderFrameId;
    return open.claimedBy === senderFrameId ? open.frameId : null;
  }

  /** A frame showed another document: what was engaged there is gone (a save offer stays for the next page). */
  forgetFrame(tabId: number, frameId: number): void {
    for (const [k, e] of this.engaged) if (e.tabId === tabId && (frameId === 0 || e.frameId === frameId)) this.engaged.delete(k);
    const open = this.openSuggestions.get(tabId);
    if (open && (frameId === 0 || open.frameId === frameId)) this.openSuggestions.delete(tabId);
  }

  forgetTab(tabId: number): void {
    this.openSuggestions.delete(tabId);
    for (const [k, e] of this.engaged) if (e.tabId === tabId) this.engaged.delete(k);
    this.offers.delete(tabId);
  }

  private async candidates(frameUrl: string, field: FieldKind): Promise<VaultItem[]> {
    const matching = await matchingLogins(this.items(), frameUrl, this.options.judge);
    return field === 'otp' ? matching.filter((i) => text(i.totp) !== '') : matching;
  }

  async suggestions(tabId: number, frameId: number): Promise<SuggestionList | null> {
    const e = this.engagement(tabId, frameId);
    if (!e) return null;
    const verdict = judgeFrame(e);
    if (!verdict.fillable || verdict.foreignTop) return null;
    const items = await this.candidates(e.frameUrl, e.field);
    const site = pageAddress(e.frameUrl);
    return {
      field: e.field,
      items: items.slice(0, 20).map((i) => ({ id: i.id, name: text(i.name) || 'Untitled', username: text(i.username) })),
      formElsewhere: verdict.formElsewhere,
      site: site ? originText(site) : '',
    };
  }

  /** The secrets of one login for a frame, only when the login matches the frame's own address. */
  async credentials(itemId: string, frameUrl: string, field: FieldKind): Promise<Credentials | null> {
    const item = (await this.candidates(frameUrl, field)).find((i) => i.id === itemId);
    if (!item) return null;
    if (field === 'otp') {
      const code = currentTotp(text(item.totp), this.now())?.code;
      return code ? { code } : null;
    }
    return { username: text(item.username), password: text(item.password) };
  }

  /** Whether the login matches the frame's own address. */
  async firstMatches(itemId: string, frameUrl: string, field: FieldKind): Promise<boolean> {
    return (await this.candidates(frameUrl, field)).some((i) => i.id === itemId);
  }

  /** The first login matching the frame, for the keyboard shortcut. */
  async firstMatch(frameUrl: string, field: FieldKind): Promise<string | null> {
    return (await this.candidates(frameUrl, field))[0]?.id ?? null;
  }

  // ---- saving ----

  async submitted(tabId: number, frameUrl: string, username: string, password: string): Promise<boolean> {
    const page = pageAddress(frameUrl);
    if (!page || this.session.getState().status !== 'unlocked') return false;
    const matching = await this.candidates(frameUrl, 'login');
    const offer = saveOfferFor(matching, originText(page), username, password);
    if (!offer) return false;
    this.offers.set(tabId, { offer, url: frameUrl, password, at: this.now() });
    return true;
  }

  pendingOffer(tabId: number): SaveOffer | null {
    const o = this.offers.get(tabId);
    if (!o) return null;
    if (this.now() - o.at > OFFER_LIFETIME_MS) {
      this.offers.delete(tabId);
      return null;
    }
    return o.offer;
  }

  async answerOffer(tabId: number, accept: boolean): Promise<void> {
    const o = this.pendingOffer(tabId) ? this.offers.get(tabId)! : null;
    this.offers.delete(tabId);
    if (!o || !accept) return;
    if (o.offer.kind === 'update') {
      const item = this.items().find((i) => i.id === (o.offer as { itemId: string }).itemId);
      if (!item) throw new Error('The login was deleted meanwhile.');
      // The session keeps the password replaced in the item's history.
      await this.session.upsertItem({ ...item, password: o.password });
      return;
    }
    const page = pageAddress(o.url)!;
    const blank = this.session.blankItem('login');
    await this.session.upsertItem({
      ...blank, name: page.host.replace(/^www\./, ''), username: o.offer.username, password: o.password,
      uris: [{ uri: originText(page), match: 'domain' }],
    });
  }
}
