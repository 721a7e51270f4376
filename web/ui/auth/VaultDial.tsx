// The vault door dial of the hero panel. Three flags drive its opening: `unlocked` lights it,
// `spin` turns the rotor, `fire` expands the ring of light once.
import { memo, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { drawBoltPicture, type BoltPicture } from './bolt-picture';
import { GridCanvas } from './GridCanvas';
import { afterNextPaint } from '../frame/after-paint';
import { HERO_GRID } from './backdrop-grid';

export interface DialFlags {
  unlocked: boolean;
  spin: boolean;
  fire: boolean;
}

const C = 230; // centre of the 460-unit drawing square
const STAGE = 460;

interface Tick { x1: number; y1: number; x2: number; y2: number; major: boolean }

const TICKS: Tick[] = Array.from({ length: 60 }, (_, i) => {
  const a = (i / 60) * 2 * Math.PI - Math.PI / 2;
  const major = i % 5 === 0;
  const r2 = major ? 152 : 148;
  const r = (n: number) => Math.round(n * 1000) / 1000;
  return {
    x1: r(C + 138 * Math.cos(a)), y1: r(C + 138 * Math.sin(a)),
    x2: r(C + r2 * Math.cos(a)), y2: r(C + r2 * Math.sin(a)),
    major,
  };
});

const BOLTS = Array.from({ length: 8 }, (_, i) => {
  const a = (i / 8) * 2 * Math.PI - Math.PI / 2;
  return {
    left: `${((C + 168 * Math.cos(a)) / STAGE) * 100}%`,
    top: `${((C + 168 * Math.sin(a)) / STAGE) * 100}%`,
  };
});

// A soft glow as widening outlines of a shape, fainter outwards, drawn beneath it: each
// ring's opacity makes the stack fall off as a Gaussian blur of the given deviation would.
// A blur filter would be redrawn by the software compositor on every frame.
const GLOW_RINGS = [
  { reach: 2, opacity: 0.02 },
  { reach: 1.5, opacity: 0.034 },
  { reach: 1, opacity: 0.063 },
  { reach: 0.5, opacity: 0.098 },
];

function glowWidths(deviation: number, width: number) {
  return GLOW_RINGS.map((r) => ({ width: width + 2 * r.reach * deviation, opacity: r.opacity }));
}

// Each bolt's picture, taken once the screen's first frame is up; the rotor shows them in
// place of the bolts while it spins.
function useBoltPicture(rotor: RefObject<HTMLDivElement | null>): BoltPicture | null {
  const [picture, setPicture] = useState<BoltPicture | null>(null);
  useEffect(() => {
    let live = true;
    const cancel = afterNextPaint(() => {
      const bolt = rotor.current?.querySelector('.bolt');
      if (!bolt) return;
      void drawBoltPicture(bolt, window.devicePixelRatio || 1).then((p) => { if (live) setPicture(p); });
    });
    return () => {
      live = false;
      cancel();
    };
  }, [rotor]);
  return picture;
}

function BoltCanvas({ picture }: { picture: BoltPicture }) {
  const ref = useRef<HTMLCanvasElement>(null);
  const { image, scale, side, offset } = picture;
  useLayoutEffect(() => {
    const canvas = ref.current;
    if (!canvas) return;
    canvas.width = Math.round(side * scale);
    canvas.height = Math.round(side * scale);
    canvas.getContext('2d')?.drawImage(image, 0, 0, canvas.width, canvas.height);
  }, [image, scale, side]);
  return <canvas ref={ref} className="bolt-picture" style={{ left: offset, top: offset, width: side, height: side }} />;
}

export function VaultDial({ unlocked, spin, fire }: DialFlags) {
  const rotor = useRef<HTMLDivElement>(null);
  const picture = useBoltPicture(rotor);
  return (
    <div className="vault-stage">
      <div className={fire ? 'unlock-ring fire' : 'unlock-ring'} />
      <div className={unlocked ? 'vault unlocked' : 'vault'} data-unlocked={unlocked} data-spin={spin}>
        <div className="vault-shadow" />
        <svg className="vault-casing" viewBox="0 0 460 460">
          <circle cx={C} cy={C} r={222} fill="none" stroke="#171b22" strokeWidth={14} />
          <circle cx={C} cy={C} r={206} fill="none" stroke="#0c0e12" strokeWidth={8} />
        </svg>
        <div ref={rotor} className={spin ? 'rotor spin' : 'rotor'}>
          <svg className="rotor-face" viewBox="0 0 460 460">
            <circle cx={C} cy={C} r={190} fill="none" stroke="#20262f" strokeWidth={2} />
            <circle cx={C} cy={C} r={150} fill="none" stroke="#13171d" strokeWidth={1} />
            {TICKS.map((t, i) => (
              <line
                key={i}
                className={t.major ? 'tick major' : 'tick'}
                x1={t.x1} y1={t.y1} x2={t.x2} y2={t.y2}
                strokeWidth={t.major ? 2.5 : 2}
              />
            ))}
          </svg>
          {BOLTS.map((b, i) => (
            <div key={i} className={picture ? 'bolt pictured' : 'bolt'} style={{ left: b.left, top: b.top }}>
              <div className="bolt-socket" />
              {picture && <BoltCanvas picture={picture} />}
            </div>
          ))}
        </div>
        <div className="vault-core">
          <svg className="core-grid" viewBox="0 0 200 200">
            <circle cx={100} cy={100} r={92} fill="none" stroke="#36c6ff29" strokeWidth={1} />
            <path d="M100 12V188M12 100H188" stroke="#36c6ff14" strokeWidth={1} />
            <circle cx={100} cy={100} r={58} fill="none" stroke="#36c6ff1f" strokeWidth={1} />
          </svg>
          <svg className="core-glyph" viewBox="0 0 120 120">
            <g fill="none" strokeLinecap="square" strokeLinejoin="miter" stroke="rgb(54,198,255)">
              {glowWidths(4, 9).map((g) => (
                <path key={g.width} d="M44 30H26V90H44" strokeWidth={g.width} strokeOpacity={g.opacity} />
              ))}
              {glowWidths(3, 0).map((g) => (
                <rect key={g.width} x={84} y={80} width={22} height={7} rx={1} strokeWidth={g.width} strokeOpacity={g.opacity} />
              ))}
            </g>
            <g fill="none" strokeWidth={9} strokeLinecap="square" strokeLinejoin="miter">
              <path d="M44 30H26V90H44" style={{ stroke: 'var(--accent)' }} />
              <path d="M56 44L78 60L56 76" style={{ stroke: 'var(--text)' }} />
            </g>
            <rect x={84} y={80} width={22} height={7} rx={1} style={{ fill: 'var(--accent)' }} />
          </svg>
        </div>
        <svg className="vault-pointer" viewBox="0 0 24 24">
          {glowWidths(4, 0).map((g) => (
            <path key={g.width} className="pointer-glow" d="M12 4L17 13H7Z" strokeWidth={g.width} strokeOpacity={g.opacity} />
          ))}
          <path d="M12 4L17 13H7Z" />
        </svg>
      </div>
    </div>
  );
}

// Drawn again only when a flag changes: the screen around it re-renders on every change of the
// vault's state and of the form, and the dial is most of its elements.
export const HeroPanel = memo(function HeroPanel(flags: DialFlags) {
  return (
    <div className="hero" aria-hidden="true">
      <GridCanvas look={HERO_GRID} className="hero-grid" />
      <div className="hero-vignette" />
      <div className="hero-content">
        <VaultDial {...flags} />
        <div className="hero-foot">
          <div className="hero-maker">OAKHOLLOW SYSTEMS</div>
          <div className="hero-tagline">ZERO-KNOWLEDGE SECRETS MANAGER</div>
          <div className="hero-seal">
            <span className="breathing-dot hero-dot" />
            <span>AES-256-GCM · ARGON2ID · SEALED AT REST</span>
          </div>
        </div>
      </div>
    </div>
  );
});
