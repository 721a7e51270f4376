// An SSH key in the window: a private key made by ssh-keygen pasted into a new encryption key
// item shows its fingerprint, the saved item holds the public key and fingerprint ssh-keygen
// gave, a changed key replaces them, and a pasted key that cannot be read says so.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test, expect, expectNotice, createVault, uniqueAccount } from './helpers';

const fixtures = fileURLToPath(new URL('../items/testing/ssh-keys', import.meta.url));
const fixture = (name: string) => readFileSync(join(fixtures, name), 'utf8');
const fingerprint = (name: string) =>
  fixture('fingerprints.txt').split('\n').find((l) => l.startsWith(`${name} `))!.split(' ')[1]!;
const publicLine = (name: string) => fixture(`${name}.pub`).trim().split(' ').slice(0, 2).join(' ');

test('a pasted SSH key gets its fingerprint and public key; a changed key replaces them', async ({ page }) => {
  await page.goto('/');
  await createVault(page, uniqueAccount('ssh'), 'correct horse battery 9');
  const dialog = page.getByRole('dialog');
  const field = (label: string) => dialog.getByLabel(label, { exact: true });
  const detail = (key: string) => page.locator(`[data-field="${key}"] .d-value`);

  await page.getByRole('button', { name: 'New', exact: true }).click();
  await page.getByRole('menuitem', { name: 'Encryption Key' }).click();
  await page.getByPlaceholder('Encryption Key name').fill('deploy');
  await field('Private Key').fill('not a key at all');
  await expect(dialog.getByRole('alert')).toContainText('cannot be read');
  await field('Private Key').fill(fixture('ed25519'));
  await expect(dialog.getByTestId('ssh-fingerprint')).toHaveText(fingerprint('ed25519'));
  await dialog.getByRole('button', { name: 'Save' }).click();
  await expectNotice(page, 'Saved to vault');
  await expect(detail('publicKey')).toHaveText(publicLine('ed25519'));
  await expect(detail('fingerprint')).toHaveText(fingerprint('ed25519'));

  await page.getByRole('button', { name: 'Edit', exact: true }).click();
  await field('Public Key').fill('');
  await field('Private Key').fill(fixture('ecdsa-p384'));
  await expect(dialog.getByTestId('ssh-fingerprint')).toHaveText(fingerprint('ecdsa-p384'));
  await dialog.getByRole('button', { name: 'Save' }).click();
  await expectNotice(page, 'Updated');
  await expect(detail('publicKey')).toHaveText(publicLine('ecdsa-p384'));
  await expect(detail('fingerprint')).toHaveText(fingerprint('ecdsa-p384'));
});
