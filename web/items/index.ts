// The item model: public names of web/items.
export type { CustomField, FieldDef, ItemType, ItemTypeDef, MatchMode, VaultItem, WebsiteEntry } from './types';
export {
  ITEM_TYPES,
  TYPE_ORDER,
  MATCH_MODES,
  DEFAULT_MATCH_MODE,
  isItemType,
  itemTypeDef,
  typeGlyph,
  typeLabel,
  fieldsOf,
  makeBlankItem,
  itemSubtitle,
  itemInitial,
} from './types-table';
export * from './generator';
export * from './strength';
export * from './totp';
export * from './ssh-key';
export * from './field-limits';
export {
  HISTORY_VERSIONS, PASSWORD_VERSIONS, PASSWORD_WINDOW_MS, PASSWORD_VERSION_MAX_CHARS,
  historyOf, asItemWithId, holdsVersion, withEarlierVersions, passwordSetAt, uniteItems, savedVersion, versionsChangedElsewhere, earlierPasswords,
} from './history';
export { TRASH_DAYS, TRASH_KEEP_MS, isTrashed, purgeTime, isPurgeDue } from './trash';
