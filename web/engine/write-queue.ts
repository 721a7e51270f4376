// Every write of the vault, in the order the changes were made. An erase (reset) makes writes
// queued for the erased vault skip, so they cannot bring it back.
import { Epoch, SerialChain } from './serial';

export class WriteQueue {
  private readonly chain = new SerialChain();
  private readonly erasures = new Epoch();

  /** Runs write after every earlier one; its failure rejects only its own promise. */
  run(write: () => void | Promise<void>): Promise<void> {
    return this.chain.run(write);
  }

  /**
   * Runs write after every earlier one unless the vault is erased before it runs. The check it
   * is given turns false if an erase happens while it works (for example while it encrypts).
   */
  runForHeldVault(write: (notErased: () => boolean) => void | Promise<void>): Promise<void> {
    const notErased = this.erasures.check();
    return this.chain.run(() => (notErased() ? write(notErased) : undefined));
  }

  /** The stored vault is erased: writes queued before now are skipped. */
  erased(): void {
    this.erasures.bump();
  }

  /** A check that turns false once the vault is erased. */
  notErasedSince(): () => boolean {
    return this.erasures.check();
  }

  /** Resolves once every write queued so far has run. */
  idle(): Promise<void> {
    return this.chain.idle();
  }
}
