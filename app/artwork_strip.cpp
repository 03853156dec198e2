/*
 * Shows the pictures of a tag document in two widgets: a strip that steps through them and edits
 * the list, and a view of the first one with a save menu. The strip's edits go to the document,
 * whose signals bring the strip up to date. Its paths meet in SelectArtwork, the one place that
 * sets the index, the counter and the button states. The cover view listens to no signals, so its
 * owner has to call ShowDocumentCover again after a change. Exceptions from decoding or changing
 * pictures are caught here.
 */
#include "app/artwork_strip.h"

#include <QLabel>
#include <QMouseEvent>

#include <exception>

#include "app/artwork.h"
#include "app/tag_document.h"
#include "app/form_cover_art.h"
#include "app/form_cover_art_add.h"
#include "lumen/button.h"
#include "lumen/dialogs.h"
#include "lumen/panels.h"
#include "lumen/picture_view.h"
#include "lumen/popup_menu.h"
#include "lumen/theme_manager.h"

namespace {

// The button becomes a Qt child of parent, which deletes it, so the strip can keep plain pointers.
lumen::FXButton* IconButton(QWidget* parent, const lumen::FXIconSelect& icon, const QString& hint, bool accent) {
  auto* button = new lumen::FXButton(parent);
  // The hint is also the caption that assistive technology reads; only the
  // icon is drawn.
  button->SetText(hint);
  button->SetShowText(false);
  button->SetImage(icon);
  button->setToolTip(hint);
  if (accent) button->SetButtonKind(lumen::FXButtonKind::Accent);
  return button;
}

void ImageErrorMessage() {
  lumen::QuickMessage(QStringLiteral("Image error"),
                      QStringLiteral("The image could not be read. Either the image is corrupt or the MIME type "
                                     "is invalid."));
}

}  // namespace

// ---------------------------------------------------------------- the strip --

TArtworkStrip::TArtworkStrip(QWidget* parent) : QWidget(parent) {
  setAccessibleName(QStringLiteral("Extra arwork"));
  FCaption = new QLabel(QStringLiteral("Extra arwork"), this);
  FCounter = new QLabel(QStringLiteral("0/0"), this);
  FCounter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The caption reads like the captions of the other rows.
  FCaption->setFont(lumen::ThemeManager().TypeFont(lumen::FXTypeRole::BodyStrong, FCaption->font()));

  FPreview = IconButton(this, lumen::FXIconSelect::Segoe(0xE890), QStringLiteral("Preview this artwork"), true);
  FPrevious =
      IconButton(this, lumen::FXIconSelect::Segoe(0xE76B), QStringLiteral("View previous artwork"), false);
  FNext = IconButton(this, lumen::FXIconSelect::Segoe(0xE76C), QStringLiteral("View next artwork"), false);
  FDelete = IconButton(this, lumen::FXIconSelect::Segoe(0xE107), QStringLiteral("Delete this artwork"), false);
  FAdd = IconButton(this, lumen::FXIconSelect::Segoe(0xE710), QStringLiteral("Add new artwork"), false);

  connect(FPreview, &lumen::FXButton::clicked, this, &TArtworkStrip::PreviewArtwork);
  connect(FPrevious, &lumen::FXButton::clicked, this, &TArtworkStrip::PreviousArtwork);
  connect(FNext, &lumen::FXButton::clicked, this, &TArtworkStrip::NextArtwork);
  connect(FDelete, &lumen::FXButton::clicked, this, &TArtworkStrip::DeleteSelectedArtwork);
  connect(FAdd, &lumen::FXButton::clicked, this, &TArtworkStrip::AddNewArtwork);

  resize(260, 80);
  // Needs the counter and the buttons to exist, since it writes to them. With no document yet it
  // yields "0/0" and disables all five buttons.
  SelectArtwork(-1);
  // A hidden widget gets its resize event only when it is shown, so the children are placed here
  // once by hand.
  LayoutControls();
}

TArtworkStrip::~TArtworkStrip() {
  // QObject would drop these connections too, but only after the strip's own members are gone.
  // Cutting them here keeps a late signal from reaching a half-destroyed strip.
  for (const QMetaObject::Connection& connection : FConnections) disconnect(connection);
}

void TArtworkStrip::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutControls();
}

