#pragma once
// Checks a file against a minisign signature: the public key and the signature come as the
// base64 text of their files, as the release feed and the build settings carry them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace quarrow::shell {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

// `encoded` is the base64 of the public-key file (a comment line, then the key line).
Expected<MinisignKey> read_minisign_key(std::string_view encoded);

// `encoded_signature` is the base64 of the signature file. Both the plain ("Ed") and the
// prehashed ("ED", BLAKE2b-512) forms are accepted; the key id must be the key's, and the
// trusted comment's own signature must hold too.
Status verify_minisign_file(const MinisignKey& key, std::string_view encoded_signature,
                            const std::filesystem::path& file);

}  // namespace quarrow::shell
