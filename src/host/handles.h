// The directory host's store handle classes, laid out exactly as the host compiles them.
//
// The classes are the host's: a host built against these definitions constructs the
// handles, calls their members and walks their operation tables, so base order, field
// order and widths, and the order of the virtual operations are part of the interface.
// The plug-in carries the members the host declares inline (handles.cpp) and emits the
// tables and type information of SMEntryHandle, SMPartitionHandle, their bases and
// SMValueHandle_Base; every other member, and the tables of SMValueHandle, NBEntryH,
// NBValueH, SchemaH, KovEntry, are the host's (the key functions below are arranged so).
//
// Handles are not thread-safe: a handle belongs to the call that created it, normally
// as a stack object. Every class here is exported with default visibility.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/export.h"
#include "host/types.h"

// The size that asks a value handle for the whole value (NBValueH::data).
constexpr unsigned long kWholeValue = 0xFFFFFFFFu;

class KovEntry;
class KovPartition;
class SMValueHandle;
class SMEntryHandle;

// ---- Reference counting ----

class ZARV_EXPORT IF_Object {
 public:
  virtual ~IF_Object();
  virtual int AddRef() = 0;
  virtual int Release() = 0;
  virtual int getRefCount() = 0;
};

// Reference-counted base. A heap object with this base is freed through the host's
// operator delete; the count starts at 1 and changes only through the host's members.
class ZARV_EXPORT F_Object : public IF_Object {
 public:
  F_Object();
  ~F_Object() override;
  int AddRef() override;                   // host
  int Release() override;                  // host: deletes the object when the count reaches 0
  int getRefCount() override;              // host
  static void* operator new(size_t size);  // host, paired with the host's operator delete
  static void operator delete(void* p);    // host

 protected:
  int32_t refCount_;
};

// ---- Store bases: interfaces only ----

class ZARV_EXPORT SMSearch_Base {
 public:
  virtual ~SMSearch_Base();
  virtual int Search() = 0;
};

class ZARV_EXPORT SMSearchContext_Base : public SMSearch_Base {
 public:
  ~SMSearchContext_Base() override;
  int Search() override = 0;
};

