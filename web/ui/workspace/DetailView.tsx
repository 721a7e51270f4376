// The detail view of one item: header with actions, the item's fields in type order,
// websites, notes, tags and the metadata grid. Secrets stay masked until revealed; the view
// is keyed by item id, so another item always starts masked.
import { useEffect, useState, type CSSProperties, type ReactElement, type ReactNode } from 'react';
import { isTrashed, passwordSetAt, type FieldDef, type VaultItem } from '../../items';
import { useVault } from '../vault/VaultProvider';
import { useToast } from '../frame/Toast';
import { failureText } from '../frame/notice';
import { useCopy } from './use-copy';
import { useSshKeyFacts } from './ssh-key-facts';
import { COPIED_NOTICE } from '../frame/clipboard';
import { unicodeHost } from './idn';
import { estimateStrength, itemInitial, typeDef } from './item-model';
import {
  codeGroups, daysSince, readTotp, deleteQuestion, displayText, fieldValue, maskValue, ringOffset, RING_LENGTH, shownText,
  strengthBar, tagList, websiteHost, websiteLink, websiteList,
} from './detail-logic';
import { IconCopy, IconEdit, IconEye, IconEyeOff, IconLock, IconExternal, IconStar, IconTrash } from '../icons';
import { itemSyncLine, type StatusTone } from './sync-status';
import { everySecondOnBeat } from '../theme/beat';
import { isSyncConfigured } from '../../engine';
import { HistorySection } from './HistorySection';
import { TrashActions } from './TrashActions';
import { CustomFieldRows } from './CustomFieldRows';
import './detail.css';

const COPIED = COPIED_NOTICE;

interface DetailViewProps {
  item: VaultItem;
  onEdit(): void;
  onDeleted(): void;
}

/** Blocks rise one after the other: the second to seventh 40 ms apart, later ones at once. */
function riseStyle(index: number): CSSProperties {
  return { animationDelay: `${index >= 1 && index <= 6 ? index * 40 : 0}ms` };
}

