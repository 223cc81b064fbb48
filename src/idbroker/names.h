// Requested names brought into the form the host resolves, and the name helpers the verbs share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/export.h"
#include "host/name_buffer.h"
#include "host/types.h"
#include "zarvns.h"  // the exported declarations

namespace zarv {

// Copies src with its terminator into dest, which holds destUnits units, when
// it fits; otherwise dest is made empty and false returned. src is read no
// further than destUnits units.
bool CopyUnicode(unicode* dest, size_t destUnits, const unicode* src);

// StandardizeDN(name) into standardName, then that name into the conversion buffer.
int StandardizeIntoBuffer(const unicode* name, unicode* standardName, NameBuffer& buffer);

// Writes the gated debug line format ("inDN: %s, %s", ...) with the name in
// the local code page, or "unknown DN" when it has none, and who.
void LogLocalName(const char* format, const unicode* name, const char* who);

// BuildDistName(entryID, 514, dn) under the name-base read lock.
int LockedDistName(uint32_t entryID, unicode* dn);

}  // namespace zarv