// The entry handle's interface: the first 49 operations of SMEntryHandle, in table order.
class ZARV_EXPORT SMEntryHandle_Base : public SMSearchContext_Base {
 public:
  ~SMEntryHandle_Base() override;
  int Search() override = 0;
  virtual int use(unsigned int entryID) = 0;
  virtual int use(unsigned int parentID, const unicode* namingType, const unicode* namingValue,
                  unsigned int flags) = 0;
  virtual int use(unsigned int entryID, const TIMESTAMP* creation) = 0;
  virtual int unuse() = 0;
  virtual int purge() = 0;
  virtual unsigned int id() = 0;
  virtual unsigned int partitionID() = 0;
  virtual int partitionID(unsigned int partition) = 0;
  virtual TIMESTAMP cts() = 0;
  virtual int cts(const TIMESTAMP& ts) = 0;
  virtual TIMESTAMP mts() = 0;
  virtual int mts(const TIMESTAMP& ts) = 0;
  virtual unsigned int flags() = 0;
  virtual int flags(unsigned int value) = 0;
  virtual unsigned int internalflags() = 0;
  virtual int internalflags(unsigned int value) = 0;
  virtual unsigned int parentID() = 0;
  virtual int parentID(unsigned int parent) = 0;
  virtual unsigned int classID() = 0;
  virtual int classID(unsigned int classID) = 0;
  virtual unicode* rdn(unicode* buffer) = 0;
  virtual int setRDN(const unicode* name, const unicode* delims) = 0;
  virtual int AddAuxillaryClass(unsigned int classID) = 0;
  virtual int RemoveAuxillaryClass(unsigned int classID) = 0;
  virtual unsigned int subordinateCount() = 0;
  virtual int subordinateCount(unsigned int count) = 0;
  virtual int sibling() = 0;
  virtual int child() = 0;
  virtual int insertChild(const unicode* rdn, unsigned int classID, SMEntryHandle* child) = 0;
  virtual int insertChildExt(const unicode* rdn, unsigned int classID, unsigned int flags,
                             unsigned int partitionID, const TIMESTAMP* cts, const TIMESTAMP* mts,
                             unsigned int internalflags, SMEntryHandle* child) = 0;
  virtual int insertChildExt2(const unicode* rdn, unsigned int classID, unsigned int flags,
                              unsigned int partitionID, const TIMESTAMP* cts, const TIMESTAMP* mts,
                              unsigned int internalflags, SMEntryHandle* child,
                              unsigned int encryptionScheme) = 0;
  virtual int getAttribute(SMValueHandle* value) = 0;
  virtual int getAttribute(SMValueHandle* value, unsigned int attrID) = 0;
  virtual int getAttribute(SMValueHandle* value, unsigned int attrID, const TIMESTAMP& ts) = 0;
  virtual int getAttribute(SMValueHandle* value, unsigned int attrID, unsigned long length,
                           const void* data) = 0;
  virtual int getAttribute(SMValueHandle* value, unsigned int attrID, unsigned long length,
                           const void* data, unsigned int flags) = 0;
  virtual int nextAttribute(SMValueHandle* value) = 0;
  virtual int insertAttributeValue(unsigned int attrID, unsigned int syntax, const TIMESTAMP* ts,
                                   unsigned long length, const void* data,
                                   SMValueHandle* value) = 0;
  virtual int setAttributeDTS(unsigned int attrID, const TIMESTAMP& ts) = 0;
  virtual int getAttributeDTS(unsigned int attrID, TIMESTAMP* ts) = 0;
  virtual int firstAttributeDTS(unsigned int* attrID, TIMESTAMP* ts) = 0;
  virtual int nextAttributeDTS(unsigned int* attrID, TIMESTAMP* ts) = 0;
  virtual int getAncestorIDs(unsigned long* count, unsigned int* ids) = 0;
  virtual int setAncestorIDs(unsigned long count, unsigned int* ids) = 0;
  virtual int firstReferenceToMe(unsigned int* entryID, bool presentOnly, SMValueHandle* value) = 0;
  virtual int nextReferenceToMe(unsigned int* entryID, bool presentOnly, SMValueHandle* value) = 0;
  virtual int firstValueReferencingMeFromEntry(unsigned int attrID, SMValueHandle* value) = 0;
  virtual int nextValueReferencingMeFromEntry(unsigned int attrID, SMValueHandle* value) = 0;
};

// The partition handle's interface: the first 27 operations of SMPartitionHandle.
class ZARV_EXPORT SMPartitionHandle_Base : public SMSearchContext_Base {
 public:
  ~SMPartitionHandle_Base() override;
  int Search() override = 0;
  virtual unsigned int id() = 0;
  virtual unsigned int rootID() = 0;
  virtual int rootID(unsigned int root) = 0;
  virtual unsigned long flags() = 0;
  virtual int flags(unsigned int value) = 0;
  virtual unsigned long type() = 0;
  virtual int type(unsigned int value) = 0;
  virtual unsigned long state() = 0;
  virtual int state(unsigned int value) = 0;
  virtual TIMESTAMP lastTimeStampIssued() = 0;
  virtual int lastTimeStampIssued(TIMESTAMP& ts) = 0;
  virtual int use(unsigned int partitionID) = 0;
  virtual int unuse() = 0;
  virtual int purge() = 0;
  virtual int entryCount(unsigned int* count) = 0;
  virtual int partitionSize(unsigned long* bytes) = 0;
  virtual int addToChangeCache(unsigned int entryID) = 0;
  virtual int removeFromChangeCache(unsigned int entryID) = 0;
  virtual int isInChangeCache(unsigned int entryID) = 0;
  virtual int firstInChangeCache(unsigned int* entryID) = 0;
  virtual int nextInChangeCache(unsigned int* entryID) = 0;
  virtual int clearChangeCache() = 0;
  virtual int addToChangeCache(unsigned int entryID, unsigned long size, char* data,
                               TIMESTAMP* ts) = 0;
  virtual int firstInChangeCache(unsigned long size, char* buffer, unsigned long* length,
                                 unsigned int* entryID, TIMESTAMP* ts) = 0;
  virtual int nextInChangeCache(unsigned long size, char* buffer, unsigned long* length,
                                unsigned int* entryID, TIMESTAMP* ts) = 0;
  virtual int positionInChangeCache(unsigned long size, char* buffer, unsigned long* length,
                                    unsigned int* entryID, TIMESTAMP* ts) = 0;
};

