-- Accounts hold a salted hash of the auth proof, never the proof. proof_generation rises
-- with every change of proof; tokens carry it, so older tokens stop matching.
CREATE TABLE accounts (
  id               INTEGER PRIMARY KEY,
  name             TEXT    NOT NULL UNIQUE,
  proof_salt       TEXT    NOT NULL,
  proof_hash       TEXT    NOT NULL,
  proof_generation INTEGER NOT NULL DEFAULT 0,
  created_at       INTEGER NOT NULL
);

-- One vault per account: the document text exactly as the client sent it, the text of its
-- header's kdf (answered by the kdf lookup without reading the whole document) and the
-- version that pushes compare against.
CREATE TABLE vaults (
  account_id INTEGER PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
  document   TEXT    NOT NULL,
  kdf        TEXT    NOT NULL,
  version    INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
