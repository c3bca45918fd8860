// Build-time generator: the front end's build output becomes one C++ source with every file
// brotli-compressed and the CSP script-hash source of "/index.html".
//
//   embed_assets --dist dir --out file.cpp
#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void die(const std::string& text) {
  std::cerr << "embed_assets: " << text << "\n";
  std::exit(1);
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) die("cannot read " + p.string());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string mime_of(const fs::path& p) {
  static const std::vector<std::pair<std::string, std::string>> types = {
      {".html", "text/html"},       {".js", "text/javascript"},  {".mjs", "text/javascript"},
      {".css", "text/css"},         {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},        {".ico", "image/x-icon"},     {".woff2", "font/woff2"},
      {".woff", "font/woff"},       {".txt", "text/plain"},       {".webmanifest", "application/manifest+json"},
      {".wasm", "application/wasm"}};
  std::string ext = p.extension().string();
  for (auto& [e, m] : types)
    if (e == ext) return m;
  return "application/octet-stream";
}

std::string compress(const std::string& data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size, reinterpret_cast<uint8_t*>(out.data())))
    die("brotli failed");
  out.resize(size);
  return out;
}

std::string sha256_source(const std::string& text) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  guint8 digest[32];
  gsize len = sizeof digest;
  g_checksum_get_digest(sum, digest, &len);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, len);
  std::string out = "'sha256-" + std::string(b64) + "'";
  g_free(b64);
  return out;
}

}  // namespace

// The contents of the page's inline scripts (script elements without a src attribute).
std::vector<std::string> inline_scripts(const std::string& html) {
  static const std::regex script(R"(<script\b([^>]*)>([\s\S]*?)</script\s*>)", std::regex::icase);
  static const std::regex src(R"(\bsrc\s*=)", std::regex::icase);
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), script); it != std::sregex_iterator(); ++it)
    if (!std::regex_search((*it)[1].str(), src)) out.push_back((*it)[2].str());
  return out;
}

int main(int argc, char** argv) {
  fs::path dist, out_path;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dist" && i + 1 < argc) dist = argv[++i];
    else if (a == "--out" && i + 1 < argc) out_path = argv[++i];
    else die("unknown argument " + a);
  }
  if (!fs::is_regular_file(dist / "index.html")) die(dist.string() + " holds no index.html (did the front-end build run?)");

  std::vector<fs::path> files;
  for (auto& e : fs::recursive_directory_iterator(dist))
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), dist));
  std::sort(files.begin(), files.end());

  // The page has at most one inline script; its hash is the one source the table records. A page
  // without one records the hash of the empty script, which lets nothing else run.
  auto scripts = inline_scripts(read(dist / "index.html"));
  if (scripts.size() > 1) die("index.html has more than one inline script; only one hash is recorded");
  std::string hash = sha256_source(scripts.empty() ? std::string() : scripts.front());

  std::ostringstream o;
  o << "// Generated from the front end's build output by tools/embed_assets; do not edit.\n"
    << "#include \"lib.hpp\"\n\nnamespace dovrane {\nnamespace {\n";
  std::vector<std::string> rows;
  for (std::size_t n = 0; n < files.size(); ++n) {
    std::string data = compress(read(dist / files[n]));
    o << "alignas(16) const unsigned char file" << n << "[] = {";
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (i % 24 == 0) o << "\n";
      o << static_cast<unsigned>(static_cast<unsigned char>(data[i])) << ",";
    }
    o << "};\n";
    std::string path = "/" + files[n].generic_string();
    rows.push_back("{\"" + path + "\", \"" + mime_of(files[n]) + "\", file" + std::to_string(n) + ", sizeof file" +
                   std::to_string(n) + "}");
    for (char c : path)
      if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) die("unusable file name " + path);
  }
  o << "const EmbeddedAsset files[] = {\n";
  for (auto& r : rows) o << "  " << r << ",\n";
  o << "};\n}  // namespace\n\nconst AssetTable& embedded_assets() {\n"
    << "  static const AssetTable table{std::span<const EmbeddedAsset>(files), \"" << hash << "\"};\n"
    << "  return table;\n}\n\n}  // namespace dovrane\n";

  fs::create_directories(out_path.parent_path());
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out << o.str();
  if (!out) die("cannot write " + out_path.string());
  std::cout << "embedded " << files.size() << " files, index.html script hash " << hash << "\n";
  return 0;
}
