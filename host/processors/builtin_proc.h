// The common face of the host's built-in processors: name, kind code 1,
// process mode 2, declared text properties, "IVideoProc" by name, and a guard
// around every slot so that no exception reaches the caller.
#ifndef QHOST_PROCESSORS_BUILTIN_PROC_H
#define QHOST_PROCESSORS_BUILTIN_PROC_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "quendra/av_proc.h"
#include "quendra/media.h"

namespace qhost {

// Property type numbers as the framework reports them through GetProperty.
namespace PropertyType {
constexpr int32_t kText = 0;
constexpr int32_t kDouble = 1;
constexpr int32_t kInt32 = 3;
}  // namespace PropertyType

class BuiltinProc : public Quendra::IVideoProc {
 public:
  void* GetInterface(const char* name) override;
  void Release() override;
  int32_t GetKindCode() override { return 1; }
  int32_t GetProcessMode() override { return Quendra::ProcessMode::kCopyFirst; }
  const char* GetName() override { return name_.c_str(); }
  // A declared property takes a value only when its reader accepts it; a
  // refused value reports 10021010 and leaves the property as it was.
  bool SetProperty(const char* name, const char* value) override;
  const char* GetProperty(const char* name, int32_t* type) override;
  IStrings* GetPropertyNames() override;

  bool Seek(int32_t) override { return true; }
  int32_t CanSeek() override { return 1; }

 protected:
  explicit BuiltinProc(const char* name) : name_(name) {}
  virtual ~BuiltinProc();

  // reader checks the text and applies it, or raises ProcError (with
  // 10021010 for a value it refuses) without changing anything.
  using Reader = std::function<void(const std::string& text)>;
  void DeclareProperty(const char* name, int32_t type, const char* initial, Reader reader);

  // Readers for the common kinds of property.
  static void ReadInt(const std::string& property, const std::string& text, int32_t low,
                      int32_t high, int32_t* out);

  // The time a processing call means: the frame's own for kFrameTime.
  static int32_t EffectiveTime(int32_t t, Quendra::IVideoFrame* frame);

 private:
  BuiltinProc(const BuiltinProc&) = delete;
  BuiltinProc& operator=(const BuiltinProc&) = delete;

  struct Property {
    int32_t type;
    std::string text;
    Reader reader;
  };

  std::string name_;
  std::map<std::string, Property> properties_;  // byte-wise order
};

}  // namespace qhost

#endif  // QHOST_PROCESSORS_BUILTIN_PROC_H
