// The item editor: a form built from the item's type description over a private copy of the
// item. Nothing is written until Save; members the form does not show are carried unchanged.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { withSshKeyFacts, type FieldDef, type VaultItem, type WebsiteEntry } from '../../items';
import { Dialog } from '../frame/Dialog';
import { useToast } from '../frame/Toast';
import { failureText } from '../frame/notice';
import { StrengthMeter } from '../controls/StrengthMeter';
import { useVault } from '../vault/VaultProvider';
import { generatePassword, MATCH_MODES, typeDef } from './item-model';
import { displayText, fieldValue, hasName, parseTags, tagsText, websiteList } from './detail-logic';
import { SshKeyNote } from './ssh-key-facts';
import { CustomFieldsEditor } from './CustomFieldsEditor';
import { expiryProblem, lengthProblem } from './edit-rules';
import './dialogs.css';

interface EditorDialogProps {
  item: VaultItem;
  isNew: boolean;
  /** A working copy kept from an earlier editor (sealed when the vault locked), to go on from. */
  restored?: VaultItem;
  onClose(): void;
  onSaved(id: string, isNew: boolean): void;
}

export function EditorDialog({ item, isNew, restored, onClose, onSaved }: EditorDialogProps) {
  const { upsertItem, holdDraft } = useVault();
  const { showToast } = useToast();
  const def = typeDef(item.type);
  const label = def?.label ?? displayText(item.type);
  const [draft, setDraft] = useState<VaultItem>(() => structuredClone(restored ?? item));
  const [revealed, setRevealed] = useState<Record<string, boolean>>({});
  const [tagsInput, setTagsInput] = useState(() => tagsText((restored ?? item).tags));
  const saving = useRef(false);
  // Set by "+ Add website": the new row's address field takes the focus once it is drawn.
  const focusNewWebsite = useRef(false);
  const original = useMemo(() => JSON.stringify(item), [item]);
  const dirty = tagsInput !== tagsText(item.tags) || JSON.stringify(draft) !== original;

  // While open, the session can read the changes, to seal them if the vault locks meanwhile.
  const latest = useRef({ draft, dirty });
  latest.current = { draft, dirty };
  useEffect(() => {
    holdDraft(() => (latest.current.dirty ? { base: item, working: latest.current.draft, isNew } : null));
    return () => holdDraft(null);
  }, [holdDraft, item, isNew]);

  const set = (key: string, value: unknown) => setDraft((d) => ({ ...d, [key]: value }));
  // Typed or pasted text past a field's limit is refused with a word, so no paste can freeze
  // the page; what the item held when it was opened stays allowed.
  const setText = (key: string, label: string, value: string) => {
    const problem = lengthProblem(key, label, value, (item as Record<string, unknown>)[key]);
    if (problem !== null) showToast(problem);
    else set(key, value);
  };
  // Synced items may hold anything here; the form shows each element as an entry.
  const uris: WebsiteEntry[] = websiteList(draft.uris);
  const setUris = (next: WebsiteEntry[]) => set('uris', next);

  const save = async () => {
    if (saving.current) return;
    if (!hasName(draft.name)) {
      showToast('Give it a name first.');
      return;
    }
    const expiry = item.type === 'card'
      ? expiryProblem(draft.expMonth, draft.expYear, { month: item.expMonth, year: item.expYear })
      : null;
    if (expiry !== null) {
      showToast(expiry);
      return;
    }
    saving.current = true;
    try {
      await upsertItem(await withSshKeyFacts(item, draft));
    } catch (e) {
      saving.current = false;
      // Nothing was saved: the dialog stays open with the draft, and says why.
      showToast(failureText(e, 'The item could not be saved.'));
      return;
    }
    showToast(isNew ? 'Saved to vault' : 'Updated');
    onSaved(draft.id, isNew);
    onClose();
  };

  const footer = (askToClose: () => void) => (
    <>
      <button type="button" className="btn" onClick={askToClose}>Cancel</button>
      <button type="button" className="btn primary" title="Save (Ctrl+Enter)" onClick={() => { void save(); }}>Save</button>
    </>
  );
  // Ctrl+Enter (⌘+Enter) saves from any field; a plain Enter stays the field's own (a new line in notes).
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== 'Enter' || !(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey) return;
    e.preventDefault();
    void save();
  };

  return (
    <Dialog title={`${isNew ? 'New' : 'Edit'} · ${label}`} wide dirty={dirty} onClose={onClose} footer={footer}>
      <div className="editor-keys" onKeyDown={onKeyDown}>
        <label className="field">
          <span className="field-label">Name</span>
          <input className="input editor-name" type="text" autoFocus placeholder={`${label} name`}
            value={typeof draft.name === 'string' ? draft.name : ''} onChange={(e) => setText('name', 'Name', e.target.value)} />
        </label>
        {(def?.fields ?? []).map((f) => (
          <FieldEditor key={f.key} field={f} value={fieldValue(draft, f.key)}
            revealed={revealed[f.key] === true}
            onChange={(v) => setText(f.key, f.label, v)}
            onToggle={() => setRevealed((r) => ({ ...r, [f.key]: !r[f.key] }))}
            onGenerate={() => {
              set(f.key, generatePassword({}));
              setRevealed((r) => ({ ...r, [f.key]: true }));
            }} />
        ))}
        <SshKeyNote item={draft} />
        {item.type === 'login' && (
          <div className="field">
            <span className="field-label">Websites (for autofill)</span>
            {uris.map((entry, i) => (
              <div key={i} className="uri-row">
                <input className="input mono" type="text" placeholder="example.com" spellCheck={false}
                  aria-label={`Website ${i + 1}`}
                  ref={i === uris.length - 1 ? (el) => {
                    if (el && focusNewWebsite.current) {
                      focusNewWebsite.current = false;
                      el.focus();
                    }
                  } : undefined}
                  value={entry.uri}
                  onChange={(e) => {
                    const problem = lengthProblem('uri', 'A website', e.target.value, uris[i]?.uri);
                    if (problem !== null) showToast(problem);
                    else setUris(uris.map((u, j) => (j === i ? { ...u, uri: e.target.value } : u)));
                  }} />
                <select className="input uri-match" aria-label={`Match ${i + 1}`}
                  value={MATCH_MODES.includes(entry.match as never) ? entry.match : 'domain'}
                  onChange={(e) => setUris(uris.map((u, j) => (j === i ? { ...u, match: e.target.value } : u)))}>
                  {MATCH_MODES.map((m) => <option key={m} value={m}>{m}</option>)}
                </select>
                <button type="button" className="btn danger icon" title="Remove" aria-label="Remove website"
                  onClick={() => setUris(uris.filter((_, j) => j !== i))}>✕</button>
              </div>
            ))}
            <button type="button" className="btn ghost add-website"
              onClick={() => {
                focusNewWebsite.current = true;
                setUris([...uris, { uri: '', match: 'domain' }]);
              }}>＋ Add website</button>
          </div>
        )}
        <CustomFieldsEditor value={draft.customFields} onProblem={showToast}
          onChange={(fields) => {
            // Removing every field of an item that had none leaves it as it was.
            if (fields.length === 0 && !('customFields' in item)) setDraft(({ customFields: _c, ...rest }) => rest as VaultItem);
            else set('customFields', fields);
          }} />
        <label className="field">
          <span className="field-label">Notes</span>
          <textarea className="input multiline" value={typeof draft.notes === 'string' ? draft.notes : ''}
            onChange={(e) => setText('notes', 'Notes', e.target.value)} />
        </label>
        <label className="field">
          <span className="field-label">Tags (comma separated)</span>
          <input className="input" type="text" value={tagsInput}
            onChange={(e) => {
              const problem = lengthProblem('tags', 'Tags', e.target.value, tagsText(item.tags));
              if (problem !== null) {
                showToast(problem);
                return;
              }
              setTagsInput(e.target.value);
              set('tags', parseTags(e.target.value));
            }} />
        </label>
      </div>
    </Dialog>
  );
}

