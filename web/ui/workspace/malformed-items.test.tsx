// Items that arrive by sync are shown as they were stored, whatever another client wrote:
// the detail view, the editor and the list must draw them without throwing.
import { describe, expect, it, vi } from 'vitest';
import type { ReactNode } from 'react';
import { renderToString } from 'react-dom/server';
import type { VaultItem } from '../../items';
import { MemoryStorage, VAULT_KEY, VaultSession } from '../../engine';
import { VaultProvider } from '../vault/VaultProvider';
import { ToastProvider } from '../frame/Toast';
import { DetailView } from './DetailView';
import { EditorDialog } from './EditorDialog';
import { ListColumn } from './ListColumn';
import { visibleList } from './visible-list';

// The dialog frame draws into a portal, which a string render cannot hold: draw it in place.
vi.mock('../frame/Dialog', () => ({
  Dialog: ({ title, children, footer }: { title: ReactNode; children?: ReactNode; footer?: ReactNode | ((ask: () => void) => ReactNode) }) => (
    <div role="dialog"><h2>{title}</h2>{children}{typeof footer === 'function' ? footer(() => {}) : footer}</div>
  ),
}));

function render(node: ReactNode): string {
  const storage = new MemoryStorage();
  storage.setItem(VAULT_KEY, '{}');
  const session = new VaultSession({
    storage,
    sync: { cycle: async () => ({ status: 'succeeded', result: { merged: {} as never }, proof: { kind: 'unchanged' } }), restore: async () => ({}) as never },
  });
  return renderToString(<ToastProvider><VaultProvider session={session}>{node}</VaultProvider></ToastProvider>);
}

const base = { id: 'AAAAAAAAAAAAAAAAAAAAAA', name: 'Mail', createdAt: 1, updatedAt: 2 };
const nasty = { toString: 1, valueOf: 1 }; // String(nasty) throws

const CASES: [string, Record<string, unknown>][] = [
  ['a login with uris: [null]', { ...base, type: 'login', uris: [null] }],
  ['a login with odd website elements', { ...base, type: 'login', uris: [7, 'x.example', { uri: {} }, { uri: 'a', match: 9 }] }],
  ['a login whose uris is not a list', { ...base, type: 'login', uris: 'https://x.example' }],
  ['a login without uris', { ...base, type: 'login', password: 'p' }],
  ['secrets of the wrong type', { ...base, type: 'login', uris: [], password: { x: 1 }, username: 5, totp: ['x'] }],
  ['a one-time code that is no secret', { ...base, type: 'login', uris: [], totp: 'otpauth://totp/?secret=!!!' }],
  ['no name and no times', { id: 'B', type: 'secureNote', content: 'c' }],
  ['a name that is a number', { ...base, name: 42, type: 'card' }],
  ['a name that is an object', { ...base, name: nasty, type: 'wifi' }],
  ['tags that are not texts', { ...base, type: 'apiKey', tags: [null, 3, nasty, ['a']] }],
  ['tags that are one text', { ...base, type: 'apiKey', tags: 'a,b' }],
  ['notes that are an object', { ...base, type: 'server', notes: { a: 1 } }],
  ['an unknown type', { ...base, type: 'bankAccount', iban: 'DE00' }],
  ['a numeric type', { ...base, type: 7 }],
  ['a type that is an object', { ...base, type: nasty }],
  ['no type', { ...base }],
  ['an option field holding a list', { ...base, type: 'cryptoKey', keyType: ['ssh'] }],
  ['times that are texts', { ...base, type: 'database', createdAt: 'yesterday', updatedAt: null }],
  ['a favourite flag that is text', { ...base, type: 'identity', favorite: 'yes' }],
];

describe('a malformed synced item', () => {
  it.each(CASES)('%s draws in the detail view', (_label, item) => {
    const html = render(<DetailView item={item as VaultItem} onEdit={() => {}} onDeleted={() => {}} />);
    expect(html).toContain('class="detail"');
  });

  it.each(CASES)('%s opens in the editor', (_label, item) => {
    const html = render(<EditorDialog item={item as VaultItem} isNew={false} onClose={() => {}} onSaved={() => {}} />);
    expect(html).toContain('role="dialog"');
  });

  it('draws in the list, and the search passes over it', () => {
    const items = CASES.map(([, item], i) => ({ ...item, id: `id${i}` })) as VaultItem[];
    expect(visibleList(items, 'all', 'mail').length).toBeGreaterThan(0);
    const html = render(
      <ListColumn searchRef={{ current: null }} search="" onSearch={() => {}} section="all" items={items}
        vaultEmpty={false} selectedId="id0" onSelect={() => {}} onOpen={() => {}} onEdit={() => {}} onNew={() => {}}
        menuOpen={false} onMenuOpen={() => {}} mac={false} />,
    );
    expect(html.match(/role="option"/g)?.length).toBe(items.length);
  });

  it('shows a null website element as an empty address without a link', () => {
    const html = render(<DetailView item={{ ...base, type: 'login', uris: [null] } as unknown as VaultItem} onEdit={() => {}} onDeleted={() => {}} />);
    expect(html).not.toContain('<a ');
    expect(html).toMatch(/aria-label="Open" disabled/);
  });
});
