// What the workspace takes from the item model and the secret tools, in one place.
export {
  TYPE_ORDER, MATCH_MODES, typeGlyph, typeLabel, itemSubtitle, itemInitial,
  itemTypeDef as typeDef,
} from '../../items';
export {
  currentTotp, estimateStrength, generatePassword, generatePassphrase, DEFAULT_PASSWORD_OPTIONS,
  passwordEntropyBits, passphraseEntropyBits,
} from '../../items';
export type { PasswordOptions } from '../../items';
