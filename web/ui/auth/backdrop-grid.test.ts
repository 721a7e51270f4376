import { expect, test } from 'vitest';
import { AUTH_GRID, HERO_GRID, gridPixels } from './backdrop-grid';

function pixelAt(p: ReturnType<typeof gridPixels>, i: number, j: number): number[] {
  const k = (j * p.width + i) * 4;
  return Array.from(p.data.slice(k, k + 4));
}

test('the form panel grid: hairlines from the top-left corner, half strength, fading out through its ellipse', () => {
  // A 520 × 800 box: the mask is centred at (364, 240), fully opaque only at its centre.
  const p = gridPixels(AUTH_GRID, 520, 800, 1);
  expect([p.width, p.height]).toEqual([520, 800]);
  const line = [0x15, 0x19, 0x1f];
  const cases: Array<[string, number, number, number[]]> = [
    ['a vertical hairline by the centre', 368, 230, [...line, 125]],
    ['a horizontal hairline by the centre', 350, 230, [...line, 123]],
    ['between the lines', 350, 250, [0, 0, 0, 0]],
    ['a vertical hairline halfway out', 92, 240, [...line, 44]],
    ['the top-left corner, just past the ellipse', 0, 0, [0, 0, 0, 0]],
    ['a hairline far past the ellipse', 0, 736, [0, 0, 0, 0]],
  ];
  for (const [what, i, j, rgba] of cases) {
    const got = pixelAt(p, i, j);
    expect(got.slice(0, 3), what).toEqual(rgba.slice(0, 3));
    expect(Math.abs(got[3] - rgba[3]), `${what}: alpha ${got[3]}`).toBeLessThanOrEqual(1);
  }
});

test('the hero grid carries a faint 45° hatch, and a display of twice the density draws every hairline two pixels thick', () => {
  const one = gridPixels(HERO_GRID, 400, 300, 1);
  const two = gridPixels(HERO_GRID, 400, 300, 2);
  expect([two.width, two.height]).toEqual([800, 600]);
  // Hatch stripes: white, at 1.4 % where the mask is whole, one pixel in nine along the diagonal.
  const row = Array.from({ length: 45 }, (_, i) => pixelAt(one, 46 * 4 + 1 + i, 126)); // between two hairlines
  const striped = row.filter((p) => p[3] > 0);
  expect(striped.length).toBeGreaterThanOrEqual(3);
  expect(striped.length).toBeLessThanOrEqual(7);
  for (const p of striped) expect(p).toEqual([255, 255, 255, 4]);
  // The hairline at y = 138 is device rows 276 and 277, not 278.
  expect(pixelAt(two, 401, 276)[3]).toBe(255);
  expect(pixelAt(two, 401, 277)[3]).toBe(255);
  expect(pixelAt(two, 401, 278)[3]).toBeLessThan(10);
});
