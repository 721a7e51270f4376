// The application frame: notice holder outermost, then the vault provider, then the guard
// that locks the vault when a screen fails to draw, then the switch between the two screens.
import { ToastProvider } from './Toast';
import { VaultProvider, useVault } from './vault';
import { AuthScreen } from '../auth/AuthScreen';
import { Workspace } from '../workspace/Workspace';
import { ScreenGuard } from './ScreenGuard';

function RootSwitch() {
  const { status } = useVault();
  return status === 'unlocked' ? <Workspace /> : <AuthScreen />;
}

export function App() {
  return (
    <ToastProvider>
      <VaultProvider>
        <ScreenGuard>
          <RootSwitch />
        </ScreenGuard>
      </VaultProvider>
    </ToastProvider>
  );
}
