// The one front to the cryptographic primitives. Everything else in the interface calls these
// functions and never a library or crypto.subtle directly, so a primitive can be swapped here.
// This folder imports nothing else of the interface.
export { randomBytes, fillRandom } from './random';
export { argon2idSync, argon2idYielding, type Argon2Input } from './argon2';
export { loadArgon2idFast } from './argon2-loader';
export { sha256, hkdfSha256 } from './digest';
export { hmacSync, type HmacAlgorithm } from './hmac';
export { aesGcmSeal, aesGcmSealMany, aesGcmOpen, aesGcmOpenMany, GCM_IV_BYTES, GCM_TAG_BYTES, type GcmSealed } from './aes-gcm';
