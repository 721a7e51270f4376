// The compact JSON text of a vault document, built from the remembered text of each record:
// between two saves most records are the same objects, and serialising them again each time
// would cost as much as the rest of the save.
import type { EncryptedVault, VaultRecord } from './types';
import { freezeDeep } from './record-cache';

const recordTexts = new WeakMap<object, string>();

function recordText(record: VaultRecord): string {
  if (!record || typeof record !== 'object') return JSON.stringify(record) ?? 'null';
  let text = recordTexts.get(record);
  if (text === undefined) {
    // Frozen first, so that the text stays the record's.
    freezeDeep(record);
    text = JSON.stringify(record);
    recordTexts.set(record, text);
  }
  return text;
}

/** Exactly JSON.stringify(doc). */
export function vaultText(doc: EncryptedVault): string {
  const keys = doc && typeof doc === 'object' ? Object.keys(doc) : [];
  // Any other shape (a document as received, with keys in another order or more of them) is
  // written by JSON.stringify itself.
  const usual =
    keys.length === 3 && keys[0] === 'header' && keys[1] === 'records' && keys[2] === 'folders' &&
    Array.isArray(doc.records) && typeof doc.header === 'object' && typeof doc.folders === 'object';
  if (!usual) return JSON.stringify(doc);
  const parts = new Array<string>(doc.records.length);
  for (let i = 0; i < parts.length; i++) parts[i] = recordText(doc.records[i]);
  return `{"header":${JSON.stringify(doc.header)},"records":[${parts.join(',')}],"folders":${JSON.stringify(doc.folders)}}`;
}
