// The rules every program applies to a vault document, written once in vault-format/constants.json
// (the C++ programs get the same file as a generated header).
import constants from '../../vault-format/constants.json';

export const VAULT_FORMAT = Object.freeze(constants);

const ID_CHAR = new RegExp(`^[${constants.id.alphabet.replace('-', '\\-')}]+$`);

/**
 * Whether an item id is one the sync server takes: 1 to 64 base64url characters. Every id this
 * product makes (22 characters) is one; an id from anywhere else is checked before it can reach a
 * document the server would refuse.
 */
export function isValidItemId(id: unknown): id is string {
  return typeof id === 'string' && id.length >= constants.id.minChars && id.length <= constants.id.maxChars && ID_CHAR.test(id);
}

/** True when value nests arrays or objects deeper than limit levels (walked without recursion). */
export function nestsDeeperThan(value: unknown, limit: number): boolean {
  const stack: [unknown, number][] = [[value, 1]];
  while (stack.length > 0) {
    const [v, depth] = stack.pop()!;
    if (typeof v !== 'object' || v === null) continue;
    if (depth > limit) return true;
    for (const child of Array.isArray(v) ? v : Object.values(v)) {
      if (typeof child === 'object' && child !== null) stack.push([child, depth + 1]);
    }
  }
  return false;
}

/** Deepest nesting of a vault document: the message that carries one adds a level. */
export const MAX_DOCUMENT_DEPTH = constants.document.maxDepth - 1;
