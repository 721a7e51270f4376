// A canvas that holds a bitmap of its own box: painted once after the screen's first frame (it
// must not lengthen an opening), and again when the box changes size or the display's pixel
// density does, never for anything else.
import { useEffect, useRef, type DependencyList, type RefObject } from 'react';
import { afterNextPaint } from './after-paint';

/** Paints the canvas, already sized to the box in device pixels, for a box of width × height. */
export type BoxPainter = (canvas: HTMLCanvasElement, width: number, height: number, scale: number) => void;

export function useBoxBitmap(paint: BoxPainter, deps: DependencyList): RefObject<HTMLCanvasElement | null> {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const canvas = ref.current;
    if (!canvas) return;
    let drawn = '';
    let cancel = () => {};
    let density: MediaQueryList | null = null;
    const draw = () => {
      const { width, height } = canvas.getBoundingClientRect();
      const scale = window.devicePixelRatio || 1;
      const size = `${width}x${height}@${scale}`;
      if (size === drawn) return;
      drawn = size;
      // A move to a display of another density changes no size: it is watched for itself.
      density?.removeEventListener('change', later);
      density = typeof matchMedia === 'function' ? matchMedia(`(resolution: ${scale}dppx)`) : null;
      density?.addEventListener('change', later);
      paint(canvas, width, height, scale);
    };
    function later() {
      cancel();
      cancel = afterNextPaint(draw);
    }
    later();
    const watch = typeof ResizeObserver === 'function' ? new ResizeObserver(later) : null;
    watch?.observe(canvas);
    return () => {
      watch?.disconnect();
      density?.removeEventListener('change', later);
      cancel();
    };
    // The painter is as new as its dependencies say.
  }, deps);
  return ref;
}
