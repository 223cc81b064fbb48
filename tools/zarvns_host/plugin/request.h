// Request messages of the two request entries and the layouts of the identity broker's replies,
// for every caller outside the library: the command-line host, the tests, benchmarks and fuzzers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/types.h"
#include "rpc/request.h"
#include "rpc/verbs.h"

namespace zhost {

// A request message: the 12-byte header (verb, version, declared length), then payload fields
// in the layout the library's codec reads. The declared length follows the payload as fields are
// added; Seal(n) declares another length (a malformed message), and comes after the last field.
// A value type; not shared between threads.
class Request {
 public:
  explicit Request(int32_t verb, int32_t version = 1) {
    const RpcRequestHeader header{verb, version, 0};
    bytes_.resize(sizeof header);
    std::memcpy(bytes_.data(), &header, sizeof header);
  }
  // An Int32 field.
  Request& Int(int32_t v) { return Raw(&v, sizeof v); }
  // Bytes as they are, with no count (a GUID, a padding).
  Request& Raw(const void* p, size_t n) {
    const auto* b = static_cast<const char*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
    return Declare(static_cast<int32_t>(bytes_.size() - sizeof(RpcRequestHeader)));
  }
  // A Data field: a 32-bit byte count, then the bytes.
  Request& Data(const void* p, uint32_t n) { return Int(static_cast<int32_t>(n)).Raw(p, n); }
  // A UnicodeString field: the byte count with the terminator, then the units and the terminator.
  Request& Unicode(const std::u16string& s) {
    const size_t n = (s.size() + 1) * sizeof(char16_t);
    return Int(static_cast<int32_t>(n)).Raw(s.c_str(), n);
  }
  // The declared length: the payload's size, or `length` for a message that declares another.
  Request& Seal(int32_t length = -1) { return length < 0 ? *this : Declare(length); }

  char* data() { return bytes_.data(); }
  int size() const { return static_cast<int>(bytes_.size()); }
  char* payload() { return bytes_.data() + sizeof(RpcRequestHeader); }
  const std::vector<char>& bytes() const { return bytes_; }

 private:
  Request& Declare(int32_t length) {
    std::memcpy(bytes_.data() + offsetof(RpcRequestHeader, length), &length, sizeof length);
    return *this;
  }
  std::vector<char> bytes_;
};

// ---- The identity broker's replies, by verb ----
// kBroxGuidToDN, kBroxLocalTree: a Unicode string, its terminator the last unit (at most a DN
// buffer). kBroxDNToGuid, kBroxUIDToGuid: the GUID reply. kBroxGuidToMgtLevel: a 32-bit level
// from 0 to 3. kBroxDNToSEV: a 32-bit manages-server flag, a 32-bit count m, then m GUIDs.
// kBroxGuidToUID: a 32-bit UID, never 0.

using GuidBytes = std::array<uint8_t, kGuidBytes>;

// The GUID reply: a Data field of 16 bytes.
constexpr size_t kGuidReplyBytes = 4 + kGuidBytes;
constexpr size_t kWordReplyBytes = 4;  // the level and the UID replies
constexpr size_t kSevReplyHeadBytes = 8;

inline std::vector<char> GuidReply(const GuidBytes& guid) {
  std::vector<char> reply(kGuidReplyBytes);
  const uint32_t n = kGuidBytes;
  std::memcpy(reply.data(), &n, 4);
  std::memcpy(reply.data() + 4, guid.data(), kGuidBytes);
  return reply;
}

// The GUID of a GUID reply, or nothing when the bytes are not one.
inline std::optional<GuidBytes> ReadGuidReply(const char* reply, size_t length) {
  uint32_t n = 0;
  if (reply == nullptr || length != kGuidReplyBytes) return std::nullopt;
  std::memcpy(&n, reply, 4);
  if (n != kGuidBytes) return std::nullopt;
  GuidBytes g;
  std::memcpy(g.data(), reply + 4, kGuidBytes);
  return g;
}

// The 32-bit word of a level or UID reply, or nothing when the bytes are not one.
inline std::optional<uint32_t> ReadWordReply(const char* reply, size_t length) {
  if (reply == nullptr || length != kWordReplyBytes) return std::nullopt;
  uint32_t v;
  std::memcpy(&v, reply, 4);
  return v;
}

// The name of a Unicode string reply: its units without the terminator, or nothing when the
// bytes are not one (an odd or empty length, a zero before the last unit, no terminator last,
// more than a DN buffer).
inline std::optional<std::u16string> ReadNameReply(const char* reply, size_t length) {
  if (reply == nullptr || length < 2 || length % 2 != 0 || length > kDNBytes) return std::nullopt;
  std::u16string units(length / 2, u'\0');
  std::memcpy(units.data(), reply, length);
  if (units.back() != 0 || units.find(u'\0') != units.size() - 1) return std::nullopt;
  units.pop_back();
  return units;
}

// The security-equivalence reply of kBroxDNToSEV.
struct SevReply {
  bool managesServer = false;
  std::vector<GuidBytes> guids;
};
inline std::optional<SevReply> ReadSevReply(const char* reply, size_t length) {
  if (reply == nullptr || length < kSevReplyHeadBytes) return std::nullopt;
  int32_t flag = 0, count = 0;
  std::memcpy(&flag, reply, 4);
  std::memcpy(&count, reply + 4, 4);
  if (count < 0 || length - kSevReplyHeadBytes != kGuidBytes * static_cast<size_t>(count))
    return std::nullopt;
  SevReply out;
  out.managesServer = flag != 0;
  out.guids.resize(static_cast<size_t>(count));
  for (size_t i = 0; i < out.guids.size(); ++i)
    std::memcpy(out.guids[i].data(), reply + kSevReplyHeadBytes + kGuidBytes * i, kGuidBytes);
  return out;
}

}  // namespace zhost
