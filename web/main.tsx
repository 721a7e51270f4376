import { createRoot } from 'react-dom/client';
import './ui/theme/theme.css';
import './ui/theme/motion';
import { startBeat } from './ui/theme/beat';
import { App } from './ui/frame/App';
import { openDeviceStore } from './engine';

// Everything that moves at rest steps together, so the window is drawn twice a second at most.
startBeat(document);

// A fault caught by the screen guard is handled there (the vault is locked); it is not written
// to the console, where its text could quote what an item holds.
const root = createRoot(document.getElementById('root')!, { onCaughtError: () => {} });
// The vault's store is read whole before the first screen, which needs to know whether a vault is kept.
void openDeviceStore().then((store) => root.render(<App store={store} />));
