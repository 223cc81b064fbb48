// Test support of the store handle tests: a host with one user entry, and small helpers.
#pragma once

#include <cstring>

#include "host/types.h"
#include "support/fixture.h"

namespace zarvtest {

inline bool Same(const TIMESTAMP& a, const TIMESTAMP& b) {
  return std::memcmp(&a, &b, 8) == 0;
}

// The schema ID of an attribute (or of "class:<name>", an object class).
inline uint32_t Attr(const char* name) {
  return simhost::AttributeID(name);
}

// A freshly seeded host with one user entry, CN=u1 under O=org (GUID MakeGuid(1), UID 500).
class NameBaseHandles : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    user_ = simhost::AddEntry({.parent = simhost::OrganisationEntry(),
                               .rdn = "CN=u1",
                               .objectClass = "inetOrgPerson",
                               .guid = simhost::MakeGuid(1),
                               .uid = 500});
  }
  uint32_t user_ = 0;
};

}  // namespace zarvtest
