// Minisign public keys and signatures (Ed25519, plain or over a BLAKE2b-512 prehash) with the
// global signature over the trusted comment, verified with libsodium.
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <sodium.h>

#include "updater.hpp"

namespace dovrane::updater {

namespace {

constexpr std::string_view bad_key_text = "the update public key is not a minisign public key";
constexpr std::string_view bad_signature_text = "the signature is not a minisign signature";
constexpr std::string_view untrusted_prefix = "untrusted comment:";
// The trailing space is part of the prefix, and parse_signature cuts exactly this length. The
// stored comment then starts at its first real character, as the global signature expects.
constexpr std::string_view trusted_prefix = "trusted comment: ";

// sodium_init returns 1 when the library is already running, so only a negative result is a
// failure. If the lambda throws, the once_flag stays unset and the next call tries again.
void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Strict standard base64 (padding required); none when the text is not exactly that.
std::optional<std::vector<unsigned char>> base64(std::string_view text) {
  ensure_sodium();
  text = trim(text);
  // Padded base64 comes in groups of four characters that give at most three bytes each. A 74-byte
  // signature line is 100 characters, so 75 bytes are reserved here and the final resize cuts them
  // to 74.
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::vector<unsigned char> out(text.size() / 4 * 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Because an end pointer is passed, the decoder can report success after stopping at a character
  // outside the alphabet. Comparing end with the end of the text is what rejects such trailing
  // characters.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// The views point into the caller's text, so that string must outlive the result. Blank lines at
// the end are dropped so that a final newline does not change the line count the parsers test,
// while blank lines in the middle still count.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!out.empty() && trim(out.back()).empty()) out.pop_back();
  return out;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The text of a file given as its base64 encoding, or the text itself when it already is a file.
std::optional<std::string> file_text(std::string_view text) {
  text = trim(text);
  if (starts_with(text, untrusted_prefix)) return std::string(text);
  auto decoded = base64(text);
  if (!decoded) return std::nullopt;
  return std::string(decoded->begin(), decoded->end());
}

}  // namespace

std::variant<PublicKey, std::string> parse_public_key(std::string_view text) {
  auto raw = base64(text);
  std::optional<std::vector<unsigned char>> key_line;
  // A bare key line is 56 characters and decodes to 42 bytes. Other input, including the base64 of
  // a whole key file, goes through file_text and has to yield exactly two lines.
  if (raw && raw->size() == 42) {
    key_line = raw;  // the key line on its own
  } else if (auto file = file_text(text)) {
    auto ls = lines(*file);
    if (ls.size() == 2 && starts_with(ls[0], untrusted_prefix)) key_line = base64(ls[1]);
  }
  // The 42 bytes are the two letters "Ed", an 8-byte key id and the 32-byte Ed25519 key, hence the
  // offsets 2 and 10 in the copies below.
  if (!key_line || key_line->size() != 42 || (*key_line)[0] != 'E' || (*key_line)[1] != 'd')
    return std::string(bad_key_text);
  PublicKey key;
  std::memcpy(key.key_id.data(), key_line->data() + 2, 8);
  std::memcpy(key.key.data(), key_line->data() + 10, 32);
  return key;
}

std::variant<Signature, std::string> parse_signature(std::string_view text) {
  auto file = file_text(text);
  if (!file) return std::string(bad_signature_text);
  auto ls = lines(*file);
  if (ls.size() != 4 || !starts_with(ls[0], untrusted_prefix) || !starts_with(ls[2], trusted_prefix))
    return std::string(bad_signature_text);
  auto sig = base64(ls[1]);
  auto global = base64(ls[3]);
  // The first blob is 2 algorithm bytes, 8 of key id and 64 of signature, 74 in all; the second is
  // a bare 64-byte signature. The fixed-size copies below rely on this check.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return std::string(bad_signature_text);
  Signature s;
  // Only the case of the second letter differs: "Ed" signs the data itself, "ED" its hash.
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd')
    s.prehashed = false;
  else if ((*sig)[0] == 'E' && (*sig)[1] == 'D')
    s.prehashed = true;
  else
    return std::string("the signature uses an unknown algorithm");
  std::memcpy(s.key_id.data(), sig->data() + 2, 8);
  std::memcpy(s.signature.data(), sig->data() + 10, 64);
  s.trusted_comment = std::string(ls[2].substr(trusted_prefix.size()));
  std::memcpy(s.global_signature.data(), global->data(), 64);
  return s;
}

// Splits at tabs and spaces and returns the first non-empty value, so "timestamp:1 version:1.2.3"
// gives "1.2.3". Repeated separators only produce empty tokens, which fail the prefix test.
std::optional<std::string> signed_version(std::string_view comment) {
  constexpr std::string_view field = "version:";
  while (!comment.empty()) {
    auto cut = comment.find_first_of("\t ");
    std::string_view token = comment.substr(0, cut);
    if (starts_with(token, field) && token.size() > field.size()) return std::string(token.substr(field.size()));
    if (cut == std::string_view::npos) break;
    comment.remove_prefix(cut + 1);
  }
  return std::nullopt;
}

// An empty result means the data is accepted; a string is the reason for refusal.
std::optional<std::string> verify(const PublicKey& key, std::string_view signature_text,
                                  std::span<const unsigned char> data, const std::optional<std::string>& version) {
  ensure_sodium();
  auto parsed = parse_signature(signature_text);
  if (auto* e = std::get_if<std::string>(&parsed)) return *e;
  const Signature& s = std::get<Signature>(parsed);
  // The key id is not proof of anything; it only gives a clearer message than a failed signature
  // check would.
  if (s.key_id != key.key_id) return std::string("the signature was made with another key");

  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  const unsigned char* message = data.data();
  std::size_t message_size = data.size();
  if (s.prehashed) {
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    message = hash.data();
    message_size = hash.size();
  }
  if (crypto_sign_verify_detached(s.signature.data(), message, message_size, key.key.data()) != 0)
    return std::string("the signature does not match the archive");

  // The global signature covers the 64 signature bytes followed by the trusted comment, which ties
  // the comment to this one signature.
  std::vector<unsigned char> global(s.signature.begin(), s.signature.end());
  global.insert(global.end(), s.trusted_comment.begin(), s.trusted_comment.end());
  if (crypto_sign_verify_detached(s.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return std::string("the trusted comment is not signed by the update key");

  // This comes last because the stated version means something only once the global signature over
  // the comment has been verified. The comparison is of exact text, not of precedence, and a
  // caller that passes no version skips it.
  if (version) {
    auto stated = signed_version(s.trusted_comment);
    if (!stated) return std::string("the signature states no version");
    if (*stated != *version) return "the signature is for version " + *stated;
  }
  return std::nullopt;
}

}  // namespace dovrane::updater
