// Test control of the simulated host's tree-wide searches: what the last DCSearchToCB was asked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/types.h"

namespace simhost {

// Copies of the records that the last DCSearchToCB call received (pointers
// inside them are left as they were and must not be followed).
struct SearchSeen {
  SearchRequest request;
  SearchFilter filter;
  AttributeChange item;
  std::string attrName;        // the filter item's attribute name, UTF-8
  std::vector<uint8_t> value;  // the filter item's value bytes
  ReadSelection selection;
  std::vector<std::string> selected;  // the attribute names the selection asks for
  int maxEntries, first, second;
};
std::optional<SearchSeen> LastSearch();

}  // namespace simhost
