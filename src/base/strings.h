// The module's text and text-list objects handed across the boundary.
#ifndef MONTARIX_BASE_STRINGS_H
#define MONTARIX_BASE_STRINGS_H

#include <string>
#include <vector>

#include "zelko_string.h"

// One owned byte text, kept zero-terminated; may hold zero bytes set from a
// counted run. Plain operations that check and report nothing; a null text is
// taken as the empty text.
class CStringImpl : public IString {
 public:
  CStringImpl() = default;
  ~CStringImpl() override = default;

  const char* CStr() override;
  void Assign(const char* text) override;
  int32_t Length() override;
  int32_t Size() override;
  const char* Data() override;
  void AssignData(const char* bytes, int32_t count) override;
  void Append(const char* text) override;
  void AppendData(const char* bytes, int32_t count) override;
  void Clear() override;
  bool IsEmpty() override;
  void Release() override;

 private:
  std::string text_;
};

// An ordered list that owns its elements: no null, no object held twice.
class CStringsImpl : public IStrings {
 public:
  CStringsImpl() = default;
  ~CStringsImpl() override;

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
  int32_t InsertNewText(int32_t index, const char* text);
  void ReleaseAll();

  std::vector<IString*> items_;
};

#endif  // MONTARIX_BASE_STRINGS_H
