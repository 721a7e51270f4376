// Refusals of what a sync server may not make a device do: derive a cheap proof, or take an
// older vault for news.
import { KDF_FLOOR, meetsKdfFloor, type KdfParams } from '../engine';

export class WeakKdfError extends Error {
  constructor() {
    super(
      `The sync server asked for weak key-derivation settings; nothing was derived or sent. This device accepts ` +
        `only ${KDF_FLOOR.alg} with at least ${KDF_FLOOR.t} passes and ${KDF_FLOOR.m} KiB of memory.`,
    );
    this.name = 'WeakKdfError';
  }
}

/** Throws before anything is derived from the password when the server's settings are below the floor. */
export function requireKdfFloor(kdf: KdfParams | unknown): asserts kdf is KdfParams {
  if (!meetsKdfFloor(kdf)) throw new WeakKdfError();
}

export class RollbackError extends Error {
  constructor(sent: number, seen: number) {
    super(
      `The sync server went back in time: it sent version ${sent} of this vault after this device had merged ` +
        `version ${seen}. Nothing was changed on this device. If the server was restored from a backup, ` +
        `upload this device's vault to it again: what the server holds is merged with it, so nothing is lost.`,
    );
    this.name = 'RollbackError';
  }
}

/** Refuses a server version lower than the highest this device merged from that server and account. */
export function requireNoRollback(sent: number, seen: number | null | undefined): void {
  if (typeof seen === 'number' && sent < seen) throw new RollbackError(sent, seen);
}
