// The list column: search, the "New" menu, the count line and the item rows.
// Rows have one fixed height, so only the rows in view (plus a margin) are in the document;
// the scroll area keeps the height of the whole list and scrolls through all of it.
import { memo, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import type { VaultItem } from '../../items';
import { IconChevronDown, IconPlus, IconSearch, IconStar } from '../icons';
import { itemInitial, itemSubtitle, TYPE_ORDER, typeGlyph, typeLabel } from './item-model';
import { itemCountText, type Section } from './visible-list';

import { LIST_PAD, rowWindow, ROW_PITCH } from './row-window';

interface ListColumnProps {
  searchRef: RefObject<HTMLInputElement | null>;
  search: string;
  onSearch(text: string): void;
  section: Section;
  items: VaultItem[];
  vaultEmpty: boolean;
  selectedId: string | null;
  onSelect(id: string): void;
  onNew(type: string): void;
}

export function ListColumn(p: ListColumnProps) {
  const [menuOpen, setMenuOpen] = useState(false);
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
            aria-label="Search vault"
          />
          <span className="search-kbd">⌘K</span>
        </label>
        <div className="new-wrap">
          <button type="button" className="new-btn" onClick={() => setMenuOpen((o) => !o)}
            aria-haspopup="menu" aria-expanded={menuOpen}>
            <IconPlus size={16} strokeWidth={2.2} />New
          </button>
          {menuOpen && (
            <>
              <div className="menu-catcher" onClick={() => setMenuOpen(false)} />
              <div className="new-menu" role="menu">
                {TYPE_ORDER.map((t) => (
                  <button key={t} type="button" role="menuitem" className="side-entry"
                    onClick={() => { setMenuOpen(false); p.onNew(t); }}>
                    <span className="side-mark"><span className="side-glyph">{typeGlyph(t)}</span></span>
                    <span className="side-label">{typeLabel(t)}</span>
                  </button>
                ))}
              </div>
            </>
          )}
        </div>
      </div>
      <div className="list-meta">
        <span className="list-count">{itemCountText(p.items.length)}</span>
        <button type="button" className="sort-btn">RECENT<IconChevronDown size={13} /></button>
      </div>
      <ItemRows
        items={p.items}
        resetKey={`${p.section}\u0000${p.search}`}
        emptyText={p.vaultEmpty ? 'Your vault is empty. Add your first secret →' : 'No matches.'}
        selectedId={p.selectedId}
        onSelect={p.onSelect}
      />
    </section>
  );
}

function ItemRows({ items, resetKey, emptyText, selectedId, onSelect }: {
  items: VaultItem[];
  resetKey: string;
  emptyText: string;
  selectedId: string | null;
  onSelect(id: string): void;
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

  // A newly selected item (the editor's save selects it) is brought into view.
  const itemsRef = useRef(items);
  itemsRef.current = items;
  useEffect(() => {
    const el = ref.current;
    if (!el || selectedId === null) return;
    const index = itemsRef.current.findIndex((i) => i.id === selectedId);
    if (index < 0) return;
    const top = LIST_PAD + index * ROW_PITCH;
    if (top < el.scrollTop || top + ROW_PITCH > el.scrollTop + el.clientHeight) {
      el.scrollTop = Math.max(0, top - LIST_PAD);
      setScrollTop(el.scrollTop);
    }
  }, [selectedId]);

  const { first, last } = rowWindow(scrollTop, viewHeight, items.length);
  const rows: VaultItem[] = items.slice(first, last);

  return (
    <div className="list-scroll" ref={ref} onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}>
      {items.length === 0 ? (
        <div className="list-empty">{emptyText}</div>
      ) : (
        <div className="list-inner" role="listbox" aria-label="Items" style={{ height: items.length * ROW_PITCH }}>
          {rows.map((item, k) => (
            <Row key={item.id} item={item} top={(first + k) * ROW_PITCH}
              selected={item.id === selectedId} onSelect={onSelect} />
          ))}
        </div>
      )}
    </div>
  );
}

const Row = memo(function Row({ item, top, selected, onSelect }: {
  item: VaultItem;
  top: number;
  selected: boolean;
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
      data-id={item.id}
      onClick={() => onSelect(item.id)}
    >
      <span className="row-glyph">{itemInitial(name)}</span>
      <span className="row-body">
        <span className="row-name">{name || 'Untitled'}</span>
        <span className="row-sub">{itemSubtitle(item)}</span>
      </span>
      <IconStar size={15} filled={fav} className="row-star" />
    </div>
  );
});
