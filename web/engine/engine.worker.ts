// The engine's module worker: runs Argon2id (in WebAssembly where the policy lets it
// instantiate) and opens records, away from the interface thread. Each answer carries the
// request's id; plaintexts and keys are handed back, not copied, and the keys it was given are
// wiped once used.
import { loadArgon2idFast, type Argon2Input } from '../crypto';
import { openEnvelopes } from './envelopes';

type Request =
  | { id: number; kind: 'derive'; input: Argon2Input }
  | { id: number; kind: 'open'; key: Uint8Array; envelopes: unknown[] };

// Fetched as the worker starts, so the first derivation does not wait for it.
void loadArgon2idFast().catch(() => undefined);

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<Request>) => void) | null;
  postMessage(message: unknown, transfer?: Transferable[]): void;
};

scope.onmessage = async (e) => {
  const request = e.data;
  const { id } = request;
  try {
    if (request.kind === 'derive') {
      const key = await (await loadArgon2idFast())(request.input);
      scope.postMessage({ id, result: key }, [key.buffer]);
    } else if (request.kind === 'open') {
      const opened = await openEnvelopes(request.key, request.envelopes);
      const buffers = opened.filter((p): p is Uint8Array => p !== null).map((p) => p.buffer);
      scope.postMessage({ id, result: opened }, buffers);
    } else {
      scope.postMessage({ id, error: 'unknown request' });
    }
  } catch (err) {
    scope.postMessage({ id, error: err instanceof Error ? err.message : 'unknown error' });
  } finally {
    if (request.kind === 'derive') request.input.password.fill(0);
    else if (request.kind === 'open') request.key.fill(0);
  }
};
