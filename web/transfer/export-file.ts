// The name of the export file: the product's prefix and the UTC date of the export.

export const EXPORT_MIME_TYPE = 'application/json';

/** Takes the moment of export as a Date or as milliseconds since the Unix epoch. */
export function exportFileName(date: Date | number = new Date()): string {
  const t = typeof date === 'number' ? date : date.getTime();
  const day = Number.isFinite(t) && Math.abs(t) <= 8.64e15 ? new Date(t).toISOString().slice(0, 10) : new Date().toISOString().slice(0, 10);
  return `qorv-vault-export-${day}.json`;
}
