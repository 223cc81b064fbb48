// Sweep exemptions of the store handle classes' members. They make no host call of their own
// beyond the store object's member they forward to, whose status they return unchanged (or a
// fixed fallback); tests/host/handles_test.cpp covers each forwarding and fallback directly.
#include "sweep/sweep.h"

namespace {

// One text serves every exemption below, so it has to hold for each name listed. A member that
// came to do more than forward or fall back would no longer fit it and would need a sweep entry of
// its own instead of a line here.
constexpr const char* kReason =
    "a store handle member: forwards to the host store object or answers a fixed fallback; "
    "covered by the handle tests";

// Names are written as Class::member without a parameter list, so a line does not tell overloads
// apart. The list runs in byte order, which puts capitals before lower case: SMEntryHandle::Search
// comes before SMEntryHandle::classID, and the SM classes come before SchemaH.
ZARV_SWEEP_EXEMPT("F_Object::F_Object", kReason);
// The six member names listed for this class come again under SMPartitionHandle. The class is part
// of the name, so each class has its own line for them.
ZARV_SWEEP_EXEMPT("KovPartition::flags", kReason);
ZARV_SWEEP_EXEMPT("KovPartition::id", kReason);
ZARV_SWEEP_EXEMPT("KovPartition::lastTimeStampIssued", kReason);
ZARV_SWEEP_EXEMPT("KovPartition::rootID", kReason);
ZARV_SWEEP_EXEMPT("KovPartition::state", kReason);
ZARV_SWEEP_EXEMPT("KovPartition::type", kReason);
// Constructors are listed like other members, with the class name repeated. KovPartition is the
// one class in this list without such a line.
ZARV_SWEEP_EXEMPT("NBEntryH::NBEntryH", kReason);
ZARV_SWEEP_EXEMPT("NBValueH::NBValueH", kReason);
// bufferData and findPresentAttr of this class are deliberately absent from these lines: the sweep
// tables treat them as host calls that can fail, as the fallback for NBValueH::bufferData in
// ops_idbroker.cpp shows.
ZARV_SWEEP_EXEMPT("NBValueH::clearData", kReason);
ZARV_SWEEP_EXEMPT("NBValueH::data", kReason);
ZARV_SWEEP_EXEMPT("NBValueH::freeData", kReason);
ZARV_SWEEP_EXEMPT("SMEntryHandle::AddAuxillaryClass", kReason);
ZARV_SWEEP_EXEMPT("SMEntryHandle::RemoveAuxillaryClass", kReason);
ZARV_SWEEP_EXEMPT("SMEntryHandle::SMEntryHandle", kReason);
ZARV_SWEEP_EXEMPT("SMEntryHandle::Search", kReason);
ZARV_SWEEP_EXEMPT("SMEntryHandle::classID", kReason);
ZARV_SWEEP_EXEMPT("SMEntryHandle::cts", kReason);
ZARV_SWEEP_EXEMPT("SMEntryHandle::firstAttributeDTS", kReason);
ZARV_SWEEP_EXEMPT("SMEntryHandle::firstReferenceToMe", kReason);
ZARV_SWEEP_EXEMPT("SMEntryHandle::firstValueReferencingMeFromEntry", kReason);
ZARV_SWEEP_EXEMPT("SMEntryHandle::flags", kReason);
ZARV_SWEEP_EXEMPT("SMEntryHandle::getAncestorIDs", kReason);
ZARV_SWEEP_EXEMPT("SMEntryHandle::getAttribute", kReason);
ZARV_SWEEP_EXEMPT("SMEntryHandle::id", kReason);
ZARV_SWEEP_EXEMPT("SMEntryHandle::insertAttributeValue", kReason);
ZARV_SWEEP_EXEMPT("SMEntryHandle::insertChildExt", kReason);
ZARV_SWEEP_EXEMPT("SMEntryHandle::internalflags", kReason);
ZARV_SWEEP_EXEMPT("SMEntryHandle::mts", kReason);
ZARV_SWEEP_EXEMPT("SMEntryHandle::parentID", kReason);
ZARV_SWEEP_EXEMPT("SMEntryHandle::partitionID", kReason);
ZARV_SWEEP_EXEMPT("SMEntryHandle::rdn", kReason);
ZARV_SWEEP_EXEMPT("SMEntryHandle::setAncestorIDs", kReason);
ZARV_SWEEP_EXEMPT("SMEntryHandle::setRDN", kReason);
ZARV_SWEEP_EXEMPT("SMEntryHandle::subordinateCount", kReason);
ZARV_SWEEP_EXEMPT("SMPartitionHandle::SMPartitionHandle", kReason);
ZARV_SWEEP_EXEMPT("SMPartitionHandle::Search", kReason);
ZARV_SWEEP_EXEMPT("SMPartitionHandle::addToChangeCache", kReason);
ZARV_SWEEP_EXEMPT("SMPartitionHandle::clearChangeCache", kReason);
ZARV_SWEEP_EXEMPT("SMPartitionHandle::entryCount", kReason);
ZARV_SWEEP_EXEMPT("SMPartitionHandle::entryCountFromChangeCache", kReason);
ZARV_SWEEP_EXEMPT("SMPartitionHandle::firstInChangeCache", kReason);
ZARV_SWEEP_EXEMPT("SMPartitionHandle::flags", kReason);
ZARV_SWEEP_EXEMPT("SMPartitionHandle::id", kReason);
ZARV_SWEEP_EXEMPT("SMPartitionHandle::isInChangeCache", kReason);
ZARV_SWEEP_EXEMPT("SMPartitionHandle::lastTimeStampIssued", kReason);
ZARV_SWEEP_EXEMPT("SMPartitionHandle::nextInChangeCache", kReason);
ZARV_SWEEP_EXEMPT("SMPartitionHandle::positionInChangeCache", kReason);
ZARV_SWEEP_EXEMPT("SMPartitionHandle::purge", kReason);
ZARV_SWEEP_EXEMPT("SMPartitionHandle::removeFromChangeCache", kReason);
ZARV_SWEEP_EXEMPT("SMPartitionHandle::rootID", kReason);
ZARV_SWEEP_EXEMPT("SMPartitionHandle::state", kReason);
ZARV_SWEEP_EXEMPT("SMPartitionHandle::type", kReason);
ZARV_SWEEP_EXEMPT("SMValueHandle::SMValueHandle", kReason);
ZARV_SWEEP_EXEMPT("SMValueHandle::attrID", kReason);
ZARV_SWEEP_EXEMPT("SchemaH::SchemaH", kReason);

}  // namespace
