// The frame shared by the editor, the generator and the settings dialog.
import { useEffect, useId, useRef, type ReactNode, type MouseEvent } from 'react';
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
