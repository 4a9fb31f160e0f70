// Error interface shared by the framework and its plug-ins, and the exception
// class that carries an error from the raising site to the guard.
#ifndef ZELKO_EXCEPTION_H
#define ZELKO_EXCEPTION_H

#include <cstdint>
#include <string>

// Error codes that cross the boundary. The values are part of the contract.
namespace ZelkoError {
constexpr int32_t kNone = 0;
constexpr int32_t kIndexOutOfRange = 10021000;
constexpr int32_t kAlreadyPresent = 10021002;
constexpr int32_t kBadPointer = 10021003;
constexpr int32_t kNotFound = 10021005;
constexpr int32_t kNoMemory = 10021007;
constexpr int32_t kFailure = 10021008;
constexpr int32_t kNotSupported = 10021009;
constexpr int32_t kValueOutOfRange = 10021010;
constexpr int32_t kStdException = 10021015;
constexpr int32_t kNoTransition = 10021019;
}  // namespace ZelkoError

// Slots 0-5, in this order; no destructor slot.
class IZelkoException {
 public:
  virtual int32_t GetCode() = 0;
  virtual const char* GetMessage() = 0;
  virtual const char* GetLocation(int32_t* line) = 0;
  virtual void SetError(int32_t code, const char* message, int32_t line, const char* file) = 0;
  virtual void Clear() = 0;
  virtual void CopyFrom(IZelkoException* other) = 0;

 protected:
  ~IZelkoException() = default;
};

// Copyable, thrown by value, caught as itself or as IZelkoException.
class CBaseException : public IZelkoException {
 public:
  CBaseException(int32_t code, const char* message, int32_t line, const char* file)
      : code_(code), message_(message ? message : ""), line_(line), file_(file ? file : "") {}

  // Copies code, message, line and file from any error object (the host's sink).
  explicit CBaseException(IZelkoException* other) : code_(0), line_(0) { CopyFrom(other); }

  CBaseException(const CBaseException&) = default;
  CBaseException& operator=(const CBaseException&) = default;
  ~CBaseException() = default;

  int32_t GetCode() override { return code_; }
  const char* GetMessage() override { return message_.c_str(); }
  const char* GetLocation(int32_t* line) override {
    if (line) *line = line_;
    return file_.c_str();
  }
  void SetError(int32_t code, const char* message, int32_t line, const char* file) override {
    code_ = code;
    message_ = message ? message : "";
    line_ = line;
    file_ = file ? file : "";
  }
  void Clear() override {
    code_ = 0;
    message_.clear();
  }
  void CopyFrom(IZelkoException* other) override {
    if (other == nullptr || other == this) return;
    int32_t code = other->GetCode();
    const char* message = other->GetMessage();
    std::string text = message ? message : "";
    int32_t line = 0;
    const char* file = other->GetLocation(&line);
    SetError(code, text.c_str(), line, file);
  }

 private:
  int32_t code_;
  std::string message_;
  int32_t line_;
  std::string file_;
};

#endif  // ZELKO_EXCEPTION_H
