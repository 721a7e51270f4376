// Two pictures compared pixel by pixel: the mean absolute difference over the colour channels
// (0..1) and the share of pixels whose largest channel difference exceeds `levels` (of 255).
import type { Page } from '@playwright/test';

export interface Difference { mean: number; share: number; width: number; height: number }

/** Compares two PNG pictures in a blank page of the browser (no policy there to refuse
 * pictures from data addresses). */
export async function difference(page: Page, a: Buffer, b: Buffer, levels: number): Promise<Difference> {
  const blank = await page.context().newPage();
  try {
    return await blank.evaluate(async ([srcA, srcB, levels]) => {
      const pixels = async (src: string) => {
        const img = new Image();
        img.src = src;
        await img.decode();
        const canvas = document.createElement('canvas');
        canvas.width = img.naturalWidth;
        canvas.height = img.naturalHeight;
        const g = canvas.getContext('2d')!;
        g.drawImage(img, 0, 0);
        return g.getImageData(0, 0, canvas.width, canvas.height);
      };
      const [pa, pb] = [await pixels(srcA), await pixels(srcB)];
      if (pa.width !== pb.width || pa.height !== pb.height) {
        throw new Error(`sizes differ: ${pa.width}x${pa.height} and ${pb.width}x${pb.height}`);
      }
      let sum = 0;
      let off = 0;
      for (let i = 0; i < pa.data.length; i += 4) {
        let worst = 0;
        for (let c = 0; c < 3; c++) {
          const d = Math.abs(pa.data[i + c] - pb.data[i + c]);
          sum += d;
          if (d > worst) worst = d;
        }
        if (worst > levels) off++;
      }
      const n = pa.width * pa.height;
      return { mean: sum / (n * 3 * 255), share: off / n, width: pa.width, height: pa.height };
    }, [`data:image/png;base64,${a.toString('base64')}`, `data:image/png;base64,${b.toString('base64')}`, levels] as const);
  } finally {
    await blank.close();
  }
}
