// The frame shared by the editor, the generator and the settings dialog.
import { useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode, type MouseEvent } from 'react';
import { tabbables, trappedTarget } from './focus-trap';
import { createPortal } from 'react-dom';
import { IconClose } from '../icons';

export interface DialogProps {
  title: ReactNode;
  wide?: boolean;
  onClose(): void;
  footer?: ReactNode;
  children?: ReactNode;
  className?: string;
}

export function Dialog({ title, wide, onClose, footer, children, className }: DialogProps) {
  const titleId = useId();
  // Close only on a click that also started on the backdrop: a text selection dragged out
  // of the box must not throw the dialog (and its unsaved edits) away.
  const pressedOnScrim = useRef(false);
  // Move the focus into the box when it opens, unless a field inside has already taken it.
  const boxRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const box = boxRef.current;
    if (box && !box.contains(document.activeElement)) box.focus({ preventScroll: true });
  }, []);
  // Closing gives the focus back to the control that opened the dialog, unless the user has
  // already put it somewhere else (Ctrl+K to the search field). The opener is read while the
  // dialog first draws, before a field inside takes the focus.
  const [opener] = useState(() => (document.activeElement instanceof HTMLElement ? document.activeElement : null));
  useLayoutEffect(() => {
    const box = boxRef.current;
    return () => {
      const now = document.activeElement;
      const lost = now === null || now === document.body || (box !== null && box.contains(now));
      if (lost && opener && opener.isConnected) opener.focus({ preventScroll: true });
    };
  }, [opener]);
  // Tab and Shift+Tab go round the dialog's own controls; from anywhere else (the search field
  // Ctrl+K reaches behind the backdrop) they come back into the dialog.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const box = boxRef.current;
      if (e.key !== 'Tab' || e.altKey || e.ctrlKey || e.metaKey || !box) return;
      if (box.parentElement?.nextElementSibling?.classList.contains('scrim')) return; // a dialog above this one
      const controls = tabbables(box);
      if (controls.length === 0) {
        e.preventDefault();
        box.focus();
        return;
      }
      const active = document.activeElement;
      const current = active instanceof HTMLElement && box.contains(active) ? controls.indexOf(active) : -1;
      const target = trappedTarget(current, controls.length, e.shiftKey);
      if (target === null) return;
      e.preventDefault();
      controls[target].focus();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);
  const onScrimDown = (e: MouseEvent) => {
    pressedOnScrim.current = e.target === e.currentTarget;
  };
  const onScrimClick = (e: MouseEvent) => {
    if (e.target === e.currentTarget && pressedOnScrim.current) onClose();
    pressedOnScrim.current = false;
  };
  const box = (
    <div className="scrim" onMouseDown={onScrimDown} onClick={onScrimClick}>
      <div
        className={['modal', wide ? 'wide' : '', className ?? ''].filter(Boolean).join(' ')}
        ref={boxRef}
        tabIndex={-1}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="modal-head">
          <h2 id={titleId} className="modal-title">{title}</h2>
          <button type="button" className="btn ghost icon" aria-label="Close" onClick={onClose}>
            <IconClose size={16} />
          </button>
        </div>
        <div className="modal-body">{children}</div>
        {footer !== undefined && footer !== null && <div className="modal-foot">{footer}</div>}
      </div>
    </div>
  );
  return createPortal(box, document.body);
}
