// Resolution of the plug-in's exports by name.
#include "plugin/plugin.h"

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "commands/lookup_threads.h"
#include "directory/seed.h"
#include "ldif/reader.h"

namespace zhost {
namespace {

std::string Demangle(const char* symbol) {
  int status = 0;
  char* text = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
  std::string out = status == 0 && text != nullptr ? text : "";
  std::free(text);
  return out;
}

// Every C++ symbol the tool resolves is the mangled form of a signature that
// the library's version script exports.
TEST(Plugin, CxxSymbolsMatchTheExportedSignatures) {
  std::ifstream map(ZARV_SOURCE_DIR "/src/libzarvns.map");
  std::stringstream text;
  text << map.rdbuf();
  ASSERT_FALSE(text.str().empty());
  for (const Export& e : kCxxExports) {
    EXPECT_EQ(Demangle(e.symbol), e.shown);
    EXPECT_NE(text.str().find(std::string("\"") + e.shown + "\""), std::string::npos) << e.shown;
  }
}

TEST(Plugin, MissingLibraryAndMissingExportAreReported) {
  EXPECT_THROW(Plugin("/nonexistent/libzarvns.so"), LoadError);
  Plugin p(ZARV_PLUGIN_PATH);
  EXPECT_NE(p.Find("zarv_idbroker_handler"), nullptr);
  // A library that is not the plug-in loads; each export it lacks is refused by its name, or a
  // C++ one by its signature, when a command needs it.
  Plugin other(ZARV_SIMHOST_PATH);
  EXPECT_EQ(other.exports().zarv_idbroker_handler.address, nullptr);
  try {
    ZHOST_EXPORT(other, zarv_idbroker_handler);
    FAIL() << "no refusal";
  } catch (const MissingExport& e) {
    EXPECT_STREQ(e.what(), "the loaded library does not export zarv_idbroker_handler");
  }
  try {
    ZHOST_EXPORT(other, ZarvMapGUIDToDN_TWS);
    FAIL() << "no refusal";
  } catch (const MissingExport& e) {
    EXPECT_STREQ(
        e.what(),
        "the loaded library does not export ZarvMapGUIDToDN_TWS(int, char*, int*, char**)");
  }
}

// The plug-in exports everything the table names: a name or symbol written wrong stays null.
TEST(Plugin, TheTableHoldsEveryExportOfThePlugin) {
  Plugin p(ZARV_PLUGIN_PATH);
#define ZHOST_EXPECT_C(name) EXPECT_NE(p.exports().name.address, nullptr) << #name;
#define ZHOST_EXPECT_CXX(name, shown, symbol) EXPECT_NE(p.exports().name.address, nullptr) << shown;
  ZHOST_C_EXPORTS(ZHOST_EXPECT_C)
  ZHOST_CXX_EXPORTS(ZHOST_EXPECT_CXX)
#undef ZHOST_EXPECT_C
#undef ZHOST_EXPECT_CXX
}

// Every symbol is looked up once, at load: requests from several look-up threads look up none.
TEST(Plugin, LookUpThreadsLookUpNoSymbol) {
  Seed(ReadLdif(ZARV_SOURCE_DIR "/examples/tree.ldif"));
  Plugin p(ZARV_PLUGIN_PATH);
  EXPECT_EQ(p.lookups(), kResolvedExports);
  std::vector<Words> requests;
  for (const char* line :
       {"dn-to-guid cn=ada,ou=staff,o=example", "guid-to-uid 20000000-0000-4000-8000-000000001001",
        "guid-to-dn 20000000-0000-4000-8000-000000001001", "uid-to-guid 1001"})
    requests.push_back(SplitWords(line));
  LookupThreads load(p, false, requests, 4, 50);
  LookupThreads::Result r = load.Stop();
  EXPECT_EQ(r.requests, 4u * 4u * 50u);
  EXPECT_EQ(r.failed, 0u);
  EXPECT_EQ(p.lookups(), kResolvedExports) << "symbols looked up after load";
}

}  // namespace
}  // namespace zhost
