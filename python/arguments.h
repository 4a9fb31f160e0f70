// Python arguments read into the library's types: a TypeError for the
// wrong type, a montarix::ArgumentError (montarix.ArgumentError, a
// ValueError) for a value out of range, each saying what was expected.
#ifndef MONTARIX_PYTHON_ARGUMENTS_H
#define MONTARIX_PYTHON_ARGUMENTS_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "montarix/montarix.h"

namespace mxpy {

// fps: an int, a float (29.97 -> 30000/1001, as a job's "fps" reads it), a
// fractions.Fraction (any numbers.Rational), a (num, den) pair or a string
// ("25", "29.97", "30000/1001").
montarix::FrameRate ReadFps(pybind11::handle fps);

// A whole number (not a bool) in [low, high]; `what` names it in messages.
int64_t ReadInteger(pybind11::handle value, const char* what, int64_t low, int64_t high);

// matrix "bt601" / "bt709" / "bt2020", range "limited" / "full" ("tv" / "pc"),
// transfer "sdr" / "pq" / "hlg"; None: unspecified.
montarix::FrameColour ReadColour(pybind11::handle matrix, pybind11::handle range, pybind11::handle transfer);

std::string TypeName(pybind11::handle object);

}  // namespace mxpy

#endif  // MONTARIX_PYTHON_ARGUMENTS_H
