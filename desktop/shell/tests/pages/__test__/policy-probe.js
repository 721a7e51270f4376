// What the served policy lets a script do, asked the same way in the page and in a module
// worker: WebAssembly must instantiate and run; eval, new Function and a script from another
// origin must stay refused. `foreign` is the address of a script that really loads (fetched
// first, so a refusal below is the policy's and not the network's).

// (module (func (export "add") (param i32 i32) (result i32) local.get 0 local.get 1 i32.add))
const ADD_MODULE = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x07, 0x01, 0x60, 0x02, 0x7f, 0x7f, 0x01,
  0x7f, 0x03, 0x02, 0x01, 0x00, 0x07, 0x07, 0x01, 0x03, 0x61, 0x64, 0x64, 0x00, 0x00, 0x0a, 0x09,
  0x01, 0x07, 0x00, 0x20, 0x00, 0x20, 0x01, 0x6a, 0x0b,
]);

// (module (func (export "simd") (result i32) i32.const 7 i32x4.splat i32x4.extract_lane 0)):
// the key derivation's module needs 128-bit SIMD.
const SIMD_MODULE = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7f, 0x03,
  0x02, 0x01, 0x00, 0x07, 0x08, 0x01, 0x04, 0x73, 0x69, 0x6d, 0x64, 0x00, 0x00, 0x0a, 0x0b, 0x01,
  0x09, 0x00, 0x41, 0x07, 0xfd, 0x11, 0xfd, 0x1b, 0x00, 0x0b,
]);

const outcome = async (run) => {
  try {
    return String(await run());
  } catch (e) {
    return `refused: ${e && e.name}`;
  }
};

export async function probePolicy(foreign) {
  globalThis.foreignRan = false;
  return {
    wasmInstantiate: await outcome(async () => {
      const { instance } = await WebAssembly.instantiate(ADD_MODULE);
      return instance.exports.add(2, 3);
    }),
    wasmSimd: await outcome(async () => {
      const { instance } = await WebAssembly.instantiate(SIMD_MODULE);
      return instance.exports.simd();
    }),
    // eval through a variable: an indirect eval, which the policy governs all the same.
    eval: await outcome(() => (0, eval)('1 + 1')),
    newFunction: await outcome(() => new Function('return 2')()),
    foreignFetch: await outcome(async () => (await fetch(foreign)).status),
    foreignImport: await outcome(async () => {
      await import(foreign);
      return globalThis.foreignRan;
    }),
  };
}
