// "Save this login" / "Update the password", in the extension's own frame: nothing is saved
// without the user's own click on it while it is visible.
import type { SaveOffer } from '../decisions/save-offer';
import { askWorker, VisibleGuard } from './visible-guard';

const guard = new VisibleGuard(document.body);
const question = document.getElementById('question')!;
const yes = document.getElementById('yes') as HTMLButtonElement;
const no = document.getElementById('no') as HTMLButtonElement;
const note = document.getElementById('note')!;

async function start(): Promise<void> {
  const offer = await askWorker<SaveOffer>({ kind: 'prompt-offer' });
  if (!offer) {
    void askWorker({ kind: 'prompt-answer', accept: false });
    return;
  }
  if (offer.kind === 'save') {
    question.textContent = `Save this login for ${offer.site}${offer.username ? ` (${offer.username})` : ''}?`;
    yes.textContent = 'Save this login';
  } else {
    question.textContent = `Update the password of ${offer.name || 'Untitled'}${offer.username ? ` (${offer.username})` : ''}?`;
    yes.textContent = 'Update the password';
  }
  yes.addEventListener('click', (e) => {
    if (!guard.mayAct(e)) {
      note.textContent = 'This prompt was not fully visible; nothing was saved.';
      return;
    }
    void askWorker({ kind: 'prompt-answer', accept: true });
  });
  no.addEventListener('click', (e) => {
    if (e.isTrusted) void askWorker({ kind: 'prompt-answer', accept: false });
  });
}

void start();
