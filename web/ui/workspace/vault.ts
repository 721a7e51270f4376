// The workspace reaches the vault only through the provider's accessor.
export { useVault } from '../../engine/VaultProvider';
