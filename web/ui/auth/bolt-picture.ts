// The dial's bolts, drawn once as a picture of themselves for the rotor's spin. Each bolt is a
// gradient square with three blurred shadows and a socket with two more; turned with the rotor,
// every blur is worked out again on every frame, which the window's software painter feels.
// A picture turns for the price of copying its pixels. It is drawn by the engine itself, from
// the bolt's own computed style, so it looks exactly like the bolt.

/** What the picture copies from a bolt and from its socket. */
const DRAWN_PROPERTIES = [
  'width', 'height', 'box-sizing', 'border-radius', 'background-image', 'background-color',
  'border', 'box-shadow', 'display', 'place-items',
];

/** Room around the bolt for its shadows, CSS pixels. */
export const BOLT_MARGIN = 20;

function inlineStyle(style: CSSStyleDeclaration): string {
  // The values are the engine's own serialisation of our style sheet; quotes could only
  // come from there, but an attribute must never be closed early.
  return DRAWN_PROPERTIES.map((p) => `${p}:${style.getPropertyValue(p)}`).join(';').replace(/"/g, "'");
}

/**
 * An SVG document picturing `bolt` (with its first child, the socket) at `scale` device pixels
 * per CSS pixel, with `BOLT_MARGIN` of room on every side. Null when the bolt has no size.
 */
export function boltPictureSvg(bolt: Element, scale: number): BoltPlacement & { svg: string } | null {
  const socket = bolt.firstElementChild;
  if (!socket || bolt.getBoundingClientRect().width === 0) return null;
  const style = getComputedStyle(bolt);
  const side = Number.parseFloat(style.width) + 2 * BOLT_MARGIN;
  const html =
    `<div xmlns="http://www.w3.org/1999/xhtml" style="position:absolute;left:${BOLT_MARGIN}px;top:${BOLT_MARGIN}px;${inlineStyle(style)}">` +
    `<div style="${inlineStyle(getComputedStyle(socket))}"></div></div>`;
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${side * scale}" height="${side * scale}" viewBox="0 0 ${side} ${side}">` +
    `<foreignObject x="0" y="0" width="${side}" height="${side}">${html}</foreignObject></svg>`;
  // The picture's corner, from the bolt's padding box (where its children are placed).
  const offset = -(BOLT_MARGIN + Number.parseFloat(style.borderLeftWidth));
  return { svg, side, offset };
}

/** Where a bolt's picture goes: its side and its corner's offset, CSS pixels. */
export interface BoltPlacement {
  side: number;
  offset: number;
}

export interface BoltPicture extends BoltPlacement {
  image: HTMLImageElement;
  scale: number;
}

/** The picture, decoded; null where the engine cannot draw it (the bolts then spin as they are). */
export async function drawBoltPicture(bolt: Element, scale: number): Promise<BoltPicture | null> {
  const made = boltPictureSvg(bolt, scale);
  if (!made) return null;
  const image = new Image();
  image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(made.svg)}`;
  try {
    await image.decode();
  } catch {
    return null;
  }
  return { image, scale, side: made.side, offset: made.offset };
}
