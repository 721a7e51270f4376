// The plaintext backup: every held item as it stands, stamped with the moment of export.
import type { VaultItem } from '../items';

/** JSON indented by two spaces: {"exportedAt": ISO 8601 UTC with ms, "items": [...]}. */
export function exportDocument(items: readonly VaultItem[], now: number): string {
  return JSON.stringify({ exportedAt: new Date(now).toISOString(), items }, null, 2);
}

