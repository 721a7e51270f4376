// The clear rules of a vault document: the shape the sync server checks before it stores one
// (the C++ programs run the same rules from common/vault_document), so that a device refuses
// from a server exactly what the server would never have taken from a device, and can tell
// before a push whether the server will take what it holds. Nothing here decrypts.
import { isValidItemId, MAX_DOCUMENT_DEPTH, VAULT_FORMAT } from './format-rules';

const DOC = VAULT_FORMAT.document;
const KDF = VAULT_FORMAT.kdf;

/** Which rule a document breaks; the vault-format cases name the same reasons. */
export type FormatReason = 'depth' | 'members' | 'id' | 'duplicate-id' | 'kdf' | 'kdf-ceiling' | 'account' | 'shape';

export interface FormatFault {
  reason: FormatReason;
  /** Where and what, by the path of the member: "records[2].cipher.iv must be base64url of 16 characters". */
  what: string;
  /** The record it is in, counted from 1, when it is in one. */
  record?: number;
  /** The id of that record, when it is the second of its id. */
  id?: string;
}

type Members = Record<string, unknown>;
const isObject = (v: unknown): v is Members => typeof v === 'object' && v !== null && !Array.isArray(v);

function kindName(kind: 'string' | 'number' | 'object' | 'array' | 'boolean'): string {
  return kind === 'object' || kind === 'array' ? `an ${kind}` : `a ${kind}`;
}

function hasKind(v: unknown, kind: 'string' | 'number' | 'object' | 'array' | 'boolean'): boolean {
  if (kind === 'object') return isObject(v);
  if (kind === 'array') return Array.isArray(v);
  return typeof v === kind;
}

const shape = (what: string, record?: number): FormatFault => ({ reason: 'shape', what, record });

// The message is made only for a fault: a large vault has tens of thousands of members to pass.
function need(m: Members, path: string, name: string, kind: 'string' | 'number' | 'object' | 'array' | 'boolean'): string | null {
  if (hasKind(m[name], kind) && Object.hasOwn(m, name)) return null;
  const where = `${path}.${name}`;
  return Object.hasOwn(m, name) ? `${where} must be ${kindName(kind)}` : `${where} is missing`;
}

const BASE64URL = /^[A-Za-z0-9_-]*$/;

/** Encoded bytes cannot be 4k+1 characters long. */
function needBase64url(m: Members, path: string, name: string, min: number, max: number): string | null {
  const wrong = need(m, path, name, 'string');
  if (wrong) return wrong;
  const s = m[name] as string;
  if (BASE64URL.test(s) && s.length % 4 !== 1 && s.length >= min && s.length <= max) return null;
  const where = `${path}.${name} must be base64url of `;
  if (min === max) return `${where}${min} characters`;
  if (max === Infinity) return `${where}at least ${min} characters`;
  return `${where}${min} to ${max} characters`;
}

const U32 = 0xffffffff;
const whole = (v: unknown): number | null => (typeof v === 'number' && Number.isInteger(v) && v >= 0 ? v : null);

function needWhole(m: Members, path: string, name: string, min: number, max: number, range = `${min} to ${max}`): string | null {
  const wrong = need(m, path, name, 'number');
  if (wrong) return wrong;
  const n = whole(m[name]);
  return n !== null && n >= min && n <= max ? null : `${path}.${name} must be a whole number from ${range}`;
}

function envelopeFault(e: Members, path: string, ctMin: number, ctMax: number): string | null {
  return needBase64url(e, path, 'iv', DOC.nonceChars, DOC.nonceChars) ?? needBase64url(e, path, 'ct', ctMin, ctMax) ?? need(e, path, 'v', 'number');
}

function kdfFault(k: Members, path: string): FormatFault | null {
  const kdf = (what: string): FormatFault => ({ reason: 'kdf', what });
  const alg = need(k, path, 'alg', 'string');
  if (alg) return kdf(alg);
  if (k.alg !== KDF.alg) return kdf(`${path}.alg must be "${KDF.alg}"`);
  // Argon2's own ranges (RFC 9106).
  const costs = needWhole(k, path, 't', 1, U32) ?? needWhole(k, path, 'p', 1, KDF.maxLanes);
  if (costs) return kdf(costs);
  const memory = needWhole(k, path, 'm', 8 * (k.p as number), U32, `8 * p to ${U32}`);
  if (memory) return kdf(memory);
  // What a device will spend on a header it did not choose.
  const t = k.t as number;
  const m = k.m as number;
  if (m > KDF.ceiling.m || t > KDF.ceiling.t || t * m > KDF.ceiling.work) {
    return { reason: 'kdf-ceiling', what: `${path} asks for more key-derivation work than any device will do` };
  }
  const salt = needBase64url(k, path, 'salt', DOC.minSaltChars, DOC.maxSaltChars);
  return salt ? kdf(salt) : null;
}

