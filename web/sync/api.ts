// Client of the sync server's HTTP API. Every request carries a JSON content type; bodies
// are compact JSON with keys in a fixed order. The auth proof and the token travel only in
// bodies and headers, never in a URL or an error message.
import { vaultText, type EncryptedVault, type KdfParams, type VaultRecord } from '../engine';

export type FetchLike = (input: string, init: RequestInit) => Promise<Response>;

export interface ApiOptions {
  /** The HTTP transport; globalThis.fetch unless a test or a benchmark supplies its own. */
  fetch?: FetchLike;
  /** Cancels the request (the session aborts a cycle whose result it will drop). */
  signal?: AbortSignal;
  /** How long one request may take, answer included, before it fails as a time-out. */
  timeoutMs?: number;
}

export const DEFAULT_TIMEOUT_MS = 30000;

export interface TokenAnswer {
  token: string;
  [member: string]: unknown;
}

export interface PullAnswer {
  vault: EncryptedVault;
  version: number;
  [member: string]: unknown;
}

export type PushAnswer =
  | { accepted: true; version: number; updatedAt: number }
  | { accepted: false; vault: EncryptedVault; version: number };

/** The error of a failed request; its message is shown to the user as it is. */
export class SyncApiError extends Error {
  readonly status: number | null;
  constructor(message: string, status: number | null = null) {
    super(message);
    this.name = 'SyncApiError';
    this.status = status;
  }
}

// Letters, digits and - _ . ! ~ * ' ( ) pass; every other byte of the UTF-8 form becomes %XX.
const UNRESERVED = /^[A-Za-z0-9\-_.!~*'()]$/;

/** Percent-encodes an account for the kdf lookup's query. Never throws (lone surrogates become U+FFFD). */
export function encodeAccount(account: string): string {
  let out = '';
  for (const byte of new TextEncoder().encode(account)) {
    const ch = String.fromCharCode(byte);
    out += byte < 0x80 && UNRESERVED.test(ch) ? ch : '%' + byte.toString(16).toUpperCase().padStart(2, '0');
  }
  return out;
}

/** The base URL with one trailing "/" removed; a second one stays. */
export function apiBase(baseUrl: string): string {
  return baseUrl.endsWith('/') ? baseUrl.slice(0, -1) : baseUrl;
}

// Answers larger than this are refused rather than parsed: a vault is one stored value and the
// server refuses bodies far smaller than this.
const MAX_ANSWER_CHARS = 64 * 1024 * 1024;

interface Answer {
  status: number;
  ok: boolean;
  /** Seconds from a readable Retry-After header, or null. */
  retryAfter: number | null;
  text: () => Promise<string>;
  discard: () => void;
}

async function send(
  opts: ApiOptions | undefined,
  baseUrl: string,
  path: string,
  method: 'GET' | 'POST' | 'PUT',
  token: string | null,
  body: string | null,
): Promise<Answer> {
  const doFetch: FetchLike = opts?.fetch ?? ((input, init) => globalThis.fetch(input, init));
  const headers: Record<string, string> = { 'content-type': 'application/json' };
  if (token !== null) headers.authorization = `Bearer ${token}`;
  const init: RequestInit = { method, headers };
  if (body !== null) init.body = body;
  // One controller ends the request on the caller's abort and on the time-out alike.
  const timeoutMs = opts?.timeoutMs ?? DEFAULT_TIMEOUT_MS;
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, timeoutMs);
  const outer = opts?.signal;
  const onOuterAbort = () => controller.abort(outer?.reason);
  if (outer?.aborted) controller.abort(outer.reason);
  else outer?.addEventListener('abort', onOuterAbort, { once: true });
  init.signal = controller.signal;
  const settle = () => {
    clearTimeout(timer);
    outer?.removeEventListener('abort', onOuterAbort);
  };
  const failure = (err: unknown) => {
    settle();
    return timedOut ? new SyncApiError(`The sync server did not answer within ${timeoutMs >= 1000 ? `${Math.round(timeoutMs / 1000)} s` : `${timeoutMs} ms`}.`) : transportError(err, baseUrl);
  };
  let res: Response;
  try {
    res = await doFetch(apiBase(baseUrl) + path, init);
  } catch (err) {
    throw failure(err);
  }
  return {
    status: res.status,
    ok: res.status >= 200 && res.status <= 299,
    retryAfter: retryAfterSeconds(res.headers),
    text: async () => {
      let text: string;
      try {
        text = await res.text();
      } catch (err) {
        throw failure(err);
      }
      settle();
      if (text.length > MAX_ANSWER_CHARS) throw new SyncApiError('The server answer is too large', res.status);
      return text;
    },
    discard: () => {
      settle();
      // Frees the connection without reading an answer we ignore.
      res.body?.cancel().catch(() => undefined);
    },
  };
}

