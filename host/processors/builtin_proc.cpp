/*
 * Keeps a processor's properties as text and answers the framework's general calls. A derived
 * class declares each property with a reader that turns text into its own field; SetProperty runs
 * that reader, and GetProperty hands back the stored text. The slots that can raise do their work
 * inside a guard, which is given the value to return on failure.
 */
#include "processors/builtin_proc.h"

#include <cstring>

#include "processors/host_strings.h"
#include "processors/proc_error.h"
#include "processors/property_text.h"

namespace qhost {
namespace {

[[noreturn]] void RaiseMissing(const char* name) {
  QHOST_RAISE(ZelkoError::kNotFound, std::string("Property with name(") + name + ") does not exist");
}

}  // namespace

BuiltinProc::~BuiltinProc() = default;

void* BuiltinProc::GetInterface(const char* name) {
  return Guarded<void*>(nullptr, [&]() -> void* {
    if (name == nullptr) QHOST_RAISE(ZelkoError::kBadPointer, "Bad pointer");
    // Cast to the interface before it becomes a void*, so that the caller gets the address of the
    // IVideoProc part.
    if (std::strcmp(name, "IVideoProc") == 0) return static_cast<Quendra::IVideoProc*>(this);
    QHOST_RAISE(ZelkoError::kNotSupported, name);
  });
}

// There is no reference count: one call ends the object and the texts it has handed out.
void BuiltinProc::Release() {
  GuardedVoid([&] { delete this; });
}

bool BuiltinProc::SetProperty(const char* name, const char* value) {
  return Guarded(false, [&] {
    if (name == nullptr || value == nullptr) QHOST_RAISE(ZelkoError::kBadPointer, "Bad pointer");
    auto found = properties_.find(name);
    if (found == properties_.end()) RaiseMissing(name);
    // Copied before the reader runs, since the copy may fail; the swap after the reader cannot, so
    // field and text stay in step.
    std::string text = value;
    found->second.reader(text);
    found->second.text.swap(text);
    return true;
  });
}

const char* BuiltinProc::GetProperty(const char* name, int32_t* type) {
  return Guarded<const char*>(nullptr, [&] {
    if (name == nullptr) QHOST_RAISE(ZelkoError::kBadPointer, "Bad pointer");
    auto found = properties_.find(name);
    if (found == properties_.end()) RaiseMissing(name);
    if (type != nullptr) *type = found->second.type;
    // Points into the stored text, so a later successful SetProperty of the same name makes it
    // invalid.
    return found->second.text.c_str();
  });
}

IStrings* BuiltinProc::GetPropertyNames() {
  return Guarded<IStrings*>(nullptr, [&] {
    HostStrings* names = new HostStrings();
    for (const auto& entry : properties_) {
      if (names->AddText(entry.first.c_str()) < 0) {
        names->Release();
        QHOST_RAISE(ZelkoError::kNoMemory, "No enough memory");
      }
    }
    return static_cast<IStrings*>(names);
  });
}

void BuiltinProc::DeclareProperty(const char* name, int32_t type, const char* initial,
                                  Reader reader) {
  // Running the reader on the initial text sets the field to match it; this must come before the
  // reader is moved away.
  reader(initial);
  properties_[name] = Property{type, initial, std::move(reader)};
}

void BuiltinProc::ReadInt(const std::string& property, const std::string& text, int32_t low,
                          int32_t high, int32_t* out) {
  int32_t value = 0;
  // Both ends are allowed, and *out is written only once the text has passed.
  if (!ParseInt32(text, &value) || value < low || value > high) {
    QHOST_RAISE(ZelkoError::kValueOutOfRange,
                "Property " + property + " takes an integer from " + std::to_string(low) +
                    " to " + std::to_string(high) + ", not \"" + text + "\"");
  }
  *out = value;
}

int32_t BuiltinProc::EffectiveTime(int32_t t, Quendra::IVideoFrame* frame) {
  return t == Quendra::kFrameTime && frame != nullptr ? frame->GetTime() : t;
}

}  // namespace qhost