void TArtworkStrip::LayoutControls() {
  // At the initial width of 260 the caption covers x 4..185 and the counter x 186..255, so they
  // meet without overlap.
  const int w = width();
  // Lined up with the caption and the control of the other rows.
  FCaption->setGeometry(4, 2, w - 78, 24);
  FCounter->setGeometry(w - 74, 2, 70, 24);
  // Five buttons of 45 with gaps of 5 start at x 4, 54, 104, 154 and 204. The last one ends before
  // x 249, inside the 260 wide strip; the positions do not follow the width.
  int x = 4;
  for (lumen::FXButton* button : {FPreview, FPrevious, FNext, FDelete, FAdd}) {
    button->setGeometry(x, 31, 45, 34);
    x += 50;
  }
}

// No document and a document without artwork support both count as 0 pictures, so the selection
// code needs no separate case for them.
int TArtworkStrip::ArtworkCount() const {
  return FDocument != nullptr && FDocument->Supports(TEncoderProp::Artwork) ? FDocument->PictureCount() : 0;
}

void TArtworkStrip::SetDocument(TTagDocument* document) {
  // Old connections go first. Otherwise the former document would still move the selection, and
  // setting the same document twice would run each handler twice.
  for (const QMetaObject::Connection& connection : FConnections) disconnect(connection);
  FConnections.clear();
  FDocument = document;
  if (document != nullptr) {
    FConnections.push_back(connect(document, &TTagDocument::opened, this, [this] { SelectArtwork(0); }));
    FConnections.push_back(connect(document, &TTagDocument::closed, this, [this] { SelectArtwork(0); }));
    FConnections.push_back(connect(document, &TTagDocument::picturesChanged, this, &TArtworkStrip::Refresh));
  }
  // Index 0 is clamped to -1 when there are no pictures, so this also serves a null document.
  SelectArtwork(0);
}

// Lifts "none" to 0, so the first picture added to an empty list becomes selected; SelectArtwork
// brings it back to -1 if the list is still empty.
void TArtworkStrip::Refresh() { SelectArtwork(FArtworkIndex < 0 ? 0 : FArtworkIndex); }

void TArtworkStrip::SelectArtwork(int index) {
  const int count = ArtworkCount();
  // With 3 pictures, index 5 becomes 2 and the counter reads "3/3". With none, index 0 becomes -1.
  if (index >= count) index = count - 1;
  // Only values below -1 are corrected here. A plain -1 is kept as "nothing selected", even when
  // there are pictures.
  if (index < -1) index = count > 0 ? 0 : -1;
  FArtworkIndex = index;
  FCounter->setText(CounterText());
  FPrevious->setEnabled(index > 0);
  FNext->setEnabled(index < count - 1);
  FDelete->setEnabled(index != -1);
  FPreview->setEnabled(index != -1);
  FAdd->setEnabled(FDocument != nullptr && FDocument->Supports(TEncoderProp::Artwork));
}

QString TArtworkStrip::CounterText() const {
  return QStringLiteral("%1/%2").arg(FArtworkIndex + 1).arg(ArtworkCount());
}

// The range is tested here as well as through the enabled states, because the command can be
// called without its button.
void TArtworkStrip::PreviousArtwork() {
  if (FArtworkIndex > 0) SelectArtwork(FArtworkIndex - 1);
}

void TArtworkStrip::NextArtwork() {
  if (FArtworkIndex + 1 < ArtworkCount()) SelectArtwork(FArtworkIndex + 1);
}

void TArtworkStrip::DeleteSelectedArtwork() {
  if (FDocument == nullptr || FArtworkIndex < 0) return;
  // Kept in a local because a picturesChanged signal during the call runs Refresh, which can move
  // FArtworkIndex.
  const int deleted = FArtworkIndex;
  try {
    FDocument->DeletePicture(deleted);
  } catch (const std::exception&) {
    lumen::QuickMessage(QStringLiteral("The artwork could not be deleted."));
    Refresh();
    return;
  }
  // Selects the picture before the deleted one: after deleting index 2 of 3 the counter reads
  // "2/2". Deleting index 0 stays at 0, which is clamped to -1 when the list is now empty.
  SelectArtwork(deleted > 0 ? deleted - 1 : 0);
}

