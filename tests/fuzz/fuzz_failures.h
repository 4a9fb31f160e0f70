// The fake host reports misuse (a second Release, a use after Release) as a
// GoogleTest failure. A fuzz target has no running test: this turns every such
// failure into an abort that names it, so the fuzzer keeps the input.
#ifndef MONTARIX_TESTS_FUZZ_FUZZ_FAILURES_H
#define MONTARIX_TESTS_FUZZ_FUZZ_FAILURES_H

namespace fuzz {

// Installs the listener once per process.
void AbortOnTestFailures();
// Prints the message and aborts.
[[noreturn]] void Fail(const char* what);

}  // namespace fuzz

#endif  // MONTARIX_TESTS_FUZZ_FUZZ_FAILURES_H
