// The one rule for a sync server address typed by the user, checked before any request:
// a relative address would be fetched from the page's own origin, which answers with the
// page itself.

export const ADDRESS_NEEDS_SCHEME =
  'Type the full address of your sync server, starting with https:// (for example https://sync.example.com).';
export const ADDRESS_PLAIN_HTTP =
  'Plain http:// is only allowed for a server on this computer (localhost or 127.0.0.1). Use https:// for other servers.';
export const ADDRESS_MALFORMED = 'That sync server address is not a valid web address.';
export const ADDRESS_EXTRAS = 'Leave the user name, password, "?" and "#" parts out of the sync server address.';

/** Hosts a server on this computer answers on; the only ones plain HTTP may reach. */
const LOOPBACK_HOSTS = new Set(['localhost', '127.0.0.1']);

export type AddressCheck = { ok: true; url: string } | { ok: false; message: string };

/**
 * Checks a typed sync server address. White space around it is ignored; the address must
 * name https (or http for localhost and 127.0.0.1) and a host, and carry no user name,
 * password, query or fragment. The accepted address is returned as typed, trimmed.
 */
export function checkServerAddress(text: string): AddressCheck {
  const typed = text.trim();
  if (!/^https?:\/\//i.test(typed)) return { ok: false, message: ADDRESS_NEEDS_SCHEME };
  let url: URL;
  try {
    url = new URL(typed);
  } catch {
    return { ok: false, message: ADDRESS_MALFORMED };
  }
  if (url.hostname === '') return { ok: false, message: ADDRESS_MALFORMED };
  if (url.username !== '' || url.password !== '' || typed.includes('?') || typed.includes('#')) {
    return { ok: false, message: ADDRESS_EXTRAS };
  }
  if (url.protocol === 'http:' && !LOOPBACK_HOSTS.has(url.hostname)) return { ok: false, message: ADDRESS_PLAIN_HTTP };
  return { ok: true, url: typed };
}
