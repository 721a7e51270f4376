// The password generator dialog: random passwords or passphrases, rated and copied.
import { useState } from 'react';
import type { PasswordOptions } from './item-model';
import { Dialog } from '../frame/Dialog';
import { StrengthMeter } from '../controls/StrengthMeter';
import {
  DEFAULT_PASSWORD_OPTIONS, generatePassphrase, generatePassword, passphraseEntropyBits, passwordEntropyBits,
} from './item-model';
import { useCopy } from './use-copy';
import './dialogs.css';

type Mode = 'password' | 'passphrase';
type Flag = 'uppercase' | 'lowercase' | 'numbers' | 'symbols' | 'avoidAmbiguous';

const FLAGS: { key: Flag; label: string }[] = [
  { key: 'uppercase', label: 'uppercase' },
  { key: 'lowercase', label: 'lowercase' },
  { key: 'numbers', label: 'numbers' },
  { key: 'symbols', label: 'symbols' },
  { key: 'avoidAmbiguous', label: 'No ambiguous' },
];

function make(mode: Mode, options: Required<PasswordOptions>, words: number): string {
  return mode === 'password' ? generatePassword(options) : generatePassphrase({ words });
}

export function GeneratorDialog({ onClose }: { onClose(): void }) {
  const copy = useCopy();
  const [mode, setMode] = useState<Mode>('password');
  const [options, setOptions] = useState<Required<PasswordOptions>>(() => ({ ...DEFAULT_PASSWORD_OPTIONS }));
  const [words, setWords] = useState(5);
  const [value, setValue] = useState(() => make('password', { ...DEFAULT_PASSWORD_OPTIONS }, 5));

  const switchMode = (next: Mode) => {
    if (next === mode) return;
    setMode(next);
    setValue(make(next, options, words));
  };
  const changeOptions = (next: Required<PasswordOptions>) => {
    setOptions(next);
    setValue(make('password', next, words));
  };
  const changeWords = (n: number) => {
    setWords(n);
    setValue(make('passphrase', options, n));
  };

  const footer = (
    <>
      <button type="button" className="btn" onClick={onClose}>Close</button>
      <button type="button" className="btn primary"
        onClick={() => { void copy(value, 'Copied').then((ok) => { if (ok) onClose(); }); }}>Copy &amp; Close</button>
    </>
  );

  return (
    <Dialog title="Password Generator" onClose={onClose} footer={footer}>
      <div className="row-actions">
        <button type="button" className={`chip-toggle${mode === 'password' ? ' on' : ''}`}
          aria-pressed={mode === 'password'} onClick={() => switchMode('password')}>Random</button>
        <button type="button" className={`chip-toggle${mode === 'passphrase' ? ' on' : ''}`}
          aria-pressed={mode === 'passphrase'} onClick={() => switchMode('passphrase')}>Passphrase</button>
      </div>
      <div className="kv gen-kv">
        <div className="v">
          <span className="val gen-value">{value}</span>
          <button type="button" className="copy" title="Regenerate" aria-label="Regenerate"
            onClick={() => setValue(make(mode, options, words))}>↻</button>
          <button type="button" className="copy" onClick={() => { void copy(value, 'Copied'); }}>Copy</button>
        </div>
      </div>
      {/* The value is the generator's: rated by what it was drawn from, not guessed from its text. */}
      <StrengthMeter value={value}
        bits={mode === 'password' ? passwordEntropyBits(options) : passphraseEntropyBits({ words })} />
      {mode === 'password' ? (
        <>
          <label className="field">
            <span className="field-label">Length · {options.length}</span>
            <input type="range" className="gen-range" min={8} max={64} step={1} value={options.length}
              onChange={(e) => changeOptions({ ...options, length: Number(e.target.value) })} />
          </label>
          <div className="row-actions">
            {FLAGS.map((f) => (
              <button key={f.key} type="button" className={`chip-toggle${options[f.key] ? ' on' : ''}`}
                aria-pressed={options[f.key]} onClick={() => changeOptions({ ...options, [f.key]: !options[f.key] })}>
                {f.label}
              </button>
            ))}
          </div>
        </>
      ) : (
        <label className="field">
          <span className="field-label">Words · {words}</span>
          <input type="range" className="gen-range" min={3} max={10} step={1} value={words}
            onChange={(e) => changeWords(Number(e.target.value))} />
        </label>
      )}
    </Dialog>
  );
}
