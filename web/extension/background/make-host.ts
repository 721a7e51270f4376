// The host as the extension runs it: the session over the mirrored extension storage, the real
// sync client, regex websites judged in a worker.
import { productSync } from '../../sync';
import { RegexJudge, type PatternWorker } from '../matching/regex-judge';
import { StorageMirror, type StorageArea } from './storage-mirror';
import { failureText, VaultHost } from './vault-host';
import type { HostCall, HostReply } from './host-link';
import { callHost, isHostMethod } from './host-link';

export async function makeHost(area: StorageArea, clipboardCopied: () => void): Promise<VaultHost> {
  const storage = await StorageMirror.open(area);
  const judge = new RegexJudge(
    () => new Worker(new URL('../matching/regex.worker.ts', import.meta.url), { type: 'module' }) as unknown as PatternWorker,
  );
  return new VaultHost({ storage, sync: productSync, judge, clipboardCopied, storeFailure: () => storage.failure });
}

export async function answerCall(host: Promise<VaultHost>, call: HostCall): Promise<HostReply> {
  if (!isHostMethod(call.method) || !Array.isArray(call.args)) return { ok: false, error: 'Unknown request.' };
  try {
    return { ok: true, value: (await callHost(await host, call.method, call.args)) ?? null };
  } catch (e) {
    return { ok: false, error: failureText(e) };
  }
}
