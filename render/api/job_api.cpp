// montarix::Job: the tool's job records behind the public API.
#include "api/api_error.h"
#include "api/job_impl.h"
#include "common/messages.h"

namespace montarix {

Job::Job(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Copies the whole Impl, so the two jobs share no record. The source must not have been moved
// from, as its impl_ is then null.
Job::Job(const Job& other) : impl_(std::make_unique<Impl>(*other.impl_)) {}
Job& Job::operator=(const Job& other) {
  // The copy is made before the old Impl is released, so if copying throws this job is unchanged.
  if (this != &other) impl_ = std::make_unique<Impl>(*other.impl_);
  return *this;
}
Job::Job(Job&&) noexcept = default;
Job& Job::operator=(Job&&) noexcept = default;
// Defaulted here, where job_impl.h is included, because unique_ptr can delete Impl only where its
// type is complete.
Job::~Job() = default;

Job Job::FromFile(const std::string& path) {
  return mxapi::Guarded([&] { return Job(std::make_unique<Impl>(Impl{mxtool::LoadJob(path, true)})); });
}

std::string Job::ReadFile(const std::string& path) {
  return mxapi::Guarded([&] {
    // Refused before ReadJobFile sees the path, and thrown inside Guarded like that function's own
    // errors.
    if (path == "-") throw mxtool::JobError("cannot read job file -: a job's file, not standard input");
    return mxtool::ReadJobFile(path);
  });
}

Job Job::FromJson(const std::string& json, const std::string& baseDir) {
  return mxapi::Guarded([&] { return Job(std::make_unique<Impl>(Impl{mxtool::ParseJob(json, baseDir, true)})); });
}

std::string Job::ToJson() const {
  return mxapi::Guarded([&] { return mxtool::WriteJob(impl_->job); });
}

const char* Version() { return MONTARIX_VERSION_TEXT; }

FrameRate ReadFrameRate(const std::string& text) {
  // A throwaway record: the text goes through the same parser as the "fps" option, and only the
  // parsed rate is kept.
  mxtool::OutputSpec output;
  try {
    mxtool::OverrideOutput(&output, "fps", text);
  } catch (const mxtool::JobError& e) {
    // Said of the text given, not of the command's option.
    std::string reason = e.what();
    // Cuts through the first ": " only, so "a: b: c" leaves "b: c"; a message without one is kept
    // whole.
    const std::size_t colon = reason.find(": ");
    if (colon != std::string::npos) reason = reason.substr(colon + 2);
    throw ArgumentError("frame rate \"" + mxtool::Printable(text) + "\" " + reason);
  }
  FrameRate rate;
  rate.num = output.fps.num;
  rate.den = output.fps.den;
  return rate;
}

void SetLogLevel(LogLevel level) {
  // Mapped by name, so the two enums need not share numeric values; a value outside the public
  // enum falls through to the throw.
  switch (level) {
    case LogLevel::kQuiet: mxtool::SetLogLevel(mxtool::LogLevel::kQuiet); return;
    case LogLevel::kError: mxtool::SetLogLevel(mxtool::LogLevel::kError); return;
    case LogLevel::kWarning: mxtool::SetLogLevel(mxtool::LogLevel::kWarning); return;
    case LogLevel::kInfo: mxtool::SetLogLevel(mxtool::LogLevel::kInfo); return;
    case LogLevel::kDebug: mxtool::SetLogLevel(mxtool::LogLevel::kDebug); return;
  }
  throw ArgumentError("unknown log level " + std::to_string(static_cast<int>(level)));
}

}  // namespace montarix
