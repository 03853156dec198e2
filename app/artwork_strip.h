// The picture controls of the editor window: the "Extra arwork" strip and
// the cover view. Both show the pictures of the window's tag document and
// change nothing themselves: the strip's commands are requests to the
// document, which keeps every picture operation as a step of its history.
//
// How the main window uses them
// -----------------------------
// TArtworkStrip is the content of the "Extra arwork" row (260 x 80 with its
// caption and counter):
//   strip->SetDocument(document)       once; the strip follows the document
//                                      (picture 0 selected after an open,
//                                      the selection kept in range after
//                                      every change, "0/0" when closed);
//   strip->SetArtworkGraphic(&graphic) the add dialog's working picture,
//                                      which the window owns;
//   strip->ArtworkIndex()              the selected picture (-1: none).
// The "Arwork" row buttons call strip->ReplaceArtworkFromFile(path) /
// strip->ReplaceArtwork(picture, askCrop) (also for a dropped picture file);
// they select picture 0 on success.
//
// TArtworkCover is the 180 x 180 cover of the left column: it shows the
// placeholder "Image artwork" while empty, ShowDocumentCover(document) shows
// picture 0, Clear() empties it. A right-button release opens its menu with
// "Save as..."; TitleSource gives the Title field's text for the proposed
// file name.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "editing/artwork_qt.h"

namespace lumen {
class FXButton;
class FXPanel;
class FXPopupMenu;
class CImage;
}  // namespace lumen
class QLabel;
class TTagDocument;

class TArtworkStrip : public QWidget {
  Q_OBJECT

 public:
  explicit TArtworkStrip(QWidget* parent = nullptr);
  ~TArtworkStrip() override;

  // The document whose pictures the strip shows (not owned).
  void SetDocument(TTagDocument* document);
  TTagDocument* Document() const { return FDocument; }
  // The add dialog's working picture (not owned). It outlives each dialog: a
  // dialog closed with "Cancel" leaves it for the next one.
  void SetArtworkGraphic(std::optional<TPictureObject>* graphic) { FArtworkGraphic = graphic; }

  // Keeps the selection in range of the pictures there are now.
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

  // The "Arwork" row's replacement: the crop question (when asked for), then
  // all pictures become this one; the message "The artwork could not be
  // embeded into the Audio Tags." when it cannot be stored. True when
  // replaced.
  bool ReplaceArtwork(TPictureObject picture, bool askCrop);
  bool ReplaceArtworkFromFile(const std::string& path);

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
  void LayoutControls();

  TTagDocument* FDocument = nullptr;
  std::optional<TPictureObject>* FArtworkGraphic = nullptr;
  int FArtworkIndex = -1;
  QLabel* FCaption = nullptr;
  QLabel* FCounter = nullptr;
  lumen::FXButton* FPreview = nullptr;
  lumen::FXButton* FPrevious = nullptr;
  lumen::FXButton* FNext = nullptr;
  lumen::FXButton* FDelete = nullptr;
  lumen::FXButton* FAdd = nullptr;
  std::vector<QMetaObject::Connection> FConnections;
};

class TArtworkCover : public QWidget {
  Q_OBJECT

 public:
  explicit TArtworkCover(QWidget* parent = nullptr);
  ~TArtworkCover() override;

  // Shows picture 0 of the document, decoded no larger than the view needs;
  // false (and the view left empty) when there is none or it cannot be
  // decoded. "Save as..." then writes the stored bytes whole.
  bool ShowDocumentCover(const TTagDocument& document);
  // The longest side a stored cover is decoded at for the view.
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
  // The stored picture behind a reduced FPicture, for "Save as...".
  std::vector<uint8_t> FStoredBytes;
  lumen::CImage* FImage = nullptr;
  lumen::FXPanel* FFrame = nullptr;
  QLabel* FPlaceholder = nullptr;
  lumen::FXPopupMenu* FMenu = nullptr;
};
