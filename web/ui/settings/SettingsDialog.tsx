// The settings dialog: account, sync server and auto-lock, master password change, import of
// another manager's export and the plaintext backup. Every action is a provider operation.
import { useId, useMemo, useRef, useState, type ChangeEvent } from 'react';
import { useVault } from '../vault/VaultProvider';
import { isSyncConfigured, trimmedSyncUrl } from '../../engine';
import { estimateStrength } from '../../items';
import { EXPORT_MIME_TYPE, exportFileName, parseImportFile, type ImportResult } from '../../transfer';
import { unplacedLine } from './unplaced-line';
import { Dialog } from '../frame/Dialog';
import { useToast } from '../frame/Toast';
import { failureText } from '../frame/notice';
import { StrengthMeter } from '../controls/StrengthMeter';
import { PasswordField } from '../controls/PasswordField';
import { downloadText } from './download';
import { EMPTY_RESULT_ERROR, readImportFile } from './import-file';
import {
  canRotate, canSyncNow, countWord, importRefusal, importShareLine, WRONG_CURRENT_PASSWORD, syncAddressProblem, importedNotice, rotateProblem, settingsFromFields, storageShareLine,
  syncMessageColor,
} from './settings-rules';
import './settings.css';

const SYNC_URL_PLACEHOLDER = 'https://sync.example.com (leave blank for local-only)';

