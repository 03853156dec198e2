// Base64 with the standard alphabet (A-Z, a-z, 0-9, "+", "/") and "=" padding,
// as pictures and binary values are stored inside Vorbis comments.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base64 {

// One line, no line breaks, padded with "=" to a multiple of four characters.
std::string Encode(std::span<const uint8_t> data);
// Length of Encode's result for a given input size.
size_t EncodedSize(size_t dataSize);

// Every character outside the alphabet (line breaks, spaces, "=" and any other
// byte) is skipped, so wrapped or sloppily padded text decodes too. A final
// group of two or three characters gives one or two bytes; a single leftover
// character carries fewer than eight bits and is dropped. The result is never
// longer than three quarters of the input.
std::vector<uint8_t> Decode(std::string_view text);
std::vector<uint8_t> Decode(std::span<const uint8_t> text);

}  // namespace base64
