// TFormCoverArtAdd, "Add new artwork": a working picture loaded from a file
// or the clipboard, cropped to a square and resized, with a description and
// one of 17 picture types.
//
// How the main window uses it: TArtworkStrip::AddNewArtwork creates one over
// the window's working picture, runs it, and on mrOk adds the working
// picture with SelectedType() and Description() to the document, then lets
// the picture go. The working picture belongs to the window, not to the
// dialog, on purpose: a dialog closed with "Cancel" leaves it, and the next
// dialog starts with it.
#pragma once

#include <optional>
#include <vector>

#include "editing/artwork_qt.h"
#include "lumen/forms.h"

class QLabel;
namespace lumen {
class CImage;
class FXButton;
class FXEdit;
class FXRadioButton;
}  // namespace lumen

class TFormCoverArtAdd : public lumen::FXDialogForm {
  Q_OBJECT

 public:
  // `graphic` is the working picture the dialog works on; it must outlive
  // the dialog.
  explicit TFormCoverArtAdd(std::optional<TPictureObject>& graphic, QWidget* parent = nullptr);
  ~TFormCoverArtAdd() override;

  std::optional<TPictureObject>& ArtworkGraphic() const { return FArtworkGraphic; }

  // Frees the working picture.
  void ClearImage();
  // A copy of the picture becomes the working picture.
  void LoadGraphic(const TPictureObject& picture);
  void UpdateButtons();
  void UpdatePreview();

  // The buttons' commands.
  void LoadFromFile();
  void LoadFromClipboard();
  void Crop(int tag);  // 0 Center, 1 Left, 2 Right
  void Resize();

  // The type of the checked radio button (tag + 1), and the description.
  TArtworkType SelectedType() const;
  QString Description() const;

  lumen::CImage* Preview() const { return FPreview; }
  lumen::FXButton* CenterButton() const { return FCenter; }
  lumen::FXButton* LeftButton() const { return FLeft; }
  lumen::FXButton* RightButton() const { return FRight; }
  lumen::FXButton* LoadButton() const { return FLoad; }
  lumen::FXButton* ClipboardButton() const { return FClipboard; }
  lumen::FXButton* ResizeButton() const { return FResize; }
  lumen::FXButton* ClearButton() const { return FClear; }
  lumen::FXButton* CancelButton() const { return FCancel; }
  lumen::FXButton* DoneButton() const { return FDone; }
  lumen::FXEdit* DescriptionEdit() const { return FDescription; }
  const std::vector<lumen::FXRadioButton*>& TypeButtons() const { return FTypes; }

 private:
  std::optional<TPictureObject>& FArtworkGraphic;
  lumen::CImage* FPreview = nullptr;
  QLabel* FPlaceholder = nullptr;
  lumen::FXButton* FCenter = nullptr;
  lumen::FXButton* FLeft = nullptr;
  lumen::FXButton* FRight = nullptr;
  lumen::FXButton* FLoad = nullptr;
  lumen::FXButton* FClipboard = nullptr;
  lumen::FXButton* FResize = nullptr;
  lumen::FXButton* FClear = nullptr;
  lumen::FXButton* FCancel = nullptr;
  lumen::FXButton* FDone = nullptr;
  lumen::FXEdit* FDescription = nullptr;
  std::vector<lumen::FXRadioButton*> FTypes;
};
