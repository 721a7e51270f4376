// The sync functions the provider uses unless it is given others: the real cycle and restore
// over the platform's fetch.
export { productSync as defaultSync } from '../sync/functions';
