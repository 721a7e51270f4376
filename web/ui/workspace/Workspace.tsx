// Placeholder workspace until the real one is merged: shows the account and a lock button.
import { useVault } from '../frame/vault';

export function Workspace() {
  const { account, items, lock } = useVault();
  return (
    <div className="workspace" style={{ position: 'fixed', inset: 0, zIndex: 1, padding: 32 }}>
      <p className="mono">{account}</p>
      <p className="muted">{items.length} items</p>
      <button type="button" className="btn" title="Lock vault" aria-label="Lock vault" onClick={lock}>Lock</button>
    </div>
  );
}
