// The detail view's History section: each earlier version worth restoring, with its time and
// the fields it differs in (secrets masked until revealed, copyable), and a login's earlier
// passwords on their own.
import { useState } from 'react';
import { earlierPasswords, type VaultItem } from '../../items';
import { useVault } from '../vault/VaultProvider';
import { useToast } from '../frame/Toast';
import { failureText } from '../frame/notice';
import { COPIED_NOTICE } from '../frame/clipboard';
import { useCopy } from './use-copy';
import { maskValue, shownText } from './detail-logic';
import { shownVersions, type VersionField } from './history-view';
import { IconCopy, IconEye, IconEyeOff } from '../icons';
import './history.css';

const when = (ms: number) => new Date(ms).toLocaleString();

function SecretValue({ value, secret, label }: { value: string; secret: boolean; label: string }) {
  const [revealed, setRevealed] = useState(!secret);
  const copy = useCopy();
  return (
    <span className="h-value-row">
      <span className={`h-value${revealed ? '' : ' masked'}`}>{value === '' ? '(empty)' : revealed ? shownText(value) : maskValue(value)}</span>
      {secret && (
        <button type="button" className="d-row-btn" title={revealed ? 'Hide' : 'Reveal'}
          aria-label={`${revealed ? 'Hide' : 'Reveal'} ${label}`} aria-pressed={revealed} onClick={() => setRevealed((r) => !r)}>
          {revealed ? <IconEyeOff size={15} /> : <IconEye size={15} />}
        </button>
      )}
      {value !== '' && (
        <button type="button" className="d-row-btn" title="Copy" aria-label={`Copy ${label}`}
          onClick={() => void copy(value, COPIED_NOTICE)}>
          <IconCopy size={15} />
        </button>
      )}
    </span>
  );
}

function FieldLine({ field }: { field: VersionField }) {
  return (
    <div className="h-field" data-field={field.key}>
      <span className="h-field-label">{shownText(field.label)}</span>
      <SecretValue value={field.value} secret={field.secret} label={field.label} />
    </div>
  );
}

export function HistorySection({ item }: { item: VaultItem }) {
  const { restoreVersion } = useVault();
  const { showToast } = useToast();
  // The version shown open, by its place in the list (two versions may share a time).
  const [open, setOpen] = useState<number | null>(null);
  const versions = shownVersions(item);
  const passwords = earlierPasswords(item);
  if (versions.length === 0 && passwords.length === 0) return null;

  const restore = async (updatedAt: number) => {
    try {
      await restoreVersion(item.id, updatedAt);
      showToast('Version restored');
    } catch (e) {
      showToast(failureText(e, 'The vault could not be saved.'));
    }
  };

  return (
    <div className="h-section">
      {passwords.length > 0 && (
        <section className="h-passwords" aria-label="Password history">
          <span className="d-caption">Password history</span>
          {passwords.map((p, i) => (
            <div key={`${p.updatedAt}-${i}`} className="h-password">
              <span className="h-time">{when(p.updatedAt)}</span>
              <SecretValue value={p.password} secret label="earlier password" />
            </div>
          ))}
        </section>
      )}
      {versions.length > 0 && (
        <section className="h-versions" aria-label="History">
          <span className="d-caption">History</span>
          {versions.map((v, i) => (
            <div key={`${v.updatedAt}-${i}`} className={`h-version${v.changedElsewhere ? ' elsewhere' : ''}`}>
              <button type="button" className="h-version-head" aria-expanded={open === i}
                onClick={() => setOpen((o) => (o === i ? null : i))}>
                <span className="h-time">{when(v.updatedAt)}</span>
                <span className="h-differs">{v.fields.map((f) => f.label).join(', ')}</span>
                {v.changedElsewhere && <span className="h-mark">Changed on another device at the same time</span>}
              </button>
              {open === i && (
                <div className="h-version-body">
                  {v.fields.map((f) => <FieldLine key={f.key} field={f} />)}
                  <button type="button" className="h-restore" onClick={() => void restore(v.updatedAt)}>
                    Restore this version
                  </button>
                </div>
              )}
            </div>
          ))}
        </section>
      )}
    </div>
  );
}
