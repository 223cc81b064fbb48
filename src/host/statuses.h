// Every status the directory host and the plug-in give, with its name: the one catalogue.
#pragma once

// The directory codes: 0 is success, failures are negative. Each value has the one name here, the
// name the command-line host prints beside it; the host's calls, the simulated host and the
// plug-in all give them by these names.
#define ZARV_DIRECTORY_STATUSES(X)                                                             \
  X(ERR_OUT_OF_MEMORY, -150)                                                                   \
  X(ERR_INVALID_STREAM, -168)     /* a stream not open, or not for that connection and task */ \
  X(ERR_NO_SUCH_CONNECTION, -253) /* a connection number the table does not hold */            \
  X(ERR_ENTRY_NOT_FOUND, -601)                                                                 \
  X(ERR_NO_SUCH_VALUE, -602)                                                                   \
  X(ERR_NO_SUCH_ATTRIBUTE, -603)                                                               \
  X(ERR_ENTRY_EXISTS, -606)                                                                    \
  X(ERR_ILLEGAL_NAME, -610)     /* a name that does not parse */                               \
  X(ERR_DUPLICATE_VALUE, -614)  /* ADD_VALUE of a value the attribute already holds */         \
  X(ERR_ATTRIBUTE_EXISTS, -615) /* ADD_ATTRIBUTE of an attribute that already holds values */  \
  X(ERR_CONVERSION, -622)       /* a string that has no form in the target encoding */         \
  X(ERR_TRANSPORT_FAILURE, -625)                                                               \
  X(ERR_NO_SUCH_CONTEXT, -626) /* a directory-client context that does not exist */            \
  X(ERR_NOT_LEAF, -627)        /* the removal of an entry that has children */                 \
  X(ERR_INVALID_REQUEST, -641)                                                                 \
  X(ERR_BUFFER_TOO_SMALL, -649)                                                                \
  X(ERR_NOT_AUTHENTICATED, -672)                                                               \
  X(ERR_NO_TRANSACTION, -690)                                                                  \
  X(ERR_NO_SCOPE, -697) /* a call that needs a DSA client scope made outside one */            \
  X(ERR_VALUE_DATA_MISSING, -731)                                                              \
  X(ERR_NO_SUCH_VOLUME, -6001) /* a volume the storage service does not know */

enum : int {
#define ZARV_STATUS_ENUMERATOR(name, value) name = value,
  ZARV_DIRECTORY_STATUSES(ZARV_STATUS_ENUMERATOR)
#undef ZARV_STATUS_ENUMERATOR
};

// The library's own statuses, beside the directory codes. A value here means only what it means
// where it is given (-1 is four of them), so these have no name by value.
enum : int {
  // RemoveDNFromQueue: no report to take (the queue is empty or absent).
  STATUS_QUEUE_EMPTY = -1,
  // entryInfoCB: the search stops after the entry it was handed.
  STATUS_STOP_SEARCH = -1,
  // The volume settings: an administrative volume, a setting over 512 bytes, or a failed read
  // before a change.
  STATUS_SETTING_REFUSED = -1,
  // The volume settings: the storage service does not know the volume.
  STATUS_UNKNOWN_VOLUME = 1,
  // NameServFIOValidate: the host refuses the stream.
  STATUS_STREAM_REFUSED = 136,
  // A store handle's entry member called on a handle that holds no entry.
  STATUS_NO_ENTRY_IN_USE = -718,
};

namespace zarv {

// The name of a directory code ("ERR_ENTRY_NOT_FOUND" for -601), or null for any other value
// (success, the library's own statuses, a code the catalogue does not hold).
constexpr const char* StatusName(int status) {
  switch (status) {
#define ZARV_STATUS_CASE(name, value) \
  case value:                         \
    return #name;
    ZARV_DIRECTORY_STATUSES(ZARV_STATUS_CASE)
#undef ZARV_STATUS_CASE
    default:
      return nullptr;
  }
}

}  // namespace zarv
