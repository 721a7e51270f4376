// The authentication screen: create, unlock or restore a vault, or erase the stored one.
import {
  useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type AnimationEvent, type FormEvent,
  type KeyboardEvent, type ReactNode,
} from 'react';
import { useVault } from '../vault/VaultProvider';
import { StrengthMeter } from '../controls/StrengthMeter';
import { IconAlert, IconCheck, IconEye, IconEyeOff, IconLock, IconMail, IconServer } from '../icons';
import { UNLOCK_TIMINGS } from '../theme/motion';
import { HeroPanel } from './VaultDial';
import { GridCanvas } from './GridCanvas';
import { AUTH_GRID } from './backdrop-grid';
import { MODES, MODE_TEXT, TEXT, failureMessage, restoreQuestion, tabKeyTarget, validateAuth, type AuthMode } from './auth-logic';
import './auth.css';

type Phase = 'idle' | 'loading' | 'success';

const ACCOUNT_PLACEHOLDER = 'you@example.com';
const SERVER_PLACEHOLDER = 'https://sync.example.com';

interface BoxProps {
  id: string;
  label: string;
  icon: ReactNode;
  className?: string;
  children: ReactNode;
  onAnimationEnd?: (e: AnimationEvent) => void;
}

function FieldBox({ id, label, icon, className, children, onAnimationEnd }: BoxProps) {
  return (
    <>
      <label className="auth-label" htmlFor={id}>{label}</label>
      <div className={className ? `auth-box ${className}` : 'auth-box'} onAnimationEnd={onAnimationEnd}>
        <span className="auth-box-icon">{icon}</span>
        {children}
      </div>
    </>
  );
}

