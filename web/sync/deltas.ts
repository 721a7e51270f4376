// The server's document rebuilt from the one this device last synced and what changed since,
// and the part of a merged document that the server does not hold yet. Pure functions: the
// cycle runs the same checks on what they give as on a whole pulled document.
import type { EncryptedVault, VaultRecord } from '../engine';
import type { ChangesAnswer } from './api';

/**
 * The server's document after `changes`, given the document it held at the version they start
 * from (`base`; null when this device holds none). Changed records take the place of the ones
 * of their id, new ones go last, removed ids leave, as the server keeps them.
 */
export function applyChanges(base: EncryptedVault | null, changes: ChangesAnswer): EncryptedVault {
  if (changes.full || base === null) {
    if (changes.header === undefined) throw new Error('The sync server sent changes without the vault they apply to.');
    return { header: changes.header, records: changes.records, folders: changes.folders ?? [] };
  }
  const records = base.records.slice();
  const at = new Map<string, number>();
  records.forEach((r, i) => at.set(r.id, i));
  for (const record of changes.records) {
    const i = at.get(record.id);
    if (i === undefined) {
      at.set(record.id, records.length);
      records.push(record);
    } else {
      records[i] = record;
    }
  }
  const removed = new Set(changes.removed);
  return {
    header: changes.header ?? base.header,
    records: removed.size === 0 ? records : records.filter((r) => !removed.has(r.id)),
    folders: changes.folders ?? base.folders,
  };
}

const sameText = (a: unknown, b: unknown) => a === b || JSON.stringify(a) === JSON.stringify(b);

/**
 * What to push so that the server, holding `server`, holds `merged`: its header, its folders and
 * the records that the server does not hold as they are; null when it holds all of them already.
 * (A record the server holds and `merged` lacks stays there: the merge never drops a record.)
 */
export function changesToPush(server: EncryptedVault, merged: EncryptedVault): EncryptedVault | null {
  const held = new Map<string, VaultRecord>();
  for (const r of server.records) held.set(r.id, r);
  const records = merged.records.filter((r) => {
    const there = held.get(r.id);
    return there === undefined || !sameText(there, r);
  });
  const sameFrame = sameText(server.header, merged.header) && sameText(server.folders, merged.folders);
  if (records.length === 0 && sameFrame) return null;
  return { header: merged.header, records, folders: merged.folders };
}

