// Runs Argon2id away from the interface thread. One request at a time per message; each
// answer carries the request's id.
import { argon2idSync, type Argon2Input } from '../crypto';

interface Request {
  id: number;
  input: Argon2Input;
}

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<Request>) => void) | null;
  postMessage(message: unknown, transfer?: Transferable[]): void;
};

scope.onmessage = (e) => {
  const { id, input } = e.data;
  try {
    const key = argon2idSync(input);
    input.password.fill(0);
    scope.postMessage({ id, key }, [key.buffer]);
  } catch (err) {
    scope.postMessage({ id, error: err instanceof Error ? err.message : 'Key derivation failed' });
  }
};
