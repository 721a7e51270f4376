// The name of the export file: the product's prefix and the UTC date of the export.

export const EXPORT_MIME_TYPE = 'application/json';

export function exportFileName(date: Date = new Date()): string {
  const t = date.getTime();
  const day = Number.isFinite(t) ? date.toISOString().slice(0, 10) : new Date().toISOString().slice(0, 10);
  return `qorv-vault-export-${day}.json`;
}
