#include "base/strings.h"

#include <cstring>
#include <memory>

#include "base/errors.h"
#include "base/guard.h"

using Quendra::ErrorSink;
using Quendra::MethodGuard;

namespace {

size_t CountOf(const char* bytes, int32_t count) {
  return (bytes == nullptr || count < 0) ? 0 : static_cast<size_t>(count);
}

[[noreturn]] void RaiseBadIndex() { MONTARIX_RAISE(ZelkoError::kIndexOutOfRange, "Bad index"); }

}  // namespace

const char* CStringImpl::CStr() { return text_.c_str(); }
void CStringImpl::Assign(const char* text) { text_.assign(text ? text : ""); }
int32_t CStringImpl::Length() { return static_cast<int32_t>(text_.size()); }
int32_t CStringImpl::Size() { return Length(); }
const char* CStringImpl::Data() { return text_.c_str(); }
void CStringImpl::AssignData(const char* bytes, int32_t count) { text_.assign(bytes ? bytes : "", CountOf(bytes, count)); }
void CStringImpl::Append(const char* text) { text_.append(text ? text : ""); }
void CStringImpl::AppendData(const char* bytes, int32_t count) { text_.append(bytes ? bytes : "", CountOf(bytes, count)); }
void CStringImpl::Clear() { text_.clear(); }
bool CStringImpl::IsEmpty() { return text_.empty(); }
void CStringImpl::Release() { delete this; }

CStringsImpl::~CStringsImpl() { ReleaseAll(); }

void CStringsImpl::ReleaseAll() {
  for (IString* item : items_) item->Release();
  items_.clear();
}

void CStringsImpl::Release() {
  MethodGuard([&] {
    ErrorSink()->Clear();
    delete this;
  });
}

int32_t CStringsImpl::GetCount() {
  ErrorSink()->Clear();
  return static_cast<int32_t>(items_.size());
}

int32_t CStringsImpl::Add(IString* item) { return Insert(static_cast<int32_t>(items_.size()), item); }

int32_t CStringsImpl::Insert(int32_t index, IString* item) {
  return MethodGuard(
      [&] {
        ErrorSink()->Clear();
        MONTARIX_CHECK_POINTER(item);
        if (index < 0 || static_cast<size_t>(index) > items_.size()) RaiseBadIndex();
        for (IString* held : items_) {
          if (held == item) MONTARIX_RAISE(ZelkoError::kAlreadyPresent, "Resource duplicated");
        }
        items_.insert(items_.begin() + index, item);
        return index;
      },
      -1);
}

// A new element holding a copy of text; released again when the insertion fails.
int32_t CStringsImpl::InsertNewText(int32_t index, const char* text) {
  MONTARIX_CHECK_POINTER(text);
  auto item = std::make_unique<CStringImpl>();
  item->Assign(text);
  int32_t result = Insert(index, item.get());
  if (result >= 0) item.release();
  return result;
}

int32_t CStringsImpl::AddText(const char* text) {
  return MethodGuard([&] { return InsertNewText(static_cast<int32_t>(items_.size()), text); }, -1);
}

int32_t CStringsImpl::InsertText(int32_t index, const char* text) {
  return MethodGuard([&] { return InsertNewText(index, text); }, -1);
}

bool CStringsImpl::Remove(int32_t index) {
  return MethodGuard(
      [&] {
        ErrorSink()->Clear();
        if (index < 0 || static_cast<size_t>(index) >= items_.size()) RaiseBadIndex();
        IString* item = items_[index];
        items_.erase(items_.begin() + index);
        item->Release();
        return true;
      },
      false);
}

int32_t CStringsImpl::Find(IString* item) {
  return MethodGuard(
      [&] {
        ErrorSink()->Clear();
        MONTARIX_CHECK_POINTER(item);
        const char* text = item->CStr();
        MONTARIX_CHECK_POINTER(text);
        return FindText(text);
      },
      -1);
}

int32_t CStringsImpl::FindText(const char* text) {
  return MethodGuard(
      [&] {
        ErrorSink()->Clear();
        MONTARIX_CHECK_POINTER(text);
        for (size_t i = 0; i < items_.size(); ++i) {
          const char* held = items_[i]->CStr();
          if (held != nullptr && std::strcmp(held, text) == 0) return static_cast<int32_t>(i);
        }
        MONTARIX_RAISE(ZelkoError::kNotFound, "The request resource does not exist");
      },
      -1);
}

IString* CStringsImpl::GetAt(int32_t index) {
  return MethodGuard(
      [&] {
        if (index < 0 || static_cast<size_t>(index) >= items_.size()) RaiseBadIndex();
        return items_[index];
      },
      static_cast<IString*>(nullptr));
}

void CStringsImpl::RemoveAll() {
  MethodGuard([&] {
    ErrorSink()->Clear();
    ReleaseAll();
  });
}
