// The workspace's keyboard shortcuts: which key does what, and how the hint is written on each
// platform (Ctrl on Linux and Windows, ⌘ on macOS).
import { itemTypeDef, type VaultItem } from '../../items';

export type Shortcut = 'newLogin' | 'newMenu' | 'lock' | 'copySecret' | 'search';

interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export function isMacPlatform(platform: string): boolean {
  return /Mac|iPhone|iPad/i.test(platform);
}

/** The shortcut a key press means, or null. The command key is ⌘ on macOS and Ctrl elsewhere. */
export function shortcutOf(e: KeyPress, mac: boolean): Shortcut | null {
  const command = mac ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
  if (!command || e.altKey || typeof e.key !== 'string') return null;
  const key = e.key.toLowerCase();
  if (key === 'k') return 'search'; // with or without Shift
  if (key === 'n') return e.shiftKey ? 'newMenu' : 'newLogin';
  if (key === 'l' && !e.shiftKey) return 'lock';
  if (key === 'c' && e.shiftKey) return 'copySecret';
  return null;
}

/** A shortcut as the platform writes it: "Ctrl K" or "⌘K". */
export function keyHint(key: string, mac: boolean, shift = false): string {
  if (mac) return `${shift ? '⇧' : ''}⌘${key}`;
  return `Ctrl ${shift ? 'Shift ' : ''}${key}`;
}

/** The list of shortcuts shown in the search field's tooltip. */
export function shortcutHelp(mac: boolean): string {
  return [
    `${keyHint('K', mac)}: search`,
    `${keyHint('N', mac)}: new login`,
    `${keyHint('N', mac, true)}: new item of another type`,
    `${keyHint('C', mac, true)}: copy the selected item's password or secret`,
    `${keyHint('L', mac)}: lock`,
  ].join('\n');
}

/** The item's main secret: its first secret field that holds text. */
export function mainSecret(item: VaultItem): { label: string; value: string } | null {
  for (const field of itemTypeDef(item.type)?.fields ?? []) {
    const value = (item as Record<string, unknown>)[field.key];
    if (field.secret && typeof value === 'string' && value !== '') return { label: field.label, value };
  }
  return null;
}
