// Files built into the programs (see resources/CMakeLists.txt). Each function
// returns the whole file; the bytes live as long as the program.
#pragma once

#include <span>

namespace velloro::resources {

// The icon font, a TrueType file (Material Design Icons 1.6.50, SIL Open Font
// Licence 1.1, icons CC BY 4.0; licence text in
// resources/fonts/materialdesignicons-webfont.LICENSE).
std::span<const unsigned char> IconFontData();

}  // namespace velloro::resources