void TArtworkStrip::PreviewArtwork() {
  if (FDocument == nullptr || FArtworkIndex < 0 || FArtworkIndex >= FDocument->PictureCount()) return;
  // A reference into the document's list, not a copy, so the list must not change while it is in
  // use below.
  const TDocumentPicture& stored = FDocument->Pictures()[static_cast<size_t>(FArtworkIndex)];
  std::optional<TPictureObject> picture;
  try {
    // Only an exception ends the preview with a message. An empty result goes on, and the viewer
    // opens without a picture.
    picture = FDocument->PictureObject(FArtworkIndex);
  } catch (const std::exception&) {
    ImageErrorMessage();
    return;
  }
  TFormCoverArt viewer(window());
  viewer.SetArtwork(std::move(picture), stored.Type, FArtworkIndex,
                    QString::fromUtf16(stored.Description.data(), static_cast<qsizetype>(stored.Description.size())));
  // "Save as..." writes the stored bytes rather than a re-encoded copy.
  if (viewer.Picture() && stored.Bytes) viewer.SetStoredBytes(*stored.Bytes);
  lumen::FXFormRunner runner(viewer, {{viewer.CloseButton(), lumen::mrClose, true}});
  // The answer list has a single entry, so index 0, the close button, also stands for cancelling.
  runner.ButtonCancel = 0;
  runner.Execute();
}

void TArtworkStrip::AddNewArtwork() {
  if (FDocument == nullptr || FArtworkGraphic == nullptr || !FDocument->Supports(TEncoderProp::Artwork)) return;
  TArtworkType type = TArtworkType::Cover;
  QString description;
  {
    // The dialog works directly on the window's picture. The inner block destroys it before the
    // document is changed, so the type and description are taken out first.
    TFormCoverArtAdd dialog(*FArtworkGraphic, window());
    // Answer 0 is "Cancel", 1 is "Done".
    lumen::FXFormRunner runner(dialog, {{dialog.CancelButton(), lumen::mrCancel, false},
                                        {dialog.DoneButton(), lumen::mrOk, true}});
    runner.ButtonCancel = 0;
    runner.Execute();
    if (dialog.result() != lumen::mrOk) return;
    type = dialog.SelectedType();
    description = dialog.Description();
  }
  std::optional<TPictureObject>& graphic = *FArtworkGraphic;
  // "Done" can be pressed with no picture loaded; there is nothing to add then.
  if (!graphic) return;
  try {
    FDocument->AddPicture(*graphic, type, description);
  } catch (const std::exception& error) {
    // A GIF has no stored format ("Unsupported graphic type."): said here
    // rather than in the program's error box; the working picture stays for
    // another try.
    lumen::QuickMessage(QString::fromUtf8(error.what()));
    return;
  }
  // Emptied only after the document took the picture, so the next dialog starts fresh while a
  // failed attempt keeps its picture.
  graphic.reset();
  // Selects the last index, which relies on the document appending the new picture: going from 2
  // to 3 pictures selects index 2.
  SelectArtwork(ArtworkCount() - 1);
}

bool TArtworkStrip::ReplaceArtwork(TPictureObject picture, bool askCrop) {
  if (FDocument == nullptr || !FDocument->Supports(TEncoderProp::Artwork)) return false;
  // The picture came in by value, so a crop changes this copy and not the caller's. The question
  // comes before the document is touched, so cancelling leaves the tag as it was.
  if (askCrop && !ConfirmSquareArtwork(picture)) return false;
  try {
    FDocument->ReplacePictures(picture);
  } catch (const std::exception&) {
    lumen::QuickMessage(QStringLiteral("The artwork could not be embeded into the Audio Tags."));
    return false;
  }
  SelectArtwork(0);
  return true;
}

bool TArtworkStrip::ReplaceArtworkFromFile(const std::string& path) {
  // Tested before loading, so that without a document the user gets no message about the file.
  if (FDocument == nullptr) return false;
  std::optional<TPictureObject> picture = LoadPictureFile(path);
  if (!picture) return false;
  return ReplaceArtwork(std::move(*picture), true);
}

// ---------------------------------------------------------------- the cover --

