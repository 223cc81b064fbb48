// Requested names brought into the host's resolvable form, and the name helpers the verbs share.
#include "idbroker/names.h"

#include <cstring>

#include "host/host.h"
#include "host/namebase.h"
#include "host/unicode_text.h"

namespace {

constexpr int kNameEscape = 0x5C;  // passed ahead of each string's length to SameNameString
constexpr zarv::UniText kRootString(u".[Root]");

}  // namespace

namespace zarv {

bool CopyUnicode(unicode* dest, size_t destUnits, const unicode* src) {
  size_t n = 0;
  while (n < destUnits && src[n] != 0) ++n;
  if (n == destUnits) {
    if (destUnits > 0) dest[0] = 0;
    return false;
  }
  std::memcpy(dest, src, (n + 1) * sizeof(unicode));
  return true;
}

int StandardizeIntoBuffer(const unicode* name, unicode* standardName, NameBuffer& buffer) {
  int status = StandardizeDN(name, standardName);
  if (status == 0) status = buffer.Put(standardName);
  return status;
}

int LockedDistName(uint32_t entryID, unicode* dn) {
  NameBaseReadLock lock;
  return BuildDistName(entryID, static_cast<int>(kDNBytes), dn);
}

void LogLocalName(const char* format, const unicode* name, const char* who) {
  char local[kDNBytes];
  const bool converted = UniToLocal(0, 0, 0, 0, name, sizeof local, local) == 0;
  ZarvServLog::debug(format, converted ? local : "unknown DN", who);
}

}  // namespace zarv

int StandardizeDN(const unicode* name, unicode* output) {
  output[0] = 0;
  ParsedDN parsed;
  int status = ParseDN(name, nullptr, &parsed);
  if (status != 0) return status;

  if (parsed.count == 1) {
    if (DSuniicmp(name, kRootString.units) == 0)
      return zarv::CopyUnicode(output, kDNUnits, rootName) ? 0 : ERR_BUFFER_TOO_SMALL;

    const unicode* component = name + parsed.component[0].start;
    ParsedRDN rdn;
    status = ParseRDN(component, DotDelims, &rdn);
    if (status != 0) return status;
    const int valueLength = parsed.component[0].length - rdn.valueStart + rdn.lengthAdjust;
    if (SameNameString(kNameEscape, valueLength, component + rdn.valueStart, kNameEscape, -1,
                       AgentTree()) != 0)
      return zarv::CopyUnicode(output, kDNUnits, rootName) ? 0 : ERR_BUFFER_TOO_SMALL;
    // Not the tree's name: the empty name goes on, and resolves to nothing.
    return 0;
  }

  // The host writes the partial dotted form with a leading unit, which is dropped.
  unicode converted[kDNUnits];
  status = DNToPartialDot(name, DotDelims, converted, 0);
  if (status != 0) return status;
  if (converted[0] != 0 && !zarv::CopyUnicode(output, kDNUnits - 1, converted + 1))
    return ERR_BUFFER_TOO_SMALL;
  return 0;
}