// The value handle's interface (21 operations).
class ZARV_EXPORT SMValueHandle_Base {
 public:
  virtual ~SMValueHandle_Base();
  virtual unsigned int entryID() = 0;
  virtual unsigned int attrID() = 0;
  virtual unsigned int syntaxID() = 0;
  virtual unsigned long size() = 0;
  virtual TIMESTAMP mts() = 0;
  virtual int mts(const TIMESTAMP& ts) = 0;
  virtual unsigned int flags() = 0;
  virtual int flags(unsigned int value) = 0;
  virtual int findAttr(unsigned int entryID, unsigned int attrID) = 0;
  virtual int findPresentAttr(unsigned int entryID, unsigned int attrID) = 0;
  virtual int findValue(unsigned int entryID, unsigned int attrID, unsigned long length,
                        const void* data) = 0;
  virtual int nextValue() = 0;
  virtual int nextPresentValue() = 0;
  virtual int getData(unsigned long offset, unsigned long size, void* buffer) = 0;
  virtual int setData(unsigned long length, const void* data) = 0;
  virtual int removeValue() = 0;
  virtual int clearAttr() = 0;
  virtual int unuse() = 0;
  virtual bool isPresent() = 0;
  virtual unsigned long position() = 0;
  virtual int valueCount(unsigned long* count) = 0;
};

// ---- Entry handle ----

// Binds to one entry of the store (KovEntry) through the host's use members and forwards
// each operation to it. Without an entry, or while the entry reports the ID -1 (not in
// use), the readers answer fixed fallbacks and call nothing.
class ZARV_EXPORT SMEntryHandle : public SMEntryHandle_Base, public F_Object {
 public:
  SMEntryHandle();
  // Releases the entry with the host's unuse() first.
  ~SMEntryHandle() override;

  int Search() override;                   // 0
  int use(unsigned int entryID) override;  // host
  int use(unsigned int parentID, const unicode* namingType, const unicode* namingValue,
          unsigned int flags) override;                               // host
  int use(unsigned int entryID, const TIMESTAMP* creation) override;  // host
  int unuse() override;                                               // host
  int purge() override;                                               // host
  unsigned int id() override;  // the entry's id, -1 without an entry
  unsigned int partitionID() override;
  int partitionID(unsigned int partition) override;
  TIMESTAMP cts() override;
  int cts(const TIMESTAMP& ts) override;
  TIMESTAMP mts() override;
  int mts(const TIMESTAMP& ts) override;
  unsigned int flags() override;
  int flags(unsigned int value) override;
  unsigned int internalflags() override;
  int internalflags(unsigned int value) override;
  unsigned int parentID() override;
  int parentID(unsigned int parent) override;
  unsigned int classID() override;
  int classID(unsigned int classID) override;
  // Writes the entry's relative name into buffer (an empty name when not in use).
  unicode* rdn(unicode* buffer) override;
  int setRDN(const unicode* name, const unicode* delims) override;
  int AddAuxillaryClass(unsigned int classID) override;     // 0, changes nothing
  int RemoveAuxillaryClass(unsigned int classID) override;  // 0, changes nothing
  unsigned int subordinateCount() override;
  int subordinateCount(unsigned int count) override;
  int sibling() override;  // host
  int child() override;    // host
  int insertChild(const unicode* rdn, unsigned int classID,
                  SMEntryHandle* child) override;  // host
  // insertChildExt2 through this handle's table, with encryption scheme 0.
  int insertChildExt(const unicode* rdn, unsigned int classID, unsigned int flags,
                     unsigned int partitionID, const TIMESTAMP* cts, const TIMESTAMP* mts,
                     unsigned int internalflags, SMEntryHandle* child) override;
  int insertChildExt2(const unicode* rdn, unsigned int classID, unsigned int flags,
                      unsigned int partitionID, const TIMESTAMP* cts, const TIMESTAMP* mts,
                      unsigned int internalflags, SMEntryHandle* child,
                      unsigned int encryptionScheme) override;           // host
  int getAttribute(SMValueHandle* value) override;                       // host
  int getAttribute(SMValueHandle* value, unsigned int attrID) override;  // host
  int getAttribute(SMValueHandle* value, unsigned int attrID, const TIMESTAMP& ts) override;
  int getAttribute(SMValueHandle* value, unsigned int attrID, unsigned long length,
                   const void* data) override;
  int getAttribute(SMValueHandle* value, unsigned int attrID, unsigned long length,
                   const void* data, unsigned int flags) override;
  int nextAttribute(SMValueHandle* value) override;  // host
  int insertAttributeValue(unsigned int attrID, unsigned int syntax, const TIMESTAMP* ts,
                           unsigned long length, const void* data, SMValueHandle* value) override;
  int setAttributeDTS(unsigned int attrID, const TIMESTAMP& ts) override;  // host
  int getAttributeDTS(unsigned int attrID, TIMESTAMP* ts) override;        // host
  // Starts at attribute 0 and returns this handle's nextAttributeDTS.
  int firstAttributeDTS(unsigned int* attrID, TIMESTAMP* ts) override;
  int nextAttributeDTS(unsigned int* attrID, TIMESTAMP* ts) override;  // host
  int getAncestorIDs(unsigned long* count, unsigned int* ids) override;
  int setAncestorIDs(unsigned long count, unsigned int* ids) override;
  // Starts at entry 0 and returns this handle's nextReferenceToMe.
  int firstReferenceToMe(unsigned int* entryID, bool presentOnly, SMValueHandle* value) override;
  int nextReferenceToMe(unsigned int* entryID, bool presentOnly,
                        SMValueHandle* value) override;  // host
  int firstValueReferencingMeFromEntry(unsigned int attrID, SMValueHandle* value) override;
  int nextValueReferencingMeFromEntry(unsigned int attrID,
                                      SMValueHandle* value) override;  // host
  // Heap list of the entry's attribute IDs ended by 0xFFFFFFFF; the caller frees it.
  virtual int getAttrIdList(unsigned int** list);  // host

