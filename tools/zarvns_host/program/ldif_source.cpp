// Reading the served directory from an LDIF file.
#include "program/ldif_source.h"

#include "directory/dn.h"
#include "directory/seed.h"
#include "ldif/bounds.h"
#include "ldif/reader.h"

namespace zhost {

LdifFileSource::LdifFileSource(std::string path, std::string base, std::string serverEntry)
    : path_(std::move(path)), base_(std::move(base)), serverEntry_(std::move(serverEntry)) {
  // A server's export names entries with its base: names are taken with it too.
  if (!base_.empty()) SetServedBase(base_);
}

void LdifFileSource::Load() {
  // Seeded as it is read: a refused file leaves the program nothing to serve.
  TreeSeed seed;
  DirectoryTree tree = Read(&seed);
  std::vector<uint32_t> ids = seed.Finish(tree);
  Keep(std::move(tree), std::move(ids));
}

DirectoryTree LdifFileSource::ReadWhole() {
  return Read(nullptr);
}

DirectoryTree LdifFileSource::Read(TreeSeed* seed) {
  if (path_ == "-")  // read to its end, within the same bounds as a file
    return ReadLdifText("standard input", ReadLdifFile("/dev/stdin"), base_, serverEntry_, seed);
  return ReadLdif(path_, base_, serverEntry_, seed);
}

}  // namespace zhost