export function AuthScreen() {
  const vault = useVault();
  const { status } = vault;
  const [mode, setMode] = useState<AuthMode>(() => (status === 'empty' ? 'create' : 'unlock'));
  const [account, setAccount] = useState('');
  // Create starts from the address this build syncs with; restore asks for the one that holds the vault.
  const [server, setServer] = useState(() => vault.settings.syncUrl);
  // With no address at all (a build without one, settings that name none) the vault starts local.
  const [localOnly, setLocalOnly] = useState(() => vault.settings.syncUrl.trim() === '');
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [reveal, setReveal] = useState(false);
  const [error, setError] = useState('');
  const [phase, setPhase] = useState<Phase>('idle');
  const [label, setLabel] = useState(() => MODE_TEXT[status === 'empty' ? 'create' : 'unlock'].button);
  const [shake, setShake] = useState(false);
  const [opened, setOpened] = useState(false);
  const [handshake, setHandshake] = useState(false);
  const [thumb, setThumb] = useState({ left: 0, width: 0 });

  // The phase as last set, for guards that run before React has re-rendered.
  const phaseRef = useRef<Phase>('idle');
  const setPhaseNow = (p: Phase) => {
    phaseRef.current = p;
    setPhase(p);
  };

  const ids = useId();
  const passwordRef = useRef<HTMLInputElement>(null);
  const accountRef = useRef<HTMLInputElement>(null);
  const switchRef = useRef<HTMLDivElement>(null);
  const tabRefs = useRef<Partial<Record<AuthMode, HTMLButtonElement | null>>>({});
  const timers = useRef<number[]>([]);
  const shakeFrame = useRef<number | null>(null);

  useEffect(() => () => {
    timers.current.forEach((t) => window.clearTimeout(t));
    if (shakeFrame.current !== null) cancelAnimationFrame(shakeFrame.current);
  }, []);

  // The first field still to fill takes the focus when the screen is shown and on every mode
  // change (an empty account, else the master password), except a
  // change made with the arrow keys on the tabs: the focus stays on the tabs then.
  const focusTab = useRef(false);
  useEffect(() => {
    if (focusTab.current) {
      focusTab.current = false;
      tabRefs.current[mode]?.focus();
    } else if (accountRef.current && accountRef.current.value === '') {
      accountRef.current.focus();
    } else {
      passwordRef.current?.focus();
    }
  }, [mode]);

  const measureThumb = useCallback(() => {
    const box = switchRef.current;
    const tab = tabRefs.current[mode];
    if (!box || !tab) return;
    const b = box.getBoundingClientRect();
    const t = tab.getBoundingClientRect();
    const left = t.left - b.left - box.clientLeft;
    setThumb((old) => (old.left === left && old.width === t.width ? old : { left, width: t.width }));
  }, [mode]);

  // Before the first paint and on every mode change; again when the fonts have loaded and
  // whenever the window is resized.
  useLayoutEffect(measureThumb, [measureThumb]);
  useEffect(() => {
    let live = true;
    document.fonts?.ready.then(() => { if (live) measureThumb(); }).catch(() => {});
    window.addEventListener('resize', measureThumb);
    return () => {
      live = false;
      window.removeEventListener('resize', measureThumb);
    };
  }, [measureThumb]);

  const showError = (message: string) => {
    setError(message);
    setPhaseNow('idle');
    // Restart the shake: off now, on again at the next frame.
    setShake(false);
    if (shakeFrame.current !== null) cancelAnimationFrame(shakeFrame.current);
    shakeFrame.current = requestAnimationFrame(() => {
      shakeFrame.current = null;
      setShake(true);
    });
  };

  const switchMode = (next: AuthMode) => {
    if (phaseRef.current !== 'idle') return;
    setMode(next);
    setError('');
    setLabel(MODE_TEXT[next].button);
    setPassword('');
    setConfirm('');
  };

  const onTabKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const next = tabKeyTarget(e.key, MODES.indexOf(mode), MODES.length);
    if (next === null) return;
    e.preventDefault();
    if (MODES[next] === mode || phaseRef.current !== 'idle') return;
    focusTab.current = true;
    switchMode(MODES[next]);
  };

  const later = (fn: () => void, ms: number) => {
    timers.current.push(window.setTimeout(fn, ms));
  };

  const submit = async (e?: FormEvent) => {
    e?.preventDefault();
    if (phaseRef.current !== 'idle') return;
    setError('');
    const check = validateAuth(mode, { account, server, password, confirm, localOnly }, status === 'locked');
    if (check.kind === 'error') {
      showError(check.message);
      return;
    }
    if (check.kind === 'ask' && !window.confirm(check.question)) return;

    setPhaseNow('loading');
    setLabel(TEXT.verifying);
    try {
      if (mode === 'create') {
        // Where the new vault syncs is decided here, before the first sync can start.
        await vault.updateSettings({ ...vault.settings, syncUrl: localOnly ? '' : server.trim() });
        await vault.create(account.trim(), password);
      }
      else if (mode === 'unlock') await vault.unlock(password);
      else if (!(await vault.restoreFromSync(server, account.trim(), password, (lost) => window.confirm(restoreQuestion(lost))))) {
        // The user kept the stored vault: back to the form, nothing said.
        setLabel(MODE_TEXT[mode].button);
        setPhaseNow('idle');
        return;
      }
    } catch (err) {
      setLabel(MODE_TEXT[mode].button);
      showError(failureMessage(err));
      return;
    }
    setLabel(TEXT.decrypting);
    setOpened(true);
    later(() => {
      setPhaseNow('success');
      setLabel(TEXT.unlocked);
      setHandshake(true);
      later(() => vault.enterVault(), UNLOCK_TIMINGS.settleMs);
    }, UNLOCK_TIMINGS.decryptMs);
  };

  const reset = () => {
    if (phaseRef.current !== 'idle') return;
    if (window.confirm(TEXT.resetQuestion)) void vault.reset();
  };

  const text = MODE_TEXT[mode];
  const busy = phase !== 'idle';
  const passwordType = reveal ? 'text' : 'password';
  const inputProps = { autoComplete: 'off', spellCheck: false, autoCapitalize: 'off', autoCorrect: 'off' } as const;

  return (
    <div className="auth-screen">
      <HeroPanel unlocked={opened} spin={opened} fire={opened} />
      <div className="auth-panel">
        <GridCanvas look={AUTH_GRID} className="auth-grid" />
        <div className="auth-scroll">
          <div className="auth-inner">
            <div className="auth-brand">
              <div className="auth-wordmark">
                <span>FERROLITH</span>
                <span className="auth-cursor fe-blink" />
              </div>
              <div className="auth-powered">
                <span>POWERED BY</span>
                <img src="/brand/qorv-mark.svg" width={16} height={16} alt="" />
                <span>QORV</span>
              </div>
            </div>

            <div className="auth-head">
              <div className="auth-kicker">
                <span className="auth-kicker-dot" />
                <span>{text.kicker}</span>
              </div>
              <h1 className="auth-title">{text.title}</h1>
              <p className="auth-sub">{text.sub}</p>
            </div>

            {vault.storeProblem !== null && (
              <div className="auth-error auth-store-problem" role="alert">
                <IconAlert size={15} />
                <span>{vault.storeProblem}</span>
              </div>
            )}
            <form className="auth-form" noValidate autoComplete="off" onSubmit={submit}
              id={`${ids}-panel`} role="tabpanel" aria-labelledby={`${ids}-${mode}`}>
              {mode !== 'unlock' && (
                <FieldBox id="auth-account" label="ACCOUNT (EMAIL)" icon={<IconMail />}>
                  <input
                    ref={accountRef} id="auth-account" type="text" value={account} placeholder={ACCOUNT_PLACEHOLDER} {...inputProps}
                    onChange={(e) => setAccount(e.target.value)}
                  />
                </FieldBox>
              )}
              {mode === 'restore' && (
                <FieldBox id="auth-server" label="SYNC SERVER" icon={<IconServer />}>
                  <input
                    id="auth-server" type="text" value={server} placeholder={SERVER_PLACEHOLDER} {...inputProps}
                    onChange={(e) => setServer(e.target.value)}
                  />
                </FieldBox>
              )}
              <FieldBox
                id="auth-password" label="MASTER PASSWORD" icon={<IconLock />}
                className={shake ? 'master shake' : 'master'}
                onAnimationEnd={(e) => { if (e.animationName === 'feShake') setShake(false); }}
              >
                <input
                  id="auth-password" ref={passwordRef} type={passwordType} value={password}
                  placeholder="Enter master password" {...inputProps}
                  onChange={(e) => {
                    setPassword(e.target.value);
                    setError('');
                  }}
                />
                <button
                  type="button" className="auth-reveal"
                  aria-label={reveal ? 'Hide password' : 'Show password'}
                  onClick={() => setReveal((r) => !r)}
                >
                  {reveal ? <IconEyeOff size={18} /> : <IconEye size={18} />}
                </button>
              </FieldBox>
              {mode === 'create' && (
                <FieldBox id="auth-confirm" label="CONFIRM MASTER PASSWORD" icon={<IconLock />}>
                  <input
                    id="auth-confirm" type={passwordType} value={confirm}
                    placeholder="Re-enter master password" {...inputProps}
                    onChange={(e) => setConfirm(e.target.value)}
                  />
                </FieldBox>
              )}
              {mode === 'create' && password !== '' && (
                <div className="auth-meter"><StrengthMeter value={password} /></div>
              )}
              {mode === 'create' && (
                <FieldBox id="auth-server" label="SYNC SERVER" icon={<IconServer />}>
                  <input
                    id="auth-server" type="text" value={localOnly ? '' : server}
                    placeholder={localOnly ? 'none: this device only' : SERVER_PLACEHOLDER}
                    disabled={localOnly} {...inputProps}
                    onChange={(e) => setServer(e.target.value)}
                  />
                </FieldBox>
              )}
              {mode === 'create' && (
                <label className="auth-local-only">
                  <input type="checkbox" checked={localOnly} onChange={(e) => setLocalOnly(e.target.checked)} />
                  <span>This device only (no syncing; a server can be set later in Settings)</span>
                </label>
              )}
              {error !== '' && (
                <div className="auth-error" role="alert">
                  <IconAlert size={15} />
                  <span>{error}</span>
                </div>
              )}
              <button type="submit" className={`auth-submit ${phase}`} disabled={busy} aria-busy={phase === 'loading'}>
                {phase === 'loading' && <span className="auth-spinner" aria-hidden="true" />}
                {phase === 'success' && <IconCheck size={18} strokeWidth={2.6} className="auth-check" />}
                <span className="auth-submit-label">{label}</span>
              </button>
              <p className="auth-hint">{text.hint}</p>
            </form>

            {handshake && (
              <div className="auth-handshake">
                <span className="hs-name">ferrolith</span>
                <span className="hs-sep">›</span>
                <span className="hs-text">vault sealed — handshake accepted</span>
                <span className="hs-cursor fe-blink" />
              </div>
            )}

            <div className="auth-switch-row">
              <div className="auth-switch" role="tablist" aria-label="Vault mode" ref={switchRef} onKeyDown={onTabKey}>
                <span className="auth-thumb" style={{ left: thumb.left, width: thumb.width }} />
                {MODES.map((m) => (
                  <button
                    key={m} type="button" role="tab" aria-selected={m === mode}
                    id={`${ids}-${m}`} aria-controls={`${ids}-panel`} tabIndex={m === mode ? 0 : -1}
                    className={m === mode ? 'auth-tab active' : 'auth-tab'}
                    ref={(el) => { tabRefs.current[m] = el; }}
                    onClick={() => switchMode(m)}
                  >
                    {MODE_TEXT[m].tab}
                  </button>
                ))}
              </div>
            </div>

            {mode === 'unlock' && status === 'locked' && (
              <div className="auth-reset-row">
                <button type="button" className="auth-reset" onClick={reset} disabled={busy}>Reset vault</button>
              </div>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
