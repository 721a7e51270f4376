// What the window shows about an SSH key item: its fingerprint, or why the key cannot be read.
// The reading itself lives in web/items.
import { useEffect, useState } from 'react';
import { isSshKeyItem, sshKeyFacts, type SshKeyFacts, type VaultItem } from '../../items';

export function useSshKeyFacts(item: VaultItem): SshKeyFacts | null {
  const ssh = isSshKeyItem(item);
  const { publicKey, privateKey } = item;
  const [facts, setFacts] = useState<SshKeyFacts | null>(null);
  useEffect(() => {
    if (!ssh) {
      setFacts(null);
      return;
    }
    let current = true;
    void sshKeyFacts({ ...item, publicKey, privateKey }).then((f) => current && setFacts(f));
    return () => {
      current = false;
    };
    // Only the key fields matter; the rest of the item changes on every keystroke elsewhere.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ssh, publicKey, privateKey]);
  return ssh ? facts : null;
}

/** The editor's line under the key fields. */
export function SshKeyNote({ item }: { item: VaultItem }) {
  const facts = useSshKeyFacts(item);
  if (!facts) return null;
  if (facts.error) return <p className="ssh-key-note error" role="alert">{facts.error}</p>;
  if (!facts.fingerprint) return null;
  return (
    <p className="ssh-key-note">
      Fingerprint of this key: <span className="mono" data-testid="ssh-fingerprint">{facts.fingerprint}</span>
    </p>
  );
}
