// The "Keyboard shortcuts" dialog, opened with "?" and from the sidebar's tools.
import { Dialog } from '../frame/Dialog';
import { shortcutList } from './shortcuts';

export function ShortcutsDialog({ mac, onClose }: { mac: boolean; onClose(): void }) {
  return (
    <Dialog title="Keyboard shortcuts" onClose={onClose} className="shortcuts-dialog"
      footer={<button type="button" className="btn primary" autoFocus onClick={onClose}>Done</button>}>
      <dl className="shortcut-list">
        {shortcutList(mac).map((s) => (
          <div key={s.keys + s.what} className="shortcut-row">
            <dt><kbd>{s.keys}</kbd></dt>
            <dd>{s.what}</dd>
          </div>
        ))}
      </dl>
    </Dialog>
  );
}
