// Asked when the sync server refuses this device's proof because the master password was changed
// on another device: the new password lets this device keep syncing without a restore, and
// without losing what it holds. Put off, the next sync asks again.
import { useId, useState, type FormEvent } from 'react';
import { useVault } from '../vault/VaultProvider';
import { Dialog } from './Dialog';
import { PasswordField } from '../controls/PasswordField';

export function NewPasswordPrompt() {
  const vault = useVault();
  const [password, setPassword] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const id = useId();

  async function submit(e: FormEvent) {
    e.preventDefault();
    if (busy || password === '') return;
    setBusy(true);
    setError('');
    try {
      await vault.provideNewPassword(password);
      setPassword('');
    } catch (err) {
      setError(err instanceof Error && err.message ? err.message : 'Sync failed');
    } finally {
      setBusy(false);
    }
  }

  return (
    <Dialog
      title="Master password changed"
      className="new-password-prompt"
      dirty={password !== ''}
      onClose={vault.dismissNewPasswordPrompt}
      footer={
        <>
          <button type="button" className="btn ghost" onClick={vault.dismissNewPasswordPrompt} disabled={busy}>
            Not now
          </button>
          <button type="submit" form={`${id}-form`} className="btn primary" disabled={busy || password === ''}>
            {busy ? 'Checking\u2026' : 'Keep syncing'}
          </button>
        </>
      }
    >
      <form id={`${id}-form`} onSubmit={submit}>
        <p>{vault.syncMessage}</p>
        <PasswordField label="New master password" value={password} onChange={setPassword}
          autoComplete="current-password" autoFocus />
        {error !== '' && error !== vault.syncMessage && (
          <div className="settings-import-error" role="alert">{error}</div>
        )}
      </form>
    </Dialog>
  );
}
