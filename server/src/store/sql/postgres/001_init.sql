-- Accounts hold a salted hash of the auth proof, never the proof. proof_generation rises
-- with every change of proof; tokens carry it, so older tokens stop matching.
CREATE TABLE accounts (
  id               BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  name             TEXT   NOT NULL UNIQUE,
  proof_salt       TEXT   NOT NULL,
  proof_hash       TEXT   NOT NULL,
  proof_generation BIGINT NOT NULL DEFAULT 0,
  created_at       BIGINT NOT NULL
);

-- One vault per account: the document text exactly as the client sent it (TEXT, not
-- jsonb, which would reorder keys), the text of its header's kdf and the version that
-- pushes compare against.
CREATE TABLE vaults (
  account_id BIGINT PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
  document   TEXT   NOT NULL,
  kdf        TEXT   NOT NULL,
  version    BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);
