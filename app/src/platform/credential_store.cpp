#include "platform/credential_store.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace quarrow {

namespace {

const SecretSchema* quarrow_schema() {
  static const SecretSchema schema = {"org.quarrow.Secret",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {kSecretAttrApplication, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {kSecretAttrKind, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {kSecretAttrId, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {kSecretAttrService, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {kSecretAttrPosition, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {kSecretAttrDataDir, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

struct HashTableDeleter {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using HashTable = std::unique_ptr<GHashTable, HashTableDeleter>;

struct ErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};

// The table borrows the map's strings; it must not outlive `attributes`.
HashTable make_table(const SecretAttributes& attributes) {
  HashTable table(g_hash_table_new(g_str_hash, g_str_equal));
  for (const auto& [k, v] : attributes)
    g_hash_table_insert(table.get(), const_cast<char*>(k.c_str()), const_cast<char*>(v.c_str()));
  return table;
}

Error take_error(GError* raw) {
  std::unique_ptr<GError, ErrorDeleter> err(raw);
  return Error{err && err->message ? std::string(err->message) : std::string("credential store failure")};
}

}  // namespace

Status store_secret(const SecretAttributes& attributes, const std::string& label, const std::string& secret) {
  auto table = make_table(attributes);
  GError* err = nullptr;
  const gboolean ok = secret_password_storev_sync(quarrow_schema(), table.get(), SECRET_COLLECTION_DEFAULT,
                                                  label.c_str(), secret.c_str(), nullptr, &err);
  if (!ok || err) return take_error(err);
  return {};
}

Expected<std::optional<std::string>> lookup_secret(const SecretAttributes& attributes) {
  auto table = make_table(attributes);
  GError* err = nullptr;
  gchar* found = secret_password_lookupv_sync(quarrow_schema(), table.get(), nullptr, &err);
  if (err) {
    if (found) secret_password_free(found);
    return take_error(err);
  }
  if (!found) return std::optional<std::string>{};
  std::string value(found);
  secret_password_free(found);
  return std::optional<std::string>{std::move(value)};
}

Status clear_secrets(const SecretAttributes& attributes) {
  auto table = make_table(attributes);
  GError* err = nullptr;
  secret_password_clearv_sync(quarrow_schema(), table.get(), nullptr, &err);
  if (err) return take_error(err);
  return {};
}

Expected<std::vector<SecretAttributes>> search_secrets(const SecretAttributes& attributes) {
  auto table = make_table(attributes);
  GError* err = nullptr;
  GList* items =
      secret_password_searchv_sync(quarrow_schema(), table.get(), SECRET_SEARCH_ALL, nullptr, &err);
  if (err) {
    g_list_free_full(items, g_object_unref);
    return take_error(err);
  }
  std::vector<SecretAttributes> out;
  for (GList* l = items; l; l = l->next) {
    HashTable attrs(secret_retrievable_get_attributes(SECRET_RETRIEVABLE(l->data)));
    SecretAttributes one;
    if (attrs) {
      GHashTableIter it;
      gpointer k = nullptr, v = nullptr;
      g_hash_table_iter_init(&it, attrs.get());
      while (g_hash_table_iter_next(&it, &k, &v))
        one.emplace(static_cast<const char*>(k), static_cast<const char*>(v));
    }
    out.push_back(std::move(one));
  }
  g_list_free_full(items, g_object_unref);
  return out;
}

}  // namespace quarrow
