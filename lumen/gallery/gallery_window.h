// The gallery window: every Lumen control, grouped by kind, with a switch
// between light and dark.
#pragma once

#include <QWidget>

#include <memory>

namespace lumen {

std::unique_ptr<QWidget> CreateGalleryWindow();

}  // namespace lumen
