// The picture controls of the editor window: the "Extra arwork" strip and
// the cover view.
//
// How the main window uses them
// -----------------------------
// TArtworkStrip is the content of the "Extra arwork" row: put it into the
// row (it is 260 x 80 with its caption and counter), then
//   strip->SetEditor(editor)   after every successful load (it selects
//                              picture 0, or -1 without pictures),
//   strip->SetEditor(nullptr)  on close (counter "0/0", buttons off),
//   strip->ArtworkIndex()      the selected picture (-1: none).
// The "Arwork" row buttons call strip->ReplaceArtworkFromFile(path) /
// strip->ReplaceArtwork(picture, askCrop) (also for a dropped picture file
// and a search result); they select picture 0 on success.
// Callbacks: OnModified runs after every picture change that reached the
// editor (the window sets its Modified flag); OnCoverChanged runs whenever
// picture 0 may have changed (the window calls cover->ShowEditorCover).
//
// TArtworkCover is the 180 x 180 cover of the left column: it shows the
// placeholder "Image artwork" while empty, ShowEditorCover(editor) shows
// picture 0, Clear() empties it. A right-button release opens its menu with
// "Save as..."; TitleSource gives the Title field's text for the proposed
// file name.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "editing/artwork_qt.h"

namespace lumen {
class FXButton;
class FXPanel;
class FXPopupMenu;
class CImage;
}  // namespace lumen
class QDialog;
class QLabel;

class TArtworkStrip : public QWidget {
  Q_OBJECT

 public:
  explicit TArtworkStrip(QWidget* parent = nullptr);
  ~TArtworkStrip() override;

  // The editor the strip works on (not owned); selects picture 0.
  void SetEditor(TGenericEncodingEditor* editor);
  TGenericEncodingEditor* Editor() const { return FEditor; }
  // Re-reads the picture count and keeps the selection in range.
  void Refresh();
  int ArtworkIndex() const { return FArtworkIndex; }
  // Sets the selection (clamped to the last picture, -1 without pictures),
  // the counter and the buttons' enabled states.
  void SelectArtwork(int index);

  // "selected/total", "0/0" without pictures.
  QString CounterText() const;

  // The commands of the buttons, callable directly.
  void PreviousArtwork();
  void NextArtwork();
  void DeleteSelectedArtwork();
  void PreviewArtwork();
  void AddNewArtwork();

  // The "Arwork" row's replacement (see artwork.h); true when replaced.
  bool ReplaceArtwork(const TPictureObject& picture, bool askCrop);
  bool ReplaceArtworkFromFile(const std::string& path);

  std::function<void()> OnModified;
  std::function<void()> OnCoverChanged;

  // Runs the viewer and the add dialog instead of showing them modally, for
  // tests; returns the modal result. Unset: ShowModal.
  static std::function<int(QDialog& dialog)> ModalHook;

  // The five buttons, in the order of the strip: preview, previous, next,
  // delete, add.
  lumen::FXButton* PreviewButton() const { return FPreview; }
  lumen::FXButton* PreviousButton() const { return FPrevious; }
  lumen::FXButton* NextButton() const { return FNext; }
  lumen::FXButton* DeleteButton() const { return FDelete; }
  lumen::FXButton* AddButton() const { return FAdd; }
  QLabel* CounterLabel() const { return FCounter; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int ArtworkCount() const;
  void Changed(bool modified);
  void LayoutControls();

  TGenericEncodingEditor* FEditor = nullptr;
  int FArtworkIndex = -1;
  QLabel* FCaption = nullptr;
  QLabel* FCounter = nullptr;
  lumen::FXButton* FPreview = nullptr;
  lumen::FXButton* FPrevious = nullptr;
  lumen::FXButton* FNext = nullptr;
  lumen::FXButton* FDelete = nullptr;
  lumen::FXButton* FAdd = nullptr;
};

class TArtworkCover : public QWidget {
  Q_OBJECT

 public:
  explicit TArtworkCover(QWidget* parent = nullptr);
  ~TArtworkCover() override;

  // Shows picture 0 of the editor, decoded no larger than the view needs;
  // false (and the view left empty) when the editor has none or it cannot be
  // decoded. "Save as..." then decodes the stored bytes in full.
  bool ShowEditorCover(TGenericEncodingEditor* editor);
  // The longest side an editor's cover is decoded at for the view.
  static constexpr int kShownSide = 512;
  // Shows a picture of the caller's.
  void ShowPicture(const TPictureObject& picture);
  void Clear();
  bool HasPicture() const { return FPicture.has_value(); }
  const std::optional<TPictureObject>& Picture() const { return FPicture; }

  // The menu's "Save as...": proposes TitleSource() + the picture's own
  // extension (made safe as a file name) and saves the picture in its own
  // format.
  void SaveAs();
  // The file name SaveAs proposes for a title, e.g. "Song.png".
  static QString ProposedFileName(const QString& title, TPictureObject::Kind kind);

  std::function<QString()> TitleSource;
  lumen::FXPopupMenu* Menu() const { return FMenu; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::optional<TPictureObject> FPicture;
  // The editor's stored picture behind a reduced FPicture, for "Save as...".
  std::vector<uint8_t> FStoredBytes;
  lumen::CImage* FImage = nullptr;
  lumen::FXPanel* FFrame = nullptr;
  QLabel* FPlaceholder = nullptr;
  lumen::FXPopupMenu* FMenu = nullptr;
};
