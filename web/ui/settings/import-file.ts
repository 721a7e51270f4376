// Reading a chosen import file into text.

/** Largest import file read; a password manager's export is far smaller. */
export const MAX_IMPORT_BYTES = 32 * 1024 * 1024;

export const READ_ERROR = 'Could not read that file.';
export const TOO_LARGE_ERROR = 'That file is too large to import (32 MB at most).';
export const EMPTY_RESULT_ERROR = 'No importable items found in that file.';

/**
 * Decodes a file's bytes as UTF-8: one leading byte-order mark is dropped and invalid byte
 * sequences become U+FFFD.
 */
export function decodeImportBytes(bytes: ArrayBuffer | Uint8Array): string {
  // ignoreBOM keeps the decoder from eating the mark itself, so exactly one is dropped below.
  const text = new TextDecoder('utf-8', { fatal: false, ignoreBOM: true }).decode(bytes);
  return text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
}

export type ReadOutcome = { ok: true; text: string } | { ok: false; error: string };

/** Reads a chosen file (anything with size and arrayBuffer, such as a File) as import text. */
export async function readImportFile(file: Pick<Blob, 'size' | 'arrayBuffer'>): Promise<ReadOutcome> {
  if (file.size > MAX_IMPORT_BYTES) return { ok: false, error: TOO_LARGE_ERROR };
  try {
    return { ok: true, text: decodeImportBytes(await file.arrayBuffer()) };
  } catch {
    return { ok: false, error: READ_ERROR };
  }
}
