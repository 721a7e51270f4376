#include "service/vault_document.h"

namespace ferrolith {

namespace {

using nlohmann::json;

enum class Kind { String, Number, Object, Array, Boolean };

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::String: return "a string";
    case Kind::Number: return "a number";
    case Kind::Object: return "an object";
    case Kind::Array: return "an array";
    case Kind::Boolean: return "a boolean";
  }
  return "";
}

bool is_kind(const json& v, Kind k) {
  switch (k) {
    case Kind::String: return v.is_string();
    case Kind::Number: return v.is_number();
    case Kind::Object: return v.is_object();
    case Kind::Array: return v.is_array();
    case Kind::Boolean: return v.is_boolean();
  }
  return false;
}

// Checks that `parent[name]` exists with the given kind; returns the reason otherwise.
std::optional<std::string> need(const json& parent, const std::string& path, const char* name, Kind k) {
  auto it = parent.find(name);
  std::string where = path + "." + name;
  if (it == parent.end()) return where + " is missing";
  if (!is_kind(*it, k)) return where + " must be " + kind_name(k);
  return std::nullopt;
}

std::optional<std::string> check_envelope(const json& parent, const std::string& path, const char* name) {
  if (auto e = need(parent, path, name, Kind::Object)) return e;
  const json& env = parent.at(name);
  std::string here = path + "." + name;
  if (auto e = need(env, here, "iv", Kind::String)) return e;
  if (auto e = need(env, here, "ct", Kind::String)) return e;
  if (auto e = need(env, here, "v", Kind::Number)) return e;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_vault_document(const json& vault, std::string_view account) {
  const std::string root = "vault";
  if (!vault.is_object()) return std::string("vault must be an object");

  if (auto e = need(vault, root, "header", Kind::Object)) return e;
  const json& header = vault.at("header");
  const std::string h = "vault.header";
  if (auto e = need(header, h, "version", Kind::Number)) return e;
  if (auto e = need(header, h, "account", Kind::String)) return e;
  if (auto e = need(header, h, "kdf", Kind::Object)) return e;
  const json& kdf = header.at("kdf");
  const std::string k = h + ".kdf";
  if (auto e = need(kdf, k, "alg", Kind::String)) return e;
  for (const char* n : {"t", "m", "p"}) {
    if (auto e = need(kdf, k, n, Kind::Number)) return e;
  }
  if (auto e = need(kdf, k, "salt", Kind::String)) return e;
  if (auto e = check_envelope(header, h, "wrappedVaultKey")) return e;
  if (auto e = need(header, h, "createdAt", Kind::Number)) return e;
  if (header.at("account").get_ref<const std::string&>() != account) {
    return std::string("vault.header.account does not match the account");
  }

  if (auto e = need(vault, root, "records", Kind::Array)) return e;
  const json& records = vault.at("records");
  for (std::size_t i = 0; i < records.size(); ++i) {
    const json& r = records[i];
    std::string p = "vault.records[" + std::to_string(i) + "]";
    if (!r.is_object()) return p + " must be an object";
    if (auto e = need(r, p, "id", Kind::String)) return e;
    if (auto e = need(r, p, "type", Kind::String)) return e;
    if (auto e = check_envelope(r, p, "cipher")) return e;
    if (auto e = need(r, p, "updatedAt", Kind::Number)) return e;
    if (r.contains("deleted")) {
      if (auto e = need(r, p, "deleted", Kind::Boolean)) return e;
    }
  }

  if (auto e = need(vault, root, "folders", Kind::Array)) return e;
  return std::nullopt;
}

}  // namespace ferrolith
