// The checks of a scripted window test: "ok - …" or "not ok - …: detail" for each, and
// "<suite>: N passed, M failed" last, which the suite scripts add up.
export function tally(suite) {
  let passed = 0;
  let failed = 0;
  const check = (name, ok, detail) => {
    if (ok) passed += 1;
    else failed += 1;
    console.log(`${ok ? 'ok' : 'not ok'} - ${name}${ok || !detail ? '' : `: ${detail}`}`);
  };
  // Runs the test's body; one that throws counts as a failed check. Exits with the outcome.
  const run = async (body) => {
    try {
      await body();
    } catch (e) {
      check(`the ${suite} test runs to its end`, false, e.message);
    }
    console.log(`${suite}: ${passed} passed, ${failed} failed`);
    process.exit(failed === 0 && passed > 0 ? 0 : 1);
  };
  return { check, run };
}
