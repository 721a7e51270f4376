// An item's custom fields as the screens show them, whatever the stored member holds.
import { displayText } from './detail-logic';
import type { CustomField } from '../../items';

/** One entry per stored element, so positions stay aligned; a hidden flag only when true. */
export function customFieldList(value: unknown): CustomField[] {
  if (!Array.isArray(value)) return [];
  return value.map((f) => {
    const r = f && typeof f === 'object' ? (f as Record<string, unknown>) : {};
    const field: CustomField = { name: displayText(r.name), value: displayText(r.value) };
    if (r.hidden === true) field.hidden = true;
    return field;
  });
}
