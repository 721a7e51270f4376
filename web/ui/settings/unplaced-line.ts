// What an import cannot keep, said before the user presses Import: one count per kind.

/** "Not kept: 2 passkeys, 1 linked custom field." or null when everything has a place. */
export function unplacedLine(unplaced: Record<string, number> | undefined): string | null {
  if (!unplaced) return null;
  const parts = Object.entries(unplaced)
    .filter(([, n]) => n > 0)
    .map(([kind, n]) => `${n} ${n === 1 ? singular(kind) : kind}`);
  return parts.length === 0 ? null : `Not kept: ${parts.join(', ')}.`;
}

// Kinds are written in the plural; one of them drops its last "s".
function singular(kind: string): string {
  return kind.endsWith('s') ? kind.slice(0, -1) : kind;
}
