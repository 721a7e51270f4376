-- Secrets the server makes up once and keeps with its data, each under its own name (the
-- key that derives stand-in kdf settings for unknown names, say). The first writer wins.
CREATE TABLE server_secrets (
  name  TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
