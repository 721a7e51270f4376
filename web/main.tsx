import { createRoot } from 'react-dom/client';
import './ui/theme/theme.css';
import './ui/theme/motion';
import { App } from './ui/frame/App';

createRoot(document.getElementById('root')!).render(<App />);
