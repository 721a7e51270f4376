// Where each record goes in the stored order. The record store keeps records under their keys
// with a number that sorts them; a save gives the new order, and as many records as possible
// keep their number (the longest run of them already in order), so that a save rewrites only
// the records that changed or moved, not every record behind a new first one.

/** Sort numbers for `keys` in that order; a key `held` gives a number keeps it where it can. */
export function placeRecords(keys: readonly string[], held: (key: string) => number | undefined): Map<string, number> {
  const n = keys.length;
  const old = keys.map(held);
  const kept = longestIncreasing(old);
  const seqs = new Array<number>(n);
  let i = 0;
  while (i < n) {
    if (kept[i]) {
      seqs[i] = old[i]!;
      i++;
      continue;
    }
    let end = i;
    while (end < n && !kept[end]) end++;
    const lo = i > 0 ? seqs[i - 1] : undefined;
    const hi = end < n ? old[end]! : undefined;
    const run = end - i;
    for (let j = 0; j < run; j++) {
      if (lo === undefined && hi === undefined) seqs[i + j] = j;
      else if (lo === undefined) seqs[i + j] = hi! - run + j;
      else if (hi === undefined) seqs[i + j] = lo + 1 + j;
      else seqs[i + j] = lo + ((hi - lo) * (j + 1)) / (run + 1);
    }
    i = end;
  }
  // Numbers between two neighbours run out after many insertions at one place: start afresh.
  for (let k = 1; k < n; k++) {
    if (!(seqs[k] > seqs[k - 1]) || !Number.isFinite(seqs[k])) return new Map(keys.map((key, at) => [key, at]));
  }
  return new Map(keys.map((key, at) => [key, seqs[at]]));
}

// Marks the members of one longest strictly increasing subsequence of the defined values.
function longestIncreasing(values: ReadonlyArray<number | undefined>): boolean[] {
  const tails: number[] = []; // index into values of the smallest tail of each length
  const prev = new Array<number>(values.length).fill(-1);
  for (let i = 0; i < values.length; i++) {
    const v = values[i];
    if (v === undefined || !Number.isFinite(v)) continue;
    let lo = 0;
    let hi = tails.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (values[tails[mid]]! < v) lo = mid + 1;
      else hi = mid;
    }
    prev[i] = lo > 0 ? tails[lo - 1] : -1;
    tails[lo] = i;
  }
  const kept = new Array<boolean>(values.length).fill(false);
  for (let at = tails.length > 0 ? tails[tails.length - 1] : -1; at >= 0; at = prev[at]) kept[at] = true;
  return kept;
}
