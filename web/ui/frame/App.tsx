// The application frame: notice holder outermost, then the vault provider, then the guard
// that locks the vault when a screen fails to draw, then the switch between the two screens.
import { Suspense, lazy, startTransition, useEffect, useState } from 'react';
import { ToastProvider } from './Toast';
import { productSync } from '../../sync';
import type { DeviceStore } from '../../engine';
import { VaultProvider, useVault } from '../vault/VaultProvider';
import { AuthScreen } from '../auth/AuthScreen';
import { StorageNotice } from './StorageNotice';
import { ScreenGuard } from './ScreenGuard';
import { afterNextPaint } from './after-paint';

// The first screen is always the authentication screen, so the start loads only what it
// draws. The workspace (with its dialogs, importers and generators) and the new-password
// prompt come in their own chunks, fetched once the first screen is up so that an unlock
// never waits for them.
const loadWorkspace = () => import('../workspace/Workspace');
const loadPrompt = () => import('./NewPasswordPrompt');
const Workspace = lazy(() => loadWorkspace().then((m) => ({ default: m.Workspace })));
const NewPasswordPrompt = lazy(() => loadPrompt().then((m) => ({ default: m.NewPasswordPrompt })));
const ServerWentBackPrompt = lazy(() => loadPrompt().then((m) => ({ default: m.ServerWentBackPrompt })));

const PREFETCH_DELAY_MS = 1000;

function prefetchUnlockedScreens(): void {
  void loadWorkspace().catch(() => undefined);
  void loadPrompt().catch(() => undefined);
}

// Once the vault is open and while the opening animation still runs, the workspace is already
// drawn beneath the authentication screen (hidden and inert), so the end of the animation only
// reveals it instead of drawing a whole vault in one frame. It is started one painted frame
// after the vault opened, so the dial begins to open first. The slots stay in place, so the
// revealed workspace is the same one, not a second mount.
function RootSwitch() {
  const { status, account, passwordPrompt, serverWentBack } = useVault();
  const unlocked = status === 'unlocked';
  const opening = !unlocked && account !== null;
  const [beneath, setBeneath] = useState(false);
  useEffect(() => {
    setBeneath(false);
    if (!opening) return;
    // As a transition, React draws it in slices between the animation's frames.
    return afterNextPaint(() => startTransition(() => setBeneath(true)));
  }, [opening]);
  return (
    <>
      {!unlocked && <AuthScreen />}
      {(unlocked || (opening && beneath)) && (
        <Suspense fallback={null}>
          <Workspace revealed={unlocked} />
          {unlocked && passwordPrompt !== null && <NewPasswordPrompt />}
          {unlocked && passwordPrompt === null && serverWentBack && <ServerWentBackPrompt />}
        </Suspense>
      )}
    </>
  );
}

export function App({ store }: { store?: DeviceStore }) {
  useEffect(() => {
    // A while after the frame that shows the first screen, so that fetching and compiling
    // the rest never competes with drawing it; typing a master password takes longer.
    return afterNextPaint(prefetchUnlockedScreens, PREFETCH_DELAY_MS);
  }, []);
  return (
    <ToastProvider>
      <VaultProvider sync={productSync} options={store ? { storage: store.backend, storeProblem: store.problem } : undefined}>
        <StorageNotice />
        <ScreenGuard>
          <RootSwitch />
        </ScreenGuard>
      </VaultProvider>
    </ToastProvider>
  );
}
