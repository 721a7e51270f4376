// Copy a value and confirm it only once the clipboard write has completed.
import { useCallback } from 'react';
import { copyToClipboard } from '../frame/clipboard';
import { useToast } from '../frame/Toast';

/** Resolves true when the value reached the clipboard and the notice was shown. */
export function useCopy(): (text: string, notice: string) => Promise<boolean> {
  const { showToast } = useToast();
  return useCallback(async (text: string, notice: string) => {
    try {
      await copyToClipboard(text);
    } catch {
      return false; // a failed write shows nothing and leaves any pending clearing alone
    }
    showToast(notice);
    return true;
  }, [showToast]);
}
