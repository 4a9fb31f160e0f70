// Text and text-list objects that cross the boundary between host and plug-in.
#ifndef ZELKO_STRING_H
#define ZELKO_STRING_H

#include <cstdint>

// Slots 0-11; the destructor is the last slot.
class IString {
 public:
  virtual const char* CStr() = 0;
  virtual void Assign(const char* text) = 0;
  virtual int32_t Length() = 0;
  virtual int32_t Size() = 0;
  virtual const char* Data() = 0;
  virtual void AssignData(const char* bytes, int32_t count) = 0;
  virtual void Append(const char* text) = 0;
  virtual void AppendData(const char* bytes, int32_t count) = 0;
  virtual void Clear() = 0;
  virtual bool IsEmpty() = 0;
  virtual void Release() = 0;
  virtual ~IString() = default;
};

// An owning, ordered list of IString objects. Slots 0-11; destructor last.
class IStrings {
 public:
  virtual void Release() = 0;
  virtual int32_t GetCount() = 0;
  virtual int32_t Add(IString* item) = 0;
  virtual int32_t AddText(const char* text) = 0;
  virtual int32_t Insert(int32_t index, IString* item) = 0;
  virtual int32_t InsertText(int32_t index, const char* text) = 0;
  virtual bool Remove(int32_t index) = 0;
  virtual int32_t Find(IString* item) = 0;
  virtual int32_t FindText(const char* text) = 0;
  virtual IString* GetAt(int32_t index) = 0;
  virtual void RemoveAll() = 0;
  virtual ~IStrings() = default;
};

#endif  // ZELKO_STRING_H