TArtworkCover::TArtworkCover(QWidget* parent) : QWidget(parent) {
  // The children are created from back to front: frame, picture, placeholder. Later siblings are
  // drawn on top, so the text lies over the empty picture.
  setAccessibleName(QStringLiteral("Cover artwork"));
  // The panel the picture sits in: its content colour marks the place while
  // no picture is shown.
  FFrame = new lumen::FXPanel(this);
  FFrame->SetBackgroundColor(lumen::FXBackgroundColor::Content);
  FImage = new lumen::CImage(this);
  FImage->SetDrawMode(lumen::TDrawMode::CenterFit);
  FImage->setAccessibleName(QStringLiteral("Cover artwork"));
  // The menu belongs to the whole view; the picture passes the mouse on.
  FImage->setAttribute(Qt::WA_TransparentForMouseEvents);
  FPlaceholder = new QLabel(QStringLiteral("Image artwork"), this);
  FPlaceholder->setAlignment(Qt::AlignCenter);
  FPlaceholder->setAttribute(Qt::WA_TransparentForMouseEvents);

  FMenu = new lumen::FXPopupMenu(this);
  FMenu->Items.AddNew(QStringLiteral("Save as...")).OnClick = [this] { SaveAs(); };
  resize(180, 180);
}

TArtworkCover::~TArtworkCover() = default;

void TArtworkCover::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FFrame->setGeometry(rect());
  FImage->setGeometry(rect());
  FPlaceholder->setGeometry(rect());
}

void TArtworkCover::Clear() {
  FPicture.reset();
  // Must go together with the picture, or SaveAs could write the bytes of an earlier cover.
  FStoredBytes.clear();
  FImage->ClearPicture();
  FPlaceholder->show();
}

void TArtworkCover::ShowPicture(const TPictureObject& picture) {
  FPicture = picture;
  // Empty stored bytes make SavePictureFile encode the picture itself, which is right for one that
  // does not come from the document.
  FStoredBytes.clear();
  FImage->SetPicture(picture.Image);
  FPlaceholder->setVisible(!FImage->HasPicture());
}

bool TArtworkCover::ShowDocumentCover(const TTagDocument& document) {
  Clear();
  if (!document.Supports(TEncoderProp::Artwork) || document.PictureCount() == 0) return false;
  try {
    const std::optional<TPictureObject> shown = document.PictureObject(0, kShownSide);
    if (!shown || shown->Image.isNull()) return false;
    ShowPicture(*shown);
    // Has to follow ShowPicture, which clears these bytes. The picture may be reduced to fit
    // kShownSide, while these are the full stored data.
    FStoredBytes = *document.Pictures().front().Bytes;
    return true;
  } catch (const std::exception&) {
    // A damaged cover is simply not shown; the strip's preview reports it.
    return false;
  }
}

QString TArtworkCover::ProposedFileName(const QString& title, TPictureObject::Kind kind) {
  // The title is the user's text, not a path: separators and the characters
  // no file name may hold become "_", and leading dots go, so "AC/DC" stays
  // one name in the chosen folder and "../x" cannot climb out of it.
  QString base;
  base.reserve(title.size());
  for (const QChar c : title) {
    const bool bad = c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c);
    base += bad ? QLatin1Char('_') : c;
  }
  base = base.trimmed();
  while (base.startsWith(QLatin1Char('.'))) base.remove(0, 1);
  // Trimmed again because removing dots can expose a space: ". Song" becomes " Song" and then
  // "Song".
  base = base.trimmed();
  // A title made only of dots or spaces has nothing left by now, so "..." gives "Cover.png" for a
  // PNG.
  if (base.isEmpty()) base = QStringLiteral("Cover");
  return base + PictureFileExtension(kind);
}

void TArtworkCover::SaveAs() {
  if (!FPicture || FPicture->Image.isNull()) {
    lumen::QuickMessage(QStringLiteral("Invalid image"), QStringLiteral("It seems the image is not loaded or empty."));
    return;
  }
  // TitleSource is optional; without it the title is empty and the proposed name falls back to
  // "Cover".
  const QString title = TitleSource ? TitleSource() : QString();
  const std::optional<QString> path = AskSavePictureFile(window(), ProposedFileName(title, FPicture->Class), QString());
  if (!path) return;
  // The picture shown is a reduced copy; the file gets the stored bytes.
  SavePictureFile(*FPicture, *path, FStoredBytes);
}

void TArtworkCover::mouseReleaseEvent(QMouseEvent* event) {
  // Acts on release and only inside the view, so dragging out before letting go opens no menu.
  if (event->button() == Qt::RightButton && rect().contains(event->position().toPoint())) {
    FMenu->PopupAtPoint(event->globalPosition().toPoint());
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}
