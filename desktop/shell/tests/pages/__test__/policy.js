// The policy probe in the page and in a module worker of the same origin. The result lands in
// window.policyResult and, when the address names a receiver's port, is posted there too.
import { probePolicy } from './policy-probe.js';

const q = new URLSearchParams(location.search);
const foreign = q.get('foreign');

async function inlineScript() {
  window.inlineRan = false;
  const violation = new Promise((resolve) => {
    const seen = (e) => {
      if (e.blockedURI !== 'inline') return;
      document.removeEventListener('securitypolicyviolation', seen);
      resolve(e.violatedDirective);
    };
    document.addEventListener('securitypolicyviolation', seen);
  });
  const s = document.createElement('script');
  s.textContent = 'window.inlineRan = true;';
  document.head.appendChild(s); // an inline script runs as it is inserted, or never
  if (window.inlineRan) return 'ran';
  return `refused: ${await violation}`;
}

function inWorker() {
  return new Promise((resolve) => {
    const w = new Worker(new URL('./policy-worker.js', import.meta.url), { type: 'module' });
    w.onmessage = (e) => resolve(e.data);
    w.onerror = (e) => resolve({ error: String(e.message || 'worker failed to load') });
    w.postMessage({ foreign });
  });
}

(async () => {
  const result = { page: { ...(await probePolicy(foreign)), inlineScript: await inlineScript() }, worker: await inWorker() };
  window.policyResult = result;
  const port = q.get('port');
  if (port) {
    await fetch(`http://127.0.0.1:${port}/policy`, { method: 'POST', mode: 'no-cors', body: JSON.stringify(result) });
  }
})();
