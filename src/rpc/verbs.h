// The verbs of the two request entries, with their names: the one catalogue of verb numbers.
#pragma once

#include <cstdint>

// The identity broker's verbs (zarv_idbroker_handler, table BroxRPCs): the constant, the number a
// request's header carries (its place in the table), and the handler's exported name.
#define ZARV_BROX_VERBS(X)                         \
  X(kBroxGuidToDN, 0, ZarvMapGUIDToDN)             \
  X(kBroxDNToGuid, 1, ZarvMapDNToGUID)             \
  X(kBroxGuidToMgtLevel, 2, ZarvMapGUIDToMgtLevel) \
  X(kBroxDNToSEV, 3, ZarvMapDNToSEV)               \
  X(kBroxUIDToGuid, 4, ZarvMapUIDToGUID)           \
  X(kBroxGuidToUID, 5, ZarvMapGUIDToUID)           \
  X(kBroxLocalTree, 6, ZarvLocalTree)

// The user-management service's verbs (mirk_rpc_handler, table MirkRPCs), in the same form.
#define ZARV_MIRK_VERBS(X) X(kMirkReportUIDEvent, 0, MirkReportUIDEvent)

#define ZARV_VERB_ENUMERATOR(constant, number, handler) constant = number,
#define ZARV_VERB_NUMBER(constant, number, handler) number,
#define ZARV_VERB_NAME(constant, number, handler) #handler,

enum BroxVerb : int32_t { ZARV_BROX_VERBS(ZARV_VERB_ENUMERATOR) };
enum MirkVerb : int32_t { ZARV_MIRK_VERBS(ZARV_VERB_ENUMERATOR) };

namespace zarv::rpc {

inline constexpr int kBroxVerbNumbers[] = {ZARV_BROX_VERBS(ZARV_VERB_NUMBER)};
inline constexpr int kMirkVerbNumbers[] = {ZARV_MIRK_VERBS(ZARV_VERB_NUMBER)};

// Whether a list gives its numbers in order from 0, so that a table built from the list in its
// order holds each handler at its verb's number.
template <int kCount>
constexpr bool InOrderFromZero(const int (&numbers)[kCount]) {
  for (int i = 0; i < kCount; ++i)
    if (numbers[i] != i) return false;
  return true;
}
static_assert(InOrderFromZero(kBroxVerbNumbers) && InOrderFromZero(kMirkVerbNumbers));

}  // namespace zarv::rpc

// The number of verbs of each table.
constexpr int kBroxVerbCount = sizeof zarv::rpc::kBroxVerbNumbers / sizeof(int);
constexpr int kMirkVerbCount = sizeof zarv::rpc::kMirkVerbNumbers / sizeof(int);

// The handlers' names by verb number.
inline constexpr const char* kBroxVerbNames[kBroxVerbCount] = {ZARV_BROX_VERBS(ZARV_VERB_NAME)};
inline constexpr const char* kMirkVerbNames[kMirkVerbCount] = {ZARV_MIRK_VERBS(ZARV_VERB_NAME)};

#undef ZARV_VERB_ENUMERATOR
#undef ZARV_VERB_NUMBER
#undef ZARV_VERB_NAME

namespace zarv::rpc {

// The name of an identity-broker verb's handler ("ZarvMapGUIDToDN" for 0), or null for a number
// outside the table.
constexpr const char* BroxVerbName(int verb) {
  return verb >= 0 && verb < kBroxVerbCount ? kBroxVerbNames[verb] : nullptr;
}

}  // namespace zarv::rpc
