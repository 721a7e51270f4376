// The faint grids behind the authentication screen: hairlines every 46px (the hero's with a
// diagonal hatch), fading out from a point through an elliptical mask. Computed once into a
// bitmap: drawn by the style sheet, the mask is a layer of its own that the window's software
// painter composites again on every frame the dial animates over it.

export interface GridLook {
  /** Opaque colour of the hairlines, as [r, g, b]. */
  line: readonly [number, number, number];
  /** Hairline spacing and width, CSS pixels. */
  spacing: number;
  /** A diagonal hatch (45°) over the lines: its period, stripe width and white's alpha. */
  hatch?: { period: number; width: number; alpha: number };
  /** The mask: an ellipse of these radii (CSS px) centred at fractions of the box, fully opaque up to `solid` of its radius, transparent from `clear`. */
  mask: { rx: number; ry: number; x: number; y: number; solid: number; clear: number };
  /** The whole drawing's opacity. */
  opacity: number;
}

const HAIR: GridLook['line'] = [0x15, 0x19, 0x1f];

export const HERO_GRID: GridLook = {
  line: HAIR,
  spacing: 46,
  hatch: { period: 9, width: 1, alpha: 0.014 },
  mask: { rx: 700, ry: 600, x: 0.5, y: 0.42, solid: 0.3, clear: 0.86 },
  opacity: 1,
};

export const AUTH_GRID: GridLook = {
  line: HAIR,
  spacing: 46,
  mask: { rx: 520, ry: 600, x: 0.7, y: 0.3, solid: 0, clear: 0.8 },
  opacity: 0.5,
};

const mod = (a: number, n: number) => ((a % n) + n) % n;

/**
 * The grid as unpremultiplied RGBA pixels for a box of `width` × `height` CSS pixels at
 * `scale` device pixels per CSS pixel. Each pixel is sampled at its centre, as gradients are:
 * a hairline is the first CSS pixel of each tile, counted from the box's top-left corner; the
 * hatch stripes follow a 45° repeating gradient laid across the whole box. Only the ellipse's
 * span of each row is visited, and the mask is worked out only where something is drawn.
 */
export function gridPixels(look: GridLook, width: number, height: number, scale: number): { data: Uint8ClampedArray<ArrayBuffer>; width: number; height: number } {
  const w = Math.max(0, Math.round(width * scale));
  const h = Math.max(0, Math.round(height * scale));
  const data = new Uint8ClampedArray(w * h * 4);
  const { mask, hatch, spacing, opacity } = look;
  const [lr, lg, lb] = look.line;
  const cx = width * mask.x;
  const cy = height * mask.y;
  const fade = mask.clear - mask.solid;
  const onColumn = new Uint8Array(w);
  for (let i = 0; i < w; i++) onColumn[i] = mod((i + 0.5) / scale, spacing) < 1 ? 1 : 0;
  // The 45° gradient runs towards the top right, from the projection of the bottom-left corner;
  // along a row its position grows by `step` per pixel.
  const diag = Math.SQRT1_2;
  const step = diag / scale;
  const hatchA = hatch ? 255 * hatch.alpha * opacity : 0;
  const mixed = (c: number) => (hatch ? 255 * hatch.alpha + c * (1 - hatch.alpha) : c);
  for (let j = 0; j < h; j++) {
    const y = (j + 0.5) / scale;
    const dy = (y - cy) / mask.ry;
    const reach = mask.clear * mask.clear - dy * dy;
    if (reach <= 0) continue;
    const half = Math.sqrt(reach) * mask.rx;
    const first = Math.max(0, Math.floor((cx - half) * scale - 0.5));
    const last = Math.min(w - 1, Math.ceil((cx + half) * scale - 0.5));
    const onRow = mod(y, spacing) < 1;
    let phase = hatch ? mod(((first + 0.5) / scale - width / 2 - (y - height / 2)) * diag + (width + height) * diag / 2, hatch.period) : 0;
    for (let i = first; i <= last; i++, phase += step) {
      if (hatch && phase >= hatch.period) phase -= hatch.period;
      const onLine = onRow || onColumn[i] === 1;
      const striped = hatch !== undefined && phase < hatch.width;
      if (!onLine && !striped) continue;
      const dx = ((i + 0.5) / scale - cx) / mask.rx;
      const d = Math.sqrt(dx * dx + dy * dy);
      if (d >= mask.clear) continue;
      const m = d <= mask.solid ? 1 : 1 - (d - mask.solid) / fade;
      const k = (j * w + i) * 4;
      if (onLine) {
        data[k] = striped ? mixed(lr) : lr;
        data[k + 1] = striped ? mixed(lg) : lg;
        data[k + 2] = striped ? mixed(lb) : lb;
        data[k + 3] = 255 * m * opacity;
      } else {
        data[k] = data[k + 1] = data[k + 2] = 255;
        data[k + 3] = hatchA * m;
      }
    }
  }
  return { data, width: w, height: h };
}
