// An entry's GUID as the store holds it: the value of the GUID attribute, read through a handle.
#pragma once

#include "host/handles.h"
#include "host/host.h"

namespace zarv {

// Positions the handle on the entry's GUID attribute: on its first present value when present is
// true, else on its first value. The find's status.
inline int FindGuidValue(NBValueH& value, uint32_t entryID, bool present) {
  const uint32_t attribute = NNID(kNNIDGuid);
  return present ? value.findPresentAttr(entryID, attribute) : value.findAttr(entryID, attribute);
}

// The whole value the handle is on, into *data: 0, or ERR_VALUE_DATA_MISSING when the host gives
// no bytes. value.size() is its length.
inline int WholeValueData(NBValueH& value, const void** data) {
  *data = value.data(kWholeValue);
  return *data != nullptr ? 0 : ERR_VALUE_DATA_MISSING;
}

}  // namespace zarv
