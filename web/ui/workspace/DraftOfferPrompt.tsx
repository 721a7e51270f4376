// After an unlock: the changes an editor held when the vault locked, offered back.
import type { DraftOffer } from '../../engine';
import { Dialog } from '../frame/Dialog';
import { typeLabel } from './item-model';
import { shownText } from './detail-logic';

export function DraftOfferPrompt({ offer, onRestore, onDiscard, onLater }: {
  offer: DraftOffer;
  onRestore(): void;
  onDiscard(): void;
  /** Closed without an answer: the draft stays kept and is offered again after the next unlock. */
  onLater(): void;
}) {
  const what = offer.name.trim() !== '' ? `“${shownText(offer.name)}”` : `a new ${typeLabel(offer.type)}`;
  return (
    <Dialog
      alert
      title={`You were editing ${what}`}
      className="draft-offer"
      onClose={onLater}
      footer={
        <>
          <button type="button" className="btn danger" onClick={onDiscard}>Discard</button>
          <button type="button" className="btn primary" autoFocus onClick={onRestore}>Restore</button>
        </>
      }
    >
      <p>The vault locked while {offer.isNew ? 'this new item' : 'this item'} had changes that were not saved. They were kept, encrypted; restore them to go on where you were.</p>
    </Dialog>
  );
}
