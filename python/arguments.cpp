/*
 * Converts loosely typed Python arguments into the library's frame rate, integer and colour
 * values. Each accepted form of frame rate is first turned into text, so one library parser
 * decides what is valid whatever type the caller used. Integers are checked against their bounds
 * before conversion, and colour names are looked up in small tables that also supply the error
 * text.
 */
#include "arguments.h"

#include <initializer_list>
#include <utility>

namespace py = pybind11;

namespace mxpy {
namespace {

// Python's bool is a subclass of int, so without the second test True would be read as 1.
bool IsInteger(py::handle value) { return py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value); }

// `text` read by the library (its refusal a montarix.ArgumentError).
montarix::FrameRate RateOfText(const std::string& text) { return montarix::ReadFrameRate(text); }

template <typename Value>
Value Named(py::handle given, const char* what, std::initializer_list<std::pair<const char*, Value>> names) {
  // None yields the value-initialised enum, so the enumerator equal to zero has to be the
  // unspecified one.
  if (given.is_none()) return Value{};
  std::string list;
  for (const auto& [name, value] : names) list += (list.empty() ? "" : ", ") + std::string(name);
  if (!py::isinstance<py::str>(given)) {
    throw py::type_error(std::string(what) + " must be None or one of " + list + ", not a " + TypeName(given));
  }
  const std::string text = py::str(given);
  for (const auto& [name, value] : names) {
    // The comparison is exact and case-sensitive: "bt709" matches, "BT709" goes on to the error.
    if (text == name) return value;
  }
  throw montarix::ArgumentError(std::string(what) + " " + text + " is not one of " + list);
}

}  // namespace

std::string TypeName(py::handle object) { return py::str(py::type::handle_of(object).attr("__name__")); }

int64_t ReadInteger(py::handle value, const char* what, int64_t low, int64_t high) {
  if (!IsInteger(value)) throw py::type_error(std::string(what) + " must be an int, not a " + TypeName(value));
  const py::int_ number = py::reinterpret_borrow<py::int_>(value);
  // The bounds are compared as Python ints, which have no size limit. A value such as 2**80
  // therefore gets the range message, and the cast below only sees numbers that fit int64_t.
  if (number < py::int_(low) || number > py::int_(high)) {
    throw montarix::ArgumentError(std::string(what) + " " + std::string(py::str(value)) + " is outside " +
                                  std::to_string(low) + " to " + std::to_string(high));
  }
  return number.cast<int64_t>();
}

montarix::FrameRate ReadFps(py::handle fps) {
  if (IsInteger(fps)) return RateOfText(py::str(fps));
  if (py::isinstance<py::float_>(fps)) return RateOfText(py::repr(fps));  // the shortest text of the number
  if (py::isinstance<py::str>(fps)) return RateOfText(py::str(fps));
  const py::module_ numbers = py::module_::import("numbers");
  // bool also counts as a Rational, hence the second exclusion; True ends at the final TypeError.
  // Fraction(30000, 1001) becomes "30000/1001".
  if (py::isinstance(fps, numbers.attr("Rational")) && !py::isinstance<py::bool_>(fps)) {
    return RateOfText(std::string(py::str(fps.attr("numerator"))) + "/" + std::string(py::str(fps.attr("denominator"))));
  }
  if (py::isinstance<py::tuple>(fps) || py::isinstance<py::list>(fps)) {
    const py::sequence pair = py::reinterpret_borrow<py::sequence>(fps);
    // Only the types are checked here. A pair such as (25, 0) goes on as "25/0", and ReadFrameRate
    // judges the values.
    if (pair.size() == 2 && IsInteger(pair[0]) && IsInteger(pair[1])) {
      return RateOfText(std::string(py::str(pair[0])) + "/" + std::string(py::str(pair[1])));
    }
    throw py::type_error("fps as a pair must be two ints (numerator, denominator), not " + std::string(py::repr(fps)));
  }
  throw py::type_error("fps must be an int, a float, a fractions.Fraction, a (numerator, denominator) pair or a "
                       "string such as '30000/1001', not a " + TypeName(fps));
}

montarix::FrameColour ReadColour(py::handle matrix, py::handle range, py::handle transfer) {
  using montarix::ColourMatrix;
  using montarix::ColourRange;
  using montarix::Transfer;
  montarix::FrameColour colour;
  // The enum type is spelled out because it cannot be deduced from nested braces.
  colour.matrix = Named<ColourMatrix>(
      matrix, "matrix", {{"bt601", ColourMatrix::kBT601}, {"bt709", ColourMatrix::kBT709}, {"bt2020", ColourMatrix::kBT2020}});
  colour.range = Named<ColourRange>(range, "range",
                                    {{"limited", ColourRange::kLimited}, {"full", ColourRange::kFull},
                                     {"tv", ColourRange::kLimited}, {"pc", ColourRange::kFull}});
  colour.transfer = Named<Transfer>(transfer, "transfer",
                                    {{"sdr", Transfer::kSDR}, {"pq", Transfer::kPQ}, {"hlg", Transfer::kHLG}});
  return colour;
}

}  // namespace mxpy
