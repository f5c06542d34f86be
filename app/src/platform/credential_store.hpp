#pragma once
// The user's credential store: the Secret Service over D-Bus, through
// libsecret. Items are found by text attributes; the error texts are the
// service's own and never carry a secret.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/expected.hpp"

namespace quarrow {

using SecretAttributes = std::map<std::string, std::string>;

// The attribute names items may carry.
inline constexpr const char* kSecretAttrApplication = "application";
inline constexpr const char* kSecretAttrKind = "kind";
inline constexpr const char* kSecretAttrId = "id";
inline constexpr const char* kSecretAttrService = "service";
inline constexpr const char* kSecretAttrPosition = "position";
inline constexpr const char* kSecretAttrDataDir = "data-dir";

// Creates or replaces the one item with exactly these attributes.
Status store_secret(const SecretAttributes& attributes, const std::string& label, const std::string& secret);

// The secret of the item with these attributes; nothing when there is none.
Expected<std::optional<std::string>> lookup_secret(const SecretAttributes& attributes);

// Removes every item that carries these attributes; none is no error.
Status clear_secrets(const SecretAttributes& attributes);

// The attributes of every item that carries these attributes (secrets are
// not loaded).
Expected<std::vector<SecretAttributes>> search_secrets(const SecretAttributes& attributes);

}  // namespace quarrow
