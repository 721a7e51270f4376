// The "New" button and its menu of item types, a menu button as assistive technology knows it:
// the arrows, Home and End move through the types, Enter picks one, Escape and Tab close the
// menu, and the focus goes back to the button.
import { useEffect, useRef, type KeyboardEvent } from 'react';
import { IconPlus } from '../icons';
import { TYPE_ORDER, typeGlyph, typeLabel } from './item-model';
import { menuKeyTarget } from './list-keys';

interface NewMenuProps {
  open: boolean;
  onOpen(open: boolean): void;
  onPick(type: string): void;
}

export function NewMenu({ open, onOpen, onPick }: NewMenuProps) {
  const buttonRef = useRef<HTMLButtonElement>(null);
  const itemRefs = useRef<(HTMLButtonElement | null)[]>([]);
  // The menu opens with its first type focused, however it was opened.
  useEffect(() => {
    if (open) itemRefs.current[0]?.focus();
  }, [open]);

  const close = (focusButton: boolean) => {
    onOpen(false);
    if (focusButton) buttonRef.current?.focus();
  };

  const onMenuKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      close(true);
      return;
    }
    if (e.key === 'Tab') {
      close(false);
      return;
    }
    const current = itemRefs.current.findIndex((el) => el === document.activeElement);
    const target = menuKeyTarget(e.key, current, TYPE_ORDER.length);
    if (target === null) return;
    e.preventDefault();
    itemRefs.current[target]?.focus();
  };

  return (
    <div className="new-wrap">
      <button ref={buttonRef} type="button" className="new-btn" onClick={() => onOpen(!open)}
        onKeyDown={(e) => {
          if (e.key === 'ArrowDown' && !open) {
            e.preventDefault();
            onOpen(true);
          }
        }}
        aria-haspopup="menu" aria-expanded={open}>
        <IconPlus size={16} strokeWidth={2.2} />New
      </button>
      {open && (
        <>
          <div className="menu-catcher" onClick={() => onOpen(false)} />
          <div className="new-menu" role="menu" aria-label="New item" onKeyDown={onMenuKey}>
            {TYPE_ORDER.map((t, i) => (
              <button key={t} ref={(el) => { itemRefs.current[i] = el; }} type="button" role="menuitem"
                tabIndex={-1} className="side-entry"
                onClick={() => { onOpen(false); onPick(t); }}>
                <span className="side-mark"><span className="side-glyph">{typeGlyph(t)}</span></span>
                <span className="side-label">{typeLabel(t)}</span>
              </button>
            ))}
          </div>
        </>
      )}
    </div>
  );
}