export function SettingsDialog({ onClose }: { onClose: () => void }) {
  const vault = useVault();
  const { showToast } = useToast();

  // The two settings fields are read once, when the dialog opens.
  const [syncUrl, setSyncUrl] = useState(() => vault.settings.syncUrl);
  const [urlError, setUrlError] = useState('');
  const [autoLock, setAutoLock] = useState(() => String(vault.settings.autoLockMinutes));
  const [currentPassword, setCurrentPassword] = useState('');
  const [currentWrong, setCurrentWrong] = useState(false);
  const [newPassword, setNewPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [rotating, setRotating] = useState(false);
  const [pendingImport, setPendingImport] = useState<ImportResult | null>(null);
  const pendingRef = useRef<ImportResult | null>(null);
  const [importError, setImportError] = useState('');
  const [importing, setImporting] = useState(false);
  const importBusy = useRef(false);
  const rotateBusy = useRef(false);
  const chooser = useRef<HTMLInputElement>(null);
  // Each file choice gets a number, so a slow read of an earlier file cannot win over a later one.
  const chooseSeq = useRef(0);

  const strength = estimateStrength(newPassword);
  const fit = useMemo(() => (pendingImport ? vault.importFit(pendingImport.items) : null), [pendingImport, vault]);
  // What closing would lose: typed settings or passwords, or a file chosen but not imported.
  const dirty = syncUrl !== vault.settings.syncUrl || autoLock !== String(vault.settings.autoLockMinutes)
    || currentPassword !== '' || newPassword !== '' || confirmation !== '' || pendingImport !== null;
  const ids = useId();

  function setPending(result: ImportResult | null) {
    pendingRef.current = result;
    setPendingImport(result);
  }

  async function saveSettings() {
    const problem = syncAddressProblem(syncUrl);
    setUrlError(problem ?? '');
    if (problem !== null) return;
    const next = settingsFromFields(syncUrl, autoLock);
    const newAddress = trimmedSyncUrl(next) !== trimmedSyncUrl(vault.settings);
    try {
      await vault.updateSettings(next);
    } catch (e) {
      // The store refused the write: the settings in use are the ones before.
      showToast(failureText(e, 'The settings could not be saved.'));
      return;
    }
    showToast('Settings saved');
    // A new sync server is tried at once, so the user learns now whether it answers.
    if (newAddress && isSyncConfigured(next)) void vault.syncNow();
  }

  async function rotatePassword() {
    if (rotateBusy.current) return;
    const problem = rotateProblem(newPassword, confirmation);
    if (problem) {
      showToast(problem);
      return;
    }
    rotateBusy.current = true;
    setRotating(true);
    try {
      // Checked here, on this device: whoever sits at an unlocked vault cannot take it over.
      if (!(await vault.isMasterPassword(currentPassword))) {
        setCurrentWrong(true);
        showToast(WRONG_CURRENT_PASSWORD);
        return;
      }
      await vault.changePassword(newPassword);
      setCurrentPassword('');
      setNewPassword('');
      setConfirmation('');
      showToast('Master password changed');
    } catch (e) {
      // Nothing was changed; the fields keep their text so the user can try again.
      showToast(failureText(e, 'The master password could not be changed.'));
    } finally {
      rotateBusy.current = false;
      setRotating(false);
    }
  }

  async function chooseFile(event: ChangeEvent<HTMLInputElement>) {
    const file = event.target.files?.[0];
    if (!file) return;
    const seq = ++chooseSeq.current;
    setImportError('');
    const read = await readImportFile(file);
    if (seq !== chooseSeq.current) return;
    if (!read.ok) {
      setImportError(read.error);
      setPending(null);
      return;
    }
    const result = parseImportFile(read.text);
    if (result.count === 0) {
      setImportError(result.error ?? EMPTY_RESULT_ERROR);
      setPending(null);
    } else {
      setPending(result);
    }
  }

  async function importPending() {
    const pending = pendingImport;
    if (!pending || importBusy.current) return;
    importBusy.current = true;
    setImporting(true);
    try {
      const added = await vault.importItems(pending.items);
      showToast(importedNotice(added, pending.format));
      // A file chosen while the import ran stays pending and keeps its name in the chooser.
      if (pendingRef.current === pending) {
        setPending(null);
        if (chooser.current) chooser.current.value = '';
      }
    } catch (e) {
      // The session took the import back; nothing stays pending that a second click would add
      // again: the file is chosen anew once the cause (a full store, say) is dealt with.
      setImportError(failureText(e, 'The import could not be saved.'));
      if (pendingRef.current === pending) {
        setPending(null);
        if (chooser.current) chooser.current.value = '';
      }
    } finally {
      importBusy.current = false;
      setImporting(false);
    }
  }

  function exportPlaintext() {
    const now = new Date();
    const name = exportFileName(now);
    downloadText(vault.exportVault(), name, EXPORT_MIME_TYPE);
    // The window saves into the download folder under this name, numbered when a file there has
    // it already (never over it); a browser saves where its own setting says.
    showToast(`Exported to your Downloads folder as ${name}, numbered if that name was taken (plaintext — store it securely)`);
  }

  const syncing = vault.syncState === 'syncing';

  return (
    <Dialog
      title="Settings"
      wide
      dirty={dirty}
      className="settings-dialog"
      onClose={onClose}
      footer={<button type="button" className="btn primary" onClick={onClose}>Done</button>}
    >
      <div className="kv settings-account">
        <div className="kv-key">Account</div>
        <div className="kv-value">
          <span className="kv-text">{vault.account}</span>
          <span className="tag">{countWord(vault.items.length)}</span>
        </div>
      </div>

      <div className="divider" />

      <section className="settings-section" aria-label="Sync">
        <h3 className="settings-heading">Sync</h3>
        <div className="field">
          <label htmlFor={`${ids}-url`}>Qorv Sync Server URL</label>
          <input
            id={`${ids}-url`}
            className="input mono"
            type="text"
            value={syncUrl}
            placeholder={SYNC_URL_PLACEHOLDER}
            spellCheck={false}
            autoComplete="off"
            aria-invalid={urlError !== ''}
            aria-describedby={urlError !== '' ? `${ids}-url-error` : undefined}
            onChange={(e) => { setSyncUrl(e.target.value); setUrlError(''); }}
          />
          {urlError !== '' && <div id={`${ids}-url-error`} className="settings-import-error" role="alert">{urlError}</div>}
        </div>
        <div className="field">
          <label htmlFor={`${ids}-autolock`}>Auto-lock after (minutes, 0 = never)</label>
          <input
            id={`${ids}-autolock`}
            className="input"
            type="number"
            min={0}
            value={autoLock}
            onChange={(e) => setAutoLock(e.target.value)}
          />
        </div>
        <div className="row-actions">
          <button type="button" className="btn primary" onClick={saveSettings}>Save settings</button>
          <button
            type="button"
            className="btn"
            disabled={!canSyncNow(vault.settings, vault.syncState)}
            onClick={() => void vault.syncNow()}
          >
            {syncing ? 'Syncing…' : 'Sync now'}
          </button>
          {vault.syncMessage !== '' && (
            <span className="mono settings-sync-message" style={{ color: syncMessageColor(vault.syncState) }}>
              {vault.syncMessage}
            </span>
          )}
        </div>
      </section>

      <div className="divider" />

      <section className="settings-section" aria-label="Change master password">
        <h3 className="settings-heading">Change master password</h3>
        <PasswordField label="Current master password" value={currentPassword} autoComplete="current-password"
          invalid={currentWrong} onChange={(v) => { setCurrentPassword(v); setCurrentWrong(false); }} />
        {currentWrong && <div className="settings-import-error" role="alert">{WRONG_CURRENT_PASSWORD}</div>}
        <PasswordField label="New master password" value={newPassword} autoComplete="new-password" onChange={setNewPassword} />
        {newPassword !== '' && <StrengthMeter value={newPassword} />}
        <PasswordField label="Confirm" value={confirmation} autoComplete="new-password" onChange={setConfirmation} />
        <button
          type="button"
          className="btn settings-start"
          disabled={currentPassword === '' || !canRotate(newPassword, strength.score) || rotating}
          onClick={() => void rotatePassword()}
        >
          Rotate password
        </button>
      </section>

      <div className="divider" />

      <section className="settings-section" aria-label="Import / migrate">
        <h3 className="settings-heading">Import / migrate</h3>
        <p className="muted settings-note">
          Switching from another manager? Export to CSV or JSON from LastPass, Bitwarden, 1Password, Chrome/Edge,
          KeePass, Dashlane, and more — then load the file here. It's parsed locally on your device; nothing is
          uploaded until it's encrypted into your vault.
        </p>
        <input
          ref={chooser}
          className="input settings-file"
          type="file"
          accept=".csv,.json,.txt"
          aria-label="Import file"
          onChange={(e) => void chooseFile(e)}
        />
        {importError !== '' && <div className="settings-import-error" role="alert">{importError}</div>}
        {pendingImport && fit && (
          <div className="kv">
            <div className="spread">
              <span className="settings-pending">
                <b>{pendingImport.count}</b>
                {pendingImport.count === 1 ? ' item' : ' items'} found · <span className="tag">{pendingImport.format}</span>
              </span>
              {fit.fits && (
                <button type="button" className="btn primary" disabled={importing} onClick={() => void importPending()}>
                  Import {pendingImport.count}
                </button>
              )}
            </div>
            {unplacedLine(pendingImport.unplaced) !== null && (
              <p className="muted settings-note settings-unplaced">{unplacedLine(pendingImport.unplaced)}</p>
            )}
            {fit.fits
              ? <p className="muted settings-note">{importShareLine(vault.storageShare, fit.shareAfter)}</p>
              : <div className="settings-import-error" role="alert">{importRefusal(pendingImport.count, fit.room, vault.storageShare)}</div>}
          </div>
        )}
      </section>

      <div className="divider" />

      <section className="settings-section" aria-label="Backup">
        <h3 className="settings-heading">Backup</h3>
        <p className="muted settings-note">
          Export decrypts your vault to a plaintext JSON file. Use only for migration and delete it afterward.
        </p>
        <button type="button" className="btn danger settings-start" onClick={exportPlaintext}>
          Export vault (plaintext)
        </button>
        <p className="muted settings-note settings-storage">{storageShareLine(vault.storageShare)}</p>
      </section>
    </Dialog>
  );
}