  // Host: 0 while the handle can be used, else the status that says why not.
  int testState();
  // Host: the first (or the next) value of attrID that refers to this entry.
  int getValueReferencingMeFromEntry(unsigned int attrID, SMValueHandle* value, bool first);

 protected:
  KovEntry* entry_;
  uint64_t cursor_;  // the host's; no carried member reads it
};

// ---- Partition handle ----

class ZARV_EXPORT SMPartitionHandle : public SMPartitionHandle_Base, public F_Object {
 public:
  SMPartitionHandle();
  // Releases the partition with the host's unuse() first.
  ~SMPartitionHandle() override;

  int Search() override;  // 0
  unsigned int id() override;
  unsigned int rootID() override;
  int rootID(unsigned int root) override;
  unsigned long flags() override;
  int flags(unsigned int value) override;
  unsigned long type() override;
  int type(unsigned int value) override;
  unsigned long state() override;
  int state(unsigned int value) override;
  TIMESTAMP lastTimeStampIssued() override;
  int lastTimeStampIssued(TIMESTAMP& ts) override;
  int use(unsigned int partitionID) override;  // host
  int unuse() override;                        // host
  int purge() override;
  int entryCount(unsigned int* count) override;
  int partitionSize(unsigned long* bytes) override;     // host
  int addToChangeCache(unsigned int entryID) override;  // always fsmiMakeErr(-714)
  int removeFromChangeCache(unsigned int entryID) override;
  int isInChangeCache(unsigned int entryID) override;
  int firstInChangeCache(unsigned int* entryID) override;  // always fsmiMakeErr(-714)
  int nextInChangeCache(unsigned int* entryID) override;   // always fsmiMakeErr(-714)
  int clearChangeCache() override;
  int addToChangeCache(unsigned int entryID, unsigned long size, char* data,
                       TIMESTAMP* ts) override;
  // The walks: *length is written back only on success.
  int firstInChangeCache(unsigned long size, char* buffer, unsigned long* length,
                         unsigned int* entryID, TIMESTAMP* ts) override;
  int nextInChangeCache(unsigned long size, char* buffer, unsigned long* length,
                        unsigned int* entryID, TIMESTAMP* ts) override;
  int positionInChangeCache(unsigned long size, char* buffer, unsigned long* length,
                            unsigned int* entryID, TIMESTAMP* ts) override;
  virtual int entryCountFromChangeCache(unsigned int* count);

