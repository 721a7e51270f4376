// A long job on the page's thread (opening thousands of records) gives the page a task
// boundary now and then, so that frames are drawn and input is handled while it runs.

/** How long a job runs before it lets the page draw. */
export const SLICE_MS = 12;

/**
 * Resolves in a task of its own. A message port is used where there is one: timers nested this
 * deep are held back by at least 4 ms each.
 */
export function nextTask(): Promise<void> {
  if (typeof MessageChannel !== 'function') return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** Gives a task boundary once the current slice has run `SLICE_MS`; cheap to call often. */
export function slicer(now: () => number = () => performance.now()): () => Promise<void> {
  let sliceStart = now();
  return async () => {
    if (now() - sliceStart < SLICE_MS) return;
    await nextTask();
    sliceStart = now();
  };
}
