import { expect, test } from 'vitest';
import { beatLook, untilNext } from './beat';

test('each look repeats with its own period of beats, all of them together every 24 beats', () => {
  const looks = Array.from({ length: 48 }, (_, n) => beatLook(n));
  expect(looks.slice(0, 8).map((l) => l.blink)).toEqual([0, 1, 0, 1, 0, 1, 0, 1]);
  expect(looks.slice(0, 7).map((l) => l.breathe)).toEqual([0, 1, 2, 3, 4, 5, 0]);
  expect(looks.slice(0, 9).map((l) => l.scan)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 0]);
  expect(looks.slice(24)).toEqual(looks.slice(0, 24));
  expect(beatLook(-3)).toEqual(beatLook(0));
});

test('untilNext counts to the next whole step, a full step when standing on one', () => {
  expect(untilNext(1200, 500)).toBe(300);
  expect(untilNext(2000, 500)).toBe(500);
  expect(untilNext(0.5, 500)).toBe(499.5);
});
