// A stand-in verb for the request handlers' tests: it records what the handler passed to it and
// answers with the status a test sets.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "simhost/control.h"

namespace zarvtest {

// Install &StandInVerb::Run in a verb table and call Reset() first. On status 0 it answers with
// the 4-byte reply "OKAY" (malloc'ed: the handler's caller frees it).
struct StandInVerb {
  static inline int calls = 0;
  static inline int length = -1;
  static inline char* payload = nullptr;
  static inline int status = 0;
  // ThreadScopeDepth() at each call: the DSA client scopes open around the verb.
  static inline std::vector<int> scopeDepths;

  static void Reset() {
    calls = 0;
    length = -1;
    payload = nullptr;
    status = 0;
    scopeDepths.clear();
  }
  static int Run(int len, char* p, int* replyLength, char** reply) {
    ++calls;
    length = len;
    payload = p;
    scopeDepths.push_back(simhost::ThreadScopeDepth());
    EXPECT_EQ(*reply, nullptr) << "the handler clears the reply before the verb";
    EXPECT_EQ(*replyLength, 0);
    if (status != 0) return status;
    *reply = static_cast<char*>(std::malloc(4));
    std::memcpy(*reply, "OKAY", 4);
    *replyLength = 4;
    return 0;
  }
};

}  // namespace zarvtest
