// The application frame: notice holder outermost, then the vault provider over the product's
// sync client, then the switch between the two screens.
import { ToastProvider } from './Toast';
import { productSync } from '../../sync';
import { VaultProvider, useVault } from '../vault/VaultProvider';
import { AuthScreen } from '../auth/AuthScreen';
import { Workspace } from '../workspace/Workspace';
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
        <RootSwitch />
      </VaultProvider>
    </ToastProvider>
  );
}
