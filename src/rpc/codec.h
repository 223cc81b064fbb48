// Message field codec: Int32, Data and UnicodeString fields read and written in place.
#pragma once

#include "host/export.h"
#include "host/types.h"

// Every function takes the caller's cursor by address and an end pointer one
// past the last usable byte; a null end disables the bound tests. Writers
// return 0 or ERR_BUFFER_TOO_SMALL, readers 0 or ERR_INVALID_REQUEST. Readers
// return pointers into the buffer and never allocate or copy. Re-entrant.
extern "C" {
ZARV_EXPORT int PutInt32(char** cursor, char* end, int32_t value);
ZARV_EXPORT int PutData(char** cursor, char* end, uint64_t length, const void* data);
ZARV_EXPORT int PutUnicodeString(char** cursor, char* end, const unicode* string);
ZARV_EXPORT int GetInt32(char** cursor, char* end, int32_t* value);
ZARV_EXPORT int GetData(char** cursor, char* end, uint64_t* length, void** data);
ZARV_EXPORT int GetUnicodeString(char** cursor, char* end, unicode** string);
}
