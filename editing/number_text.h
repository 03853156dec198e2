// Numbers inside tag text, shared by the editors whose formats store track
// numbers and years as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The leading decimal digits of text (after leading spaces), at most
// maxDigits of them; 0 when there are none. Tags written by other programs
// hold dates and "n/m" forms where a plain number is expected, and such a
// file must still open.
uint32_t LeadingNumber(std::u16string_view text, size_t maxDigits = 10);

// Decimal text without leading zeros: "0" for 0.
std::u16string DecimalText(uint32_t value);

// A play time in seconds as the editors report it: whole milliseconds, a
// half rounded to the even neighbour, 0 for nothing or garbage (negative,
// NaN), capped at the largest 32-bit value.
uint32_t PlayTimeMilliseconds(double seconds);
