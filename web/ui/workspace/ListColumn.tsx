// The list column: search, the "New" menu, the count line and the item rows.
// Rows have one fixed height, so only the rows in view (plus a margin) are in the document;
// the scroll area keeps the height of the whole list and scrolls through all of it.
import {
  memo, useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type MutableRefObject, type ReactNode,
  type RefObject,
} from 'react';
import type { VaultItem } from '../../items';
import { IconChevronDown, IconSearch, IconStar } from '../icons';
import { itemInitial, itemSubtitle } from './item-model';
import { shownText } from './detail-logic';
import { NewMenu } from './NewMenu';
import { keyHint, shortcutHelp } from './shortcuts';
import { itemCountText, type Section } from './visible-list';

import { rowWindow, ROW_PITCH } from './row-window';
import { listKeyTarget, rowsPerPage, scrollToReveal } from './list-keys';

export type ListFocus = (first?: boolean) => boolean;

interface ListColumnProps {
  searchRef: RefObject<HTMLInputElement | null>;
  search: string;
  onSearch(text: string): void;
  section: Section;
  items: VaultItem[];
  vaultEmpty: boolean;
  selectedId: string | null;
  onSelect(id: string): void;
  /** Enter on a row: show the item and go into it. */
  onOpen(id: string): void;
  /** "e" on a row: edit the item. */
  onEdit(id: string): void;
  onNew(type: string): void;
  menuOpen: boolean;
  onMenuOpen(open: boolean): void;
  /** Shortcut hints as macOS writes them. */
  mac: boolean;
  /**
   * Set by the list: puts the focus on the list's tab stop, or with `first` selects the first
   * row and focuses it; false when the list is empty.
   */
  listFocusRef?: MutableRefObject<ListFocus | null>;
  /** Shown under the count line (the Trash section's "Empty trash"). */
  extra?: ReactNode;
}

export function ListColumn(p: ListColumnProps) {
  return (
    <section className="list-col">
      <div className="list-top">
        <label className="search">
          <IconSearch size={15} className="search-icon" />
          <input
            ref={p.searchRef}
            className="search-input"
            type="text"
            placeholder="search vault…"
            spellCheck={false}
            autoComplete="off"
            value={p.search}
            onChange={(e) => p.onSearch(e.target.value)}
            onKeyDown={(e) => {
              // Down goes on into the list, as in a combo box, and selects the first result.
              if (e.key === 'ArrowDown' && !e.altKey && !e.ctrlKey && !e.metaKey && p.listFocusRef?.current?.(true)) e.preventDefault();
            }}
            aria-label="Search vault"
            title={shortcutHelp(p.mac)}
          />
          <span className="search-kbd" aria-hidden="true">{keyHint('K', p.mac)}</span>
        </label>
        <NewMenu open={p.menuOpen} onOpen={p.onMenuOpen} onPick={p.onNew} />
      </div>
      <div className="list-meta">
        <span className="list-count">{itemCountText(p.items.length)}</span>
        <button type="button" className="sort-btn">RECENT<IconChevronDown size={13} /></button>
      </div>
      {p.extra}
      <ItemRows
        items={p.items}
        resetKey={`${p.section}\u0000${p.search}`}
        emptyText={p.section === 'trash' && p.search.trim() === '' ? 'The trash is empty.'
          : p.vaultEmpty ? 'Your vault is empty. Add your first secret →' : 'No matches.'}
        selectedId={p.selectedId}
        onSelect={p.onSelect}
        onOpen={p.onOpen}
        onEdit={p.onEdit}
        focusRef={p.listFocusRef}
      />
    </section>
  );
}

