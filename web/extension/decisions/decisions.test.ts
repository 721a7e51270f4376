import { describe, expect, test } from 'vitest';
import { whyHidden, type FieldMeasure } from './field-visibility';
import { judgeFrame } from './frame-policy';
import { saveOfferFor } from './save-offer';
import type { VaultItem } from '../../items';

const visible: FieldMeasure = {
  box: { left: 40, top: 100, width: 260, height: 30 },
  viewport: { width: 1000, height: 800 },
  opacity: 1,
  hiddenByStyle: false,
  ownsCentre: true,
  trackedVisible: true,
  boxAtSuggestion: { left: 40, top: 100, width: 260, height: 30 },
};

describe('a field is filled only when the user can see it', () => {
  test.each<[string, Partial<FieldMeasure>, string | null]>([
    ['a plain visible field', {}, null],
    ['one where the browser cannot track visibility', { trackedVisible: null }, null],
    ['zero size', { box: { left: 40, top: 100, width: 0, height: 0 } }, 'tiny'],
    ['one pixel', { box: { left: 40, top: 100, width: 1, height: 1 } }, 'tiny'],
    ['transparent through its ancestors', { opacity: 0.02 }, 'transparent'],
    ['hidden by a style', { hiddenByStyle: true }, 'hidden'],
    ['left of the screen', { box: { left: -5000, top: 100, width: 260, height: 30 } }, 'off-screen'],
    ['below the screen', { box: { left: 40, top: 900, width: 260, height: 30 } }, 'off-screen'],
    ['half out of the screen', { box: { left: 850, top: 100, width: 260, height: 30 } }, 'off-screen'],
    ['covered at its centre', { ownsCentre: false }, 'covered'],
    ['moved since the suggestion appeared', { box: { left: 340, top: 300, width: 260, height: 30 } }, 'moved'],
    ['occluded as the browser tracks it', { trackedVisible: false }, 'not visible'],
  ])('%s', (_name, change, expected) => {
    expect(whyHidden({ ...visible, ...change })).toBe(expected);
  });
});

describe('which frame may be filled from where', () => {
  test.each([
    ['the top page itself', 'https://login.bank.example/a', 'https://login.bank.example/a', null, { foreign: false, elsewhere: null }],
    ['a frame of the same site', 'https://auth.bank.example/', 'https://www.bank.example/', null, { foreign: false, elsewhere: null }],
    ['a frame of the site inside another site', 'https://login.bank.example/', 'https://prizes.example/', null, { foreign: true, elsewhere: null }],
    ['an https frame inside the http page of the site', 'https://login.bank.example/', 'http://www.bank.example/', null, { foreign: true, elsewhere: null }],
    ['a form sending to its own origin', 'https://login.bank.example/', 'https://login.bank.example/', 'https://login.bank.example/post', { foreign: false, elsewhere: null }],
    ['a form sending to another host of the site', 'https://login.bank.example/', 'https://login.bank.example/', 'https://collect.bank.example/post', { foreign: false, elsewhere: 'https://collect.bank.example' }],
    ['a form sending over http', 'https://login.bank.example/', 'https://login.bank.example/', 'http://login.bank.example/post', { foreign: false, elsewhere: 'http://login.bank.example' }],
  ])('%s', (_name, frameUrl, topUrl, formAction, expected) => {
    const v = judgeFrame({ frameUrl, topUrl, formAction });
    expect({ foreign: v.foreignTop !== null, elsewhere: v.formElsewhere }).toEqual(expected);
  });

  test('pages that are not web pages are never filled', () => {
    for (const url of ['about:blank', 'chrome-extension://abc/popup.html', 'file:///tmp/x.html', 'data:text/html,x']) {
      expect(judgeFrame({ frameUrl: url, topUrl: url }).fillable).toBe(false);
    }
  });
});

describe('after a form was sent', () => {
  const login = (id: string, username: string, password: string) => ({ id, type: 'login', name: id, createdAt: 0, updatedAt: 0, username, password }) as VaultItem;
  const held = [login('a', 'nora@bank.example', 'old'), login('b', 'joint', 'j')];

  test.each([
    ['a new username offers to save', 'someone', 'pw', { kind: 'save', site: 'https://bank.example', username: 'someone' }],
    ['a known username with a new password offers the update', ' Nora@Bank.example ', 'new', { kind: 'update', itemId: 'a', name: 'a', username: 'nora@bank.example' }],
    ['the password already held offers nothing', 'nora@bank.example', 'old', null],
    ['an empty password offers nothing', 'someone', '', null],
    ['an overlong password offers nothing', 'someone', 'x'.repeat(1025), null],
  ])('%s', (_name, username, password, expected) => {
    expect(saveOfferFor(held, 'https://bank.example', username, password)).toEqual(expected);
  });

  test('with no username, the only matching login is the one updated', () => {
    expect(saveOfferFor([held[0]], 'https://bank.example', '', 'new')).toMatchObject({ kind: 'update', itemId: 'a' });
    expect(saveOfferFor(held, 'https://bank.example', '', 'new')).toMatchObject({ kind: 'save' });
  });
});
