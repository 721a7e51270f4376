// After a form with a password was sent: offer to save a new login, to update the password of
// the matching login with that username, or nothing when the vault already holds it.
import type { VaultItem } from '../../items';

export type SaveOffer =
  | { kind: 'save'; site: string; username: string }
  | { kind: 'update'; itemId: string; name: string; username: string };

export const MAX_CAPTURED = 1024;

/** `matching` are the logins that match the page, best first. */
export function saveOfferFor(matching: readonly VaultItem[], site: string, username: string, password: string): SaveOffer | null {
  if (password === '' || password.length > MAX_CAPTURED || username.length > MAX_CAPTURED) return null;
  const user = username.trim();
  const same = (i: VaultItem) => String(i.username ?? '').trim().toLowerCase() === user.toLowerCase();
  // With no username typed, the only matching login is the one meant.
  const target = matching.find(same) ?? (user === '' && matching.length === 1 ? matching[0] : undefined);
  if (!target) return { kind: 'save', site, username: user };
  if (target.password === password) return null;
  return { kind: 'update', itemId: target.id, name: String(target.name ?? ''), username: String(target.username ?? user) };
}
