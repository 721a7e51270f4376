-- Account ids are never handed out twice, even after the newest account is deleted: a
-- bearer token names its account by id, so a reused id would open another account's
-- vault to an old token. New ids come from this high-water mark, never from MAX(id).
CREATE TABLE account_ids (last INTEGER NOT NULL);
INSERT INTO account_ids (last) SELECT COALESCE(MAX(id), 0) FROM accounts;
