// The workspace's keyboard shortcuts: which key does what, and how the hint is written on each
// platform (Ctrl on Linux and Windows, ⌘ on macOS).
import { itemTypeDef, type VaultItem } from '../../items';

export type Shortcut =
  | 'newLogin' | 'newMenu' | 'lock' | 'copySecret' | 'search'
  | 'copyUsername' | 'copyPassword' | 'copyCode' | 'help';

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

/**
 * The shortcut a key press means, or null. The command key is ⌘ on macOS and Ctrl elsewhere.
 * Ctrl+C means copying the selected item's password only where the caller knows no text is
 * selected and no field has the focus (`textCopy` false); "?" only outside text fields.
 */
export function shortcutOf(e: KeyPress, mac: boolean, textCopy = true, inField = true): Shortcut | null {
  if (typeof e.key !== 'string') return null;
  if (e.key === '?' && !e.ctrlKey && !e.metaKey && !e.altKey) return inField ? null : 'help';
  const command = mac ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
  if (!command || e.altKey) return null;
  const key = e.key.toLowerCase();
  if (key === 'k') return 'search'; // with or without Shift
  if (key === 'n') return e.shiftKey ? 'newMenu' : 'newLogin';
  if (e.shiftKey) return key === 'c' ? 'copySecret' : null;
  if (key === 'l') return 'lock';
  if (key === 'b') return 'copyUsername';
  if (key === 't') return 'copyCode';
  if (key === 'c' && !textCopy) return 'copyPassword';
  return null;
}

/** What a key press finds: selected text (the ordinary copy), or the focus in a text field. */
export function focusContext(doc: Document): { textCopy: boolean; inField: boolean } {
  const active = doc.activeElement;
  const inField = active instanceof HTMLElement &&
    (active.isContentEditable || active instanceof HTMLTextAreaElement ||
      (active instanceof HTMLInputElement && !['button', 'checkbox', 'radio', 'range', 'submit'].includes(active.type)) ||
      active instanceof HTMLSelectElement);
  const selected = (doc.getSelection()?.toString() ?? '') !== '';
  return { textCopy: inField || selected, inField };
}

/** A shortcut as the platform writes it: "Ctrl K" or "⌘K". */
export function keyHint(key: string, mac: boolean, shift = false): string {
  if (mac) return `${shift ? '⇧' : ''}⌘${key}`;
  return `Ctrl ${shift ? 'Shift ' : ''}${key}`;
}

/** Every shortcut of the workspace, as the "Keyboard shortcuts" dialog and the tooltip list them. */
export function shortcutList(mac: boolean): Array<{ keys: string; what: string }> {
  return [
    { keys: keyHint('K', mac), what: 'Search' },
    { keys: '↓ (in search)', what: 'Select the first result' },
    { keys: '↑ ↓  Home End  PgUp PgDn', what: 'Move through the list' },
    { keys: 'Enter (in the list)', what: 'Open the selected item' },
    { keys: 'E (in the list)', what: 'Edit the selected item' },
    { keys: keyHint('B', mac), what: 'Copy the username' },
    { keys: keyHint('C', mac), what: 'Copy the password (when no text is selected)' },
    { keys: keyHint('T', mac), what: 'Copy the one-time code' },
    { keys: keyHint('C', mac, true), what: "Copy the item's main secret" },
    { keys: keyHint('N', mac), what: 'New login' },
    { keys: keyHint('N', mac, true), what: 'New item of another type' },
    { keys: mac ? '⌘Enter' : 'Ctrl Enter', what: 'Save (in the editor)' },
    { keys: 'Escape', what: 'Close a dialog or menu' },
    { keys: keyHint('L', mac), what: 'Lock' },
    { keys: '?', what: 'This list' },
  ];
}

/** The list of shortcuts shown in the search field's tooltip. */
export function shortcutHelp(mac: boolean): string {
  return shortcutList(mac).map((s) => `${s.keys}: ${s.what.toLowerCase()}`).join('\n');
}

/** The item's username, or null when it has none. */
export function usernameOf(item: VaultItem): string | null {
  const value = (item as Record<string, unknown>).username;
  return typeof value === 'string' && value !== '' ? value : null;
}

/** The item's password: its own password field, else its main secret. */
export function passwordOf(item: VaultItem): { label: string; value: string } | null {
  const value = (item as Record<string, unknown>).password;
  if (typeof value === 'string' && value !== '') return { label: 'Password', value };
  return mainSecret(item);
}

/** The item's main secret: its first secret field that holds text. */
export function mainSecret(item: VaultItem): { label: string; value: string } | null {
  for (const field of itemTypeDef(item.type)?.fields ?? []) {
    const value = (item as Record<string, unknown>)[field.key];
    if (field.secret && typeof value === 'string' && value !== '') return { label: field.label, value };
  }
  return null;
}
