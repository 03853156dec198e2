// Which way a control runs: a progress bar fills, a scroll bar slides.
#pragma once

namespace lumen {

enum class FXOrientation { Horizontal, Vertical };

}  // namespace lumen
