// An entry's values in one block sorted by attribute ID.
#include "simhost/attributes.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace simhost::detail {

// Builds the block in one pass over the sorted list. The sort must be stable so that values of one
// attribute keep their given order. For (5,a), (3,b), (5,c) the values become b, a, c and the
// groups {3, end 1}, {5, end 3}.
Attributes::Attributes(std::vector<std::pair<uint32_t, Value>> given) {
  std::stable_sort(given.begin(), given.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  size_t groupCount = 0;
  for (size_t k = 0; k < given.size(); ++k)
    groupCount += (k == 0 || given[k].first != given[k - 1].first) ? 1 : 0;
  // Room for everything is made up front because the loop below writes into the block without
  // checking room. An empty list makes no block, and the loop then never touches block_.
  reserve(given.size(), groupCount);
  for (auto& [attr, v] : given) {
    // A new ID opens a group that ends where it begins. Its end then moves up with each value
    // placed.
    if (block_->groups == 0 || groups()[block_->groups - 1].attr != attr)
      groups()[block_->groups++] = Group{attr, block_->values};
    new (values() + block_->values) Value(std::move(v));
    groups()[block_->groups - 1].end = ++block_->values;
  }
}

Attributes::Attributes(const Attributes& o) {
  if (o.empty()) return;  // an attribute held empty is a group: only an empty list has none
  Resize(o.block_->values, o.block_->groups);
  for (size_t k = 0; k < o.block_->values; ++k) new (values() + k) Value(o.values()[k]);
  // The count is set once the values are constructed, since Free destroys as many values as the
  // header counts.
  block_->values = o.block_->values;
  std::memcpy(groups(), o.groups(), o.block_->groups * sizeof(Group));
  block_->groups = o.block_->groups;
}

void Attributes::Free() {
  if (block_ == nullptr) return;
  // Values need their destructors run, while the header and groups are plain integers and go with
  // the memory.
  for (size_t k = 0; k < block_->values; ++k) values()[k].~Value();
  ::operator delete(block_);
  block_ = nullptr;
}

// Moves the contents to a new block. The rooms must be no smaller than the counts held, as nothing
// here checks it. The groups start after the value room, so a change of valueRoom changes their
// offset too.
void Attributes::Resize(size_t valueRoom, size_t groupRoom) {
  size_t valuesHeld = valueCount(), groupsHeld = size();
  if (valueRoom == 0 && groupRoom == 0) return Free();
  void* raw = ::operator new(sizeof(Block) + valueRoom * sizeof(Value) + groupRoom * sizeof(Group));
  Attributes grown;
  grown.block_ =
      new (raw) Block{0, 0, static_cast<uint32_t>(valueRoom), static_cast<uint32_t>(groupRoom)};
  for (size_t k = 0; k < valuesHeld; ++k) new (grown.values() + k) Value(std::move(values()[k]));
  grown.block_->values = static_cast<uint32_t>(valuesHeld);
  // Without a block groups() is null, so the copy is skipped when there is nothing to copy.
  if (groupsHeld != 0) std::memcpy(grown.groups(), groups(), groupsHeld * sizeof(Group));
  grown.block_->groups = static_cast<uint32_t>(groupsHeld);
  *this = std::move(grown);
}

// Places a value at an index but leaves the group ends alone, so the caller must follow with
// Shift. Room grows 0, 4, 8, 16.
void Attributes::InsertValue(size_t at, Value v) {
  if (valueCount() == valueRoom()) Resize(std::max<size_t>(4, 2 * valueRoom()), groupRoom());
  Value* base = values();
  size_t n = block_->values;
  if (at == n) {
    new (base + n) Value(std::move(v));
  } else {
    // Slot n is raw memory and has to be constructed, while the slots below it hold live values
    // and are assigned. With n = 3 and at = 1, value 2 is constructed in slot 3, value 1 moves to
    // slot 2, and v goes into slot 1.
    new (base + n) Value(std::move(base[n - 1]));
    std::move_backward(base + at, base + n - 1, base + n);
    base[at] = std::move(v);
  }
  ++block_->values;
}

void Attributes::EraseValues(size_t first, size_t last) {
  if (first == last) return;
  Value* base = values();
  size_t n = block_->values;
  // Closes the gap, then destroys the leftover tail. Erasing [1, 3) of 5 moves values 3 and 4 to
  // slots 1 and 2 and destroys slots 3 and 4. The group ends are the caller's to shift.
  std::move(base + last, base + n, base + first);
  for (size_t k = n - (last - first); k < n; ++k) base[k].~Value();
  block_->values = static_cast<uint32_t>(n - (last - first));
}

void Attributes::InsertGroup(size_t at, Group g) {
  if (size() == groupRoom()) Resize(valueRoom(), std::max<size_t>(2, 2 * groupRoom()));
  Group* base = groups();
  std::memmove(base + at + 1, base + at, (block_->groups - at) * sizeof(Group));
  base[at] = g;
  ++block_->groups;
}

// The group must already be without values: the next group begins at the previous one's end, so it
// would otherwise take them over.
void Attributes::EraseGroup(size_t at) {
  Group* base = groups();
  std::memmove(base + at, base + at + 1, (block_->groups - at - 1) * sizeof(Group));
  --block_->groups;
}

size_t Attributes::Find(uint32_t attr) const {
  const Group* first = groups();
  const Group* last = first + size();
  const Group* at =
      std::lower_bound(first, last, attr, [](const Group& g, uint32_t a) { return g.attr < a; });
  return at != last && at->attr == attr ? static_cast<size_t>(at - first) : size();
}

// Counts the groups with an ID up to attr, which is also the index where a new group for attr
// belongs.
size_t Attributes::After(uint32_t attr) const {
  const Group* first = groups();
  const Group* at = std::upper_bound(first, first + size(), attr,
                                     [](uint32_t a, const Group& g) { return a < g.attr; });
  return static_cast<size_t>(at - first);
}

size_t Attributes::Hold(uint32_t attr) {
  size_t group = After(attr);
  if (group > 0 && groups()[group - 1].attr == attr) return group - 1;
  // Starting the end at the previous group's end makes the range empty, so no other end changes.
  // With {3, 1}, {7, 4}, holding 5 inserts {5, 1}, and 7 still covers 1 to 4.
  InsertGroup(group, Group{attr, static_cast<uint32_t>(Begin(group))});
  return group;
}

// Ends are cumulative, so a change in one group moves its own end and those of the groups after
// it. Adding a value to 3 in {3, 1}, {7, 4} gives {3, 2}, {7, 5}.
void Attributes::Shift(size_t fromGroup, int delta) {
  Group* base = groups();
  for (size_t g = fromGroup; g < size(); ++g)
    base[g].end = static_cast<uint32_t>(static_cast<int64_t>(base[g].end) + delta);
}

void Attributes::Add(uint32_t attr, Value v) {
  size_t group = Hold(attr);
  InsertValue(groups()[group].end, std::move(v));
  Shift(group, 1);
}

void Attributes::Clear(uint32_t attr) {
  size_t group = Hold(attr);
  size_t first = Begin(group), last = groups()[group].end;
  EraseValues(first, last);
  Shift(group, -static_cast<int>(last - first));
}

size_t Attributes::erase(uint32_t attr) {
  size_t group = Find(attr);
  if (group == size()) return 0;
  // Hold finds the attribute already there and inserts nothing, so the index from Find is still
  // right for EraseGroup.
  Clear(attr);
  EraseGroup(group);
  return 1;
}

// Takes just the group index from the iterator. k must be below the attribute's value count.
void Attributes::EraseValue(iterator at, size_t k) {
  size_t group = at.group();
  EraseValues(Begin(group) + k, Begin(group) + k + 1);
  Shift(group, -1);
}

}  // namespace simhost::detail
