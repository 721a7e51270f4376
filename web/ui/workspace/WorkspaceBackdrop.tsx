// The workspace's backdrop (the base colour, the hairline grid, the accent glow at the top
// right and the vignette) as one bitmap, drawn once for the window's size. Drawn by the style
// sheet as four layers of gradients, it was worked out again under every change on the screen,
// a blinking cursor included: in the software-drawn window that was a third of each drawing.
import { useBoxBitmap } from '../frame/use-box-bitmap';

const BASE = '#07080a';
const HAIR = '#15191f';
const GRID = 44;

/** An elliptical radial gradient, as the style sheet's "radial-gradient(ellipse rx ry at x y, …)". */
function ellipse(g: CanvasRenderingContext2D, width: number, height: number,
  at: { x: number; y: number; rx: number; ry: number }, stops: Array<[number, string]>): void {
  g.save();
  g.translate(at.x, at.y);
  g.scale(1, at.ry / at.rx);
  const fill = g.createRadialGradient(0, 0, 0, 0, 0, at.rx);
  for (const [offset, colour] of stops) fill.addColorStop(offset, colour);
  g.fillStyle = fill;
  // The whole box, in the scaled space: beyond the last stop its colour goes on.
  const k = at.rx / at.ry;
  g.fillRect(-at.x, -at.y * k, width, height * k);
  g.restore();
}

export function drawWorkspaceBackdrop(g: CanvasRenderingContext2D, width: number, height: number): void {
  g.fillStyle = BASE;
  g.fillRect(0, 0, width, height);
  g.fillStyle = HAIR;
  for (let x = 0; x < width; x += GRID) g.fillRect(x, 0, 1, height);
  for (let y = 0; y < height; y += GRID) g.fillRect(0, y, width, 1);
  ellipse(g, width, height, { x: width * 0.86, y: height * -0.08, rx: 900, ry: 520 },
    [[0, 'rgba(54, 198, 255, .05)'], [0.6, 'rgba(54, 198, 255, 0)']]);
  ellipse(g, width, height, { x: width * 0.5, y: height * 0.3, rx: 1400, ry: 900 },
    [[0, 'rgba(5, 6, 8, 0)'], [0.92, 'rgba(5, 6, 8, .55)']]);
}

export function WorkspaceBackdrop() {
  // After the first frame is on the screen, as the authentication screen's grids: the workspace
  // is drawn hidden beneath the opening animation, whose frames this must not lengthen.
  const ref = useBoxBitmap((canvas, width, height, scale) => {
    canvas.width = Math.max(0, Math.round(width * scale));
    canvas.height = Math.max(0, Math.round(height * scale));
    const g = canvas.getContext('2d');
    if (!g || canvas.width === 0 || canvas.height === 0) return;
    g.scale(scale, scale);
    drawWorkspaceBackdrop(g, width, height);
  }, []);
  return <canvas ref={ref} className="ws-backdrop" aria-hidden="true" />;
}
