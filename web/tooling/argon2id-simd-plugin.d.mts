import type { Plugin } from 'vite';

export function compileArgon2idSimd(): Buffer;
export function argon2idSimdModule(): Plugin;
