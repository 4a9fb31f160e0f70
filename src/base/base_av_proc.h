// The face every processor shows the host: name, interfaces by name, text
// properties, and destruction on request.
#ifndef MONTARIX_BASE_BASE_AV_PROC_H
#define MONTARIX_BASE_BASE_AV_PROC_H

#include <cstdint>
#include <map>
#include <string>

#include "quendra/av_proc.h"

namespace Quendra {

// Property types: how a property's text is read into its typed value.
namespace PropertyType {
constexpr int32_t kDouble = 1;
constexpr int32_t kInt64 = 2;
constexpr int32_t kInt32 = 3;
constexpr int32_t kInt16 = 4;
}  // namespace PropertyType

struct PropertyValue {
  std::string text;
  int32_t type = 0;
  alignas(8) unsigned char value[8] = {};
};

class CBaseAVProc : public IAVProc {
 public:
  explicit CBaseAVProc(const char* name);

  void* GetInterface(const char* name) override;
  void Release() override;
  int32_t GetKindCode() override;
  int32_t GetProcessMode() override;
  const char* GetName() override;
  bool SetProperty(const char* name, const char* value) override;
  const char* GetProperty(const char* name, int32_t* type) override;
  IStrings* GetPropertyNames() override;

  virtual ~CBaseAVProc();
  // Reads entry's text into its typed value; keeps the old value when the
  // text holds no number of that type.
  virtual void ParseProperty(const char* name, PropertyValue& entry);

 protected:
  // The first registration of a name stays; later ones are dropped.
  void RegisterInterface(const char* name, void* reference);
  // Enters a property with its type and initial text (replacing an entry of that name).
  void DeclareProperty(const char* name, int32_t type, const char* text);
  const PropertyValue* FindProperty(const char* name) const;

 private:
  PropertyValue& PropertyEntry(const char* name);

  const int32_t kindCode_ = 1;
  const int32_t processMode_ = ProcessMode::kCopyFirst;
  const std::string name_;
  std::map<std::string, PropertyValue> properties_;
  std::map<std::string, void*> interfaces_;
};

// CBaseAVProc joined with IVideoProc: the eight IAVProc slots of the
// IVideoProc interface answer through the base, so every route behaves alike.
class CBaseVideoProc : public CBaseAVProc, public IVideoProc {
 public:
  explicit CBaseVideoProc(const char* name) : CBaseAVProc(name) {}

  void* GetInterface(const char* name) override { return CBaseAVProc::GetInterface(name); }
  void Release() override { CBaseAVProc::Release(); }
  int32_t GetKindCode() override { return CBaseAVProc::GetKindCode(); }
  int32_t GetProcessMode() override { return CBaseAVProc::GetProcessMode(); }
  const char* GetName() override { return CBaseAVProc::GetName(); }
  bool SetProperty(const char* name, const char* value) override { return CBaseAVProc::SetProperty(name, value); }
  const char* GetProperty(const char* name, int32_t* type) override { return CBaseAVProc::GetProperty(name, type); }
  IStrings* GetPropertyNames() override { return CBaseAVProc::GetPropertyNames(); }

  IVideoProc* AsVideoProc() { return this; }
};

}  // namespace Quendra

#endif  // MONTARIX_BASE_BASE_AV_PROC_H
