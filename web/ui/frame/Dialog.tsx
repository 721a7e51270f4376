// The frame shared by the editor, the generator and the settings dialog.
import { useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode, type MouseEvent } from 'react';
import { tabbables, trappedTarget } from './focus-trap';
import { createPortal } from 'react-dom';
import { IconClose } from '../icons';

export interface DialogProps {
  title: ReactNode;
  /** The working copy differs from what was opened: a stray click or Escape asks before closing. */
  dirty?: boolean;
  /** An alert dialog (a question that needs an answer) instead of a plain dialog. */
  alert?: boolean;
  wide?: boolean;
  onClose(): void;
  /** The foot's buttons; given as a function, it receives the close that asks first when dirty (for Cancel). */
  footer?: ReactNode | ((askToClose: () => void) => ReactNode);
  children?: ReactNode;
  className?: string;
}

export function Dialog({ title, dirty, alert, wide, onClose, footer, children, className }: DialogProps) {
  const titleId = useId();
  const [asking, setAsking] = useState(false);
  // Closing a dialog with something to lose asks first, however it is closed: the backdrop and
  // Escape are easy to hit by mistake, and Cancel and ✕ are pressed by habit once the work is
  // in another window.
  const closeRef = useRef<() => void>(() => {});
  closeRef.current = () => {
    if (dirty) setAsking(true);
    else onClose();
  };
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
  // Back from the discard question the focus goes into the box again, wherever it was before.
  const wasAsking = useRef(false);
  useEffect(() => {
    const box = boxRef.current;
    if (wasAsking.current && !asking && box && !box.contains(document.activeElement)) box.focus({ preventScroll: true });
    wasAsking.current = asking;
  }, [asking]);
  // Tab and Shift+Tab go round the dialog's own controls; from anywhere else (the search field
  // Ctrl+K reaches behind the backdrop) they come back into the dialog.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const box = boxRef.current;
      if (e.key === 'Escape' && box && !hasDialogAbove(box) && !e.defaultPrevented) {
        e.preventDefault();
        closeRef.current();
        return;
      }
      if (e.key !== 'Tab' || e.altKey || e.ctrlKey || e.metaKey || !box) return;
      if (hasDialogAbove(box)) return;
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
    if (e.target === e.currentTarget && pressedOnScrim.current) closeRef.current();
    pressedOnScrim.current = false;
  };
  const box = (
    <div className="scrim" onMouseDown={onScrimDown} onClick={onScrimClick}>
      <div
        className={['modal', wide ? 'wide' : '', className ?? ''].filter(Boolean).join(' ')}
        ref={boxRef}
        tabIndex={-1}
        role={alert ? 'alertdialog' : 'dialog'}
        aria-modal="true"
        aria-labelledby={titleId}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="modal-head">
          <h2 id={titleId} className="modal-title">{title}</h2>
          <button type="button" className="btn ghost icon" aria-label="Close" onClick={() => closeRef.current()}>
            <IconClose size={16} />
          </button>
        </div>
        <div className="modal-body">{children}</div>
        {footer !== undefined && footer !== null &&
          <div className="modal-foot">{typeof footer === 'function' ? footer(() => closeRef.current()) : footer}</div>}
      </div>
    </div>
  );
  return (
    <>
      {createPortal(box, document.body)}
      {asking && (
        <DiscardPrompt
          onKeep={() => setAsking(false)}
          onDiscard={() => { setAsking(false); onClose(); }}
        />
      )}
    </>
  );
}

/** Asked in the page before a changed working copy is thrown away. Keeping is the default. */
function DiscardPrompt({ onKeep, onDiscard }: { onKeep(): void; onDiscard(): void }) {
  return (
    <Dialog
      alert
      title="Discard your changes?"
      className="discard-prompt"
      onClose={onKeep}
      footer={
        <>
          <button type="button" className="btn danger" onClick={onDiscard}>Discard</button>
          <button type="button" className="btn primary" autoFocus onClick={onKeep}>Keep editing</button>
        </>
      }
    >
      <p>What you changed here has not been saved.</p>
    </Dialog>
  );
}

// Dialogs are portals appended to the body in the order they open, so the one on top is last.
function hasDialogAbove(box: HTMLElement): boolean {
  return box.parentElement?.nextElementSibling?.classList.contains('scrim') === true;
}
