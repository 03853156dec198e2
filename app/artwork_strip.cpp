#include "app/artwork_strip.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include <exception>

#include "app/artwork.h"
#include "app/form_cover_art.h"
#include "app/form_cover_art_add.h"
#include "lumen/button.h"
#include "lumen/dialogs.h"
#include "lumen/picture_view.h"
#include "lumen/popup_menu.h"
#include "lumen/theme_manager.h"

std::function<int(QDialog&)> TArtworkStrip::ModalHook;

namespace {

// The strip's icons that the icon font has no glyph for, drawn here: an eye,
// a left chevron and a plus, in the colour of the button's text.
enum class TStripIcon { Eye, ChevronLeft, Plus };

QPixmap DrawStripIcon(TStripIcon icon, const QColor& color) {
  QPixmap pixmap(48, 48);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  switch (icon) {
    case TStripIcon::Eye: {
      QPainterPath lid;
      lid.moveTo(4, 24);
      lid.quadTo(24, 4, 44, 24);
      lid.quadTo(24, 44, 4, 24);
      painter.drawPath(lid);
      painter.setBrush(color);
      painter.drawEllipse(QPointF(24, 24), 6, 6);
      break;
    }
    case TStripIcon::ChevronLeft:
      painter.drawPolyline(QPolygonF({QPointF(30, 10), QPointF(16, 24), QPointF(30, 38)}));
      break;
    case TStripIcon::Plus:
      painter.drawLine(QPointF(24, 8), QPointF(24, 40));
      painter.drawLine(QPointF(8, 24), QPointF(40, 24));
      break;
  }
  return pixmap;
}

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

lumen::FXIconSelect DrawnIcon(TStripIcon icon, bool accent) {
  const QColor color = accent                               ? QColor(Qt::white)
                       : lumen::ThemeManager().DarkTheme() ? QColor(0xE6, 0xE6, 0xE6)
                                                            : QColor(0x30, 0x30, 0x30);
  return lumen::FXIconSelect::FromPixmap(DrawStripIcon(icon, color));
}

int RunModal(lumen::FXDialogForm& dialog) {
  if (TArtworkStrip::ModalHook) return TArtworkStrip::ModalHook(dialog);
  return dialog.ShowModal();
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

  FPreview = IconButton(this, DrawnIcon(TStripIcon::Eye, true), QStringLiteral("Preview this artwork"), true);
  FPrevious =
      IconButton(this, DrawnIcon(TStripIcon::ChevronLeft, false), QStringLiteral("View previous artwork"), false);
  FNext = IconButton(this, lumen::FXIconSelect::Segoe(0xE76C), QStringLiteral("View next artwork"), false);
  FDelete = IconButton(this, lumen::FXIconSelect::Segoe(0xE107), QStringLiteral("Delete this artwork"), false);
  FAdd = IconButton(this, DrawnIcon(TStripIcon::Plus, false), QStringLiteral("Add new artwork"), false);

  FPreview->OnClick = [this] { PreviewArtwork(); };
  FPrevious->OnClick = [this] { PreviousArtwork(); };
  FNext->OnClick = [this] { NextArtwork(); };
  FDelete->OnClick = [this] { DeleteSelectedArtwork(); };
  FAdd->OnClick = [this] { AddNewArtwork(); };

  resize(260, 80);
  SelectArtwork(-1);
  LayoutControls();
}

TArtworkStrip::~TArtworkStrip() = default;

void TArtworkStrip::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutControls();
}

void TArtworkStrip::LayoutControls() {
  const int w = width();
  FCaption->setGeometry(0, 0, w - 70, 26);
  FCounter->setGeometry(w - 70, 0, 70, 26);
  int x = 0;
  for (lumen::FXButton* button : {FPreview, FPrevious, FNext, FDelete, FAdd}) {
    button->setGeometry(x, 35, 45, 35);
    x += 50;
  }
}

int TArtworkStrip::ArtworkCount() const {
  if (FEditor == nullptr || !FEditor->Supports(TEncoderProp::Artwork)) return 0;
  try {
    return static_cast<int>(FEditor->GetArtworkCount());
  } catch (const std::exception&) {
    return 0;
  }
}

void TArtworkStrip::SetEditor(TGenericEncodingEditor* editor) {
  FEditor = editor;
  SelectArtwork(0);
}

void TArtworkStrip::Refresh() { SelectArtwork(FArtworkIndex < 0 ? 0 : FArtworkIndex); }

void TArtworkStrip::SelectArtwork(int index) {
  const int count = ArtworkCount();
  if (index >= count) index = count - 1;
  if (index < -1) index = count > 0 ? 0 : -1;
  FArtworkIndex = index;
  FCounter->setText(CounterText());
  FPrevious->setEnabled(index > 0);
  FNext->setEnabled(index < count - 1);
  FDelete->setEnabled(index != -1);
  FPreview->setEnabled(index != -1);
  FAdd->setEnabled(FEditor != nullptr);
}

QString TArtworkStrip::CounterText() const {
  return QStringLiteral("%1/%2").arg(FArtworkIndex + 1).arg(ArtworkCount());
}

void TArtworkStrip::Changed(bool modified) {
  if (OnCoverChanged) OnCoverChanged();
  if (modified && OnModified) OnModified();
}

void TArtworkStrip::PreviousArtwork() {
  if (FArtworkIndex > 0) SelectArtwork(FArtworkIndex - 1);
}

