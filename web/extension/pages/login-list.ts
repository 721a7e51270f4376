// The popup's list of logins: one row is selected (the arrows in the search field move it, Enter
// fills it), and only the selected row's buttons are in the Tab order, so a keyboard reaches
// them in a few presses however long the list is. In a row, the arrows move to the same button
// of the next or previous row.
import type { PopupItem } from '../messages';

export type RowAction = 'fill' | 'username' | 'password' | 'totp';

// Each button's visible word begins its name, which says what it does.
const BUTTONS: { action: RowAction; text: string; title: string }[] = [
  { action: 'fill', text: 'Fill', title: 'Fill' },
  { action: 'username', text: 'User', title: 'Copy username' },
  { action: 'password', text: 'Pass', title: 'Copy password' },
  { action: 'totp', text: 'Code', title: 'Copy one-time code' },
];

export class LoginList {
  readonly element = document.createElement('ul');
  readonly empty = document.createElement('div');
  /** Says the selected login to a screen reader as the arrows move. */
  readonly said = document.createElement('div');
  private items: PopupItem[] = [];
  private rows: HTMLLIElement[] = [];
  private selected = 0;

  constructor(private readonly act: (item: PopupItem, action: RowAction) => void) {
    this.element.setAttribute('aria-label', 'Logins');
    this.empty.className = 'empty';
    this.said.className = 'sr-only';
    this.said.setAttribute('aria-live', 'polite');
  }

  /** Shows these logins; `query` is what was searched for, to say when nothing matches. */
  show(items: PopupItem[], query: string): void {
    this.items = items;
    this.selected = Math.min(this.selected, Math.max(0, items.length - 1));
    this.rows = items.map((item, i) => this.row(item, i));
    this.element.replaceChildren(...this.rows);
    const q = query.trim();
    this.empty.textContent = items.length > 0 ? '' : q ? `No logins match “${q}”.` : 'No logins in this vault yet.';
    this.select(this.selected, false);
  }

  /** The selected login, if any. */
  current(): PopupItem | null {
    return this.items[this.selected] ?? null;
  }

  /** Moves the selection by `step` rows (clamped to the list) and says the login now selected. */
  move(step: number): void {
    if (this.items.length > 0) this.select(Math.max(0, Math.min(this.items.length - 1, this.selected + step)), true);
  }

  /** Back to the first row, as a new search begins. */
  reset(): void {
    this.selected = 0;
  }

  private select(index: number, announce: boolean): void {
    this.selected = index;
    this.rows.forEach((li, i) => {
      const on = i === index;
      li.classList.toggle('selected', on);
      if (on) li.setAttribute('aria-current', 'true');
      else li.removeAttribute('aria-current');
      for (const b of li.querySelectorAll('button')) b.tabIndex = on ? 0 : -1;
    });
    this.rows[index]?.scrollIntoView({ block: 'nearest' });
    const item = this.items[index];
    if (announce && item) this.said.textContent = `${item.name || 'Untitled'}, ${item.username}${item.matches ? ', this site' : ''}`;
  }

  private row(item: PopupItem, index: number): HTMLLIElement {
    const li = document.createElement('li');
    const who = document.createElement('div');
    who.className = 'who';
    if (item.matches) who.append(div('match', 'This site'));
    who.append(div('name', item.name || 'Untitled'), div('user', item.username));
    // A long name or username is cut to the row; the whole of it shows on hover.
    who.title = item.username ? `${item.name || 'Untitled'}\n${item.username}` : item.name || 'Untitled';
    const buttons = BUTTONS.filter((b) => b.action !== 'totp' || item.hasTotp).map(({ action, text, title }) => {
      const b = document.createElement('button');
      b.textContent = text;
      b.title = title;
      if (title !== text) b.setAttribute('aria-label', `${text}: ${title.toLowerCase()}`);
      b.addEventListener('click', () => this.act(item, action));
      return b;
    });
    li.append(who, ...buttons);
    // A click or Tab into a row's button selects that row.
    li.addEventListener('focusin', () => { if (this.selected !== index) this.select(index, false); });
    li.addEventListener('keydown', (e) => {
      if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
      e.preventDefault();
      const column = buttons.indexOf(e.target as HTMLButtonElement);
      this.move(e.key === 'ArrowDown' ? 1 : -1);
      const next = [...this.rows[this.selected].querySelectorAll('button')];
      next[Math.min(Math.max(column, 0), next.length - 1)]?.focus();
    });
    return li;
  }
}

function div(className: string, text: string): HTMLDivElement {
  const d = document.createElement('div');
  d.className = className;
  d.textContent = text;
  return d;
}
