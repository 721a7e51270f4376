// The X server's own keyboard and mouse for window tests: xdotool, and where a page point is
// on the screen.
import { execFileSync } from 'node:child_process';

export const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' }).trim();

/** The screen position of the page's top-left corner: the window's origin plus the view's offset. */
export function pageOrigin(innerHeight) {
  const id = xdotool('search', '--onlyvisible', '--name', '^Ferrolith$').split('\n')[0];
  const geometry = xdotool('getwindowgeometry', '--shell', id);
  const value = (k) => Number(new RegExp(`^${k}=(\\d+)`, 'm').exec(geometry)[1]);
  // Whatever the window draws above the view (none today) sits at the top.
  return { x: value('X'), y: value('Y') + value('HEIGHT') - innerHeight };
}

/** The screen point of a page point given as { x, y, h } (h: the page's innerHeight). */
export function screenPoint(p) {
  const origin = pageOrigin(p.h);
  return { x: Math.round(origin.x + p.x), y: Math.round(origin.y + p.y) };
}
