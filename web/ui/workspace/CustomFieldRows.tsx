// An item's custom fields in the detail view: each with its name; hidden ones masked until
// revealed, all copyable.
import { useState } from 'react';
import { COPIED_NOTICE } from '../frame/clipboard';
import { useCopy } from './use-copy';
import { displayText, maskValue, shownText } from './detail-logic';
import { IconCopy, IconEye, IconEyeOff } from '../icons';

function CustomRow({ name, value, hidden }: { name: string; value: string; hidden: boolean }) {
  const [revealed, setRevealed] = useState(!hidden);
  const copy = useCopy();
  return (
    <div className="d-field" data-field="custom">
      <span className="d-caption">{shownText(name) || 'Untitled field'}</span>
      <div className="d-box">
        <span className={`d-value${revealed ? '' : ' masked'}`}>{revealed ? shownText(value) : maskValue(value)}</span>
        <span className="d-row-btns">
          {hidden && (
            <button type="button" className="d-row-btn" title={revealed ? 'Hide' : 'Reveal'}
              aria-label={revealed ? 'Hide' : 'Reveal'} aria-pressed={revealed} onClick={() => setRevealed((r) => !r)}>
              {revealed ? <IconEyeOff size={16} /> : <IconEye size={16} />}
            </button>
          )}
          <button type="button" className="d-row-btn" title="Copy" aria-label="Copy" onClick={() => void copy(value, COPIED_NOTICE)}>
            <IconCopy size={16} />
          </button>
        </span>
      </div>
    </div>
  );
}

export function CustomFieldRows({ fields }: { fields: unknown[] }) {
  return (
    <div className="d-custom">
      {fields.map((f, i) => {
        const field = f && typeof f === 'object' ? (f as Record<string, unknown>) : {};
        const value = displayText(field.value);
        if (value === '') return null;
        return <CustomRow key={i} name={displayText(field.name)} value={value} hidden={field.hidden === true} />;
      })}
    </div>
  );
}
