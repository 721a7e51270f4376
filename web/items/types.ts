// The item model: every secret is one flat JSON object.

export type MatchMode = 'domain' | 'host' | 'startsWith' | 'exact' | 'regex';

export interface WebsiteEntry {
  uri: string;
  match: MatchMode | string;
}

export interface VaultItem {
  id: string;
  type: string;
  name: string;
  createdAt: number;
  updatedAt: number;
  favorite?: boolean;
  notes?: string;
  tags?: string[];
  uris?: WebsiteEntry[];
  // Type fields (strings) and members from imported files that we carry unchanged.
  [member: string]: unknown;
}

export type ItemType =
  | 'login' | 'apiKey' | 'cryptoKey' | 'server' | 'database'
  | 'secureNote' | 'identity' | 'card' | 'wifi';

export interface FieldDef {
  key: string;
  label: string;
  secret?: boolean;
  generate?: boolean;
  mono?: boolean;
  multiline?: boolean;
  options?: string[];
  placeholder?: string;
}

export interface ItemTypeDef {
  type: ItemType;
  label: string;
  glyph: string; // category glyph shown in lists
  icon: string; // emoji of the type description
  subtitleKey?: string;
  fields: FieldDef[];
}

/** A field the user (or an import) added to an item beyond its type's fields. */
export interface CustomField {
  name: string;
  value: string;
  hidden?: boolean;
}
