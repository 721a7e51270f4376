// What the user waits for after Enter on the master password, in the product's App over a
// seeded local store at the costs of a new vault: Enter to the session unlocked (the button
// turns to "Decrypting…"), and Enter to the first list row painted, from which the bench takes
// away the authentication screen's fixed opening animation. Beside it, on the same vault, the
// engine's parts alone: the key derivation, and unlockVault (derivation, unwrapping, opening
// every record). The longest gap between animation frames is what the turning dial shows.
import { UNLOCK_TIMINGS } from '../../ui/theme/motion';
import { createVault, deriveMasterKey, encryptVault, newItemId, unlockVault, vaultText, VAULT_KEY, SETTINGS_KEY, type EncryptedVault } from '../../engine';
import type { VaultItem } from '../../items';
import { frameGaps } from './frames';
import { lockedApp, SHOWN_ROW } from './search';

const PASSWORD = 'bench-password-1';

// Plain logins, small enough that 10,000 of them fit the window's store (about 5 MB).
function logins(n: number): VaultItem[] {
  const now = 1_700_000_000_000;
  return Array.from({ length: n }, (_, i) => ({
    id: newItemId(), type: 'login', name: `Site ${i}`, username: `user${i}@example.org`,
    password: `pw-${i}-xxxxxxxx`, uris: [{ uri: `https://site${i}.example.com`, match: 'domain' }],
    createdAt: now - i * 60_000, updatedAt: now - i * 60_000,
  }));
}

export interface UnlockRun {
  enterToUnlockedMs: number;
  enterToDrawnMs: number;
  /** Longest gaps between animation frames: Enter → session unlocked, the opening animation, the reveal. */
  gapUnlockMs: number;
  gapOpeningMs: number;
  gapRevealMs: number;
  kdfMs: number;
  unlockVaultMs: number;
}

export interface UnlockFigures {
  items: number;
  animationMs: number;
  runs: UnlockRun[];
  rows: number;
  /** The seeded vault, for the command line to open the very same document from a server. */
  vault: { account: string; authProof: string; document: EncryptedVault } | null;
}

// Resolves once `find` holds after a change of the tree (checked at once as well).
function whenSeen(root: Element, find: () => boolean): Promise<number> {
  return new Promise((resolve) => {
    if (find()) return resolve(performance.now());
    const watch = new MutationObserver(() => {
      if (!find()) return;
      watch.disconnect();
      resolve(performance.now());
    });
    watch.observe(root, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ['class'] });
  });
}

const nextPaint = () => new Promise<number>((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0)));

async function oneUnlock(): Promise<{ unlocked: number; drawn: number; gapUnlock: number; gapOpening: number; gapReveal: number; rows: number }> {
  const { host, root, unlock } = await lockedApp(PASSWORD);
  try {
    await nextPaint();
    const frames = frameGaps();
    // Longest frames in three stretches: Enter to the vault open, the opening animation (the
    // workspace is drawn hidden meanwhile) up to the reveal, and the reveal to the list drawn.
    let gapUnlock = -1;
    let gapOpening = -1;
    const unlockedSeen = whenSeen(host, () => (host.textContent ?? '').includes('Decrypting…')).then((t) => {
      gapUnlock = frames.mark();
      return t;
    });
    const revealSeen = whenSeen(host, () => host.querySelector('.workspace:not(.preparing)') !== null).then(() => {
      gapOpening = frames.mark();
    });
    const drawnSeen = whenSeen(host, () => host.querySelector(SHOWN_ROW) !== null);
    const t0 = performance.now();
    unlock.click();
    const unlocked = (await unlockedSeen) - t0;
    await revealSeen;
    await drawnSeen;
    const drawn = (await nextPaint()) - t0;
    return { unlocked, drawn, gapUnlock, gapOpening, gapReveal: frames.stop(), rows: host.querySelectorAll(SHOWN_ROW).length };
  } finally {
    root.unmount();
    host.remove();
  }
}

export async function benchUnlock(n: number, runs: number): Promise<UnlockFigures> {
  const account = `bench-${n}@example.org`;
  const made = await createVault(account, PASSWORD);
  const document = await encryptVault({ ...made.unlocked, items: logins(n) });
  localStorage.setItem(VAULT_KEY, vaultText(document));
  localStorage.setItem(SETTINGS_KEY, JSON.stringify({ syncUrl: '', autoLockMinutes: 0 }));
  const out: UnlockRun[] = [];
  let rows = 0;
  try {
    for (let i = 0; i < runs; i++) {
      const ui = await oneUnlock();
      rows = ui.rows;
      let start = performance.now();
      (await deriveMasterKey(PASSWORD, document.header.kdf)).fill(0);
      const kdfMs = performance.now() - start;
      start = performance.now();
      const opened = await unlockVault(document, PASSWORD);
      const unlockVaultMs = performance.now() - start;
      opened.unlocked.vaultKey.fill(0);
      out.push({ enterToUnlockedMs: ui.unlocked, enterToDrawnMs: ui.drawn, gapUnlockMs: ui.gapUnlock, gapOpeningMs: ui.gapOpening, gapRevealMs: ui.gapReveal, kdfMs, unlockVaultMs });
    }
  } finally {
    localStorage.removeItem(VAULT_KEY);
    localStorage.removeItem(SETTINGS_KEY);
  }
  return { items: n, animationMs: UNLOCK_TIMINGS.decryptMs + UNLOCK_TIMINGS.settleMs, runs: out, rows, vault: { account, authProof: made.authProof, document } };
}
