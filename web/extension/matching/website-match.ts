// Does a login's website match a page? One function per match mode; anything unknown,
// unparsable or over plain http for an https website matches nothing.
import type { WebsiteEntry } from '../../items';
import { pageAddress, websiteAddress, type Address } from './page-address';

/** Answers whether a pattern matches an address; a pattern that is invalid or runs too long gives false. */
export type RegexTest = (pattern: string, subject: string) => boolean;

// An https website never fills a page over plain http; an http website may fill its https page.
function schemeAllows(site: Address, page: Address): boolean {
  return site.protocol === 'http:' || page.protocol === 'https:';
}

function effectivePort(a: Address): string {
  return a.port || (a.protocol === 'https:' ? '443' : '80');
}

export function websiteMatches(entry: WebsiteEntry, pageUrl: string, regex: RegexTest): boolean {
  const page = pageAddress(pageUrl);
  if (!page || typeof entry?.uri !== 'string') return false;
  if (entry.match === 'regex') return regex(entry.uri, page.href);
  const site = websiteAddress(entry.uri);
  if (!site || !schemeAllows(site, page)) return false;
  switch (entry.match ?? 'domain') {
    case 'domain':
      return site.site === page.site;
    case 'host':
      // The same host; a port named in the website must be the page's too.
      return site.host === page.host && (site.port === '' || effectivePort(site) === effectivePort(page));
    case 'startsWith':
      // Compared as the parser writes both, so "https://bank.example" becomes
      // "https://bank.example/" and cannot prefix "https://bank.example.evil.test/".
      return site.protocol === page.protocol && page.href.startsWith(site.href);
    case 'exact':
      return site.protocol === page.protocol && page.href === site.href;
    default:
      return false;
  }
}

/** The login matches the page when any of its websites does. */
export function loginMatches(uris: unknown, pageUrl: string, regex: RegexTest): boolean {
  if (!Array.isArray(uris)) return false;
  return uris.some((e) => e !== null && typeof e === 'object' && websiteMatches(e as WebsiteEntry, pageUrl, regex));
}
