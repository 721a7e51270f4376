// How the service worker reaches the vault host: by messages to the offscreen document in
// Chromium, or by plain calls where the background is a page that holds the host itself
// (Firefox). Only the methods named here can be called.
import type { VaultHost } from './vault-host';

export const HOST_METHODS = [
  'state', 'restore', 'unlock', 'lock', 'list', 'secret', 'copied', 'touch', 'engage', 'lastEngaged',
  'engagement', 'forgetFrame', 'forgetTab', 'suggestionOpened', 'suggestionHolder', 'suggestions', 'credentials', 'firstMatch', 'firstMatches', 'submitted', 'pendingOffer', 'answerOffer',
  'provideNewPassword', 'syncNow',
] as const;
export type HostMethod = (typeof HOST_METHODS)[number];

type Callable = Omit<VaultHost, 'session'> & {
  provideNewPassword(password: string): Promise<void>;
  syncNow(): Promise<void>;
};

export type HostLink = {
  [M in HostMethod]: (...args: Parameters<Callable[M]>) => Promise<Awaited<ReturnType<Callable[M]>>>;
};

export interface HostCall { to: 'vault-host'; method: HostMethod; args: unknown[] }
export type HostReply = { ok: true; value: unknown } | { ok: false; error: string };

export function isHostMethod(m: unknown): m is HostMethod {
  return typeof m === 'string' && (HOST_METHODS as readonly string[]).includes(m);
}

/** Runs one call on a host in this context. */
export async function callHost(host: VaultHost, method: HostMethod, args: unknown[]): Promise<unknown> {
  if (method === 'provideNewPassword') return host.session.provideNewPassword(String(args[0]));
  if (method === 'syncNow') return host.session.syncNow();
  const fn = host[method] as (...a: unknown[]) => unknown;
  return fn.apply(host, args);
}

/** A link whose calls travel through `send` (returning the reply) . */
export function linkThrough(send: (call: HostCall) => Promise<HostReply>): HostLink {
  const link: Record<string, unknown> = {};
  for (const method of HOST_METHODS) {
    link[method] = async (...args: unknown[]) => {
      const reply = await send({ to: 'vault-host', method, args });
      if (!reply.ok) throw new Error(reply.error);
      return reply.value;
    };
  }
  return link as HostLink;
}

export function directLink(host: Promise<VaultHost>): HostLink {
  return linkThrough(async (call) => {
    try {
      return { ok: true, value: await callHost(await host, call.method, call.args) };
    } catch (e) {
      return { ok: false, error: e instanceof Error ? e.message : String(e) };
    }
  });
}
