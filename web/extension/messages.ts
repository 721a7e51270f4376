// The messages between the extension's parts. The service worker is the only router: content
// scripts, the popup and the extension's frames talk to it, and it adds what the browser says
// about the sender (tab, frame, address) before anything reaches the vault.

export type FieldKind = 'login' | 'otp';

export interface Box { left: number; top: number; width: number; height: number }

/** From a content script. */
export type ContentRequest =
  | { kind: 'field-engaged'; field: FieldKind; formAction: string | null }
  | { kind: 'suggestion-opened'; nonce: string }
  | { kind: 'submitted'; username: string; password: string }
  | { kind: 'prompt-pending' };

/** From the suggestion frame. */
export type SuggestRequest =
  | { kind: 'suggest-list'; nonce: string }
  | { kind: 'suggest-pick'; nonce: string; itemId: string; formElsewhereAccepted: boolean }
  | { kind: 'suggest-close'; nonce: string };

/** From the save prompt frame. */
export type PromptRequest =
  | { kind: 'prompt-offer' }
  | { kind: 'prompt-answer'; accept: boolean };

/** From the popup. */
export type PopupRequest =
  | { kind: 'popup-state' }
  | { kind: 'popup-restore'; syncUrl: string; account: string; password: string }
  | { kind: 'popup-unlock'; password: string }
  | { kind: 'popup-new-password'; password: string }
  | { kind: 'popup-lock' }
  | { kind: 'popup-sync' }
  | { kind: 'popup-list'; query: string }
  | { kind: 'popup-secret'; itemId: string; field: 'username' | 'password' | 'totp' }
  | { kind: 'popup-copied' }
  /** `acceptedElsewhere`: the origin the user agreed the form may send the login to. */
  | { kind: 'popup-fill'; itemId: string; confirmForeign: boolean; acceptedElsewhere: string | null };

/** From the service worker to a content script. */
export type ContentCommand =
  | { kind: 'fill'; username?: string; password?: string; code?: string; formOrigin: string | null; fromSuggestion: boolean }
  | { kind: 'close-suggestion' }
  | { kind: 'show-prompt' }
  | { kind: 'close-prompt' };

export interface Suggestion { id: string; name: string; username: string }

export interface SuggestionList {
  field: FieldKind;
  items: Suggestion[];
  /** The origin the form sends to, when it is not the page's. */
  formElsewhere: string | null;
  site: string;
}

export interface PopupItem {
  id: string;
  name: string;
  username: string;
  hasTotp: boolean;
  matches: boolean;
}

export interface PopupState {
  status: 'empty' | 'locked' | 'unlocked';
  account: string | null;
  syncUrl: string;
  syncState: string;
  syncMessage: string;
  passwordPrompt: string | null;
  /** The extension's storage refused the latest write. */
  storeProblem: string | null;
}

export type FillAnswer =
  | { ok: true }
  | { ok: false; error: string }
  | { ok: false; confirm: { loginSite: string; topSite: string } }
  /** The field's form sends to this origin, not the page's: filled only once the user has seen it. */
  | { ok: false; sendsTo: string };

/** Failures cross messages as text. */
export type Answer<T> = { ok: true; value: T } | { ok: false; error: string };
