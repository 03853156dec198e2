// Four-part program versions ("1.0.8.0") as the update check and the
// installed-program records write them.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct TVersion {
  uint32_t Major = 0, Minor = 0, Maintenance = 0, Build = 0;

  // The parts are separated by ".", or by "," when there is no ".", or by "-"
  // when there is neither (older files wrote "1,2,3" and "1-2"). Parts past the
  // fourth are ignored, missing ones are 0, an empty text is 0.0.0.0. A part
  // that is not a plain decimal number 0..4294967295 throws
  // std::invalid_argument naming the text.
  static TVersion Parse(std::string_view text);
  static std::optional<TVersion> TryParse(std::string_view text);

  std::string ToString(std::string_view separator = ".") const;
  // -1, 0 or 1; numeric per part, so 1.0.10.0 is newer than 1.0.8.0.
  int CompareTo(const TVersion& other) const;
  bool NewerThan(const TVersion& other) const { return CompareTo(other) > 0; }
  bool OlderThan(const TVersion& other) const { return CompareTo(other) < 0; }
  bool IsEmpty() const { return Major == 0 && Minor == 0 && Maintenance == 0 && Build == 0; }

  // Member order is significance order, so the memberwise comparison is the
  // version order.
  friend bool operator==(const TVersion&, const TVersion&) = default;
  friend std::strong_ordering operator<=>(const TVersion&, const TVersion&) = default;
};

}  // namespace platform
