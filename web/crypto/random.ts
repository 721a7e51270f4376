// The platform's cryptographically secure random source.

// getRandomValues fills at most 65536 bytes per call.
const MAX_FILL = 65536;

/** Fills the given bytes with secure random values and returns them. */
export function fillRandom<T extends Uint8Array | Uint32Array>(out: T): T {
  const bytes = new Uint8Array(out.buffer, out.byteOffset, out.byteLength);
  for (let i = 0; i < bytes.length; i += MAX_FILL) crypto.getRandomValues(bytes.subarray(i, Math.min(bytes.length, i + MAX_FILL)));
  return out;
}

/** n fresh secure random bytes. */
export function randomBytes(n: number): Uint8Array {
  return fillRandom(new Uint8Array(n));
}
