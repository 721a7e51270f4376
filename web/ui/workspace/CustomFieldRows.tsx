// An item's custom fields in the detail view: each with its name; hidden ones masked until
// revealed, all copyable.
import { useState } from 'react';
import { COPIED_NOTICE } from '../frame/clipboard';
import { useCopy } from './use-copy';
import { maskValue, shownText } from './detail-logic';
import { customFieldList } from './custom-fields';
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
      {customFieldList(fields).map((f, i) =>
        f.value === '' ? null : <CustomRow key={i} name={f.name} value={f.value} hidden={f.hidden === true} />)}
    </div>
  );
}
