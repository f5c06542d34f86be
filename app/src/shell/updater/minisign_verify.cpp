/*
 * Decodes an updater key and a signature, both base64 around a small text file, and decides
 * whether a file on disk was signed by that key. Decoding happens twice: the outer layer gives the
 * text, which is cut into lines, and single lines are then decoded into fixed-size binary records.
 * The key id is compared before the file is opened, then the file's signature is checked, and last
 * the one over the comment. Success is returned only when both signatures hold.
 */
#include "shell/updater/minisign_verify.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

#include "platform/unique_fd.hpp"

namespace quarrow::shell {

namespace {

// Decoded bytes are fewer than their characters, so a buffer of the text's size is enough and is
// cut to the real length afterwards. With no end pointer passed, libsodium fails on leftover
// characters instead of stopping at them.
std::optional<std::string> from_base64(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        " \t\r\n", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

// Empty lines inside the text stay, because callers pick lines by index; only those at the end go.
// "a\r\nb\n" gives "a", "b" and an empty third line, which the last loop drops.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

bool sodium_ready() {
  // sodium_init answers 1 when the library was already started, so only a negative result is a
  // failure. The static keeps the first answer for later calls.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// A read-only view of a whole file; the prehashed form reads it in pieces instead.
class MappedFile {
 public:
  ~MappedFile() {
    if (data_ && data_ != MAP_FAILED) ::munmap(data_, size_);
  }
  Status open(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return make_error("cannot read the downloaded file: " + std::string(std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return make_error("cannot read the downloaded file");
    size_ = static_cast<size_t>(st.st_size);
    // mmap refuses a length of zero, so an empty file gets no mapping and data() points at an
    // empty literal instead. For other files the mapping outlives the descriptor, which closes on
    // return.
    if (size_ == 0) return {};
    data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (data_ == MAP_FAILED) return make_error("cannot read the downloaded file");
    return {};
  }
  const unsigned char* data() const {
    return size_ == 0 ? reinterpret_cast<const unsigned char*>("") : static_cast<const unsigned char*>(data_);
  }
  size_t size() const { return size_; }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
};

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

}  // namespace

Expected<MinisignKey> read_minisign_key(std::string_view encoded) {
  auto file = from_base64(encoded);
  if (!file) return make_error("the updater public key is not base64");
  auto lines = lines_of(*file);
  if (lines.size() < 2) return make_error("the updater public key is not a minisign public key");
  auto raw = from_base64(lines[1]);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of Ed25519 key, hence the offsets 2 and 10
  // below.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
    return make_error("the updater public key is not a minisign public key");
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key.data(), raw->data() + 10, 32);
  return key;
}

Status verify_minisign_file(const MinisignKey& key, std::string_view encoded_signature,
                            const std::filesystem::path& file) {
  if (!sodium_ready()) return make_error("the signature library could not start");
  auto text = from_base64(encoded_signature);
  if (!text) return make_error("the update signature is not base64");
  auto lines = lines_of(*text);
  if (lines.size() < 4 || lines[2].rfind(kTrustedPrefix, 0) != 0)
    return make_error("the update signature is not a minisign signature");
  auto sig = from_base64(lines[1]);
  auto global = from_base64(lines[3]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the comment's signature is the
  // bare 64.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    return make_error("the update signature is not a minisign signature");
  const bool prehashed = sig->compare(0, 2, "ED") == 0;
  if (!prehashed && sig->compare(0, 2, "Ed") != 0)
    return make_error("the update signature uses an unknown algorithm");
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0)
    return make_error("the update was signed by another key");
  const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 10);

  MappedFile mapped;
  if (auto opened = mapped.open(file); !opened) return opened;
  int verdict;
  if (prehashed) {
    // In this form the signature covers the 64-byte BLAKE2b digest, not the file's own bytes.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, mapped.data(), mapped.size(), nullptr, 0);
    verdict = crypto_sign_verify_detached(signature, digest, sizeof digest, key.public_key.data());
  } else {
    verdict = crypto_sign_verify_detached(signature, mapped.data(), mapped.size(), key.public_key.data());
  }
  if (verdict != 0) return make_error("the update signature does not match the downloaded file");

  // The trusted comment is signed together with the file's signature.
  std::string signed_comment(reinterpret_cast<const char*>(signature), crypto_sign_BYTES);
  // The prefix is not part of what was signed: "trusted comment: x" adds only "x" after the 64
  // signature bytes.
  signed_comment += lines[2].substr(kTrustedPrefix.size());
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), key.public_key.data()) != 0)
    return make_error("the trusted comment of the update signature does not verify");
  return {};
}

}  // namespace quarrow::shell
