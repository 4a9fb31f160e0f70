// The one way failures leave the library: as montarix::Error with the text
// the tool prints.
#ifndef MONTARIX_API_API_ERROR_H
#define MONTARIX_API_API_ERROR_H

#include <exception>
#include <new>
#include <utility>

#include "montarix/montarix.h"

namespace mxapi {

// Runs body; what it throws leaves as montarix::Error.
template <typename Body>
auto Guarded(Body&& body) -> decltype(body()) {
  try {
    return std::forward<Body>(body)();
  } catch (const montarix::Error&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw montarix::Error("out of memory");
  } catch (const std::exception& e) {
    throw montarix::Error(e.what());
  } catch (...) {
    throw montarix::Error("unknown failure");
  }
}

}  // namespace mxapi

#endif  // MONTARIX_API_API_ERROR_H
