// Sweep runner: allocation failures, host failures and host exceptions over every table entry.
#include "sweep/sweep.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "simhost/control.h"
#include "simhost/control_faults.h"
#include "simhost/control_nameserv.h"
#include "support/alloc_fault.h"

namespace zarvtest::sweep {

std::string Fault::Describe() const {
  std::ostringstream s;
  switch (kind) {
    case Kind::kNone:
      return "clean run";
    case Kind::kAlloc:
      s << "allocation " << allocation << (persistent ? " and all later ones" : " only")
        << " failing";
      break;
    case Kind::kHost:
      s << function
        << (persistent ? " failing on every call"
                       : " failing on call " + std::to_string(occurrence));
      break;
    case Kind::kThrow:
      s << function << " throwing on call " << occurrence;
      break;
  }
  return s.str();
}

std::optional<int> Op::Expected(const Fault& f, int clean) const {
  if (noStatus) return std::nullopt;
  switch (f.kind) {
    case Fault::Kind::kNone:
      return clean;
    case Fault::Kind::kAlloc:
      return allocStatus;
    case Fault::Kind::kHost:
      if (ignored.count(f.function) != 0) return clean;
      if (auto it = fallback.find(f.function); it != fallback.end()) return it->second;
      return kInjected;
    case Fault::Kind::kThrow:
      return std::nullopt;
  }
  return std::nullopt;
}

std::vector<Entry>& Registry() {
  static std::vector<Entry> entries;
  return entries;
}
std::map<std::string, std::string>& Exemptions() {
  static std::map<std::string, std::string> exempt;
  return exempt;
}
Register::Register(std::string exportName, std::string caseName,
                   std::function<std::unique_ptr<Op>()> make) {
  Registry().push_back(Entry{std::move(exportName), std::move(caseName), std::move(make)});
}
Exempt::Exempt(std::string exportName, std::string reason) {
  Exemptions().emplace(std::move(exportName), std::move(reason));
}

namespace {

// Host functions the sweep never fails: releases whose failure leaves the thing
// held in the host, which the plug-in (which does not examine their result)
// could do nothing about. A host mutex whose release fails stays held, and the
// next acquire on that thread would deadlock the run; a context or a mutex
// whose release or destruction fails stays allocated in the host and would
// show as a leak. (A transaction's commit is failed: the host then ends the
// transaction undone, and the plug-in must report the failure.)
const std::set<std::string> kNeverFailed = {"Rix_MutexRelease", "Rix_MutexDestroy",
                                            "DCFreeContext"};

// Host releases that the plug-in makes from destructors (lock guards, store
// handles): an exception from one of them cannot pass a destructor, so the
// exception pass does not throw from them. Nor from a transaction's commit: a
// commit that throws leaves the transaction open on the simulated host's
// thread, and every later run of the pass would fail to begin one.
const std::set<std::string> kNeverThrown = {
    "EndNameBaseLock",          "DSAClientEnd",
    "AbortNameBaseTransaction", "Rix_MutexRelease",
    "Rix_MutexDestroy",         "SMValueHandle::~SMValueHandle",
    "SMEntryHandle::unuse",     "SMPartitionHandle::unuse",
    "SchemaH::~SchemaH",        "DCFreeContext",
    "EndNameBaseTransaction"};

class SweepRun : public ::testing::TestWithParam<size_t> {
 protected:
  const Entry& entry() const { return Registry()[GetParam()]; }

  void SetUp() override {
    ASSERT_TRUE(alloc::Init()) << "the test allocator does not see the plug-in";
  }

