// The vault workspace: sidebar, item list and detail column, and the dialogs opened from them.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useVault } from '../vault/VaultProvider';
import { isTrashed, type VaultItem } from '../../items';
import { isSyncConfigured } from '../../engine';
import { SettingsDialog } from '../settings/SettingsDialog';
import { Sidebar } from './Sidebar';
import { ListColumn, type ListFocus } from './ListColumn';
import { DetailView } from './DetailView';
import { EditorDialog } from './EditorDialog';
import { DraftOfferPrompt } from './DraftOfferPrompt';
import { WorkspaceBackdrop } from './WorkspaceBackdrop';
import { GeneratorDialog } from './GeneratorDialog';
import { EmptyTrashButton } from './TrashActions';
import { IconLock } from '../icons';
import { captureText, countItems, visibleList, type Section } from './visible-list';
import { focusContext, isMacPlatform, mainSecret, passwordOf, shortcutOf, usernameOf } from './shortcuts';
import { ShortcutsDialog } from './ShortcutsDialog';
import { readTotp } from './detail-logic';
import { useToast } from '../frame/Toast';
import { useCopy } from './use-copy';
import { useStagedParts } from './use-staged-parts';
import { COPIED_NOTICE } from '../frame/clipboard';
import './workspace.css';

interface EditorState {
  item: VaultItem;
  isNew: boolean;
  /** The working copy to go on from, when a draft kept at a lock was restored. */
  restored?: VaultItem;
}

export interface WorkspaceProps {
  /**
   * False while the opening animation still covers it: drawn underneath, hidden and inert, so
   * that the end of the animation only has to reveal it. Nothing in it takes the focus or
   * answers a key until it is revealed.
   */
  revealed: boolean;
}