export function DetailView({ item, onEdit, onDeleted }: DetailViewProps) {
  const { upsertItem, deleteItem, isSynced, settings } = useVault();
  const syncLine = itemSyncLine(isSynced(item), isSyncConfigured(settings));
  const copy = useCopy();
  const def = typeDef(item.type);
  const label = def?.label ?? displayText(item.type);
  const name = typeof item.name === 'string' ? item.name : '';
  const isLogin = item.type === 'login';
  const uris = isLogin ? websiteList(item.uris) : [];
  const firstUri = uris.length > 0 ? uris[0].uri : '';
  const password = isLogin ? fieldValue(item, 'password') : '';
  const notes = typeof item.notes === 'string' ? item.notes : '';
  const tags = tagList(item.tags);
  const ssh = useSshKeyFacts(item);
  const { showToast } = useToast();
  // A change the store refused is taken back; the notice says why nothing changed.
  const sayNotSaved = (e: unknown) => showToast(failureText(e, 'The vault could not be saved.'));

  const toggleFavorite = () => {
    void upsertItem({ ...item, favorite: !(item.favorite === true) }).catch(sayNotSaved);
  };

  const remove = async () => {
    if (!window.confirm(deleteQuestion(name))) return;
    try {
      await deleteItem(item.id);
      onDeleted();
    } catch (e) {
      sayNotSaved(e);
    }
  };

  const trashed = isTrashed(item);
  const blocks: ReactElement[] = [];
  if (trashed) blocks.push(<TrashActions key="trash" item={item} name={name} onGone={onDeleted} />);
  for (const field of def?.fields ?? []) {
    const value = fieldValue(item, field.key);
    if (value === '') continue;
    if (isLogin && field.key === 'password') {
      blocks.push(<PasswordCard key={field.key} password={value} updatedAt={passwordSetAt(item)}
        onCopy={() => copy(value, COPIED)} />);
    } else if (isLogin && field.key === 'totp') {
      blocks.push(<TotpBlock key={field.key} secret={value} onCopy={(code) => copy(code, 'Code copied')} />);
    } else {
      blocks.push(<FieldRow key={field.key} field={field} value={value} onCopy={() => copy(value, COPIED)} />);
    }
  }
  // The fingerprint of the key as it stands, when the stored one is absent or says otherwise.
  if (ssh?.fingerprint && ssh.fingerprint !== fieldValue(item, 'fingerprint')) {
    const fp = ssh.fingerprint;
    blocks.push(<FieldRow key="ssh-fingerprint" field={{ key: 'ssh-fingerprint', label: 'Fingerprint of the key', mono: true }}
      value={fp} onCopy={() => copy(fp, COPIED)} />);
  }
  if (ssh?.error) blocks.push(<p key="ssh-error" className="ssh-key-note error" role="note">{ssh.error}</p>);
  uris.forEach((entry, i) => {
    const uri = entry.uri;
    blocks.push(
      <FieldRow key={`uri-${i}`} field={{ key: `uri-${i}`, label: i === 0 ? 'Website' : `Website ${i + 1}`, mono: true }}
        value={uri} website onCopy={() => copy(uri, COPIED)} />,
    );
  });
  if (Array.isArray(item.customFields) && item.customFields.length > 0) {
    blocks.push(<CustomFieldRows key="custom" fields={item.customFields} />);
  }
  if (notes !== '') {
    blocks.push(
      <div key="notes" className="d-notes-block">
        <span className="d-caption">Notes</span>
        <div className="d-notes">{shownText(notes)}</div>
      </div>,
    );
  }
  if (tags.length > 0) {
    blocks.push(
      <div key="tags" className="d-tags">
        {tags.map((t, i) => <span key={i} className="tag"><span className="hash">#</span>{shownText(t)}</span>)}
      </div>,
    );
  }
  blocks.push(
    <div key="meta" className="d-meta">
      <MetaCell k="Updated" v={formatDateTime(item.updatedAt)} />
      <MetaCell k="Created" v={formatDate(item.createdAt)} />
      <MetaCell k="Type" v={label} />
      <MetaCell k="Status" v={syncLine.text} tone={syncLine.tone} wide />
    </div>,
  );
  blocks.push(<HistorySection key="history" item={item} />);

  return (
    <div className="detail" tabIndex={-1} aria-label={`Item ${shownText(displayText(item.name)) || 'Untitled'}`}>
      <header className="d-head">
        <div className="d-glyph">{itemInitial(name)}</div>
        <div className="d-title-col">
          <div className="d-title-row">
            <h1 className="d-title">{shownText(name) || 'Untitled'}</h1>
            <button type="button" className={`d-star${item.favorite === true ? ' on' : ''}`} title="Favorite"
              aria-label="Favorite" aria-pressed={item.favorite === true} onClick={toggleFavorite}>
              <IconStar size={18} filled={item.favorite === true} />
            </button>
          </div>
          <div className="d-chips">
            <span className="d-chip">{label}</span>
            <span className="d-chip"><span className="d-chip-dot" />Sealed</span>
            {isLogin && firstUri !== '' && (
              <span className="d-chip d-chip-host" title={shownText(unicodeHost(websiteHost(firstUri)))}>
                {shownText(unicodeHost(websiteHost(firstUri)))}
              </span>
            )}
          </div>
        </div>
        <div className="d-actions">
          {password !== '' && (
            <button type="button" className="d-action primary" title="Copy password" aria-label="Copy password"
              onClick={() => copy(password, COPIED)}><IconCopy size={16} /></button>
          )}
          {!trashed && (
            <button type="button" className="d-action" title="Edit" aria-label="Edit" onClick={onEdit}>
              <IconEdit size={16} />
            </button>
          )}
          {!trashed && (
            <button type="button" className="d-action delete" title="Move to trash" aria-label="Delete"
              onClick={() => { void remove(); }}>
              <IconTrash size={16} />
            </button>
          )}
        </div>
        <span className="d-scan fe-scan" aria-hidden="true" />
      </header>
      <div className="d-body">
        {/* Each block keeps its own key: a block appearing above (an edit, a sync) must not
            hand another block's state (a revealed secret, a running code) to its neighbour. */}
        {blocks.map((b, i) => <div key={b.key ?? i} className="d-block" style={riseStyle(i)}>{b}</div>)}
      </div>
    </div>
  );
}

function formatDateTime(ms: unknown): string {
  const n = Number(ms);
  return Number.isFinite(n) ? new Date(n).toLocaleString() : '';
}

function formatDate(ms: unknown): string {
  const n = Number(ms);
  return Number.isFinite(n) ? new Date(n).toLocaleDateString() : '';
}

function MetaCell({ k, v, tone, wide = false }: { k: string; v: string; tone?: StatusTone; wide?: boolean }) {
  return (
    <div className={wide ? 'd-meta-cell wide' : 'd-meta-cell'}>
      <span className="d-meta-key">{k}</span>
      <span className={`d-meta-val${tone ? ` ${tone}` : ''}`} title={v}>{v}</span>
    </div>
  );
}

function RevealButton({ revealed, onToggle, className = 'd-row-btn' }: {
  revealed: boolean; onToggle(): void; className?: string;
}) {
  return (
    <button type="button" className={className} title={revealed ? 'Hide' : 'Reveal'}
      aria-label={revealed ? 'Hide' : 'Reveal'} aria-pressed={revealed} onClick={onToggle}>
      {revealed ? <IconEyeOff size={16} /> : <IconEye size={16} />}
    </button>
  );
}

function FieldRow({ field, value, website, onCopy }: {
  field: FieldDef; value: string; website?: boolean; onCopy(): void;
}) {
  const [revealed, setRevealed] = useState(!field.secret);
  const href = website ? websiteLink(value) : undefined;
  let shown: ReactNode;
  if (website) {
    shown = href
      ? <a className="d-link" href={href} target="_blank" rel="noopener noreferrer">{shownText(value)}</a>
      : <span>{shownText(value)}</span>;
  } else if (!revealed) {
    shown = maskValue(value);
  } else {
    shown = shownText(value);
  }
  return (
    <div className="d-field" data-field={field.key}>
      <span className="d-caption">{field.label}</span>
      <div className="d-box">
        <span className={`d-value${revealed && field.multiline ? ' multiline' : ''}${!revealed ? ' masked' : ''}`}>
          {shown}
        </span>
        <span className="d-row-btns">
          {field.secret && <RevealButton revealed={revealed} onToggle={() => setRevealed((r) => !r)} />}
          {website && (
            <button type="button" className="d-row-btn" title="Open" aria-label="Open" disabled={!href}
              onClick={() => { if (href) window.open(href, '_blank', 'noopener,noreferrer'); }}>
              <IconExternal size={16} />
            </button>
          )}
          <button type="button" className="d-row-btn" title="Copy" aria-label="Copy" onClick={onCopy}>
            <IconCopy size={16} />
          </button>
        </span>
      </div>
    </div>
  );
}

function PasswordCard({ password, updatedAt, onCopy }: { password: string; updatedAt: number; onCopy(): void }) {
  const [revealed, setRevealed] = useState(false);
  const estimate = estimateStrength(password);
  const bar = strengthBar(estimate.score);
  return (
    <div className="pw-card" data-field="password">
      <div className="pw-head">
        <span className="pw-title"><IconLock size={14} />Master-encrypted password</span>
        <span className="pw-age">rotated {daysSince(updatedAt)}d ago</span>
      </div>
      <div className="pw-row">
        <span className={`pw-value${revealed ? '' : ' masked'}`}>{revealed ? password : '•'.repeat(14)}</span>
        <RevealButton revealed={revealed} onToggle={() => setRevealed((r) => !r)} />
        <button type="button" className="d-row-btn" title="Copy" aria-label="Copy" onClick={onCopy}>
          <IconCopy size={16} />
        </button>
      </div>
      <div className={`pw-strength ${bar.cls}`}>
        <span className="pw-bar">
          {[0, 1, 2, 3, 4].map((i) => <span key={i} className={`pw-seg${i < bar.lit ? ' lit' : ''}`} />)}
        </span>
        <span className="pw-caption">{estimate.label} · {estimate.entropyBits} bits</span>
      </div>
    </div>
  );
}

function TotpBlock({ secret, onCopy }: { secret: string; onCopy(code: string): void }) {
  const [, setTick] = useState(0);
  // Redraw every second while the block is on screen, on the beat the cursors and dots step on
  // (so the window is drawn once for all of them), and not while a dialog's backdrop covers it.
  useEffect(() => everySecondOnBeat(() => setTick((n) => n + 1)), []);
  const otp = readTotp(secret);
  return (
    <div className="otp-block" data-field="totp">
      <div className="otp-head"><IconLock size={14} />{otp ? 'Authenticator (2FA)' : 'Authenticator'}</div>
      {otp ? (
        <div className="otp-row">
          <span className="otp-code" data-code={otp.code}>
            {codeGroups(otp.code).map((g, i) => <span key={i}>{g}</span>)}
          </span>
          <span className={`otp-ring${otp.remaining <= 5 ? ' warn' : ''}`}>
            <svg width="34" height="34" viewBox="0 0 34 34" aria-hidden="true">
              <circle cx="17" cy="17" r="14" className="otp-track" />
              <circle cx="17" cy="17" r="14" className="otp-arc" strokeDasharray={RING_LENGTH}
                strokeDashoffset={ringOffset(otp.remaining, otp.period)} transform="rotate(-90 17 17)" />
            </svg>
            <span className="otp-secs">{otp.remaining}</span>
          </span>
          <button type="button" className="d-row-btn" title="Copy code" aria-label="Copy code"
            onClick={() => { const now = readTotp(secret); if (now) onCopy(now.code); }}>
            <IconCopy size={16} />
          </button>
        </div>
      ) : (
        <div className="otp-row"><span className="otp-invalid">Invalid TOTP secret</span></div>
      )}
    </div>
  );
}
