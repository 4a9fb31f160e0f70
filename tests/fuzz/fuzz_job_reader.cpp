// Any bytes as a job file: the reader gives a job or a job error, never any
// other exception.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <typeinfo>

#include "job/job.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    mxtool::Job job = mxtool::ParseJob(text, "/base");
    (void)job;
  } catch (const mxtool::JobError& error) {
    if (error.what()[0] == '\0') {
      std::fprintf(stderr, "a job error without a message\n");
      std::abort();
    }
  } catch (const std::bad_alloc&) {
  } catch (const std::exception& other) {
    std::fprintf(stderr, "the job reader let out a %s: %s\n", typeid(other).name(), other.what());
    std::abort();
  } catch (...) {
    std::fprintf(stderr, "the job reader let out something that is no exception\n");
    std::abort();
  }
  return 0;
}
