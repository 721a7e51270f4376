// What screens see of the vault through useVault().
import type { Settings } from './types';
import type { VaultItem } from '../items';
import type { VaultState } from './session';

export interface VaultApi extends VaultState {

  create(account: string, password: string): Promise<void>;
  unlock(password: string): Promise<void>;
  restoreFromSync(syncUrl: string, account: string, password: string): Promise<void>;
  enterVault(): void;
  lock(): void;
  reset(): void;
  upsertItem(item: VaultItem): Promise<void>;
  importItems(items: VaultItem[]): Promise<number>;
  deleteItem(id: string): Promise<void>;
  changePassword(newPassword: string): Promise<void>;
  updateSettings(settings: Settings): void;
  syncNow(): Promise<void>;
  exportVault(): string;
  blankItem(type: string): VaultItem;
}
