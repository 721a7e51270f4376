// How a CSV header cell is compared with the names the importers know, by the table of columns
// and by the reader of what lies beyond them alike.

/** Lower case without white space, underscores or hyphens: "Login URI" → "loginuri". */
export function normalizeHeader(text: string): string {
  return String(text).toLowerCase().replace(/[\s_-]+/g, '');
}
