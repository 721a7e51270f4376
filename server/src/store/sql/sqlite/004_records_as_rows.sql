-- Each record of a vault is its own row, with the version of the vault that last changed it,
-- so a device can be sent only what changed since the version it holds. The header and the
-- folders are kept beside the vault's version in the same way. `body` NULL: the record was
-- taken out of the document at `version`. The existing documents are split by the server
-- when this migration runs; from then on `vaults.document` holds a document only when it is
-- not the assembly of its parts (spacing, another member order, a repeated id), and is empty
-- otherwise.
ALTER TABLE vaults ADD COLUMN header TEXT NOT NULL DEFAULT '';
ALTER TABLE vaults ADD COLUMN header_version INTEGER NOT NULL DEFAULT 0;
ALTER TABLE vaults ADD COLUMN folders TEXT NOT NULL DEFAULT '';
ALTER TABLE vaults ADD COLUMN folders_version INTEGER NOT NULL DEFAULT 0;
CREATE TABLE vault_records (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  record_id  TEXT    NOT NULL,
  position   INTEGER NOT NULL,
  body       TEXT,
  version    INTEGER NOT NULL,
  PRIMARY KEY (account_id, record_id)
);
CREATE INDEX vault_records_in_order ON vault_records (account_id, position);
CREATE INDEX vault_records_by_version ON vault_records (account_id, version);
