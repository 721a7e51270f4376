export type { ImportResult } from './stamp';
export { normalizeHeader } from './csv-header';
export { stampImportedItem } from './stamp';
export {
  readCsv,
  mapColumns,
  detectCsvFormat,
  csvRowToItem,
  importCsv,
  COLUMN_ALIASES,
  type ColumnMap,
  type LogicalColumn,
} from './csv';
export { parseImportFile, importBitwardenJson, importOwnExport, isOwnExport, BITWARDEN_JSON, OWN_JSON, ENCRYPTED_EXPORT_ERROR } from './json';
export { isDisplayableItem, repairOwnItem } from './repair';
export { exportFileName, EXPORT_MIME_TYPE } from './export-file';
