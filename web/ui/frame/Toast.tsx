// The notice holder: outermost, so a notice outlives any change of screen.
import { createContext, useContext, useState, type ReactNode } from 'react';
import { NoticeSlot } from './notice';

export interface ToastApi {
  showToast(text: string): void;
}

const ToastContext = createContext<ToastApi | null>(null);

export function ToastProvider({ children }: { children: ReactNode }) {
  const [text, setText] = useState<string | null>(null);
  // One slot for the page's lifetime; its timers are never cancelled.
  const [api] = useState<ToastApi>(() => {
    const slot = new NoticeSlot(setText);
    return { showToast: (t: string) => slot.show(t) };
  });
  return (
    <ToastContext.Provider value={api}>
      {children}
      {/* The live region is always in the document: screen readers announce changes to a
          region they already know, and often miss one created together with its text. */}
      <div className="toast-region" role="status" aria-live="polite" aria-atomic="true">
        {text !== null && <div className="toast">{text}</div>}
      </div>
    </ToastContext.Provider>
  );
}

export function useToast(): ToastApi {
  const api = useContext(ToastContext);
  if (!api) throw new Error('useToast must be used within ToastProvider');
  return api;
}
