// The name conversion buffer: a name written in the host's wire form and read back from its start.
#pragma once

#include "host/host.h"

namespace zarv {

// 518 bytes on the stack of one call. Put writes a Unicode name into it (WPutString); each
// reader starts again from the buffer's start.
class NameBuffer {
 public:
  NameBuffer() = default;
  NameBuffer(const NameBuffer&) = delete;
  NameBuffer& operator=(const NameBuffer&) = delete;

  // WPutString's status.
  int Put(const unicode* name) {
    char* cursor = bytes_;
    return WPutString(&cursor, bytes_ + kNameBufferBytes, name);
  }
  // Has the host resolve the name to an entry ID: WGetDN with flag 1 for a non-zero flag, else 0.
  int Resolve(int flag, uint32_t* entryID) {
    char* cursor = bytes_;
    return WGetDN(flag != 0 ? 1 : 0, &cursor, bytes_ + kNameBufferBytes, entryID, nullptr);
  }
  // Reads the name back as a string of the tree (WGetDNString) into a DN buffer.
  int ReadString(const unicode* tree, unicode* dest) {
    char* cursor = bytes_;
    return WGetDNString(&cursor, bytes_ + kNameBufferBytes, tree, dest);
  }

 private:
  char bytes_[kNameBufferBytes];
};

// Writes the name into a conversion buffer and has the host resolve it from there (Resolve).
inline int ResolveThroughBuffer(int flag, const unicode* name, uint32_t* entryID) {
  NameBuffer buffer;
  int status = buffer.Put(name);
  if (status == 0) status = buffer.Resolve(flag, entryID);
  return status;
}

}  // namespace zarv
