// A bounds-checked load with the exported reader's shape (cursor by address, end, value out), in a
// shared library of its own: a call to it costs what a call to the plug-in's GetInt32 costs
// (through the procedure linkage table into another object, the cursor in memory) before any
// body runs.
#include <cstdint>
#include <cstring>

#include "host/statuses.h"

extern "C" __attribute__((visibility("default"))) int ShapedGetInt32(char** cursor, char* end,
                                                                     int32_t* value) {
  if (end != nullptr && (*cursor >= end || end - *cursor < 4)) return ERR_INVALID_REQUEST;
  std::memcpy(value, *cursor, 4);
  *cursor += 4;
  return 0;
}
