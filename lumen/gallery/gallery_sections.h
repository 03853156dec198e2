// The gallery's larger sections live in files of their own; each adds its
// heading and its controls to the gallery's column.
#pragma once

class QLabel;
class QString;
class QVBoxLayout;

namespace lumen {

// A section heading in the form font's height, semi-bold.
QLabel* GalleryHeading(const QString& text);

void AddScrollSection(QVBoxLayout* column);
// A drop-down button with its pop-up menu.
void AddMenuSection(QVBoxLayout* column);
// Progress bars, radio buttons and check boxes.
void AddProgressSection(QVBoxLayout* column);
void AddEditSection(QVBoxLayout* column);
void AddDialogsSection(QVBoxLayout* column);
// Five-star ratings: live, read-only and disabled.
void AddRatingSection(QVBoxLayout* column);

}  // namespace lumen
