import { expect, it } from 'vitest';
import { unplacedLine } from './unplaced-line';

it('counts what an import cannot keep per kind, singular for one, nothing when all is placed', () => {
  expect(unplacedLine({ passkeys: 2, 'linked custom fields': 1 })).toBe('Not kept: 2 passkeys, 1 linked custom field.');
  expect(unplacedLine({})).toBeNull();
  expect(unplacedLine(undefined)).toBeNull();
});