function ItemRows({ items, resetKey, emptyText, selectedId, onSelect, onOpen, onEdit, focusRef }: {
  items: VaultItem[];
  resetKey: string;
  emptyText: string;
  selectedId: string | null;
  onSelect(id: string): void;
  onOpen(id: string): void;
  onEdit(id: string): void;
  focusRef?: MutableRefObject<ListFocus | null>;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewHeight, setViewHeight] = useState(() => (typeof window === 'undefined' ? 800 : window.innerHeight));

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setViewHeight(el.clientHeight);
    const ro = new ResizeObserver(() => setViewHeight(el.clientHeight));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  // A new section or search starts at the top of its list.
  useEffect(() => {
    const el = ref.current;
    if (el && el.scrollTop !== 0) el.scrollTop = 0;
    setScrollTop(0);
  }, [resetKey]);

  const selectedIndex = selectedId === null ? -1 : items.findIndex((i) => i.id === selectedId);
  // The one row that takes the focus from Tab: the selected row, else the first.
  const stopIndex = selectedIndex >= 0 ? selectedIndex : 0;
  const stopId = items.length > 0 ? items[stopIndex].id : null;

  const focusRow = useCallback((id: string | null): boolean => {
    const list = ref.current?.querySelector('[role="listbox"]');
    if (!list || id === null) return false;
    for (const child of Array.from(list.children)) {
      if (child instanceof HTMLElement && child.dataset.id === id) {
        child.focus({ preventScroll: true });
        return true;
      }
    }
    return false;
  }, []);

  // A newly selected item (a key, a click, the editor's save) is brought into view by the
  // shortest scroll; after a key press the focus follows it.
  const itemsRef = useRef(items);
  itemsRef.current = items;
  const followFocus = useRef(false);
  const select = useRef<(id: string) => void>(() => undefined);
  select.current = (id: string) => {
    if (id === selectedId) {
      focusRow(id);
      return;
    }
    followFocus.current = true;
    onSelect(id);
  };

  // Others (the workspace after a deletion, the search field's Down) may hand the focus to the list.
  const stopIdRef = useRef(stopId);
  stopIdRef.current = stopId;
  useEffect(() => {
    if (!focusRef) return;
    focusRef.current = (first) => {
      if (!first) return focusRow(stopIdRef.current);
      const id = itemsRef.current[0]?.id;
      if (id === undefined) return false;
      select.current(id);
      return true;
    };
    return () => { focusRef.current = null; };
  }, [focusRef, focusRow]);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || selectedId === null) return;
    const index = itemsRef.current.findIndex((i) => i.id === selectedId);
    if (index < 0) return;
    const next = scrollToReveal(index, el.scrollTop, el.clientHeight);
    if (next !== el.scrollTop) {
      el.scrollTop = next;
      setScrollTop(el.scrollTop);
    }
    if (followFocus.current) {
      followFocus.current = false;
      focusRow(selectedId);
    }
  }, [selectedId, focusRow]);

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    // Enter and "e" act on the row with the focus (the selected one once the arrows moved).
    const focused = e.target instanceof HTMLElement ? e.target.closest<HTMLElement>('[role="option"]')?.dataset.id : undefined;
    const act = e.shiftKey ? null : e.key === 'Enter' ? onOpen : e.key === 'e' || e.key === 'E' ? onEdit : null;
    if (act && focused) {
      e.preventDefault();
      act(focused);
      return;
    }
    const target = listKeyTarget(e.key, selectedIndex, items.length, rowsPerPage(ref.current?.clientHeight ?? viewHeight));
    if (target === null) return;
    e.preventDefault();
    select.current(items[target].id);
  };

  const { first, last } = rowWindow(scrollTop, viewHeight, items.length);
  const indices: number[] = [];
  // The tab-stop row stays in the document even when scrolled away, so the list never loses
  // its place in the tab order or the focus it holds.
  if (items.length > 0 && stopIndex < first) indices.push(stopIndex);
  for (let i = first; i < last; i++) indices.push(i);
  if (items.length > 0 && stopIndex >= last) indices.push(stopIndex);

  return (
    <div className="list-scroll" ref={ref} onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}>
      {items.length === 0 ? (
        <div className="list-empty">{emptyText}</div>
      ) : (
        <div className="list-inner" role="listbox" aria-label="Items" onKeyDown={onKeyDown}
          style={{ height: items.length * ROW_PITCH }}>
          {indices.map((index) => {
            const item = items[index];
            return (
              <Row key={item.id} item={item} top={index * ROW_PITCH} position={index + 1} setSize={items.length}
                selected={item.id === selectedId} tabStop={item.id === stopId} onSelect={onSelect} />
            );
          })}
        </div>
      )}
    </div>
  );
}

const Row = memo(function Row({ item, top, position, setSize, selected, tabStop, onSelect }: {
  item: VaultItem;
  top: number;
  position: number;
  setSize: number;
  selected: boolean;
  tabStop: boolean;
  onSelect(id: string): void;
}) {
  const name = typeof item.name === 'string' ? item.name : '';
  const fav = item.favorite === true;
  return (
    <div
      className={`row${selected ? ' selected' : ''}${fav ? ' fav' : ''}`}
      style={{ top }}
      role="option"
      aria-selected={selected}
      aria-posinset={position}
      aria-setsize={setSize}
      tabIndex={tabStop ? 0 : -1}
      data-id={item.id}
      onClick={() => onSelect(item.id)}
    >
      <span className="row-glyph">{itemInitial(name)}</span>
      <span className="row-body">
        <span className="row-name">{shownText(name) || 'Untitled'}</span>
        <span className="row-sub">{shownText(itemSubtitle(item))}</span>
      </span>
      <IconStar size={15} filled={fav} className="row-star" />
    </div>
  );
});
