import { createRoot } from 'react-dom/client';
import './ui/theme/theme.css';
import './ui/theme/motion';
import { App } from './ui/frame/App';

// A fault caught by the screen guard is handled there (the vault is locked); it is not written
// to the console, where its text could quote what an item holds.
createRoot(document.getElementById('root')!, { onCaughtError: () => {} }).render(<App />);
