// The policy probe inside a module worker: it obeys the policy sent with this script only.
import { probePolicy } from './policy-probe.js';

self.onmessage = async (e) => self.postMessage(await probePolicy(e.data.foreign));
