// Asked when the sync server refuses this device's proof: the master password set on another
// device lets this device keep syncing without a restore and without losing what it holds. A
// server that lost the account can be given this vault again; a name that belongs to someone
// else's vault is refused by the header check, and the user restores or picks another name.
// Put off, the next sync the user starts asks again. A server that went back to an older
// version (put back from a backup) is offered this vault again, merged with what it holds.
import { useId, useState, type FormEvent } from 'react';
import { useVault } from '../vault/VaultProvider';
import { Dialog } from './Dialog';
import { PasswordField } from '../controls/PasswordField';

// One answer at a time: the dialog is busy while it runs, and its failure is shown in the dialog.
function useAnswer() {
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  async function answer(work: () => Promise<void>) {
    if (busy) return;
    setBusy(true);
    setError('');
    try {
      await work();
    } catch (err) {
      setError(err instanceof Error && err.message ? err.message : 'Sync failed');
    } finally {
      setBusy(false);
    }
  }
  return { error, busy, answer };
}

export function NewPasswordPrompt() {
  const vault = useVault();
  const [password, setPassword] = useState('');
  const { error, busy, answer } = useAnswer();
  const id = useId();
  const refused = vault.passwordPrompt === 'changed-elsewhere';

  const uploadAgain = () => answer(() => vault.uploadVaultAgain());

  async function submit(e: FormEvent) {
    e.preventDefault();
    if (password === '') return;
    await answer(async () => {
      await vault.provideNewPassword(password);
      setPassword('');
    });
  }

  return (
    <Dialog
      title={refused ? 'Master password changed' : 'Account name taken'}
      className="new-password-prompt"
      dirty={password !== ''}
      onClose={vault.dismissNewPasswordPrompt}
      footer={
        <>
          <button type="button" className="btn ghost" onClick={vault.dismissNewPasswordPrompt} disabled={busy}>
            Not now
          </button>
          {refused && (
            <button type="button" className="btn ghost" onClick={() => void uploadAgain()} disabled={busy}
              title="For a sync server that was wiped or reinstalled and no longer has this account">
              Upload this vault again
            </button>
          )}
          <button type="submit" form={`${id}-form`} className="btn primary" disabled={busy || password === ''}>
            {busy ? 'Checking\u2026' : 'Keep syncing'}
          </button>
        </>
      }
    >
      <form id={`${id}-form`} onSubmit={submit}>
        <p>{vault.syncMessage}</p>
        {refused && (
          <p className="muted">If the sync server was wiped or reinstalled, upload this vault to it again instead.</p>
        )}
        <PasswordField label="Master password set on another device" value={password} onChange={setPassword}
          autoComplete="current-password" autoFocus />
        {error !== '' && error !== vault.syncMessage && (
          <div className="settings-import-error" role="alert">{error}</div>
        )}
      </form>
    </Dialog>
  );
}

export function ServerWentBackPrompt() {
  const vault = useVault();
  const { error, busy, answer } = useAnswer();
  const uploadAgain = () => answer(() => vault.uploadVaultAgain());

  return (
    <Dialog
      title="The sync server went back in time"
      className="new-password-prompt"
      dirty={false}
      onClose={vault.dismissNewPasswordPrompt}
      footer={
        <>
          <button type="button" className="btn ghost" onClick={vault.dismissNewPasswordPrompt} disabled={busy}>
            Not now
          </button>
          <button type="button" className="btn primary" onClick={() => void uploadAgain()} disabled={busy}>
            {busy ? 'Uploading\u2026' : 'Upload this vault again'}
          </button>
        </>
      }
    >
      <p>{vault.syncMessage}</p>
      {error !== '' && error !== vault.syncMessage && (
        <div className="settings-import-error" role="alert">{error}</div>
      )}
    </Dialog>
  );
}