export function Workspace({ revealed }: WorkspaceProps) {
  const vault = useVault();
  const { items } = vault;

  const [section, setSection] = useState<Section>('all');
  const [search, setSearch] = useState('');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [editor, setEditor] = useState<EditorState | null>(null);
  // The kept draft's offer, until answered or put off for this unlock.
  const [draftLater, setDraftLater] = useState(false);
  const [generatorOpen, setGeneratorOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);

  const searchRef = useRef<HTMLInputElement>(null);
  const listFocusRef = useRef<ListFocus | null>(null);

  const counts = useMemo(() => countItems(items), [items]);
  const visible = useMemo(() => visibleList(items, section, search), [items, section, search]);
  const shown = useMemo(
    () => (selectedId === null ? null : items.find((i) => i.id === selectedId) ?? null),
    [items, selectedId],
  );

  // Drawn beneath the opening animation a column per frame: sidebar, list, then detail.
  const parts = useStagedParts(!revealed, 3);

  const [menuOpen, setMenuOpen] = useState(false);
  const [mac] = useState(() => isMacPlatform(navigator.platform));
  const copy = useCopy();
  const { showToast } = useToast();
  const [shortcutsOpen, setShortcutsOpen] = useState(false);

  // A vault just created or unlocked starts where finding things starts.
  useEffect(() => {
    if (revealed) searchRef.current?.focus();
  }, [revealed]);

  const openNew = useCallback((type: string) => {
    setEditor({ item: vault.blankItem(type), isNew: true });
  }, [vault]);

  // The shortcuts read the latest state through a ref, so one listener serves the whole session.
  const latest = useRef({ shown, items, editor, openNew, lock: vault.lock, copy, showToast });
  latest.current = { shown, items, editor, openNew, lock: vault.lock, copy, showToast };
  useEffect(() => {
    if (!revealed) return;
    const onKey = (e: KeyboardEvent) => {
      const { textCopy, inField } = focusContext(document);
      const shortcut = shortcutOf(e, mac, textCopy, inField);
      if (shortcut === null) return;
      // Ctrl/⌘+K reaches the search field from anywhere, dialogs included; the others wait
      // until no dialog is open, so none can throw a dialog's working copy away.
      if (shortcut !== 'search' && document.querySelector('.scrim') !== null) return;
      e.preventDefault();
      const now = latest.current;
      if (shortcut === 'search') searchRef.current?.focus();
      else if (shortcut === 'newLogin') now.openNew('login');
      else if (shortcut === 'newMenu') setMenuOpen(true);
      else if (shortcut === 'lock') now.lock();
      else if (shortcut === 'help') setShortcutsOpen(true);
      else if (!now.shown) now.showToast('Select an item first.');
      else if (shortcut === 'copySecret') {
        const secret = mainSecret(now.shown);
        if (secret) void now.copy(secret.value, `${secret.label}: ${COPIED_NOTICE}`);
      } else if (shortcut === 'copyUsername') {
        const username = usernameOf(now.shown);
        if (username === null) now.showToast('This item has no username.');
        else void now.copy(username, `Username: ${COPIED_NOTICE}`);
      } else if (shortcut === 'copyPassword') {
        const password = passwordOf(now.shown);
        if (password === null) now.showToast('This item has no password.');
        else void now.copy(password.value, `${password.label}: ${COPIED_NOTICE}`);
      } else if (shortcut === 'copyCode') {
        const secret = (now.shown as Record<string, unknown>).totp;
        const otp = typeof secret === 'string' && secret !== '' ? readTotp(secret) : null;
        if (otp === null) now.showToast('This item has no one-time code.');
        else void now.copy(otp.code, 'Code copied');
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [mac, revealed]);

  // Enter on a row shows the item and goes into it; Escape there comes back to the list.
  const openItem = useCallback((id: string) => {
    setSelectedId(id);
    requestAnimationFrame(() => document.querySelector<HTMLElement>('.detail-col .detail')?.focus({ preventScroll: true }));
  }, []);
  const editItem = useCallback((id: string) => {
    const item = latest.current.items.find((i) => i.id === id);
    // An item in the trash is restored before it is edited, as its detail view offers.
    if (!item || isTrashed(item)) return;
    setSelectedId(id);
    setEditor({ item, isNew: false });
  }, []);

  // After a new item is saved the focus goes to its row, once the editor has given it back
  // (an edit gives it back to the Edit button, where the user was).
  const focusSaved = useRef(false);
  const onSaved = useCallback((id: string, isNew: boolean) => {
    setSelectedId(id);
    focusSaved.current = isNew;
  }, []);
  useEffect(() => {
    if (editor !== null || !focusSaved.current) return;
    focusSaved.current = false;
    requestAnimationFrame(() => { listFocusRef.current?.(); });
  }, [editor]);

  return (
    <div className={revealed ? 'workspace' : 'workspace preparing'} inert={!revealed}>
      <WorkspaceBackdrop />
      <Sidebar
        section={section}
        counts={counts}
        account={vault.account}
        syncState={vault.syncState}
        syncMessage={vault.syncMessage}
        unsyncedChanges={vault.unsyncedChanges}
        syncDisabled={!isSyncConfigured(vault.settings)}
        syncAddressUnknown={vault.syncAddressUnknown}
        onSection={setSection}
        onGenerator={() => setGeneratorOpen(true)}
        onSettings={() => setSettingsOpen(true)}
        onShortcuts={() => setShortcutsOpen(true)}
        onSync={() => { void vault.syncNow(); }}
        onLock={() => vault.lock()}
      />
      {parts >= 2 && <ListColumn
        searchRef={searchRef}
        search={search}
        onSearch={setSearch}
        section={section}
        items={visible}
        vaultEmpty={items.length === 0}
        selectedId={selectedId}
        onSelect={setSelectedId}
        onOpen={openItem}
        onEdit={editItem}
        onNew={openNew}
        menuOpen={menuOpen}
        onMenuOpen={setMenuOpen}
        mac={mac}
        listFocusRef={listFocusRef}
        extra={section === 'trash' ? <EmptyTrashButton count={counts.trash} /> : null}
      />}
      {parts >= 3 && <main className="detail-col" onKeyDown={(e) => {
        if (e.key !== 'Escape' || e.defaultPrevented || document.querySelector('.scrim') !== null) return;
        if (listFocusRef.current?.()) e.preventDefault();
      }}>
        {shown ? (
          <DetailView
            key={shown.id}
            item={shown}
            onEdit={() => setEditor({ item: shown, isNew: false })}
            onDeleted={() => {
              setSelectedId(null);
              // The deleted item's view takes the focus with it: give it to the list, or to the
              // search field when the list is left empty.
              requestAnimationFrame(() => {
                if (document.activeElement !== null && document.activeElement !== document.body) return;
                if (!listFocusRef.current?.()) searchRef.current?.focus();
              });
            }}
          />
        ) : (
          <div className="detail-empty">
            <div className="detail-empty-tile"><IconLock size={34} strokeWidth={1.6} /></div>
            <div className="detail-empty-title">Select an item, or add a new secret.</div>
            <div className="detail-empty-sub">AES-256-GCM · zero-knowledge</div>
          </div>
        )}
        <div className="capture-bar">
          <div className="capture-prompt">
            <span className="capture-name">ferrolith</span>
            <span className="capture-sep">›</span>
            <span className="capture-text">{captureText(shown, counts.all)}</span>
            <span className="capture-cursor fe-blink" aria-hidden="true" />
          </div>
          <span className="capture-divider" aria-hidden="true" />
          <div className="capture-seal" title="AES-256-GCM · zero-knowledge">
            <span className="breathing-dot" aria-hidden="true" />
            <span className="seal-text">AES-256-GCM · ZERO-KNOWLEDGE</span>
          </div>
        </div>
      </main>}
      {editor && (
        <EditorDialog
          item={editor.item}
          isNew={editor.isNew}
          restored={editor.restored}
          onClose={() => setEditor(null)}
          onSaved={onSaved}
        />
      )}
      {revealed && vault.draftOffer && !draftLater && !editor && (
        <DraftOfferPrompt
          offer={vault.draftOffer}
          onRestore={() => {
            const kept = vault.takeDraft();
            if (kept) setEditor({ item: kept.base, isNew: kept.isNew, restored: kept.working });
          }}
          onDiscard={() => vault.discardDraft()}
          onLater={() => setDraftLater(true)}
        />
      )}
      {generatorOpen && <GeneratorDialog onClose={() => setGeneratorOpen(false)} />}
      {shortcutsOpen && <ShortcutsDialog mac={mac} onClose={() => setShortcutsOpen(false)} />}
      {settingsOpen && <SettingsDialog onClose={() => setSettingsOpen(false)} />}
    </div>
  );
}
