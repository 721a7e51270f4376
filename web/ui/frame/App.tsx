// The application frame: notice holder outermost, then the vault provider, then the guard
// that locks the vault when a screen fails to draw, then the switch between the two screens.
import { ToastProvider } from './Toast';
import { productSync } from '../../sync';
import { VaultProvider, useVault } from '../vault/VaultProvider';
import { AuthScreen } from '../auth/AuthScreen';
import { Workspace } from '../workspace/Workspace';
import { ScreenGuard } from './ScreenGuard';
import { NewPasswordPrompt } from './NewPasswordPrompt';

function RootSwitch() {
  const { status, passwordChangedElsewhere } = useVault();
  if (status !== 'unlocked') return <AuthScreen />;
  return (
    <>
      <Workspace />
      {passwordChangedElsewhere && <NewPasswordPrompt />}
    </>
  );
}

export function App() {
  return (
    <ToastProvider>
      <VaultProvider sync={productSync}>
        <ScreenGuard>
          <RootSwitch />
        </ScreenGuard>
      </VaultProvider>
    </ToastProvider>
  );
}