void TArtworkStrip::NextArtwork() {
  if (FArtworkIndex + 1 < ArtworkCount()) SelectArtwork(FArtworkIndex + 1);
}

void TArtworkStrip::DeleteSelectedArtwork() {
  if (FEditor == nullptr || FArtworkIndex < 0) return;
  const int deleted = FArtworkIndex;
  try {
    FEditor->DeleteArtwork(deleted);
  } catch (const std::exception&) {
    lumen::QuickMessage(QStringLiteral("The artwork could not be deleted."));
    SelectArtwork(FArtworkIndex);
    return;
  }
  SelectArtwork(deleted > 0 ? deleted - 1 : 0);
  Changed(true);
}

void TArtworkStrip::PreviewArtwork() {
  if (FEditor == nullptr || FArtworkIndex < 0) return;
  TArtworkType type = TArtworkType::Unknown;
  std::u16string description;
  std::optional<TPictureObject> picture;
  try {
    picture = GetArtwork(*FEditor, FArtworkIndex, type, description);
  } catch (const std::exception&) {
    ImageErrorMessage();
    return;
  }
  TFormCoverArt viewer(window());
  viewer.SetArtwork(std::move(picture), type, FArtworkIndex,
                    QString::fromUtf16(description.data(), static_cast<qsizetype>(description.size())));
  RunModal(viewer);
}

void TArtworkStrip::AddNewArtwork() {
  if (FEditor == nullptr) return;
  TArtworkType type = TArtworkType::Cover;
  QString description;
  {
    TFormCoverArtAdd dialog(window());
    if (RunModal(dialog) != lumen::mrOk) return;
    type = dialog.SelectedType();
    description = dialog.Description();
  }
  std::optional<TPictureObject>& graphic = TFormCoverArtAdd::ArtworkGraphic();
  if (!graphic) return;
  try {
    AddArtwork(*FEditor, *graphic, type, description.toStdU16String());
  } catch (const std::exception&) {
    // A GIF has no stored format; the working picture stays for another try.
    lumen::QuickMessage(QStringLiteral("The artwork could not be embeded into the Audio Tags."));
    return;
  }
  graphic.reset();
  SelectArtwork(ArtworkCount() - 1);
  Changed(true);
}

bool TArtworkStrip::ReplaceArtwork(const TPictureObject& picture, bool askCrop) {
  if (FEditor == nullptr) return false;
  const bool replaced = ::ReplaceArtwork(*FEditor, picture, askCrop);
  if (replaced) {
    SelectArtwork(0);
    Changed(true);
  }
  return replaced;
}

bool TArtworkStrip::ReplaceArtworkFromFile(const std::string& path) {
  if (FEditor == nullptr) return false;
  std::optional<TPictureObject> picture = LoadPictureFile(path);
  if (!picture) return false;
  return ReplaceArtwork(*picture, true);
}

// ---------------------------------------------------------------- the cover --

TArtworkCover::TArtworkCover(QWidget* parent) : QWidget(parent) {
  setAccessibleName(QStringLiteral("Cover artwork"));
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
  FImage->setGeometry(rect());
  FPlaceholder->setGeometry(rect());
}

void TArtworkCover::Clear() {
  FPicture.reset();
  FStoredBytes.clear();
  FImage->ClearPicture();
  FPlaceholder->show();
}

void TArtworkCover::ShowPicture(const TPictureObject& picture) {
  FPicture = picture;
  FStoredBytes.clear();
  FImage->SetPicture(picture.Image);
  FPlaceholder->setVisible(!FImage->HasPicture());
}

bool TArtworkCover::ShowEditorCover(TGenericEncodingEditor* editor) {
  Clear();
  if (editor == nullptr || !editor->Supports(TEncoderProp::Artwork)) return false;
  try {
    if (editor->GetArtworkCount() == 0) return false;
    TArtworkType type{};
    std::u16string mimeType;
    std::u16string description;
    std::unique_ptr<TStream> stream = editor->GetArtworkS(0, type, mimeType, description);
    const std::optional<TPictureObject::Kind> kind = PictureKindOfMimeType(mimeType);
    if (!stream || !kind) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(stream->Remaining()));
    stream->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    const TPictureObject shown = LoadPictureFromBytes(*kind, bytes, kShownSide);
    if (shown.Image.isNull()) return false;
    ShowPicture(shown);
    FStoredBytes = std::move(bytes);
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
  base = base.trimmed();
  if (base.isEmpty()) base = QStringLiteral("Cover");
  return base + PictureFileExtension(kind);
}

void TArtworkCover::SaveAs() {
  if (!FPicture || FPicture->Image.isNull()) {
    lumen::QuickMessage(QStringLiteral("Invalid image"), QStringLiteral("It seems the image is not loaded or empty."));
    return;
  }
  const QString title = TitleSource ? TitleSource() : QString();
  const std::optional<QString> path = AskSavePictureFile(window(), ProposedFileName(title, FPicture->Class), QString());
  if (!path) return;
  if (FStoredBytes.empty()) {
    SavePictureFile(*FPicture, *path);
    return;
  }
  try {
    SavePictureFile(LoadPictureFromBytes(FPicture->Class, FStoredBytes), *path);
  } catch (const std::exception&) {
    ImageErrorMessage();
  }
}

void TArtworkCover::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton && rect().contains(event->position().toPoint())) {
    FMenu->PopupAtPoint(event->globalPosition().toPoint());
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}