 protected:
  KovPartition* partition_;
};

// ---- Value handles ----

// Positioned by the host's find members on one value of one attribute of one entry.
class ZARV_EXPORT SMValueHandle : public SMValueHandle_Base, public F_Object {
 public:
  SMValueHandle();
  ~SMValueHandle() override;  // host: releases the value

  unsigned int entryID() override;  // host
  // The attribute ID while the handle holds a value, else -1.
  unsigned int attrID() override;
  unsigned int syntaxID() override;        // host
  unsigned long size() override;           // host: the value's size in bytes
  TIMESTAMP mts() override;                // host
  int mts(const TIMESTAMP& ts) override;   // host
  unsigned int flags() override;           // host
  int flags(unsigned int value) override;  // host
  int findAttr(unsigned int entryID, unsigned int attrID) override;         // host
  int findPresentAttr(unsigned int entryID, unsigned int attrID) override;  // host
  int findValue(unsigned int entryID, unsigned int attrID, unsigned long length,
                const void* data) override;                                      // host
  int nextValue() override;                                                      // host
  int nextPresentValue() override;                                               // host
  int getData(unsigned long offset, unsigned long size, void* buffer) override;  // host
  int setData(unsigned long length, const void* data) override;                  // host
  int removeValue() override;                                                    // host
  int clearAttr() override;                                                      // host
  int unuse() override;                                                          // host
  bool isPresent() override;                                                     // host
  unsigned long position() override;                                             // host
  int valueCount(unsigned long* count) override;                                 // host
  virtual int refresh();  // host: re-reads the held value's facts from the store

  // Host: positions the handle on the first value of attrID of entryID at index `from`
  // or later (present values only when presentOnly); releases it when there is none.
  int bind(unsigned int entryID, unsigned int attrID, unsigned long from, bool presentOnly);

 protected:
  // Field meanings are the host's, except that value_ gates attrID().
  int32_t entryID_;       // -1
  uint64_t store_;        // 0
  uint64_t value_;        // 0; non-zero while the handle holds a value
  uint64_t reserved_;     // 0
  uint64_t valueSize_;    // 0, set with valueSyntax_
  uint64_t valueSyntax_;  // 0
  uint32_t attrID_;       // -1
  uint64_t index_;        // all ones
  uint32_t valueFlags_;   // 0
  uint16_t present_;      // 0, set with kind_
  uint16_t kind_;         // 0
};

// A value handle that buffers the value's bytes: in the inline 32-byte buffer or in a
// heap block from new[]. The data stays valid until the handle moves, frees it or dies.
class ZARV_EXPORT NBValueH : public SMValueHandle {
 public:
  NBValueH();
  // The overrides drop the held data (keeping the buffer) before the host moves the handle.
  int findAttr(unsigned int entryID, unsigned int attrID) override;         // host
  int findPresentAttr(unsigned int entryID, unsigned int attrID) override;  // host
  int findValue(unsigned int entryID, unsigned int attrID, unsigned long length,
                const void* data) override;  // host
  int nextValue() override;                  // host
  int nextPresentValue() override;           // host
  int unuse() override;                      // host
  // Frees the data, then the host's SMValueHandle destructor runs.
  ~NBValueH() override;

  // The held bytes when at least size of them are held, else the host's bufferData(size);
  // data(kWholeValue) asks for the whole value, whatever its length.
  void* data(unsigned long size);
  // Releases a heap block (never the inline buffer) and forgets the data.
  void freeData();
  // Forgets the held bytes and keeps the buffer.
  void clearData();
  // Host: buffers up to size bytes of the held value; null when it has none.
  void* bufferData(unsigned long size);

 protected:
  unsigned char inline_[32];  // not cleared
  unsigned char* data_;       // null, inline_ or a new[] block
  uint64_t reserved0_;
  uint64_t length_;      // bytes held
  uint64_t bufferSize_;  // bytes data_ can hold
  uint64_t reserved1_;
};

