// Placement and icon types shared with the button; they live here only until
// the button's own headers define them.
#pragma once

#include <QImage>

namespace lumen {

enum class TLayout { Beginning, Center, Ending };

enum class FXIconType { None, Image, BitMap, ImageList, SegoeIcon };

struct FXIconSelect {
  FXIconType Enabled = FXIconType::None;
  QImage Picture;
  char32_t SelectSegoe = 0;
};

}  // namespace lumen
