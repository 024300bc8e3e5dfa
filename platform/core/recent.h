// Records that services keep of what they were asked (for tests and the headless runner) hold
// the latest entries only, so a long run in one process does not grow with them.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace salvo {

inline constexpr size_t kRecentKept = 500;

// Appends `item`; once the record holds 2 x `keep` entries the older half goes, so keeping the
// bound costs nothing per entry on average.
template <class T, class U>
void keepRecent(std::vector<T>& record, U&& item, size_t keep = kRecentKept) {
  if (record.size() >= 2 * keep)
    record.erase(record.begin(), record.end() - static_cast<std::ptrdiff_t>(keep));
  record.push_back(std::forward<U>(item));
}

}  // namespace salvo
