// The guard around the screens: a screen that fails to draw must not leave an open vault
// behind a blank window. The vault is locked at once and a plain message shows the way back.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { useVault } from '../vault/VaultProvider';
import './screen-guard.css';

export const FAULT_TITLE = 'Something went wrong while drawing this screen.';
export const FAULT_TEXT = 'Your vault has been locked to keep it safe. Nothing was lost: everything saved is still stored.';
export const FAULT_BACK = 'Back to unlock';

interface BoundaryProps {
  onFault(): void;
  children: ReactNode;
}

class Boundary extends Component<BoundaryProps, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  componentDidCatch(_error: unknown, _info: ErrorInfo): void {
    // The error itself is not shown or logged: its text may quote an item's contents.
    this.props.onFault();
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="screen-fault" role="alert">
        <div className="screen-fault-box">
          <h1 className="screen-fault-title">{FAULT_TITLE}</h1>
          <p className="screen-fault-text">{FAULT_TEXT}</p>
          <button type="button" className="btn primary" autoFocus onClick={() => this.setState({ failed: false })}>
            {FAULT_BACK}
          </button>
        </div>
      </div>
    );
  }
}

export function ScreenGuard({ children }: { children: ReactNode }) {
  const { lock } = useVault();
  return <Boundary onFault={lock}>{children}</Boundary>;
}
