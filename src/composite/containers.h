// Growing a container ahead of a change, so that the change itself cannot fail
// halfway.
#ifndef MONTARIX_COMPOSITE_CONTAINERS_H
#define MONTARIX_COMPOSITE_CONTAINERS_H

#include <vector>

namespace Quendra {

// Makes room for one more element; afterwards one insertion does not allocate.
template <typename T>
void ReserveOneMore(std::vector<T>& items) {
  if (items.size() == items.capacity()) items.reserve(items.empty() ? 8 : items.size() * 2);
}

}  // namespace Quendra

#endif  // MONTARIX_COMPOSITE_CONTAINERS_H
