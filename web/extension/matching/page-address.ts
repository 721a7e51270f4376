// What a login's website and a page's address are once parsed: scheme, host, port and the
// registrable domain under the Public Suffix List (private suffixes such as github.io
// included, so two users' pages there are two sites).
import { parse } from 'tldts';

export interface Address {
  /** 'https:' or 'http:'; nothing else is ever filled. */
  protocol: 'https:' | 'http:';
  /** Lower-case host name as the URL parser gives it (IPv6 in brackets). */
  host: string;
  /** The port, or '' for the scheme's default. */
  port: string;
  /** The registrable domain, or the host itself for an IP address or a name with no public suffix. */
  site: string;
  /** The whole address without its fragment. */
  href: string;
}

const MAX_ADDRESS = 4096;

/** The page's address, or null for anything that is not a plain web page over http(s). */
export function pageAddress(url: string): Address | null {
  if (url.length > MAX_ADDRESS) return null;
  let u: URL;
  try {
    u = new URL(url);
  } catch {
    return null;
  }
  if (u.protocol !== 'https:' && u.protocol !== 'http:') return null;
  if (u.username || u.password) return null;
  u.hash = '';
  return { protocol: u.protocol, host: u.hostname, port: u.port, site: siteOf(u.hostname), href: u.href };
}

/**
 * A login's website as the user typed it: a full address, or a bare host (with a port and a
 * path perhaps), which is taken as https — a bare name never fills over plain http.
 */
export function websiteAddress(uri: string): Address | null {
  const text = uri.trim();
  if (text === '') return null;
  const hasScheme = /^[a-z][a-z0-9+.-]*:/i.test(text) && !/^[^/:]+:\d+(\/|$)/.test(text);
  return pageAddress(hasScheme ? text : `https://${text}`);
}

export function siteOf(hostname: string): string {
  const host = hostname.toLowerCase();
  const parsed = parse(host, { allowPrivateDomains: true });
  if (parsed.isIp || !parsed.domain) return host;
  return parsed.domain;
}

/** The origin as it is shown to the user (scheme, host and a port other than the default). */
export function originText(a: Address): string {
  return `${a.protocol}//${a.host}${a.port ? `:${a.port}` : ''}`;
}
