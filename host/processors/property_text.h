// Reading numbers from property and URL parameter texts: the whole text must
// be the number (blanks around it allowed), so that a typo is reported
// instead of silently read as a prefix.
#ifndef QHOST_PROCESSORS_PROPERTY_TEXT_H
#define QHOST_PROCESSORS_PROPERTY_TEXT_H

#include <cstdint>
#include <string>

namespace qhost {

// A decimal integer with an optional sign that fits 32 bits.
bool ParseInt32(const std::string& text, int32_t* value);

// A finite decimal number ("0.5", "-3", "1e2").
bool ParseDecimal(const std::string& text, double* value);

}  // namespace qhost

#endif  // QHOST_PROCESSORS_PROPERTY_TEXT_H
