/*
 * Converts between tag text, seconds and 32-bit numbers, clamping results that do not fit instead
 * of letting them wrap.
 */
#include "editing/number_text.h"

#include <cmath>
#include <limits>

uint32_t LeadingNumber(std::u16string_view text, size_t maxDigits) {
  size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  uint64_t value = 0;
  for (size_t digits = 0; i < text.size() && digits < maxDigits && text[i] >= u'0' && text[i] <= u'9';
       ++i, ++digits) {
    value = value * 10 + static_cast<uint64_t>(text[i] - u'0');
    // Checking after each digit keeps value small enough that the next multiplication cannot
    // overflow 64 bits: "4294967296" stops here and gives 4294967295.
    if (value > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(value);
}

std::u16string DecimalText(uint32_t value) {
  const std::string ascii = std::to_string(value);
  return std::u16string(ascii.begin(), ascii.end());
}

uint32_t PlayTimeMilliseconds(double seconds) {
  // nearbyint rounds a half to the even neighbour in the default mode.
  const double ms = std::nearbyint(seconds * 1000.0);
  // Written as a negation because NaN fails every comparison and must land here too.
  if (!(ms > 0)) return 0;
  if (ms >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(ms);
}
