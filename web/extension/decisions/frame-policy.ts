// Which frame may be filled from where: a login fills only the frame whose own address matches
// it; a matching frame inside a page of another site is filled only after a confirmation in
// the popup that names both; a form that posts to another origin is named in the suggestion.
import { originText, pageAddress } from '../matching/page-address';

export interface FramePlace {
  /** The address of the frame that holds the field, as the browser reports it. */
  frameUrl: string;
  /** The address of the tab's top page, as the browser reports it. */
  topUrl: string;
  /** Where the field's form sends its data, when it has a form with an action. */
  formAction?: string | null;
}

export interface FrameVerdict {
  /** Not a web page (an extension page, a file, about:blank …): nothing is offered. */
  fillable: boolean;
  /** The frame's site differs from the top page's: inline suggestions are not offered. */
  foreignTop: { frameSite: string; topSite: string } | null;
  /** The form sends to another origin than the frame's: named, and a second click fills. */
  formElsewhere: string | null;
}

export function judgeFrame(place: FramePlace): FrameVerdict {
  const frame = pageAddress(place.frameUrl);
  if (!frame) return { fillable: false, foreignTop: null, formElsewhere: null };
  const top = pageAddress(place.topUrl);
  // A top page that is no web page (unknown to us) counts as foreign.
  const foreignTop = !top || top.site !== frame.site || top.protocol !== frame.protocol
    ? { frameSite: originText(frame), topSite: top ? originText(top) : place.topUrl.slice(0, 200) }
    : null;
  let formElsewhere: string | null = null;
  if (place.formAction) {
    const action = pageAddress(place.formAction);
    // An action that is no web address (javascript:, data:) sends nothing anywhere we can name.
    if (action && originText(action) !== originText(frame)) formElsewhere = originText(action);
  }
  return { fillable: true, foreignTop, formElsewhere };
}
