// The editor's custom fields: a name and a value each, hidden ones masked like a password
// until shown; fields are added, moved up or down and removed.
import { useState } from 'react';
import type { CustomField } from '../../items';
import { customFieldList } from './custom-fields';
import { lengthProblem } from './edit-rules';

export function CustomFieldsEditor({ value, onChange, onProblem }: {
  value: unknown;
  onChange(fields: CustomField[]): void;
  onProblem(text: string): void;
}) {
  const fields = customFieldList(value);
  const [shown, setShown] = useState<Record<number, boolean>>({});
  const change = (i: number, patch: Partial<CustomField>) => onChange(fields.map((f, j) => (j === i ? { ...f, ...patch } : f)));
  const text = (i: number, key: 'name' | 'value', label: string, next: string) => {
    const problem = lengthProblem(key === 'name' ? 'name' : 'customField', label, next, fields[i][key]);
    if (problem !== null) onProblem(problem);
    else change(i, { [key]: next });
  };
  const move = (i: number, by: number) => {
    const next = fields.slice();
    const [f] = next.splice(i, 1);
    next.splice(i + by, 0, f);
    setShown({});
    onChange(next);
  };
  return (
    <div className="field custom-fields">
      <span className="field-label">Custom fields</span>
      {fields.map((f, i) => (
        <div key={i} className="custom-row">
          <input className="input custom-name" type="text" placeholder="Field name" aria-label={`Custom field ${i + 1} name`}
            value={f.name} onChange={(e) => text(i, 'name', 'A field name', e.target.value)} />
          <input className="input mono custom-value" type={f.hidden && !shown[i] ? 'password' : 'text'} autoComplete="off"
            spellCheck={false} placeholder="Value" aria-label={`Custom field ${i + 1} value`}
            value={f.value} onChange={(e) => text(i, 'value', 'A field', e.target.value)} />
          {f.hidden && (
            <button type="button" className="btn icon" aria-label={shown[i] ? 'Hide' : 'Show'} aria-pressed={shown[i] === true}
              title={shown[i] ? 'Hide' : 'Show'} onClick={() => setShown((s) => ({ ...s, [i]: !s[i] }))}>{shown[i] ? '🙈' : '👁'}</button>
          )}
          <label className="custom-hidden" title="Masked like a password">
            <input type="checkbox" checked={f.hidden === true} aria-label={`Custom field ${i + 1} hidden`}
              onChange={(e) => change(i, { hidden: e.target.checked })} />
            Hidden
          </label>
          <button type="button" className="btn icon" aria-label={`Move custom field ${i + 1} up`} title="Move up"
            disabled={i === 0} onClick={() => move(i, -1)}>↑</button>
          <button type="button" className="btn icon" aria-label={`Move custom field ${i + 1} down`} title="Move down"
            disabled={i === fields.length - 1} onClick={() => move(i, 1)}>↓</button>
          <button type="button" className="btn danger icon" aria-label={`Remove custom field ${i + 1}`} title="Remove"
            onClick={() => { setShown({}); onChange(fields.filter((_, j) => j !== i)); }}>✕</button>
        </div>
      ))}
      <button type="button" className="btn ghost add-website" onClick={() => onChange([...fields, { name: '', value: '' }])}>
        ＋ Add field
      </button>
    </div>
  );
}
