// The logins of the vault that match a page, best first: a login whose website matches more
// narrowly (exact, then startsWith, host, domain, regex) comes before a wider one, then by name.
import type { VaultItem, WebsiteEntry } from '../../items';
import { websiteMatches } from './website-match';
import type { RegexJudge } from './regex-judge';

const NARROWNESS: Record<string, number> = { exact: 0, startsWith: 1, host: 2, domain: 3, regex: 4 };

function websitesOf(item: VaultItem): WebsiteEntry[] {
  if (item.type !== 'login' || !Array.isArray(item.uris)) return [];
  return item.uris.filter((e): e is WebsiteEntry => e !== null && typeof e === 'object' && typeof e.uri === 'string');
}

export function regexPatternsOf(items: readonly VaultItem[]): string[] {
  const out: string[] = [];
  for (const item of items) for (const e of websitesOf(item)) if (e.match === 'regex') out.push(e.uri);
  return out;
}

/** Matches with regex answers already known (patterns absent from the map match nothing). */
export function matchingLoginsWith(items: readonly VaultItem[], pageUrl: string, regex: ReadonlyMap<string, boolean>): VaultItem[] {
  const test = (p: string) => regex.get(p) === true;
  const ranked: { item: VaultItem; rank: number }[] = [];
  for (const item of items) {
    let best = Infinity;
    for (const e of websitesOf(item)) {
      if (websiteMatches(e, pageUrl, test)) best = Math.min(best, NARROWNESS[e.match ?? 'domain'] ?? 5);
    }
    if (best !== Infinity) ranked.push({ item, rank: best });
  }
  ranked.sort((a, b) => a.rank - b.rank || String(a.item.name).localeCompare(String(b.item.name)));
  return ranked.map((r) => r.item);
}

export async function matchingLogins(items: readonly VaultItem[], pageUrl: string, judge: RegexJudge): Promise<VaultItem[]> {
  const patterns = regexPatternsOf(items);
  const answers = patterns.length > 0 ? await judge.judge(patterns, pageUrl) : new Map<string, boolean>();
  return matchingLoginsWith(items, pageUrl, answers);
}
