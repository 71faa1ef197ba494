// Build step: compresses every file of the web build as its own Brotli stream,
// writes them into one blob that an assembler file pulls in with .incbin, and
// generates the lookup table and the script-hash list as C++.
//
// usage: vorlane-pack-assets <dist folder> <output stem> <symbol>
// writes <stem>.bin, <stem>.S and <stem>.cpp

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Packed {
  std::string key;
  std::size_t offset = 0;
  std::size_t size = 0;
  std::size_t raw_size = 0;
};

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "vorlane-pack-assets: " << message << '\n';
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return std::move(buffer).str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  // Write beside and rename, so an interrupted build never leaves a torn output.
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) fail("cannot write " + tmp.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
}

std::string brotli_compress(const std::string& raw) {
  std::size_t out_size = BrotliEncoderMaxCompressedSize(raw.size());
  if (out_size == 0) out_size = raw.size() + 1024;
  std::string out(out_size, '\0');
  if (!BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                             reinterpret_cast<const uint8_t*>(raw.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data())))
    fail("brotli compression failed");
  out.resize(out_size);
  return out;
}

std::string sha256_csp_source(const std::string& raw) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

bool is_script(const std::string& key) {
  return key.ends_with(".js") || key.ends_with(".mjs");
}

// The page must get its policy from the response header alone, so anything that
// would need a nonce, an inline hash or a meta policy is a build error.
void check_page(const std::string& html) {
  const auto icase = std::regex::icase | std::regex::ECMAScript;
  std::smatch m;
  std::regex script_tag(R"(<script\b([^>]*)>)", icase);
  for (auto it = std::sregex_iterator(html.begin(), html.end(), script_tag); it != std::sregex_iterator(); ++it) {
    if (!std::regex_search((*it)[1].str(), std::regex(R"(\bsrc\s*=)", icase)))
      fail("index.html contains an inline script");
  }
  if (std::regex_search(html, m, std::regex(R"(<style\b)", icase))) fail("index.html contains an inline style");
  if (std::regex_search(html, m, std::regex(R"(\sstyle\s*=)", icase))) fail("index.html contains a style attribute");
  if (std::regex_search(html, m, std::regex(R"(\snonce\s*=)", icase))) fail("index.html contains a nonce");
  if (std::regex_search(html, m, std::regex(R"(\bon[a-z]+\s*=)", icase)))
    fail("index.html contains an inline event handler");
  if (std::regex_search(html, m, std::regex(R"(http-equiv\s*=\s*["']?content-security-policy)", icase)))
    fail("index.html contains a content-security-policy meta element");
}

// Octal escapes never swallow the following character, unlike \x.
std::string cpp_literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

bool is_identifier(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; }) &&
         !std::isdigit(static_cast<unsigned char>(s[0]));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) fail("usage: vorlane-pack-assets <dist folder> <output stem> <symbol>");
  const fs::path dist = argv[1];
  const fs::path stem = argv[2];
  const std::string symbol = argv[3];
  if (!is_identifier(symbol)) fail("symbol must be a C identifier");
  if (sodium_init() < 0) fail("libsodium failed to initialise");
  if (!fs::is_regular_file(dist / "index.html"))
    fail("no index.html in " + dist.string() + " (build the web interface first: npm run build:web)");

  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());

  std::string blob;
  std::vector<Packed> packed;
  std::vector<std::string> hashes;
  for (const auto& file : files) {
    std::string key = "/";
    key += fs::relative(file, dist).generic_string();
    std::string raw = read_file(file);
    if (key == "/index.html") check_page(raw);
    if (is_script(key)) hashes.push_back(sha256_csp_source(raw));
    std::string compressed = brotli_compress(raw);
    packed.push_back({key, blob.size(), compressed.size(), raw.size()});
    blob += compressed;
  }
  std::sort(packed.begin(), packed.end(), [](const Packed& a, const Packed& b) { return a.key < b.key; });

  fs::path bin = stem;
  bin += ".bin";
  fs::path asm_file = stem;
  asm_file += ".S";
  fs::path cpp_file = stem;
  cpp_file += ".cpp";

  write_file(bin, blob);

  std::ostringstream s;
  s << "  .section .rodata\n  .balign 16\n  .global " << symbol << "_blob\n  .hidden " << symbol << "_blob\n"
    << symbol << "_blob:\n  .incbin " << cpp_literal(fs::absolute(bin).string()) << "\n  .byte 0\n"
    << "  .section .note.GNU-stack,\"\",@progbits\n";
  write_file(asm_file, s.str());

  std::ostringstream c;
  c << "// Generated by vorlane-pack-assets. Do not edit.\n"
    << "#include \"framework/embedded_assets.h\"\n\n"
    << "extern \"C\" const unsigned char " << symbol << "_blob[];\n\n"
    << "namespace {\nusing namespace vorlane::framework;\n"
    << "constexpr AssetEntry kEntries[] = {\n";
  for (const auto& p : packed)
    c << "  {" << cpp_literal(p.key) << ", " << p.offset << "u, " << p.size << "u, " << p.raw_size << "u},\n";
  c << "};\n";
  if (!hashes.empty()) {
    c << "constexpr CspHash kScriptHashes[] = {\n";
    for (const auto& h : hashes) c << "  {CspHash::Kind::script, " << cpp_literal(h) << "},\n";
    c << "};\n";
  }
  c << "constexpr PageHashes kPageHashes[] = {{\"/index.html\", {}}};\n}  // namespace\n\n"
    << "namespace vorlane::framework {\nEmbeddedAssetTable " << symbol << "() {\n"
    << "  return EmbeddedAssetTable{" << symbol << "_blob, kEntries, "
    << (hashes.empty() ? "{}" : "kScriptHashes") << ", kPageHashes};\n}\n}  // namespace vorlane::framework\n";
  write_file(cpp_file, c.str());

  std::cout << "vorlane-pack-assets: " << packed.size() << " files, " << hashes.size() << " scripts, "
            << blob.size() << " bytes compressed\n";
  return 0;
}
