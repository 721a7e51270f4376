// What a trashed item's detail view offers in place of Edit and Delete: take it back, or delete
// it for good after asking.
import type { VaultItem } from '../../items';
import { purgeTime } from '../../items';
import { useVault } from '../vault/VaultProvider';
import { useToast } from '../frame/Toast';
import { failureText } from '../frame/notice';
import { deleteForeverQuestion, emptyTrashQuestion } from './trash-text';

export function TrashActions({ item, name, onGone }: { item: VaultItem; name: string; onGone(): void }) {
  const { restoreItem, deleteForever } = useVault();
  const { showToast } = useToast();
  const run = async (work: () => Promise<void>, done: string) => {
    try {
      await work();
      showToast(done);
      onGone();
    } catch (e) {
      showToast(failureText(e, 'The vault could not be saved.'));
    }
  };
  const due = purgeTime(item);
  return (
    <div className="trash-bar" role="note">
      <span className="trash-text">
        In the trash{due !== null ? ` · deleted for good on ${new Date(due).toLocaleDateString()}` : ''}
      </span>
      <button type="button" className="trash-btn" onClick={() => void run(() => restoreItem(item.id), 'Restored')}>
        Restore
      </button>
      <button type="button" className="trash-btn danger"
        onClick={() => { if (window.confirm(deleteForeverQuestion(name))) void run(() => deleteForever(item.id), 'Deleted for good'); }}>
        Delete forever
      </button>
    </div>
  );
}

/** The list's "Empty trash", shown in the Trash section while it holds anything. */
export function EmptyTrashButton({ count }: { count: number }) {
  const { emptyTrash } = useVault();
  const { showToast } = useToast();
  if (count === 0) return null;
  return (
    <button type="button" className="trash-btn danger empty-trash"
      onClick={() => {
        if (!window.confirm(emptyTrashQuestion(count))) return;
        emptyTrash().then(() => showToast('Trash emptied'), (e) => showToast(failureText(e, 'The vault could not be saved.')));
      }}>
      Empty trash
    </button>
  );
}
