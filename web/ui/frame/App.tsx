// The application frame: notice holder outermost, then the vault provider, then the switch
// between the two screens.
import { ToastProvider } from './Toast';
import { VaultProvider, useVault } from './vault';
import { AuthScreen } from '../auth/AuthScreen';
import { Workspace } from '../workspace/Workspace';

function RootSwitch() {
  const { status } = useVault();
  return status === 'unlocked' ? <Workspace /> : <AuthScreen />;
}

export function App() {
  return (
    <ToastProvider>
      <VaultProvider>
        <RootSwitch />
      </VaultProvider>
    </ToastProvider>
  );
}
