// Resolution of the plug-in's exports by name.
#include "plugin/plugin.h"

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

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
  try {
    p.Need<void*>("NoSuchExport");
    FAIL() << "no refusal";
  } catch (const MissingExport& e) {
    EXPECT_STREQ(e.what(), "the loaded library does not export NoSuchExport");
  }
  try {
    p.Need<void*>(Export{"Nothing(int)", "_Z7Nothingi"});
    FAIL() << "no refusal";
  } catch (const MissingExport& e) {
    EXPECT_STREQ(e.what(), "the loaded library does not export Nothing(int)");
  }
}

}  // namespace
}  // namespace zhost
