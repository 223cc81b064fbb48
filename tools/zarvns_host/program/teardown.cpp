// Ending the program without freeing the model, unless a leak checker is to see it.
#include "program/teardown.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace zhost {

namespace {

bool FullTeardown() {
#if defined(ZARV_HOST_SANITIZED)
  return true;
#else
  const char* full = std::getenv("ZARVNS_HOST_FULL_EXIT");
  return full != nullptr && *full != '\0' && std::string(full) != "0";
#endif
}

}  // namespace

void EndUnlessFullTeardown(int exitStatus) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  if (!FullTeardown()) std::_Exit(exitStatus);
}

}  // namespace zhost
