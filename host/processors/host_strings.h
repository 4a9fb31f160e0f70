// The host's own text and text-list objects (property names cross the
// boundary in them). The list owns its elements.
#ifndef QHOST_PROCESSORS_HOST_STRINGS_H
#define QHOST_PROCESSORS_HOST_STRINGS_H

#include <string>
#include <vector>

#include "zelko_string.h"

namespace qhost {

class HostString final : public IString {
 public:
  HostString() = default;
  const char* CStr() override { return text_.c_str(); }
  void Assign(const char* text) override { text_ = text ? text : ""; }
  int32_t Length() override { return static_cast<int32_t>(text_.size()); }
  int32_t Size() override { return Length(); }
  const char* Data() override { return text_.c_str(); }
  void AssignData(const char* bytes, int32_t count) override;
  void Append(const char* text) override { text_ += text ? text : ""; }
  void AppendData(const char* bytes, int32_t count) override;
  void Clear() override { text_.clear(); }
  bool IsEmpty() override { return text_.empty(); }
  void Release() override { delete this; }

 private:
  ~HostString() override = default;
  std::string text_;
};

// Errors follow the framework's list contract: 10021003 for null arguments,
// 10021000 "Bad index", 10021002 "Resource duplicated", 10021005 when a text
// is not found; a failed operation leaves the list as it was.
class HostStrings final : public IStrings {
 public:
  HostStrings() = default;
  void Release() override;
  int32_t GetCount() override;
  int32_t Add(IString* item) override;
  int32_t AddText(const char* text) override;
  int32_t Insert(int32_t index, IString* item) override;
  int32_t InsertText(int32_t index, const char* text) override;
  bool Remove(int32_t index) override;
  int32_t Find(IString* item) override;
  int32_t FindText(const char* text) override;
  IString* GetAt(int32_t index) override;
  void RemoveAll() override;

 private:
  ~HostStrings() override;
  int32_t InsertOwned(int32_t index, IString* item);
  std::vector<IString*> items_;
};

}  // namespace qhost

#endif  // QHOST_PROCESSORS_HOST_STRINGS_H
