// The workspace's left column: brand, sections, categories, tools, account and status bar.
import { useState, type ReactNode } from 'react';
import type { SyncState } from '../../engine';
import { IconChevronDown, IconList, IconLock, IconStar, IconSync, IconTrash } from '../icons';
import { itemInitial, TYPE_ORDER, typeGlyph, typeLabel } from './item-model';
import type { Counts, Section } from './visible-list';
import { sidebarStatus } from './sync-status';

interface SidebarProps {
  section: Section;
  counts: Counts;
  account: string | null;
  syncState: SyncState;
  syncMessage: string;
  unsyncedChanges: number;
  syncDisabled: boolean;
  syncAddressUnknown: boolean;
  onSection(section: Section): void;
  onGenerator(): void;
  onSettings(): void;
  onShortcuts(): void;
  onSync(): void;
  onLock(): void;
}

function Entry({ active, mark, label, count, onClick }: {
  active?: boolean;
  mark: ReactNode;
  label: string;
  count?: number;
  onClick(): void;
}) {
  return (
    <button type="button" className={`side-entry${active ? ' active' : ''}`} onClick={onClick}
      aria-current={active ? 'true' : undefined}>
      <span className="side-mark">{mark}</span>
      <span className="side-label">{label}</span>
      {count !== undefined && <span className="side-count">{count}</span>}
    </button>
  );
}

export function Sidebar(p: SidebarProps) {
  const status = sidebarStatus(p.syncState, p.syncMessage, p.unsyncedChanges, !p.syncDisabled, p.syncAddressUnknown);
  const [showReason, setShowReason] = useState(false);
  return (
    <aside className="sidebar">
      <div className="brand">
        <img className="brand-icon" src="/brand/icon.svg" alt="" width={38} height={38} />
        <div className="wordmark">
          <div className="wordmark-name">FERROLITH<span className="brand-cursor fe-blink" aria-hidden="true" /></div>
          <div className="wordmark-sub">ENCRYPTED VAULT</div>
        </div>
      </div>
      <nav className="side-sections">
        <Entry active={p.section === 'all'} mark={<IconList size={17} />} label="All Items"
          count={p.counts.all} onClick={() => p.onSection('all')} />
        <Entry active={p.section === 'favorites'} mark={<IconStar size={17} />} label="Favorites"
          count={p.counts.favorites} onClick={() => p.onSection('favorites')} />
        <Entry active={p.section === 'trash'} mark={<IconTrash size={17} />} label="Trash"
          count={p.counts.trash} onClick={() => p.onSection('trash')} />
      </nav>
      <div className="side-caption">Categories</div>
      <nav className="side-cats">
        {TYPE_ORDER.map((t) => (
          <Entry key={t} active={p.section === t} mark={<span className="side-glyph">{typeGlyph(t)}</span>}
            label={typeLabel(t) ?? t} count={p.counts.byType[t] ?? 0} onClick={() => p.onSection(t)} />
        ))}
        <div className="side-caption">Tools</div>
        <Entry mark={<span className="side-glyph">*</span>} label="Password Generator" onClick={p.onGenerator} />
        <Entry mark={<span className="side-glyph">=</span>} label="Settings" onClick={p.onSettings} />
        <Entry mark={<span className="side-glyph">?</span>} label="Keyboard shortcuts" onClick={p.onShortcuts} />
      </nav>
      <div className="side-foot">
        <button type="button" className="account-btn" onClick={p.onSettings}>
          <span className="avatar">{p.account ? itemInitial(p.account) : 'F'}</span>
          <span className="account-text">
            <span className="account-name">{p.account ?? ''}</span>
            <span className="account-sub">QORV · FERROLITH VAULT</span>
          </span>
          <IconChevronDown size={16} className="account-chevron" />
        </button>
        {showReason && status.reason !== null && (
          <div className="status-reason" role="status">{status.reason}</div>
        )}
        <div className="status-bar">
          <button type="button" className={`status-left ${status.tone}`} title={status.reason ?? status.pending ?? undefined}
            aria-expanded={status.reason !== null ? showReason : undefined}
            onClick={() => setShowReason((v) => !v)}>
            <span className="breathing-dot status-dot" aria-hidden="true" />
            <span className="status-lines">
              <span className="status-text">{status.text}</span>
              {status.pending !== null && <span className="status-pending">{status.pending}</span>}
            </span>
          </button>
          <div className="status-actions">
            <button type="button" className="status-btn" title="Sync now" aria-label="Sync now"
              disabled={p.syncDisabled} onClick={p.onSync}>
              <IconSync size={15} strokeWidth={1.6} />
            </button>
            <button type="button" className="status-btn lock" title="Lock vault" aria-label="Lock vault"
              onClick={p.onLock}>
              <IconLock size={15} strokeWidth={1.6} />
            </button>
          </div>
        </div>
      </div>
    </aside>
  );
}
