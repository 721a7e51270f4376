// What screens see of the vault through useVault(): the session's state and its operations,
// named once here.
import type { VaultSession, VaultState } from './session';

export const VAULT_OPERATIONS = [
  'create', 'unlock', 'restoreFromSync', 'enterVault', 'lock', 'reset', 'upsertItem', 'importFit', 'importItems',
  'deleteItem', 'restoreItem', 'deleteForever', 'emptyTrash', 'restoreVersion', 'isMasterPassword', 'changePassword', 'provideNewPassword', 'uploadVaultAgain', 'dismissNewPasswordPrompt', 'updateSettings', 'syncNow', 'exportVault',
  'blankItem', 'holdDraft', 'takeDraft', 'discardDraft',
] as const satisfies ReadonlyArray<keyof VaultSession>;

export type VaultOperations = Pick<VaultSession, (typeof VAULT_OPERATIONS)[number]>;

export type VaultApi = VaultState & VaultOperations;

/** The session's operations, bound to it: a stable set for the session's lifetime. */
export function vaultOperations(session: VaultSession): VaultOperations {
  const ops: Record<string, unknown> = {};
  for (const name of VAULT_OPERATIONS) {
    const op = session[name] as (...args: never[]) => unknown;
    ops[name] = op.bind(session);
  }
  return ops as unknown as VaultOperations;
}