function FieldEditor({ field, value, revealed, onChange, onToggle, onGenerate }: {
  field: FieldDef;
  value: string;
  revealed: boolean;
  onChange(v: string): void;
  onToggle(): void;
  onGenerate(): void;
}) {
  const id = `edit-${field.key}`;
  if (field.options && field.options.length > 0) {
    // A stored value outside the list stays selectable, so opening the editor never changes it.
    const options = value !== '' && !field.options.includes(value) ? [value, ...field.options] : field.options;
    return (
      <div className="field">
        <label htmlFor={id}>{field.label}</label>
        <select id={id} className="input" value={value === '' ? field.options[0] : value}
          onChange={(e) => onChange(e.target.value)}>
          {options.map((o) => <option key={o} value={o}>{o}</option>)}
        </select>
      </div>
    );
  }
  if (field.multiline) {
    return (
      <div className="field">
        <label htmlFor={id}>{field.label}</label>
        <textarea id={id} className={`input multiline${field.secret && !revealed ? ' concealed' : ''}`}
          placeholder={field.placeholder} spellCheck={false} value={value}
          onChange={(e) => onChange(e.target.value)} />
        {field.secret && (
          <button type="button" className="btn ghost reveal-small" aria-pressed={revealed} onClick={onToggle}>
            {revealed ? 'Hide' : 'Reveal'}
          </button>
        )}
      </div>
    );
  }
  return (
    <div className="field">
      <label htmlFor={id}>{field.label}</label>
      <div className="pwrow">
        <input id={id} className="input mono" type={field.secret && !revealed ? 'password' : 'text'}
          placeholder={field.placeholder} spellCheck={false} autoComplete="off" value={value}
          onChange={(e) => onChange(e.target.value)} />
        {field.secret && (
          <button type="button" className="btn icon" title={revealed ? 'Hide' : 'Show'}
            aria-label={revealed ? 'Hide' : 'Show'} aria-pressed={revealed} onClick={onToggle}>{revealed ? '🙈' : '👁'}</button>
        )}
        {field.generate && (
          <button type="button" className="btn icon" title="Generate" aria-label="Generate"
            onClick={onGenerate}>⚙</button>
        )}
      </div>
      {field.generate && value !== '' && <StrengthMeter value={value} />}
    </div>
  );
}
