/*
 * Keeps two tables keyed by name, text properties and interface pointers, and answers the host's
 * queries from them. Declaring or setting a property stores its text first, then passes the entry
 * to the virtual ParseProperty, which fills the typed bytes beside it. The lookups and Release run
 * their bodies inside MethodGuard, and those that return a value also hand it a null or false
 * fallback.
 */
#include "base/base_av_proc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "base/errors.h"
#include "base/guard.h"
#include "base/strings.h"

namespace Quendra {
namespace {

// strtoll/strtod read a leading number after optional white space, as the
// matching scanf conversions do, but report a value outside the type's range
// instead of leaving it undefined; such a text converts nothing.
template <typename T>
bool ReadInteger(const char* text, int base, T* out) {
  char* end = nullptr;
  // strtoll leaves errno alone on success, so a stale ERANGE would reject a good number.
  errno = 0;
  long long value = std::strtoll(text, &end, base);
  // Only a missing number fails here; trailing text is ignored, so "12abc" gives 12.
  if (end == text || errno == ERANGE) return false;
  // 40000 fits long long but not int16_t, so it is refused before the cast could change it.
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) return false;
  *out = static_cast<T>(value);
  return true;
}

bool ReadDouble(const char* text, double* out) {
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (end == text) return false;
  *out = value;
  return true;
}

template <typename T>
void Store(PropertyValue& entry, T value) {
  // Fills only the first sizeof(T) bytes: an int16_t leaves the other six as they were, so read
  // back with the declared type.
  std::memcpy(entry.value, &value, sizeof value);
}

[[noreturn]] void RaiseMissingProperty(const char* name) {
  std::string message = std::string("Property with name(") + name + ") does not exist";
  MONTARIX_RAISE(ZelkoError::kNotFound, message.c_str());
}

}  // namespace

CBaseAVProc::CBaseAVProc(const char* name) : name_(name ? name : "") {}

CBaseAVProc::~CBaseAVProc() = default;

void* CBaseAVProc::GetInterface(const char* name) {
  return MethodGuard(
      [&] {
        MONTARIX_CHECK_POINTER(name);
        auto found = interfaces_.find(name);
        if (found == interfaces_.end()) MONTARIX_RAISE(ZelkoError::kNotSupported, name);
        return found->second;
      },
      static_cast<void*>(nullptr));
}

void CBaseAVProc::Release() {
  // The object must come from new, and nothing may touch it afterwards.
  MethodGuard([&] { delete this; });
}

int32_t CBaseAVProc::GetKindCode() { return kindCode_; }
int32_t CBaseAVProc::GetProcessMode() { return processMode_; }
const char* CBaseAVProc::GetName() { return name_.c_str(); }

PropertyValue& CBaseAVProc::PropertyEntry(const char* name) {
  auto found = properties_.find(name);
  if (found == properties_.end()) RaiseMissingProperty(name);
  return found->second;
}

bool CBaseAVProc::SetProperty(const char* name, const char* value) {
  return MethodGuard(
      [&] {
        MONTARIX_CHECK_POINTER(name);
        MONTARIX_CHECK_POINTER(value);
        PropertyValue& entry = PropertyEntry(name);
        // The text changes even when it holds no number: "abc" set over an int32 5 reads back as
        // "abc", the typed value stays 5, and the call still returns true.
        entry.text = value;
        ParseProperty(name, entry);
        return true;
      },
      false);
}

const char* CBaseAVProc::GetProperty(const char* name, int32_t* type) {
  return MethodGuard(
      [&] {
        MONTARIX_CHECK_POINTER(name);
        PropertyValue& entry = PropertyEntry(name);
        if (type != nullptr) *type = entry.type;
        // Points into the entry's own string, so it goes stale once that property is set or
        // declared again.
        return entry.text.c_str();
      },
      static_cast<const char*>(nullptr));
}

IStrings* CBaseAVProc::GetPropertyNames() {
  return MethodGuard(
      [&] {
        auto names = std::make_unique<CStringsImpl>();
        for (const auto& property : properties_) {
          if (names->AddText(property.first.c_str()) < 0) {
            CBaseException error(ErrorSink());  // the list's own report, kept before the list goes
            names.release()->Release();
            throw error;
          }
        }
        return static_cast<IStrings*>(names.release());
      },
      static_cast<IStrings*>(nullptr));
}

void CBaseAVProc::ParseProperty(const char* /*name*/, PropertyValue& entry) {
  const char* text = entry.text.c_str();
  switch (entry.type) {
    case PropertyType::kDouble: {
      double value;
      if (ReadDouble(text, &value)) Store(entry, value);
      break;
    }
    case PropertyType::kInt64: {
      int64_t value;
      // Base 0 reads "0x10" as 16 and "010" as 8; the base 10 cases below give 0 and 10.
      if (ReadInteger(text, 0, &value)) Store(entry, value);
      break;
    }
    case PropertyType::kInt32: {
      int32_t value;
      if (ReadInteger(text, 10, &value)) Store(entry, value);
      break;
    }
    case PropertyType::kInt16: {
      int16_t value;
      if (ReadInteger(text, 10, &value)) Store(entry, value);
      break;
    }
    default:
      break;
  }
}

// The pointer is not owned, and GetInterface returns it as void*, so callers must cast to exactly
// the type registered.
void CBaseAVProc::RegisterInterface(const char* name, void* reference) { interfaces_.emplace(name, reference); }

void CBaseAVProc::DeclareProperty(const char* name, int32_t type, const char* text) {
  PropertyValue& entry = properties_[name];
  entry.type = type;
  entry.text = text ? text : "";
  // Called from a constructor, this reaches the ParseProperty of the class under construction, not
  // a further derived override.
  ParseProperty(name, entry);
}

const PropertyValue* CBaseAVProc::FindProperty(const char* name) const {
  auto found = properties_.find(name);
  return found == properties_.end() ? nullptr : &found->second;
}

}  // namespace Quendra