// An entry handle of the local name base.
class ZARV_EXPORT NBEntryH : public SMEntryHandle {
 public:
  NBEntryH();
  using SMEntryHandle::use;
  int use(unsigned int entryID) override;  // host
  ~NBEntryH() override;
};

// ---- Schema handle ----

// Positioned by use() on one attribute definition of the schema.
class ZARV_EXPORT SchemaH {
 public:
  SchemaH();
  virtual ~SchemaH();                    // host
  virtual int use(unsigned int attrID);  // host
  // Host: copies the definition's name (at most kDNUnits units with the terminator)
  // into name and returns name; writes an empty name when not positioned.
  virtual unicode* getName(unicode* name);

 protected:
  uint64_t definition_;  // 0
};

// ---- Host store objects ----

// One entry of the store. The handles call the virtual readers and setters; the
// members below the table are host functions.
class ZARV_EXPORT KovEntry {
 public:
  explicit KovEntry(uint32_t entryID);
  virtual ~KovEntry();
  // The entry's ID, or -1 once the entry has left the store.
  virtual unsigned int id();
  virtual unsigned int partitionID();
  virtual int partitionID(unsigned int partition);
  virtual TIMESTAMP cts();
  virtual int cts(const TIMESTAMP& ts);
  virtual TIMESTAMP mts();
  virtual int mts(const TIMESTAMP& ts);
  virtual unsigned int flags();
  virtual int flags(unsigned int value);
  virtual unsigned int internalflags();
  virtual int internalflags(unsigned int value);
  virtual unsigned int parentID();
  virtual int parentID(unsigned int parent);
  virtual unsigned int classID();
  virtual unicode* rdn(unicode* buffer);
  virtual unsigned int subordinateCount();
  virtual int subordinateCount(unsigned int count);
  virtual int insertAttributeValue(unsigned int attrID, unsigned int syntax, const TIMESTAMP* ts,
                                   unsigned long length, const void* data, SMValueHandle* value);

  // Ancestors from the parent up to the root: *count is the room in ids on entry and
  // the number of IDs on return.
  int getAncestorIDs(unsigned long* count, unsigned int* ids);
  int setAncestorIDs(unsigned long count, unsigned int* ids);
  int classID(unsigned int classID);
  int setRDN(const unicode* name, const unicode* delims);
  int getAttribute(SMValueHandle* value, unsigned int attrID, unsigned long length,
                   const void* data, unsigned int flags);
  int getAttribute(SMValueHandle* value, unsigned int attrID, const TIMESTAMP& ts, void** reserved);

 private:
  uint32_t entryID_;
};

// One partition of the store. Its readers are carried and return its fields.
class ZARV_EXPORT KovPartition {
 public:
  explicit KovPartition(uint32_t partitionID);  // host: loads the partition's fields
  unsigned int id();
  unsigned int rootID();
  unsigned long type();
  unsigned long state();
  unsigned long flags();
  TIMESTAMP lastTimeStampIssued();

  // Host functions.
  int rootID(unsigned int root);
  int type(unsigned int value);
  int state(unsigned int value);
  int flags(unsigned int value);
  int lastTimeStampIssued(TIMESTAMP& ts);
  int purge();
  int entryCount(unsigned int* count);
  int entryCountFromChangeCache(unsigned int* count);
  int addToChangeCache(unsigned int entryID, unsigned long size, char* data, TIMESTAMP* ts);
  int removeFromChangeCache(unsigned int entryID);
  int isInChangeCache(unsigned int entryID);
  int clearChangeCache();
  // The change-cache walk. leading != 0 starts from the head of the cache: at the first
  // record when *length is 0, else at the first record whose entry ID is at least
  // *entryID; leading == 0 continues after *entryID. The record's data is copied into
  // buffer (size bytes of room) and its length stored in *length.
  int nextInChangeCache(int leading, unsigned long size, char* buffer, unsigned long* length,
                        unsigned int* entryID, TIMESTAMP* ts);

 protected:
  uint32_t id_;
  uint32_t rootID_;
  uint64_t type_;
  uint64_t state_;
  uint64_t flags_;
  TIMESTAMP lastTimeStampIssued_;
};
