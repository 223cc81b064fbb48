// The text a string value may hold: UTF-8 without a NUL byte.
#include "directory/value_text.h"

#include <strings.h>

namespace zhost {

namespace {

// The length of the UTF-8 sequence at s[i], or 0 when it is not one (an
// overlong form, a surrogate, a code point past U+10FFFF, a cut sequence).
size_t Utf8Sequence(const std::string& s, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = at(i);
  if (c < 0x80) return 1;
  size_t n = c >= 0xC2 && c <= 0xDF   ? 2
             : c >= 0xE0 && c <= 0xEF ? 3
             : c >= 0xF0 && c <= 0xF4 ? 4
                                      : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  if (c == 0xE0 && at(i + 1) < 0xA0) return 0;   // overlong
  if (c == 0xED && at(i + 1) >= 0xA0) return 0;  // a surrogate
  if (c == 0xF0 && at(i + 1) < 0x90) return 0;   // overlong
  if (c == 0xF4 && at(i + 1) >= 0x90) return 0;  // past U+10FFFF
  return n;
}

}  // namespace

std::optional<std::string> TextProblem(const std::string& value) {
  for (size_t i = 0; i < value.size();) {
    if (value[i] == '\0') return "holds a NUL byte";
    size_t n = Utf8Sequence(value, i);
    if (n == 0) return "is not valid UTF-8";
    i += n;
  }
  return std::nullopt;
}

std::optional<std::string> ValueProblem(const std::string& type, const std::string& value,
                                        bool base64) {
  auto is = [&](const char* name) { return strcasecmp(type.c_str(), name) == 0; };
  if (base64 && (is("GUID") || is("zarvGUID"))) return std::nullopt;
  if (IsBinaryType(type)) return std::nullopt;
  std::optional<std::string> problem = TextProblem(value);
  if (!problem) return std::nullopt;
  return (is("dn") ? "the DN " : "the value of '" + type + "' ") + *problem;
}

bool IsBinaryType(const std::string& type) {
  static constexpr const char* kBinary[] = {
      "jpegPhoto",
      "photo",
      "audio",
      "userCertificate",
      "cACertificate",
      "authorityRevocationList",
      "certificateRevocationList",
      "crossCertificatePair",
      "deltaRevocationList",
      "userSMIMECertificate",
      "userPKCS12",
      "supportedAlgorithms",
      "x500UniqueIdentifier",
      "personalSignature",
  };
  std::string name = type.substr(0, type.find(';'));
  if (name.size() != type.size()) {
    // Options: ";binary" among them marks the transfer of bytes.
    for (size_t at = type.find(';'); at != std::string::npos; at = type.find(';', at + 1))
      if (strncasecmp(type.c_str() + at + 1, "binary", 6) == 0 &&
          (at + 7 == type.size() || type[at + 7] == ';'))
        return true;
  }
  for (const char* b : kBinary)
    if (strcasecmp(name.c_str(), b) == 0) return true;
  return false;
}

}  // namespace zhost
