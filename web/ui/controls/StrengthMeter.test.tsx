import { describe, expect, it } from 'vitest';
import { renderToStaticMarkup } from 'react-dom/server';
import { StrengthMeter } from './StrengthMeter';

const render = (value: string) => renderToStaticMarkup(<StrengthMeter value={value} />);

describe('StrengthMeter', () => {
  it.each([
    ['', '12%', 'var(--bad)', 'Very weak', '0 bits · instantly'],
    ['abcdefgh', '12%', 'var(--bad)', 'Very weak', '19 bits · instantly'], // contains "abcd"
    ['qzmxnwbv', '30%', 'var(--bad)', 'Weak', '38 bits · 2.7 seconds'],
    ['Xk9#mQ2v', '55%', 'var(--warn)', 'Fair', '53 bits · '],
    ['Tr0ub4dor&3x', '80%', 'var(--good)', 'Strong', '79 bits · '],
    ['correct horse battery staple', '100%', 'var(--good)', 'Excellent', 'centuries'],
  ])('rates %j', (value, width, colour, label, caption) => {
    const html = render(value);
    expect(html).toContain(`width:${width};background:${colour}`);
    expect(html).toContain(`<span class="strength-label" style="color:${colour}">${label}</span>`);
    expect(html).toContain(caption);
  });
});

describe('StrengthMeter of a generated value', () => {
  it("shows the generator's entropy, not the estimate from the text", () => {
    // The estimate reads this as Excellent, about 210 bits; five words of 128 and a number are 44.
    const value = 'Topaz-Warden-Dawn-Quill-Dynamo30';
    expect(render(value)).toContain('Excellent');
    const html = renderToStaticMarkup(<StrengthMeter value={value} bits={43.97} />);
    expect(html).toContain('>Fair</span>');
    expect(html).toContain('44 bits · ');
    expect(html).toContain('data-source="generator"');
  });
});
