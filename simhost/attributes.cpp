// An entry's values in one block sorted by attribute ID.
#include "simhost/attributes.h"

#include <algorithm>

namespace simhost::detail {

Attributes::Attributes(std::vector<std::pair<uint32_t, Value>> values) {
  std::stable_sort(values.begin(), values.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  values_.reserve(values.size());
  for (auto& [attr, v] : values) {
    if (groups_.empty() || groups_.back().attr != attr) groups_.push_back(Group{attr, 0});
    values_.push_back(std::move(v));
    groups_.back().end = static_cast<uint32_t>(values_.size());
  }
  groups_.shrink_to_fit();
}

size_t Attributes::Find(uint32_t attr) const {
  auto at = std::lower_bound(groups_.begin(), groups_.end(), attr,
                             [](const Group& g, uint32_t a) { return g.attr < a; });
  return at != groups_.end() && at->attr == attr ? static_cast<size_t>(at - groups_.begin())
                                                 : groups_.size();
}

size_t Attributes::After(uint32_t attr) const {
  auto at = std::upper_bound(groups_.begin(), groups_.end(), attr,
                             [](uint32_t a, const Group& g) { return a < g.attr; });
  return static_cast<size_t>(at - groups_.begin());
}

size_t Attributes::Hold(uint32_t attr) {
  auto at = std::lower_bound(groups_.begin(), groups_.end(), attr,
                             [](const Group& g, uint32_t a) { return g.attr < a; });
  size_t group = static_cast<size_t>(at - groups_.begin());
  if (at == groups_.end() || at->attr != attr)
    groups_.insert(at, Group{attr, static_cast<uint32_t>(Begin(group))});
  return group;
}

void Attributes::Shift(size_t fromGroup, int delta) {
  for (size_t g = fromGroup; g < groups_.size(); ++g)
    groups_[g].end = static_cast<uint32_t>(static_cast<int64_t>(groups_[g].end) + delta);
}

void Attributes::Add(uint32_t attr, Value v) {
  size_t group = Hold(attr);
  values_.insert(values_.begin() + groups_[group].end, std::move(v));
  Shift(group, 1);
}

void Attributes::Clear(uint32_t attr) {
  size_t group = Hold(attr);
  size_t first = Begin(group), last = groups_[group].end;
  values_.erase(values_.begin() + static_cast<long>(first),
                values_.begin() + static_cast<long>(last));
  Shift(group, -static_cast<int>(last - first));
}

size_t Attributes::erase(uint32_t attr) {
  size_t group = Find(attr);
  if (group == groups_.size()) return 0;
  Clear(attr);
  groups_.erase(groups_.begin() + static_cast<long>(group));
  return 1;
}

void Attributes::EraseValue(iterator at, size_t k) {
  size_t group = at.group();
  values_.erase(values_.begin() + static_cast<long>(Begin(group) + k));
  Shift(group, -1);
}

}  // namespace simhost::detail
