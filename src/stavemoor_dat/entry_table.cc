#include <algorithm>
#include <stdexcept>

#include "stavemoor_dat/dat_database.h"

namespace stavemoor::dat {

EntryTable EntryTable::from_load_order(std::vector<DatFileEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const DatFileEntry& a, const DatFileEntry& b) { return a.id < b.id; });
  // Equal ids sit in load order after the stable sort: keep the last of each run.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 < entries.size() && entries[i + 1].id == entries[i].id) continue;
    entries[kept++] = entries[i];
  }
  entries.resize(kept);
  entries.shrink_to_fit();
  EntryTable table;
  table.entries_ = std::move(entries);
  return table;
}

const DatFileEntry* EntryTable::find(std::uint32_t id) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                   [](const DatFileEntry& e, std::uint32_t v) { return e.id < v; });
  return it != entries_.end() && it->id == id ? &*it : nullptr;
}

const DatFileEntry& EntryTable::at(std::uint32_t id) const {
  const DatFileEntry* entry = find(id);
  if (entry == nullptr) throw std::out_of_range("no directory entry for this id");
  return *entry;
}

}  // namespace stavemoor::dat
