// The one guard around every host-callable operation: no exception leaves the
// module; each is written to the host's error sink and the operation returns
// its failure value.
#ifndef MONTARIX_BASE_GUARD_H
#define MONTARIX_BASE_GUARD_H

#include <exception>
#include <type_traits>

#include "zelko_exception.h"

namespace Quendra {
namespace guard_detail {
void Report(CBaseException& error) noexcept;
void Report(const std::exception& error) noexcept;
void ReportUnknown() noexcept;
}  // namespace guard_detail

// Runs body; on any exception reports it and returns failure (nothing for a
// void body, which takes no failure value).
//   return MethodGuard([&] { ...; return id; }, -1);
template <typename Body, typename... Failure>
auto MethodGuard(Body&& body, Failure... failure) noexcept -> decltype(body()) {
  using Result = decltype(body());
  static_assert(std::is_void_v<Result> == (sizeof...(Failure) == 0),
                "a guarded operation with a result needs exactly one failure value");
  try {
    return body();
  } catch (CBaseException& error) {
    guard_detail::Report(error);
  } catch (const std::exception& error) {
    guard_detail::Report(error);
  } catch (...) {
    guard_detail::ReportUnknown();
  }
  if constexpr (sizeof...(Failure) != 0) return (static_cast<Result>(failure), ...);
}

}  // namespace Quendra

#endif  // MONTARIX_BASE_GUARD_H
