// Tells the user, once per unlock, that the vault nears the limit of this device's store,
// before a save is refused.
import { useEffect } from 'react';
import { useVault } from '../vault/VaultProvider';
import { useToast } from './Toast';
import { STORAGE_WARNING_NOTICE } from '../settings/settings-rules';

export function StorageNotice() {
  const { storageWarning } = useVault();
  const { showToast } = useToast();
  useEffect(() => {
    if (storageWarning) showToast(STORAGE_WARNING_NOTICE);
  }, [storageWarning, showToast]);
  return null;
}
