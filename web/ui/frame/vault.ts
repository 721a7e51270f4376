// The frame's link to the vault provider; screens use `useVault` from the engine.
export { VaultProvider, useVault } from '../../engine/VaultProvider';
