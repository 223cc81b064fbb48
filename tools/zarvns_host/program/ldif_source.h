// The served directory as an LDIF file.
#pragma once

#include <string>

#include "directory/seed.h"
#include "program/directory_source.h"

namespace zhost {

// A file read whole and checked, seeded into the host as it is read; it takes no changes.
class LdifFileSource : public DirectorySource {
 public:
  // `base` and `serverEntry` as ReadLdif takes them (ldif/reader.h); the path "-" is standard
  // input, read once.
  explicit LdifFileSource(std::string path, std::string base = "", std::string serverEntry = "");
  void Load() override;

 protected:
  DirectoryTree ReadWhole() override;

 private:
  // With `seed`, each entry goes into the host as it is read (ReadLdif).
  DirectoryTree Read(TreeSeed* seed);
  const std::string path_, base_, serverEntry_;
};

}  // namespace zhost
