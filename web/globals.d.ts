declare const __DEFAULT_SYNC_URL__: string;

/** The Argon2id module built from crypto/argon2-simd/argon2id.c, as base64 text. */
declare module 'virtual:argon2id-simd' {
  const wasmBase64: string;
  export default wasmBase64;
}