  RunResult RunOnce(const Fault& f, std::optional<int> clean) {
    return sweep::RunOnce(entry(), f, clean);
  }
};

constexpr uint64_t kMaxAllocations = 2000;

TEST_P(SweepRun, AllocationFailures) {
  const RunResult clean = RunOnce(Fault{}, std::nullopt);
  ASSERT_FALSE(HasFailure()) << "the clean run already fails";
  // The flag guards the allocator itself: an entry that allocates but shows no
  // allocation means the interposer does not see the plug-in.
  ASSERT_EQ(clean.allocations > 0, entry().make()->allocates)
      << clean.allocations << " allocations seen";
  if (clean.allocations == 0) return;
  for (bool persistent : {false, true}) {
    for (uint64_t k = 1; k <= kMaxAllocations; ++k) {
      Fault f;
      f.kind = Fault::Kind::kAlloc;
      f.persistent = persistent;
      f.allocation = k;
      const RunResult r = RunOnce(f, clean.status);
      if (HasFailure()) return;  // the first failing run says enough
      if (r.failed == 0) {
        // k is past the last allocation: the run must be the clean one again.
        EXPECT_EQ(r.status, clean.status);
        EXPECT_GE(k, 2u);
        break;
      }
      ASSERT_LT(k, kMaxAllocations) << "the allocations never end";
    }
  }
}

// The (function, call number) pairs of the injectable host calls a run made;
// with callerOnly, only those of the calling thread, numbered among themselves.
std::vector<std::pair<std::string, int>> HostCalls(const std::vector<simhost::Call>& journal,
                                                   bool callerOnly = false) {
  std::map<std::string, int> seen;
  std::vector<std::pair<std::string, int>> calls;
  for (const simhost::Call& c : journal)
    if (!callerOnly || c.thread == std::this_thread::get_id())
      calls.emplace_back(c.function, ++seen[c.function]);
  return calls;
}

TEST_P(SweepRun, HostFailures) {
  const RunResult clean = RunOnce(Fault{}, std::nullopt);
  ASSERT_FALSE(HasFailure()) << "the clean run already fails";
  if (std::getenv("ZARV_SWEEP_TRACE") != nullptr)  // which calls the sweep sees, for a reader
    for (const simhost::Call& c : clean.journal)
      std::printf("  %s%s\n", c.function.c_str(),
                  simhost::ReturnsStatus(c.function) ? "" : " (no status)");
  std::set<std::string> functions;
  for (const auto& [function, occurrence] : HostCalls(clean.journal)) {
    if (!simhost::ReturnsStatus(function) || kNeverFailed.count(function) != 0) continue;
    functions.insert(function);
    Fault f;
    f.kind = Fault::Kind::kHost;
    f.function = function;
    f.occurrence = occurrence;
    RunOnce(f, clean.status);
    if (HasFailure()) return;
  }
  for (const std::string& function : functions) {
    Fault f;
    f.kind = Fault::Kind::kHost;
    f.persistent = true;
    f.function = function;
    RunOnce(f, clean.status);
    if (HasFailure()) return;
  }
  if (functions.empty()) SUCCEED() << "the operation makes no host call that can fail";
}

// Every entry: a host exception from any of its host calls must reach the
// caller with everything the operation took given back.
class SweepThrow : public SweepRun {};

TEST_P(SweepThrow, HostExceptions) {
  const RunResult clean = RunOnce(Fault{}, std::nullopt);
  ASSERT_FALSE(HasFailure()) << "the clean run already fails";
  if (clean.journal.empty()) {
    SUCCEED() << "the operation makes no host call";
    return;
  }
  // Calls on background threads are not thrown from: no caller could receive the exception.
  const std::set<std::string> notThrown = entry().make()->notThrown;
  for (const auto& [function, occurrence] : HostCalls(clean.journal, true)) {
    if (kNeverThrown.count(function) != 0 || notThrown.count(function) != 0) continue;
    Fault f;
    f.kind = Fault::Kind::kThrow;
    f.function = function;
    f.occurrence = occurrence;
    RunOnce(f, clean.status);
    if (HasFailure()) return;
  }
}

std::string EntryName(const ::testing::TestParamInfo<size_t>& info) {
  const Entry& e = Registry()[info.param];
  std::string name = e.exportName + "_" + e.caseName;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

std::vector<size_t> EntryIndexes() {
  std::vector<size_t> v;
  for (size_t i = 0; i < Registry().size(); ++i) v.push_back(i);
  return v;
}

INSTANTIATE_TEST_SUITE_P(Ops, SweepRun, ::testing::ValuesIn(EntryIndexes()), EntryName);
INSTANTIATE_TEST_SUITE_P(Ops, SweepThrow, ::testing::ValuesIn(EntryIndexes()), EntryName);

// ---- Every export of the plug-in is swept or exempt ----

// The exported names of the version script: plain names, and the function names
// of the quoted C++ signatures.
std::vector<std::string> MapNames() {
  std::ifstream in(ZARV_EXPORT_MAP);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text = std::regex_replace(text, std::regex(R"(/\*[\s\S]*?\*/)"), "");
  text = text.substr(text.find("global:") + 7);
  text = text.substr(0, text.find("local:"));
  std::vector<std::string> names;
  std::smatch m;
  std::regex quoted(R"re("([A-Za-z_][A-Za-z0-9_:]*)\()re");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), quoted);
       it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  std::string plain =
      std::regex_replace(text, std::regex(R"re(extern "C\+\+"\s*\{[\s\S]*?\};)re"), "");
  std::regex word(R"(([A-Za-z_][A-Za-z0-9_]*)\s*;)");
  for (auto it = std::sregex_iterator(plain.begin(), plain.end(), word);
       it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  // Overloaded C++ members reduce to one function name: keep each name once.
  std::set<std::string> seen;
  std::erase_if(names, [&seen](const std::string& n) { return !seen.insert(n).second; });
  return names;
}

// Names the built plug-in defines, C++ names reduced to their function name.
std::set<std::string> BuiltNames() {
  std::set<std::string> names;
  std::string cmd = std::string("nm -D --defined-only --demangle ") + ZARV_PLUGIN_PATH;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return names;
  char line[4096];
  std::regex row(R"(^[0-9a-f]*\s+[A-Za-z]\s+([^(@\s]+))");
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::cmatch m;
    if (std::regex_search(line, m, row)) names.insert(m[1]);
  }
  pclose(p);
  return names;
}

class ExportSwept : public ::testing::TestWithParam<std::string> {};

TEST_P(ExportSwept, HasASweepEntry) {
  const std::string& name = GetParam();
  static const std::set<std::string> built = BuiltNames();
  ASSERT_FALSE(built.empty()) << "cannot read the plug-in's symbols";
  if (Exemptions().count(name) != 0) {
    SUCCEED() << Exemptions()[name];
    return;
  }
  bool swept = false;
  for (const Entry& e : Registry()) swept |= e.exportName == name;
  if (swept) {
    EXPECT_EQ(built.count(name), 1u) << "swept but not exported";
    return;
  }
  if (built.count(name) == 0) {
    ADD_FAILURE() << name << " is in the version script but the library does not export it";
    return;
  }
  ADD_FAILURE() << name << " is exported but has no sweep entry (tests/sweep/ops_*.cpp) "
                << "and no exemption with its reason";
}

TEST(SweepTable, EveryEntryNamesAnExport) {
  std::vector<std::string> names = MapNames();
  ASSERT_GT(names.size(), 50u) << "the export list did not parse";
  std::set<std::string> known(names.begin(), names.end());
  for (const Entry& e : Registry()) EXPECT_EQ(known.count(e.exportName), 1u) << e.exportName;
  for (const auto& [name, reason] : Exemptions()) EXPECT_EQ(known.count(name), 1u) << name;
}

std::string ExportName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Exports, ExportSwept, ::testing::ValuesIn(MapNames()), ExportName);

}  // namespace
}  // namespace zarvtest::sweep