function headerFault(h: Members): FormatFault | null {
  if (isObject(h.kdf)) {
    const k = kdfFault(h.kdf, 'header.kdf');
    if (k) return k;
  }
  if (isObject(h.wrappedVaultKey)) {
    // The vault key's 32 bytes and the tag: 48 bytes, 64 characters.
    const e = envelopeFault(h.wrappedVaultKey, 'header.wrappedVaultKey', DOC.wrappedKeyChars, DOC.wrappedKeyChars);
    if (e) return shape(e);
  }
  const wrong =
    need(h, 'header', 'version', 'number') ??
    need(h, 'header', 'account', 'string') ??
    need(h, 'header', 'kdf', 'object') ??
    need(h, 'header', 'wrappedVaultKey', 'object') ??
    need(h, 'header', 'createdAt', 'number');
  return wrong ? shape(wrong) : null;
}

const ENVELOPE_CHARS = /^[A-Za-z0-9_-]+$/;

/** Whether a record is of the commonest sound shape, told without making any message. */
function plainRecord(r: unknown): boolean {
  if (!isObject(r)) return false;
  const c = r.cipher;
  if (!isObject(c) || typeof r.id !== 'string' || typeof r.type !== 'string' || typeof r.updatedAt !== 'number') return false;
  if (typeof c.iv !== 'string' || typeof c.ct !== 'string' || typeof c.v !== 'number') return false;
  if (r.deleted !== undefined && typeof r.deleted !== 'boolean') return false;
  return (
    c.iv.length === DOC.nonceChars && c.ct.length >= DOC.minCipherChars && c.ct.length % 4 !== 1 &&
    ENVELOPE_CHARS.test(c.iv) && ENVELOPE_CHARS.test(c.ct) && isValidItemId(r.id)
  );
}

/** The first record that breaks the rules: its shape, an id the server refuses, an id seen before. */
export function recordsFault(records: unknown[]): FormatFault | null {
  const seen = new Set<string>();
  for (let i = 0; i < records.length; i++) {
    const r = records[i];
    if (plainRecord(r)) {
      const id = (r as { id: string }).id;
      if (!seen.has(id)) {
        seen.add(id);
        continue;
      }
    }
    const path = `records[${i}]`;
    if (!isObject(r)) return shape(`${path} must be an object`, i + 1);
    if (isObject(r.cipher)) {
      const e = envelopeFault(r.cipher, `${path}.cipher`, DOC.minCipherChars, Infinity);
      if (e) return shape(e, i + 1);
    }
    const id = need(r, path, 'id', 'string');
    if (id) return shape(id, i + 1);
    if (!isValidItemId(r.id)) {
      return { reason: 'id', what: `${path}.id must be base64url of ${VAULT_FORMAT.id.minChars} to ${VAULT_FORMAT.id.maxChars} characters`, record: i + 1 };
    }
    const wrong =
      need(r, path, 'type', 'string') ??
      need(r, path, 'cipher', 'object') ??
      need(r, path, 'updatedAt', 'number') ??
      (Object.hasOwn(r, 'deleted') ? need(r, path, 'deleted', 'boolean') : null);
    if (wrong) return shape(wrong, i + 1);
    if (seen.has(r.id)) return { reason: 'duplicate-id', what: `${path} is a second record for item ${r.id}`, record: i + 1, id: r.id };
    seen.add(r.id);
  }
  return null;
}

/**
 * Nesting deeper than any program reads (the message that carries a document adds a level) or
 * an object of more members than any reader keeps; walked without recursion.
 */
export function structureFault(value: unknown): FormatFault | null {
  const most = MAX_DOCUMENT_DEPTH;
  const stack: [unknown, number][] = [[value, 1]];
  while (stack.length > 0) {
    const [v, depth] = stack.pop()!;
    if (typeof v !== 'object' || v === null) continue;
    if (depth > most) return { reason: 'depth', what: `nested deeper than ${most} levels` };
    const children = Array.isArray(v) ? v : Object.values(v);
    if (!Array.isArray(v) && children.length > DOC.maxMembers) {
      return { reason: 'members', what: `an object has more than ${DOC.maxMembers} members` };
    }
    for (const child of children) if (typeof child === 'object' && child !== null) stack.push([child, depth + 1]);
  }
  return null;
}

/**
 * The first rule a whole document breaks, or null when the sync server would store it for
 * `account` (when one is given: a header is bound to the account that pushes it).
 */
export function documentFault(doc: unknown, account?: string): FormatFault | null {
  if (!isObject(doc)) return shape('the vault must be an object');
  const structure = structureFault(doc);
  if (structure) return structure;
  if (isObject(doc.header)) {
    const h = headerFault(doc.header);
    if (h) return h;
  }
  if (Array.isArray(doc.records)) {
    const r = recordsFault(doc.records);
    if (r) return r;
  }
  const wrong = need(doc, 'vault', 'header', 'object') ?? need(doc, 'vault', 'records', 'array') ?? need(doc, 'vault', 'folders', 'array');
  if (wrong) return shape(wrong.slice('vault.'.length));
  if (account !== undefined && (doc.header as Members).account !== account) {
    return { reason: 'account', what: 'header.account is not the account' };
  }
  return null;
}
