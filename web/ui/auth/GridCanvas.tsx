// A backdrop grid as a bitmap filling its box: drawn once after the screen's first frame, and
// again when the box changes size or the display's pixel density does.
import { useEffect, useRef } from 'react';
import { gridPixels, type GridLook } from './backdrop-grid';
import { afterNextPaint } from '../frame/after-paint';

export function GridCanvas({ look, className }: { look: GridLook; className: string }) {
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
      const pixels = gridPixels(look, width, height, scale);
      canvas.width = pixels.width;
      canvas.height = pixels.height;
      if (pixels.width === 0 || pixels.height === 0) return;
      canvas.getContext('2d')?.putImageData(new ImageData(pixels.data, pixels.width, pixels.height), 0, 0);
    };
    function later() {
      cancel();
      cancel = afterNextPaint(draw);
    }
    // After the first frame is on the screen: the grid is the faintest thing on it.
    later();
    const watch = typeof ResizeObserver === 'function' ? new ResizeObserver(later) : null;
    watch?.observe(canvas);
    return () => {
      watch?.disconnect();
      density?.removeEventListener('change', later);
      cancel();
    };
  }, [look]);
  return <canvas ref={ref} className={className} aria-hidden="true" />;
}
