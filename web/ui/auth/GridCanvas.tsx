// A backdrop grid as a bitmap filling its box: drawn once after the screen's first frame, and
// again when the box changes size or the display's pixel density does.
import { gridPixels, type GridLook } from './backdrop-grid';
import { useBoxBitmap } from '../frame/use-box-bitmap';

export function GridCanvas({ look, className }: { look: GridLook; className: string }) {
  const ref = useBoxBitmap((canvas, width, height, scale) => {
    const pixels = gridPixels(look, width, height, scale);
    canvas.width = pixels.width;
    canvas.height = pixels.height;
    if (pixels.width === 0 || pixels.height === 0) return;
    canvas.getContext('2d')?.putImageData(new ImageData(pixels.data, pixels.width, pixels.height), 0, 0);
  }, [look]);
  return <canvas ref={ref} className={className} aria-hidden="true" />;
}
