// The served directory as an LDIF file.
#pragma once

#include <string>

#include "program/directory_source.h"

namespace zhost {

// A file read whole and checked before anything of it reaches the host; it takes no changes.
class LdifFileSource : public DirectorySource {
 public:
  explicit LdifFileSource(std::string path) : path_(std::move(path)) {}
  void Load() override;

 protected:
  DirectoryTree ReadWhole() override;

 private:
  const std::string path_;
};

}  // namespace zhost
