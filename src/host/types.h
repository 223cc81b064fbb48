// Records and scalar types shared between the directory host and the plug-in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/statuses.h"  // every status, with its name

// A Unicode string is a zero-terminated run of 16-bit units in native order.
typedef unsigned short unicode;

// A GUID: 16 bytes, never interpreted.
constexpr size_t kGuidBytes = 16;

// A DN buffer holds 256 units and the terminator.
constexpr size_t kDNUnits = 257;
constexpr size_t kDNBytes = 514;
// A name conversion buffer is 4 bytes longer than a DN buffer.
constexpr size_t kNameBufferBytes = 518;

// The host's 8-byte directory timestamp: copied whole, compared only by the host.
struct TIMESTAMP {
  uint32_t seconds;
  uint16_t replicaNumber;
  uint16_t event;
};
static_assert(sizeof(TIMESTAMP) == 8);

// Per-scope thread data that DSAClientStart fills; the plug-in never reads it.
struct THREADDATA {
  uint64_t words[8];
};

// One attribute change, or one value returned by DCReadToBuffer.
struct AttributeChange {
  int32_t operation;
  int32_t syntax;
  int32_t reserved8;
  uint32_t valueLength;
  const unicode* attrName;
  void* reserved24;
  const void* value;
};
static_assert(sizeof(AttributeChange) == 40);
static_assert(offsetof(AttributeChange, operation) == 0);
static_assert(offsetof(AttributeChange, syntax) == 4);
static_assert(offsetof(AttributeChange, valueLength) == 12);
static_assert(offsetof(AttributeChange, attrName) == 16);
static_assert(offsetof(AttributeChange, value) == 32);

// Operation codes of AttributeChange.
enum : int32_t {
  ADD_ATTRIBUTE = 0,
  ADD_VALUE = 2,
  REMOVE_VALUE = 3,
  SEARCH_EQUALS = 7,  // filter item: the attribute holds a value equal to the given bytes
  CLEAR_ATTRIBUTE = 6,
};

// The attributes a read or a search returns: a null-terminated list of names.
struct ReadSelection {
  uint64_t zero;
  const unicode* const* names;
  uint64_t reserved[2];
};
static_assert(sizeof(ReadSelection) == 32);

struct SearchFilter {
  int32_t first;
  int32_t second;
  AttributeChange* item;
};
static_assert(sizeof(SearchFilter) == 16);

struct SearchRequest {
  int32_t scope;       // 2
  int32_t reserved4;   // 0
  int32_t infoType;    // 4
  int32_t aliases;     // 1
  int32_t flags;       // 0x2002
  int32_t filterKind;  // 1
  const ReadSelection* selection;
  const SearchFilter* filter;
};
static_assert(sizeof(SearchRequest) == 40);

// How the host hands a found entry to a search callback.
struct EntryInfo {
  uint32_t entryID;
  uint32_t reserved4;
  const unicode* name;
};
static_assert(offsetof(EntryInfo, name) == 8);

// ParseDN's record: per component its start and length in units from the name's start.
constexpr int kMaxDNComponents = 64;
struct ParsedDN {
  int32_t count;
  struct {
    int32_t start;
    int32_t length;
  } component[kMaxDNComponents];
  const unicode* source;      // the parsed name; valid while the caller's name is
  int32_t leadingDelimiter;   // the name began with a delimiter (an absolute name)
  int32_t trailingDelimiter;  // the name ended with a delimiter (its last component is the tree)
  unicode delimiter;
};

// ParseRDN's record: where the naming value starts, and an adjustment of its length.
struct ParsedRDN {
  int32_t valueStart;
  int32_t lengthAdjust;
};

// The storage service's volume information record.
struct broxVolumeInfo_s {
  unsigned char opaque[536];
  char volumeDN[296];
};
static_assert(sizeof(broxVolumeInfo_s) == 832);
static_assert(offsetof(broxVolumeInfo_s, volumeDN) == 536);

struct NETADDRESS;
struct sockaddr;
class SchemaH;

// Host mutex handle.
typedef void* RixMutex;

// Search callback: the context that searched, the entry found, the search's user data.
typedef int (*DCSearchCallback)(int context, EntryInfo* info, void* userData);

// Background task entry.
typedef void (*BackgroundTaskProc)();
