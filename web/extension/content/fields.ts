// Which inputs of a page are login fields, and which fields one fill writes.
import type { FieldKind } from '../messages';

const TEXTUAL = new Set(['text', 'email', 'tel', '']);
const USERNAME_HINT = /user|login|email|e-mail|account|identifier/i;

export function isInput(el: unknown): el is HTMLInputElement {
  return el instanceof HTMLInputElement && !el.disabled && !el.readOnly;
}

export function isOtpField(el: HTMLInputElement): boolean {
  return el.autocomplete === 'one-time-code';
}

function isUsernameLike(el: HTMLInputElement): boolean {
  if (!TEXTUAL.has(el.type) || isOtpField(el)) return false;
  return /\b(username|email)\b/.test(el.autocomplete) || el.type === 'email' || USERNAME_HINT.test(`${el.name} ${el.id}`);
}

/** The field's kind, or null for an input the extension leaves alone. */
export function fieldKind(el: HTMLInputElement): FieldKind | null {
  if (isOtpField(el)) return 'otp';
  if (el.type === 'password') return 'login';
  if (!isUsernameLike(el)) return null;
  // A username field counts when its form (or the page, without a form) has a password field.
  return passwordOf(el) ? 'login' : null;
}

function scopeOf(el: HTMLInputElement): ParentNode {
  return el.form ?? el.ownerDocument;
}

function inputsOf(scope: ParentNode): HTMLInputElement[] {
  return [...scope.querySelectorAll('input')].filter(isInput);
}

function passwordOf(el: HTMLInputElement): HTMLInputElement | null {
  if (el.type === 'password') return el;
  return inputsOf(scopeOf(el)).find((i) => i.type === 'password' && !/new-password/.test(i.autocomplete)) ?? null;
}

/** The username and password fields a fill of `el`'s login writes. */
export function loginFieldsOf(el: HTMLInputElement): { username: HTMLInputElement | null; password: HTMLInputElement | null } {
  const password = passwordOf(el);
  const all = inputsOf(scopeOf(el));
  const upTo = password ? all.slice(0, all.indexOf(password)) : all;
  const username = isUsernameLike(el) ? el : [...upTo].reverse().find(isUsernameLike) ?? [...upTo].reverse().find((i) => TEXTUAL.has(i.type) && !isOtpField(i)) ?? null;
  return { username, password };
}

/** The first login field of a document, for a fill asked for from the popup before any field was used. */
export function firstLoginField(doc: Document): HTMLInputElement | null {
  return inputsOf(doc).find((i) => i.type === 'password') ?? inputsOf(doc).find(isOtpField) ?? null;
}

/** Where the field's form sends its data (the page's address when it names none). */
export function formActionOf(el: HTMLInputElement): string | null {
  return el.form ? el.form.action : null;
}
