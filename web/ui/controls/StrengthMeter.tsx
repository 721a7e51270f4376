// The bar-and-caption control placed under a password: fill and label coloured by score.
import { estimateStrength, strengthFromBits } from '../../items';
import './controls.css';

const FILL: Record<number, { width: string; color: string }> = {
  0: { width: '12%', color: 'var(--bad)' },
  1: { width: '30%', color: 'var(--bad)' },
  2: { width: '55%', color: 'var(--warn)' },
  3: { width: '80%', color: 'var(--good)' },
  4: { width: '100%', color: 'var(--good)' },
};

/**
 * `bits`, when given, is the entropy of how the value was made (the generator's); otherwise the
 * estimate from the text is shown.
 */
export function StrengthMeter({ value, bits }: { value: string; bits?: number }) {
  const est = bits === undefined ? estimateStrength(value) : strengthFromBits(bits);
  const fill = FILL[est.score] ?? FILL[0];
  return (
    <div className="strength" data-score={est.score} data-source={bits === undefined ? 'estimate' : 'generator'}
      title={bits === undefined ? undefined : 'Entropy of the generator\'s settings: what a guesser who knows them faces'}>
      <div className="meter">
        <div className="meter-fill" style={{ width: fill.width, background: fill.color }} />
      </div>
      <div className="strength-caption">
        <span className="strength-label" style={{ color: fill.color }}>{est.label}</span>
        <span className="strength-bits mono muted">
          {est.entropyBits} bits · {est.crackTime}
        </span>
      </div>
    </div>
  );
}
