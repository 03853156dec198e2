// TFormCoverArt, the "Cover art viewer": one stored picture with its type,
// MIME type, index and description, and "Save as..." to export it.
//
// How the main window uses it: TArtworkStrip::PreviewArtwork builds one per
// preview (SetArtwork with what GetArtwork gave), shows it with ShowModal and
// frees it. The main window itself does not touch it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "editing/artwork_qt.h"
#include "lumen/forms.h"

class QLabel;
namespace lumen {
class CImage;
class FXButton;
class FXValueTextBox;
}  // namespace lumen

class TFormCoverArt : public lumen::FXDialogForm {
  Q_OBJECT

 public:
  explicit TFormCoverArt(QWidget* parent = nullptr);
  ~TFormCoverArt() override;

  // The picture (none: the placeholder shows) and its value lines.
  void SetArtwork(std::optional<TPictureObject> picture, TArtworkType type, int index,
                  const QString& description);

  // "Save as...": proposes the picture's own extension and saves it in its
  // own format. Does nothing without a picture.
  void SaveAs();

  const std::optional<TPictureObject>& Picture() const { return FPicture; }
  // The picture's bytes as the tag stores them: "Save as..." writes these
  // rather than a re-encoded copy.
  void SetStoredBytes(std::vector<uint8_t> bytes) { FStoredBytes = std::move(bytes); }
  lumen::FXValueTextBox* CoverTypeLine() const { return FCoverType; }
  lumen::FXValueTextBox* MimeTypeLine() const { return FMimeType; }
  lumen::FXValueTextBox* IndexLine() const { return FIndex; }
  lumen::FXValueTextBox* DescriptionLine() const { return FDescription; }
  QLabel* Placeholder() const { return FPlaceholder; }
  lumen::FXButton* SaveAsButton() const { return FSaveAs; }
  lumen::FXButton* CloseButton() const { return FClose; }

 private:
  std::optional<TPictureObject> FPicture;
  std::vector<uint8_t> FStoredBytes;
  lumen::CImage* FImage = nullptr;
  QLabel* FPlaceholder = nullptr;
  lumen::FXValueTextBox* FCoverType = nullptr;
  lumen::FXValueTextBox* FMimeType = nullptr;
  lumen::FXValueTextBox* FIndex = nullptr;
  lumen::FXValueTextBox* FDescription = nullptr;
  lumen::FXButton* FSaveAs = nullptr;
  lumen::FXButton* FClose = nullptr;
};
