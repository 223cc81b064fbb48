// The name conversion buffer at its bound: the longest name the library carries (256 units and
// the terminator, in the host's counted wire form) just fits its 518 bytes; one unit more does not.
#include "host/name_buffer.h"

#include <gtest/gtest.h>

#include <string>

#include "simhost/control.h"
#include "support/fixture.h"
#include "zarvns.h"

namespace {

// An entry below O=org whose dotted name ".O=org.T1." follows "CN=" and `valueUnits` units.
struct LongName {
  uint32_t entry;
  std::u16string name;  // without the leading dot, as callers send it
};

class NameBufferBound : public zarvtest::HostTest {
 protected:
  static LongName Make(size_t valueUnits) {
    const std::string rdn = "CN=" + std::string(valueUnits, 'a');
    uint32_t entry = simhost::AddEntry({.parent = simhost::OrganisationEntry(), .rdn = rdn});
    return {entry, simhost::U(rdn + ".O=org.T1.")};
  }
  static const unicode* Units(const std::u16string& s) {
    return reinterpret_cast<const unicode*>(s.c_str());
  }
};

TEST_F(NameBufferBound, HoldsA256UnitNameAndRefusesOneUnitMore) {
  const LongName fits = Make(243), over = Make(244);
  ASSERT_EQ(fits.name.size(), 256u);  // 4 + 514 bytes in the wire form
  ASSERT_EQ(over.name.size(), 257u);  // 4 + 516

  zarv::NameBuffer buffer;
  ASSERT_EQ(buffer.Put(Units(fits.name)), 0);
  uint32_t id = 0;
  EXPECT_EQ(buffer.Resolve(0, &id), 0);
  EXPECT_EQ(id, fits.entry) << "the whole name was read back";

  zarv::NameBuffer other;
  EXPECT_EQ(other.Put(Units(over.name)), ERR_BUFFER_TOO_SMALL);
}

// The same bound where a caller's name reaches the buffer unshortened: the refusal ends the
// scope with WPutString's status and nothing is resolved.
TEST_F(NameBufferBound, UnicodeNameLookupHasTheSameBound) {
  const LongName fits = Make(243), over = Make(244);
  uint32_t id = 0;
  EXPECT_EQ(MapUnicodeDNToID(0, Units(fits.name), &id), 0);
  EXPECT_EQ(id, fits.entry);

  simhost::ClearJournal();
  id = 77;
  EXPECT_EQ(MapUnicodeDNToID(0, Units(over.name), &id), ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(id, 77u);
  EXPECT_EQ(simhost::CountCalls("WGetDN"), 0u);
  ASSERT_EQ(simhost::CountCalls("DSAClientEnd"), 1u);
  EXPECT_EQ(simhost::CallsOf("DSAClientEnd")[0].args[0],
            static_cast<uint64_t>(static_cast<int64_t>(ERR_BUFFER_TOO_SMALL)));
}

}  // namespace
