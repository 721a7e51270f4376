// The application frame: notice holder outermost, then the vault provider over the product's
// sync client, then the switch between the two screens.
import { ToastProvider } from './Toast';
import { productSync } from '../../sync';
import { VaultProvider, useVault } from '../vault/VaultProvider';
import { AuthScreen } from '../auth/AuthScreen';
import { Workspace } from '../workspace/Workspace';

function RootSwitch() {
  const { status } = useVault();
  return status === 'unlocked' ? <Workspace /> : <AuthScreen />;
}

export function App() {
  return (
    <ToastProvider>
      <VaultProvider sync={productSync}>
        <RootSwitch />
      </VaultProvider>
    </ToastProvider>
  );
}