// Readable only when the server lists it in Access-Control-Expose-Headers (or outside a page).
function retryAfterSeconds(headers: Headers | undefined): number | null {
  const value = headers?.get?.('retry-after');
  if (!value || !/^\d{1,6}$/.test(value.trim())) return null;
  return Number(value.trim());
}

// A failed connection is said in words with the address it was for. The transport's own text
// ("Load failed", "Failed to fetch", "fetch failed") is the same for a refused port, an unknown
// name and a blocked address, so it tells the user nothing; an abort by the caller stays an abort.
function transportError(err: unknown, baseUrl: string): Error {
  if (err instanceof Error && err.name === 'AbortError') return err;
  return new SyncApiError(
    `Sync server unreachable: nothing answered at ${addressHost(baseUrl)}. Check the sync server address and that the server is running.`,
  );
}

// The host and port alone: a typed address may carry a user name or a query that is nobody's business.
function addressHost(baseUrl: string): string {
  try {
    return new URL(baseUrl).host || 'that address';
  } catch {
    return 'that address';
  }
}

export const NOT_A_SYNC_SERVER =
  'The address did not answer like a Ferrolith sync server. Check the sync server address.';

// A 2xx or 409 answer must be JSON; when it is not, the address holds something else (a web
// page, a proxy's notice), and the parser's own words ("Unexpected token '<'") would not say so.
async function readJson(answer: Answer): Promise<unknown> {
  const text = await answer.text();
  try {
    return JSON.parse(text) as unknown;
  } catch {
    throw new SyncApiError(NOT_A_SYNC_SERVER, answer.status);
  }
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// Room for the server's own reason in a message; a longer one is cut, so a hostile server
// cannot fill the screen.
const MAX_REASON_CHARS = 300;

// The server's `error` text made fit to show: control characters go, the length is bounded.
function serverReason(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const text = value.replace(/[\u0000-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, ' ').trim();
  if (text === '') return null;
  return text.length <= MAX_REASON_CHARS ? text : `${text.slice(0, MAX_REASON_CHARS - 1).trimEnd()}\u2026`;
}

// Refusals of a vault the server read and did not accept (its shape, its ids, its size): every
// later cycle would meet the same answer, so the reason is what the user needs.
const REFUSED_VAULT_STATUSES = new Set([400, 413, 422]);

// The refusal of a request: the server's own `error` text when it gives one; for a body that
// carries a vault and was refused for what it holds, said to be about this vault.
async function refusal(answer: Answer, fallback: string, carriesVault = false): Promise<SyncApiError> {
  let message = `${fallback} (${answer.status})`;
  let fromServer = false;
  try {
    const parsed = JSON.parse(await answer.text()) as unknown;
    const reason = isObject(parsed) ? serverReason(parsed.error) : null;
    if (reason !== null) {
      message = carriesVault && REFUSED_VAULT_STATUSES.has(answer.status)
        ? `The sync server refused this vault: ${reason}`
        : reason;
      fromServer = true;
    }
  } catch {
    // not JSON, or the body could not be read: the status text stands
  }
  // A throttled request says when to try again, even when the server's own text does not.
  if (answer.status === 429 && answer.retryAfter !== null && !/\d/.test(fromServer ? message : '')) {
    message = `${fromServer ? message : 'Too many attempts'}; try again in ${answer.retryAfter} s`;
  }
  return new SyncApiError(message, answer.status);
}

function looksLikeVault(value: unknown): value is EncryptedVault {
  return isObject(value) && isObject(value.header) && Array.isArray(value.records);
}

function isVersion(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

async function tokenAnswer(answer: Answer, what: string): Promise<TokenAnswer> {
  const parsed = await readJson(answer);
  if (!isObject(parsed) || typeof parsed.token !== 'string' || parsed.token === '') {
    throw new SyncApiError(`${what} answer carries no token`, answer.status);
  }
  return parsed as TokenAnswer;
}

export async function registerAccount(
  baseUrl: string,
  account: string,
  authProof: string,
  vault: EncryptedVault,
  opts?: ApiOptions,
): Promise<TokenAnswer> {
  const body = JSON.stringify({ account, authProof, vault });
  const answer = await send(opts, baseUrl, '/api/register', 'POST', null, body);
  if (!answer.ok) throw await refusal(answer, 'register failed', true);
  return tokenAnswer(answer, 'register');
}

export async function loginAccount(
  baseUrl: string,
  account: string,
  authProof: string,
  opts?: ApiOptions,
): Promise<TokenAnswer> {
  const body = JSON.stringify({ account, authProof });
  const answer = await send(opts, baseUrl, '/api/login', 'POST', null, body);
  if (!answer.ok) throw await refusal(answer, 'login failed');
  return tokenAnswer(answer, 'login');
}

/** The key-derivation parameters of the account's vault on the server; null when it has none. */
export async function lookupKdf(baseUrl: string, account: string, opts?: ApiOptions): Promise<KdfParams | null> {
  const answer = await send(opts, baseUrl, `/api/kdf?account=${encodeAccount(account)}`, 'GET', null, null);
  if (answer.status === 404) {
    answer.discard();
    return null;
  }
  if (!answer.ok) {
    answer.discard();
    throw new SyncApiError(`kdf lookup failed (${answer.status})`, answer.status);
  }
  const parsed = await readJson(answer);
  if (!isObject(parsed) || !isObject(parsed.kdf)) return null;
  return parsed.kdf as unknown as KdfParams;
}

export async function pullVault(baseUrl: string, token: string, opts?: ApiOptions): Promise<PullAnswer> {
  const answer = await send(opts, baseUrl, '/api/vault', 'GET', token, null);
  if (!answer.ok) {
    answer.discard();
    throw new SyncApiError(`pull failed (${answer.status})`, answer.status);
  }
  const parsed = await readJson(answer);
  if (!isObject(parsed) || !looksLikeVault(parsed.vault) || !isVersion(parsed.version)) {
    throw new SyncApiError('The server sent no usable vault', answer.status);
  }
  return parsed as PullAnswer;
}

// The answer to an accepted push: the new version and the time of the store.
async function acceptedPush(answer: Answer): Promise<{ accepted: true; version: number; updatedAt: number }> {
  const parsed = await readJson(answer);
  if (!isObject(parsed)) throw new SyncApiError('The server sent no usable answer', answer.status);
  return {
    accepted: true,
    version: isVersion(parsed.version) ? parsed.version : NaN,
    updatedAt: isVersion(parsed.updatedAt) ? parsed.updatedAt : NaN,
  };
}

export async function pushVault(
  baseUrl: string,
  token: string,
  vault: EncryptedVault,
  baseVersion: number,
  opts?: ApiOptions,
): Promise<PushAnswer> {
  // JSON.stringify({ vault, baseVersion }), with the records' text remembered from earlier writes.
  const body = `{"vault":${vaultText(vault)},"baseVersion":${JSON.stringify(baseVersion)}}`;
  const answer = await send(opts, baseUrl, '/api/vault', 'PUT', token, body);
  if (answer.status === 409) {
    const parsed = await readJson(answer);
    if (!isObject(parsed) || !looksLikeVault(parsed.vault) || !isVersion(parsed.version)) {
      throw new SyncApiError('The server sent no usable vault', 409);
    }
    return { accepted: false, vault: parsed.vault, version: parsed.version };
  }
  if (!answer.ok) throw await refusal(answer, 'push failed', true);
  return acceptedPush(answer);
}

export type ProofChangeAnswer =
  | { accepted: true; token: string; version: number }
  | { accepted: false; vault: EncryptedVault; version: number };

/**
 * Moves the account from `authProof` to `newAuthProof` and stores the re-keyed vault (its header
 * holds the new salt and costs) in one compare-and-set on `baseVersion`. Accepted: a token for
 * the new proof and the new version (tokens issued before stop working). A stale base version
 * changes nothing and gives the server's current vault, as a push conflict does.
 */
export async function changeProof(
  baseUrl: string,
  token: string,
  authProof: string,
  newAuthProof: string,
  baseVersion: number,
  vault: EncryptedVault,
  opts?: ApiOptions,
): Promise<ProofChangeAnswer> {
  const body = JSON.stringify({ authProof, newAuthProof, baseVersion, vault });
  const answer = await send(opts, baseUrl, '/api/account/proof', 'POST', token, body);
  if (answer.status === 409) {
    const parsed = await readJson(answer);
    if (!isObject(parsed) || !looksLikeVault(parsed.vault) || !isVersion(parsed.version)) {
      throw new SyncApiError('The server sent no usable vault', 409);
    }
    return { accepted: false, vault: parsed.vault, version: parsed.version };
  }
  if (!answer.ok) throw await refusal(answer, 'proof change failed', true);
  const parsed = await readJson(answer);
  if (!isObject(parsed) || typeof parsed.token !== 'string' || parsed.token === '' || !isVersion(parsed.version)) {
    throw new SyncApiError('proof change answer carries no token', answer.status);
  }
  return { accepted: true, token: parsed.token, version: parsed.version };
}

/** What changed on the server after a version the device merged. */
export interface ChangesAnswer {
  version: number;
  /** The answer holds the whole vault: the version asked about is not one the server had. */
  full: boolean;
  /** Present when the header changed (always when `full`). */
  header?: EncryptedVault['header'];
  /** The records changed after that version, exactly as the server holds them. */
  records: VaultRecord[];
  /** Ids of records the server took out of the document (a whole-document push left them out). */
  removed: string[];
  /** Present when the folders changed. */
  folders?: unknown[];
}

export type PushChangesAnswer =
  | { accepted: true; version: number; updatedAt: number }
  | { accepted: false; changes: ChangesAnswer };

function changesOf(parsed: unknown, status: number): ChangesAnswer {
  const usable =
    isObject(parsed) && isVersion(parsed.version) &&
    (parsed.full === undefined || typeof parsed.full === 'boolean') &&
    (parsed.header === undefined || isObject(parsed.header)) &&
    (parsed.folders === undefined || Array.isArray(parsed.folders)) &&
    Array.isArray(parsed.records) && parsed.records.every((r) => isObject(r) && typeof r.id === 'string') &&
    Array.isArray(parsed.removed) && parsed.removed.every((id) => typeof id === 'string') &&
    (parsed.full !== true || parsed.header !== undefined);
  if (!usable) throw new SyncApiError('The server sent no usable changes', status);
  const answer: ChangesAnswer = {
    version: parsed.version as number,
    full: parsed.full === true,
    records: parsed.records as VaultRecord[],
    removed: parsed.removed as string[],
  };
  if (parsed.header !== undefined) answer.header = parsed.header as EncryptedVault['header'];
  if (parsed.folders !== undefined) answer.folders = parsed.folders as unknown[];
  return answer;
}

/**
 * What changed after `since`, a version this device merged. With `waitSeconds`, the server may
 * hold the answer that long while nothing changes, and answers as soon as something does.
 */
export async function pullChanges(
  baseUrl: string, token: string, since: number, opts?: ApiOptions, waitSeconds?: number,
): Promise<ChangesAnswer> {
  const wait = waitSeconds !== undefined && waitSeconds > 0 ? `&wait=${Math.floor(waitSeconds)}` : '';
  const answer = await send(opts, baseUrl, `/api/vault/changes?since=${since}${wait}`, 'GET', token, null);
  if (!answer.ok) {
    answer.discard();
    throw new SyncApiError(`pull failed (${answer.status})`, answer.status);
  }
  return changesOf(await readJson(answer), answer.status);
}

/**
 * Pushes a document holding the header, the folders and only the records that changed, as a
 * compare-and-set on `baseVersion`. A stale version stores nothing and gives what changed since it.
 */
export async function pushChanges(
  baseUrl: string,
  token: string,
  changes: EncryptedVault,
  baseVersion: number,
  opts?: ApiOptions,
): Promise<PushChangesAnswer> {
  const body = `{"baseVersion":${JSON.stringify(baseVersion)},"vault":${vaultText(changes)}}`;
  const answer = await send(opts, baseUrl, '/api/vault/changes', 'POST', token, body);
  if (answer.status === 409) return { accepted: false, changes: changesOf(await readJson(answer), 409) };
  if (!answer.ok) throw await refusal(answer, 'push failed', true);
  return acceptedPush(answer);
}
