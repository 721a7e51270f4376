import { describe, expect, it } from 'vitest';
import { expiryProblem, lengthProblem, NAME_MAX_CHARS, LONG_TEXT_MAX_CHARS } from './edit-rules';

describe('lengthProblem', () => {
  it('refuses a name or notes past the limit, and says what the limit is', () => {
    expect(lengthProblem('name', 'Name', 'n'.repeat(NAME_MAX_CHARS), '')).toBeNull();
    expect(lengthProblem('name', 'Name', 'n'.repeat(NAME_MAX_CHARS + 1), '')).toBe('Name holds at most 300 characters: the text was not added.');
    expect(lengthProblem('notes', 'Notes', 'x'.repeat(LONG_TEXT_MAX_CHARS), '')).toBeNull();
    expect(lengthProblem('notes', 'Notes', 'x'.repeat(2 * 1024 * 1024), '')).toMatch(/^Notes holds at most 262,144 characters/);
  });

  it('lets an item that already holds more (from another device) keep or shorten it, not grow it', () => {
    const long = 'n'.repeat(NAME_MAX_CHARS + 50);
    expect(lengthProblem('name', 'Name', long, long)).toBeNull();
    expect(lengthProblem('name', 'Name', long.slice(1), long)).toBeNull();
    expect(lengthProblem('name', 'Name', `${long}x`, long)).not.toBeNull();
  });
});

describe('expiryProblem', () => {
  const none = { month: undefined, year: undefined };
  it.each([
    ['1', '2027', null],
    ['12', '27', null],
    ['', '', null],
    ['13', '', 'The expiry month is a number from 1 to 12.'],
    ['0', '', 'The expiry month is a number from 1 to 12.'],
    ['ab', '', 'The expiry month is a number from 1 to 12.'],
    ['6', '1899', 'The expiry year is two digits, or four from 2000 to 2099.'],
    ['6', '20271', 'The expiry year is two digits, or four from 2000 to 2099.'],
  ])('month %j year %j → %s', (month, year, problem) => {
    expect(expiryProblem(month, year, none)).toBe(problem);
  });

  it('leaves a stored value that was not changed alone', () => {
    expect(expiryProblem('2027', '12', { month: '2027', year: '12' })).toBeNull();
  });
});
