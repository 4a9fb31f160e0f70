/*
 * Keeps byte strings and an ordered list of string objects that the list releases itself.
 * Insertion by pointer and by text both end in InsertOwned, which makes its checks before the
 * vector changes, so the list owns an element only once that call has succeeded. Removal takes
 * elements out of the vector before releasing them.
 */
#include "processors/host_strings.h"

#include <algorithm>
#include <cstring>

#include "processors/proc_error.h"
#include "quendra/media.h"

namespace qhost {
namespace {

void ClearSink() { GetZelkoException()->Clear(); }

}  // namespace

void HostString::AssignData(const char* bytes, int32_t count) {
  // A null pointer or a count of zero or less empties the text; otherwise exactly count bytes are
  // kept, zero bytes included.
  if (bytes == nullptr || count <= 0) {
    text_.clear();
    return;
  }
  text_.assign(bytes, static_cast<size_t>(count));
}

void HostString::AppendData(const char* bytes, int32_t count) {
  if (bytes != nullptr && count > 0) text_.append(bytes, static_cast<size_t>(count));
}

HostStrings::~HostStrings() {
  for (IString* item : items_) item->Release();
}

void HostStrings::Release() {
  GuardedVoid([&] {
    ClearSink();
    delete this;
  });
}

int32_t HostStrings::GetCount() {
  ClearSink();
  return static_cast<int32_t>(items_.size());
}

int32_t HostStrings::Insert(int32_t index, IString* item) {
  return Guarded(-1, [&] {
    ClearSink();
    return InsertOwned(index, item);
  });
}

// Leaves clearing the sink to its callers, and ownership of a refused item stays with them.
int32_t HostStrings::InsertOwned(int32_t index, IString* item) {
  if (item == nullptr) QHOST_RAISE(ZelkoError::kBadPointer, "Bad pointer");
  // An index equal to the size appends: with 3 elements, 0 to 3 pass here, while Remove takes only
  // 0 to 2.
  if (index < 0 || static_cast<size_t>(index) > items_.size()) {
    QHOST_RAISE(ZelkoError::kIndexOutOfRange, "Bad index");
  }
  // Duplicates are told by pointer, not by text, since one object held twice would be released
  // twice; two objects with equal text may coexist.
  if (std::find(items_.begin(), items_.end(), item) != items_.end()) {
    QHOST_RAISE(ZelkoError::kAlreadyPresent, "Resource duplicated");
  }
  items_.insert(items_.begin() + index, item);
  return index;
}

int32_t HostStrings::Add(IString* item) { return Insert(static_cast<int32_t>(items_.size()), item); }

int32_t HostStrings::InsertText(int32_t index, const char* text) {
  return Guarded(-1, [&] {
    ClearSink();
    if (text == nullptr) QHOST_RAISE(ZelkoError::kBadPointer, "Bad pointer");
    HostString* item = new HostString();
    item->Assign(text);
    try {
      return InsertOwned(index, item);
    } catch (...) {
      // The new string never entered the list, so it must be released here before the error goes
      // on.
      item->Release();
      throw;
    }
  });
}

int32_t HostStrings::AddText(const char* text) {
  return InsertText(static_cast<int32_t>(items_.size()), text);
}

bool HostStrings::Remove(int32_t index) {
  return Guarded(false, [&] {
    ClearSink();
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) {
      QHOST_RAISE(ZelkoError::kIndexOutOfRange, "Bad index");
    }
    IString* item = items_[static_cast<size_t>(index)];
    items_.erase(items_.begin() + index);
    item->Release();
    return true;
  });
}

int32_t HostStrings::FindText(const char* text) {
  return Guarded(-1, [&] {
    ClearSink();
    if (text == nullptr) QHOST_RAISE(ZelkoError::kBadPointer, "Bad pointer");
    for (size_t i = 0; i < items_.size(); ++i) {
      // Compares up to the first zero byte, skips elements without text, and returns the lowest
      // matching index.
      const char* held = items_[i]->CStr();
      if (held != nullptr && std::strcmp(held, text) == 0) return static_cast<int32_t>(i);
    }
    QHOST_RAISE(ZelkoError::kNotFound, "The request resource does not exist");
  });
}

int32_t HostStrings::Find(IString* item) {
  return Guarded(-1, [&] {
    ClearSink();
    if (item == nullptr || item->CStr() == nullptr) {
      QHOST_RAISE(ZelkoError::kBadPointer, "Bad pointer");
    }
    std::string text = item->CStr();
    return FindText(text.c_str());
  });
}

IString* HostStrings::GetAt(int32_t index) {
  return Guarded<IString*>(nullptr, [&]() -> IString* {
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) {
      QHOST_RAISE(ZelkoError::kIndexOutOfRange, "Bad index");
    }
    return items_[static_cast<size_t>(index)];
  });
}

void HostStrings::RemoveAll() {
  GuardedVoid([&] {
    ClearSink();
    std::vector<IString*> items;
    // The list is already empty when the first element is released.
    items.swap(items_);
    for (IString* item : items) item->Release();
  });
}

}  // namespace qhost
