/*
 * Turns version text into four numbers and back, and orders versions. Parse settles on one
 * separator, cuts the text there and gives up to four pieces to ParsePart, whose exception
 * TryParse turns into an empty optional. CompareTo reduces the header's defaulted ordering to an
 * int.
 */
#include "platform/version.h"

#include <charconv>
#include <stdexcept>
#include <vector>

namespace platform {

namespace {

uint32_t ParsePart(std::string_view part, std::string_view text) {
  // from_chars alone would take a leading "-" or stop early; only a run of
  // ASCII digits that fills the whole part is a number here.
  bool digits = !part.empty();
  for (char c : part) digits = digits && c >= '0' && c <= '9';
  uint32_t value = 0;
  if (digits) {
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // With digits only, what can still fail is the range: 4294967296 does not fit and falls
    // through to the throw.
    if (ec == std::errc() && end == part.data() + part.size()) return value;
  }
  throw std::invalid_argument("\"" + std::string(text) + "\" is not a valid version: \"" + std::string(part) +
                              "\" is not a number from 0 to 4294967295");
}

}  // namespace

TVersion TVersion::Parse(std::string_view text) {
  // One separator serves the whole text: "1.2-3" is cut at the ".", and the piece "2-3" is then
  // rejected.
  char separator = 0;
  if (text.find('.') != std::string_view::npos) separator = '.';
  else if (text.find(',') != std::string_view::npos) separator = ',';
  else if (text.find('-') != std::string_view::npos) separator = '-';

  std::vector<std::string_view> pieces;
  if (!text.empty()) {
    if (separator == 0) {
      pieces.push_back(text);
    } else {
      // Empty pieces are kept, so "1..2" and "1." throw in ParsePart rather than count as 0.
      size_t start = 0;
      for (;;) {
        const size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
          pieces.push_back(text.substr(start));
          break;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
      }
    }
  }

  TVersion v;
  uint32_t* parts[] = {&v.Major, &v.Minor, &v.Maintenance, &v.Build};
  // Pieces past the fourth are not even checked: "1.2.3.4.x" parses.
  for (size_t i = 0; i < pieces.size() && i < 4; ++i) *parts[i] = ParsePart(pieces[i], text);
  return v;
}

std::optional<TVersion> TVersion::TryParse(std::string_view text) {
  try {
    return Parse(text);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

std::string TVersion::ToString(std::string_view separator) const {
  std::string s = std::to_string(Major);
  for (uint32_t part : {Minor, Maintenance, Build}) {
    s += separator;
    s += std::to_string(part);
  }
  return s;
}

int TVersion::CompareTo(const TVersion& other) const {
  const auto order = *this <=> other;
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace platform
