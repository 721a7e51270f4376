// Runs Argon2id away from the interface thread, in WebAssembly where the policy lets it
// instantiate. Each answer carries the request's id.
import { argon2idFast, type Argon2Input } from '../crypto';

interface Request {
  id: number;
  input: Argon2Input;
}

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<Request>) => void) | null;
  postMessage(message: unknown, transfer?: Transferable[]): void;
};

scope.onmessage = async (e) => {
  const { id, input } = e.data;
  try {
    const key = await argon2idFast(input);
    scope.postMessage({ id, key }, [key.buffer]);
  } catch (err) {
    scope.postMessage({ id, error: err instanceof Error ? err.message : 'Key derivation failed' });
  } finally {
    input.password.fill(0);
  }
};
