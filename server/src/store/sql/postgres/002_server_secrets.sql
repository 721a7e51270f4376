-- Secrets the server makes up once and keeps with its data, each under its own name (the
-- key that derives stand-in kdf settings for unknown names, say). Every process sharing the
-- database reads the same one: the first writer wins.
CREATE TABLE server_secrets (
  name  TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
