// Stand-in until the settings dialog lands: the frame and a close button.
import { Dialog } from '../frame/Dialog';

export function SettingsDialog({ onClose }: { onClose(): void }) {
  return (
    <Dialog title="Settings" wide onClose={onClose}
      footer={<button type="button" className="btn" onClick={onClose}>Close</button>} />
  );
}
