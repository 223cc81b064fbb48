// Fuzz target of the command-line host's LDIF reader and of seeding the
// simulated host from what it accepts.
//
// The input is an LDIF text. It is refused with an DirectoryError, or it gives a
// tree whose references all lie inside it (parents before children, one
// server), and seeding gives every entry a host ID.
#include <cstdint>
#include <string>

#include "directory/error.h"
#include "directory/seed.h"
#include "fuzz_support.h"
#include "ldif/reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  simhost::Reset();
  zarvfuzz::QuietHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  zhost::DirectoryTree tree;
  try {
    tree = zhost::ReadLdifText("fuzz.ldif", std::string(reinterpret_cast<const char*>(data), size));
  } catch (const zhost::DirectoryError&) {
    return 0;
  }
  const int n = static_cast<int>(tree.entries.size());
  FUZZ_CHECK(tree.server >= 0 && tree.server < n);
  for (int i = 0; i < n; ++i) {
    const zhost::DirectoryEntry& e = tree.entries[i];
    FUZZ_CHECK(e.parent >= -1 && e.parent < i);
    FUZZ_CHECK(!e.objectClass.empty());
    for (int t : e.facts().manages) FUZZ_CHECK(t >= 0 && t < n);
    for (int t : e.facts().equivalentTo) FUZZ_CHECK(t >= 0 && t < n);
  }
  std::vector<uint32_t> ids = zhost::Seed(tree);
  FUZZ_CHECK(static_cast<int>(ids.size()) == n);
  FUZZ_CHECK(simhost::ServerEntry() == ids[tree.server]);
  for (uint32_t id : ids) FUZZ_CHECK(simhost::EntryExists(id));
  simhost::SetJournalEnabled(false);
  return 0;
}
