// Minisign verification against signatures made by the real minisign tool with keys made here.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>
#include <sodium.h>

#include "updater.hpp"
#include "updater_fixture.hpp"

namespace dovrane::updater {
namespace {

namespace fs = std::filesystem;
using namespace testing_fixture;

// Unlike the install tests' helper, this needs the folder to exist. The stream closes on return,
// so minisign reads a complete file.
void write_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Each test gets a new folder, a new key `a` and an archive of 100000 bytes. The fixed seed makes
// those bytes the same in every run, while keys and signatures differ.
class Minisign : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    dir_ = test_folder("updater-minisign");
    ASSERT_EQ(make_key("a"), 0) << "minisign must be installed";
    std::mt19937 random(7);
    archive_.resize(100000);
    for (auto& c : archive_) c = static_cast<char>(random());
    write_file(dir_ / "release.tar.gz", archive_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  int make_key(const std::string& name) { return make_minisign_key(dir_, name); }
  // The configuration's form of the public key: base64 of the key file.
  PublicKey key(const std::string& name) {
    auto parsed = parse_public_key(to_base64(read_file(dir_ / (name + ".pub"))));
    EXPECT_TRUE(std::holds_alternative<PublicKey>(parsed));
    // An empty key after a failed parse lets the test go on to its own expectations instead of
    // ending in the exception std::get would throw.
    return std::holds_alternative<PublicKey>(parsed) ? std::get<PublicKey>(parsed) : PublicKey{};
  }
  // The manifest's form of a signature: base64 of the signature file.
  std::string sign(const std::string& comment, const std::string& key_name = "a", bool legacy = false) {
    // Every signature goes to this one path, so signature_file() gives the latest. The old file is
    // removed first, so a failed run cannot leave it to be read as the new one.
    fs::path sig = dir_ / "release.tar.gz.minisig";
    fs::remove(sig);
    std::vector<std::string> args{"minisign", "-S", "-s", (dir_ / (key_name + ".key")).string(), "-m",
                                  (dir_ / "release.tar.gz").string(), "-x", sig.string(), "-t", comment};
    if (legacy) args.push_back("-l");
    EXPECT_EQ(run(args), 0);
    return to_base64(read_file(sig));
  }
  std::string signature_file() { return read_file(dir_ / "release.tar.gz.minisig"); }

  fs::path dir_;
  std::string archive_;
};

TEST_F(Minisign, PrehashedSignatureVerifies) {
  std::string sig = sign("timestamp:1700000000\tfile:release.tar.gz\tversion:1.0.1");
  EXPECT_TRUE(std::get<Signature>(parse_signature(sig)).prehashed);
  EXPECT_EQ(verify(key("a"), sig, bytes_of(archive_)), std::nullopt);
  EXPECT_EQ(verify(key("a"), sig, bytes_of(archive_), "1.0.1"), std::nullopt);
}

// The older form signs the archive itself and not its hash. Both are accepted, and the flag parsed
// from the signature tells verify() which one it has.
TEST_F(Minisign, LegacySignatureVerifies) {
  std::string sig = sign("version:1.0.1", "a", true);
  EXPECT_FALSE(std::get<Signature>(parse_signature(sig)).prehashed);
  EXPECT_EQ(verify(key("a"), sig, bytes_of(archive_), "1.0.1"), std::nullopt);
}

TEST_F(Minisign, TheSignedVersionMustBeStatedAndEqual) {
  std::string sig = sign("timestamp:1700000000\tfile:release.tar.gz\tversion:1.0.1");
  EXPECT_EQ(verify(key("a"), sig, bytes_of(archive_), "1.0.2"), "the signature is for version 1.0.1");
  // The versions are compared as text: build metadata makes them differ here, although it does not
  // count in semantic version order.
  EXPECT_EQ(verify(key("a"), sig, bytes_of(archive_), "1.0.1+build"), "the signature is for version 1.0.1");
  std::string unversioned = sign("timestamp:1700000000\tfile:release.tar.gz");
  EXPECT_EQ(verify(key("a"), unversioned, bytes_of(archive_), "1.0.1"), "the signature states no version");
  // Without an expected version the comment's content is not examined, so the same signature
  // passes.
  EXPECT_EQ(verify(key("a"), unversioned, bytes_of(archive_)), std::nullopt);
}

TEST_F(Minisign, ChangedDataIsRefused) {
  for (bool legacy : {false, true}) {
    std::string sig = sign("version:1.0.1", "a", legacy);
    std::string changed = archive_;
    // One flipped bit, then one missing byte at the end, for both signature forms. The view of the
    // shortened copy is valid because that temporary lives until the whole expression ends.
    changed[5000] ^= 1;
    EXPECT_EQ(verify(key("a"), sig, bytes_of(changed)), "the signature does not match the archive") << legacy;
    EXPECT_EQ(verify(key("a"), sig, bytes_of(archive_.substr(0, 99999))), "the signature does not match the archive");
  }
}

TEST_F(Minisign, AnotherKeyIsRefused) {
  ASSERT_EQ(make_key("b"), 0);
  std::string sig = sign("version:1.0.1", "b");
  EXPECT_EQ(verify(key("a"), sig, bytes_of(archive_)), "the signature was made with another key");
  // The key id alone proves nothing: a key with a's id but other key bytes does not verify.
  PublicKey forged = key("b");
  // The id merely chooses the message: a different id is reported as another key, while a matching
  // id leads on to the real check, which fails on the key bytes.
  forged.key_id = key("a").key_id;
  EXPECT_EQ(verify(forged, sign("version:1.0.1", "a"), bytes_of(archive_)), "the signature does not match the archive");
}

TEST_F(Minisign, AChangedTrustedCommentIsRefused) {
  sign("timestamp:1700000000\tversion:1.0.1");
  std::string file = signature_file();
  auto at = file.find("version:1.0.1");
  ASSERT_NE(at, std::string::npos);
  // Both texts are 13 characters long, so nothing but the version changes. The archive's own
  // signature still holds; the refusal comes from the second signature, which covers the comment.
  file.replace(at, 13, "version:9.9.9");
  EXPECT_EQ(verify(key("a"), to_base64(file), bytes_of(archive_), "9.9.9"),
            "the trusted comment is not signed by the update key");
}

TEST_F(Minisign, SignatureFileTextIsReadToo) {
  sign("version:1.0.1");
  // The text of the file is accepted as it is, without the base64 wrapping the manifest uses.
  EXPECT_EQ(verify(key("a"), signature_file(), bytes_of(archive_), "1.0.1"), std::nullopt);
}

TEST_F(Minisign, MalformedSignaturesAreNamed) {
  sign("version:1.0.1");
  std::string good = signature_file();
  std::string lines[4];
  std::istringstream in(good);
  // The file has four lines: a free comment, the signature, the trusted comment, and the signature
  // over that comment. The cases below drop, shorten or relabel one at a time.
  for (auto& l : lines) std::getline(in, l);
  const std::string cases[] = {
      "",
      "not base64!",
      to_base64("untrusted comment: x\n"),
      to_base64(lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n"),               // no global signature
      to_base64(lines[0] + "\n" + lines[1].substr(4) + "\n" + lines[2] + "\n" + lines[3] + "\n"),  // short
      to_base64(lines[0] + "\n" + lines[1] + "\n" + "comment: x" + "\n" + lines[3] + "\n"),
      to_base64("comment\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n"),
  };
  for (const auto& c : cases)
    EXPECT_EQ(verify(key("a"), c, bytes_of(archive_)), "the signature is not a minisign signature") << c;
  // Another algorithm name in an otherwise well-formed line.
  std::string raw(74, '\0');
  // The 74 bytes are the right length for a name of 2, a key id of 8 and a signature of 64, so the
  // name is all that can be faulted in the form. It is reported ahead of the key id, which is all
  // zero and not that of `a`.
  raw[0] = 'X';
  raw[1] = 'x';
  std::string other = lines[0] + "\n" + to_base64(raw) + "\n" + lines[2] + "\n" + lines[3] + "\n";
  EXPECT_EQ(verify(key("a"), other, bytes_of(archive_)), "the signature uses an unknown algorithm");
}

TEST_F(Minisign, PublicKeyForms) {
  std::string file = read_file(dir_ / "a.pub");
  // The second line of the key file is the key itself, and on its own it is accepted just like the
  // whole file in base64.
  std::string line = file.substr(file.find('\n') + 1);
  line = line.substr(0, line.find('\n'));
  auto from_line = parse_public_key(line);
  ASSERT_TRUE(std::holds_alternative<PublicKey>(from_line));
  EXPECT_EQ(std::get<PublicKey>(from_line).key, key("a").key);
  EXPECT_EQ(std::get<PublicKey>(from_line).key_id, key("a").key_id);

  // The 42 bytes have the right length for a key but do not start with the algorithm's name; the
  // last case is a valid file with one line too many.
  for (const std::string& bad : {std::string(""), std::string("abc"), to_base64("untrusted comment: x\nAAAA\n"),
                                 to_base64(std::string(42, 'x')), to_base64(file + "extra line\n")})
    EXPECT_EQ(std::get<std::string>(parse_public_key(bad)), "the update public key is not a minisign public key") << bad;
}

// Needs neither the fixture nor the minisign tool. It checks the form alone, since no signature by
// that key is at hand.
TEST(MinisignConfiguration, TheShippedKeySettingIsAMinisignPublicKey) {
  // app.json's UPDATE_PUBKEY default.
  auto key = parse_public_key(
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgREQ2OTc0QTAxODc3QzM3OQpSV1I1dzNjWW9IUnAzUU5MOHlGTmZJbElTaXFJ"
      "WTJwVnRGTUx4MDg4b0pZN0FGcHpSZmFZWUhQSgo=");
  EXPECT_TRUE(std::holds_alternative<PublicKey>(key));
}

}  // namespace
}  // namespace dovrane::updater
