import { describe, expect, it } from 'vitest';
import { MemoryStorage, VaultStore } from './store';
import { SyncMemory } from './sync-memory';
import { MasterPasswordState, serverProofs } from './master-password-state';
import { createVault } from './vault';
import { sealEnvelope } from './keys';
import { utf8Encode } from './bytes';

const cheapKdf = { alg: 'argon2id', t: 1, m: 64, p: 1, salt: 'AAAAAAAAAAAAAAAAAAAAAA' };

async function opened() {
  const made = await createVault('me@example.org', 'pw', { kdf: cheapKdf, now: 1 });
  const memory = new SyncMemory(new VaultStore(new MemoryStorage()));
  return { vault: made.unlocked, memory, state: new MasterPasswordState(memory) };
}

describe('the master-password state', () => {
  it('a change on top of one sent without an answer may start from either proof, likeliest first, also after a lock', async () => {
    const { vault, memory, state } = await opened();
    state.hold({ kind: 'settled', proof: 'P1' });
    await state.beginChange(vault, 'P2');
    expect(state.current).toEqual({ kind: 'changing', proof: 'P2', previous: 'P1' });
    // the change to P2 goes to the server and no answer comes; the vault is locked and unlocked
    state.changeSent(state.current!, 'me@example.org');
    const unlocked = new MasterPasswordState(memory);
    unlocked.hold(await unlocked.read(vault, 'P2'));
    // the server may have taken P2 already (its answer lost): P2 first, then P1
    await unlocked.beginChange(vault, 'P3');
    expect(unlocked.current).toEqual({ kind: 'changing', proof: 'P3', previous: 'P2', earlier: ['P1'] });
    expect(serverProofs(unlocked.current!)).toEqual(['P2', 'P1']);
    // lock and unlock with P3: the sealed list comes back whole
    const again = new MasterPasswordState(memory);
    expect(await again.read(vault, 'P3')).toEqual({ kind: 'changing', proof: 'P3', previous: 'P2', earlier: ['P1'] });
  });

  it('changes on top of changes never sent start from the proof the server holds, however many pile up', async () => {
    const { vault, memory, state } = await opened();
    state.hold({ kind: 'settled', proof: 'P1' });
    for (let n = 2; n <= 9; n++) await state.beginChange(vault, `P${n}`);
    expect(state.current).toEqual({ kind: 'changing', proof: 'P9', previous: 'P1' });
    expect(await new MasterPasswordState(memory).read(vault, 'P9')).toEqual({ kind: 'changing', proof: 'P9', previous: 'P1' });
    // one of them sent unanswered joins the list for the changes after it, and stays in it
    state.changeSent(state.current!, 'me@example.org');
    for (let n = 10; n <= 17; n++) await state.beginChange(vault, `P${n}`);
    expect(serverProofs(state.current!)).toEqual(['P9', 'P1']);
  });

  it('what a cycle learned narrows or ends the change', async () => {
    const { vault, memory, state } = await opened();
    state.hold({ kind: 'settled', proof: 'P1' });
    await state.beginChange(vault, 'P2');
    await state.beginChange(vault, 'P3');
    const given = state.current!;
    // a login with P2 was refused before the cycle failed: only P1 is left to try
    state.finish(given, { kind: 'narrowed', previous: ['P1'] });
    expect(state.current).toEqual({ kind: 'changing', proof: 'P3', previous: 'P1' });
    // nothing left: the change is done with, and the sealed proofs are gone
    state.finish(state.current!, { kind: 'narrowed', previous: [] });
    expect(state.current).toEqual({ kind: 'settled', proof: 'P3' });
    expect(memory.pendingProof('me@example.org')).toBeNull();
  });

  it('a failed save takes a change on top of another back to the proofs stored before it', async () => {
    const { vault, memory, state } = await opened();
    state.hold({ kind: 'settled', proof: 'P1' });
    await state.beginChange(vault, 'P2');
    const undo = await state.beginChange(vault, 'P3');
    undo();
    expect(state.current).toEqual({ kind: 'changing', proof: 'P2', previous: 'P1' });
    expect(await new MasterPasswordState(memory).read(vault, 'P2')).toEqual({ kind: 'changing', proof: 'P2', previous: 'P1' });
  });

  it('reads the single sealed proof stored by earlier versions, and ignores a list it cannot read', async () => {
    const { vault, memory } = await opened();
    memory.savePendingProof({ account: 'me@example.org', previous: await sealEnvelope(vault.vaultKey, utf8Encode('P1')) });
    expect(await new MasterPasswordState(memory).read(vault, 'P2')).toEqual({ kind: 'changing', proof: 'P2', previous: 'P1' });
    memory.savePendingProof({ account: 'me@example.org', previous: await sealEnvelope(vault.vaultKey, utf8Encode('[1, {"x"')) });
    expect(await new MasterPasswordState(memory).read(vault, 'P2')).toEqual({ kind: 'settled', proof: 'P2' });
  });
});
