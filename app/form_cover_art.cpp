/*
 * Shows one picture beside its value lines and exports it on request. The constructor lays out
 * fixed controls, and SetArtwork then fills them, choosing between the image and a placeholder
 * that occupy the same rectangle. SaveAs works from the picture held here and from the stored
 * bytes. Those bytes are given separately and belong to the current picture only, so they have to
 * be set after SetArtwork.
 */
#include "app/form_cover_art.h"

#include <QLabel>

#include "app/artwork.h"
#include "lumen/button.h"
#include "lumen/picture_view.h"
#include "lumen/text_lines.h"
#include "lumen/theme_manager.h"

TFormCoverArt::TFormCoverArt(QWidget* parent) : lumen::FXDialogForm(parent) {
  setWindowTitle(QStringLiteral("Cover art viewer"));
  if (TitleBar() != nullptr) {
    TitleBar()->SetCaption(QStringLiteral("Cover art viewer"));
    TitleBar()->SetButtonsVisible(false, false, true);
  }
  SetResizable(false);
  setFixedSize(684, 380);
  const int top = GetTitlebarHeight() + 20;

  FImage = new lumen::CImage(this);
  FImage->setGeometry(20, top, 300, 300);
  FImage->SetDrawMode(lumen::TDrawMode::CenterFit);
  FImage->setAccessibleName(QStringLiteral("Artwork picture"));
  FPlaceholder = new QLabel(QStringLiteral("The MiMe type could not be decoded"), this);
  FPlaceholder->setGeometry(FImage->geometry());
  FPlaceholder->setAlignment(Qt::AlignCenter);
  FPlaceholder->setWordWrap(true);

  auto* heading = new lumen::FXTextBox(this);
  heading->SetText(QStringLiteral("Artwork info"));
  heading->setFont(lumen::ThemeManager().TypeFont(lumen::FXTypeRole::Subtitle, heading->font()));
  heading->setGeometry(340, top, 324, 34);

  // The four lines share one column and differ only in name and y; a pitch of 30 with a height of
  // 26 leaves 4 pixels between them.
  auto valueLine = [this](const QString& name, int y) {
    auto* line = new lumen::FXValueTextBox(this);
    line->SetValueName(name);
    line->setGeometry(340, y, 324, 26);
    return line;
  };
  FCoverType = valueLine(QStringLiteral("Cover type"), top + 44);
  FMimeType = valueLine(QStringLiteral("MiMe type"), top + 74);
  FIndex = valueLine(QStringLiteral("Index"), top + 104);
  FDescription = valueLine(QStringLiteral("Description"), top + 134);
  FDescription->SetWordWrap(true);
  // Replaces the single-line height of 26 set by valueLine, to make room for wrapped text.
  FDescription->setGeometry(340, top + 134, 324, 120);
  FDescription->SetLayoutVertical(lumen::TLayout::Beginning);

  FSaveAs = new lumen::FXButton(this);
  FSaveAs->SetText(QStringLiteral("Save as..."));
  FSaveAs->SetImage(lumen::FXIconSelect::Segoe(0xE118));
  FSaveAs->setGeometry(340, height() - 55, 150, 35);
  FSaveAs->OnClick = [this] { SaveAs(); };

  FClose = new lumen::FXButton(this);
  FClose->SetText(QStringLiteral("Close"));
  FClose->SetButtonKind(lumen::FXButtonKind::Accent);
  FClose->setGeometry(514, height() - 55, 150, 35);
  FClose->ModalResult = lumen::mrClose;
}

TFormCoverArt::~TFormCoverArt() = default;

void TFormCoverArt::SetArtwork(std::optional<TPictureObject> picture, TArtworkType type, int index,
                               const QString& description) {
  // `picture` is moved from here, so everything below has to read FPicture.
  FPicture = std::move(picture);
  FCoverType->SetValue(ArtworkTypeText(type));
  FMimeType->SetValue(PictureMimeText(FPicture));
  FIndex->SetValue(QString::number(index));
  FDescription->SetValue(description);
  if (FPicture && !FPicture->Image.isNull()) {
    FImage->SetPicture(FPicture->Image);
    FPlaceholder->hide();
  } else {
    FImage->ClearPicture();
    FPlaceholder->show();
  }
  // This tests for a picture, not for a decoded image: one whose image is null shows the
  // placeholder and can still be saved.
  FSaveAs->setEnabled(FPicture.has_value());
  // Drops the bytes of the previous picture, which would otherwise be saved for this one. Bytes
  // set before this call are lost.
  FStoredBytes.clear();
}

void TFormCoverArt::SaveAs() {
  if (!FPicture) return;
  // The picture keeps its own format whatever the name says, so the name
  // proposed carries that format's extension (a PNG is not offered as .jpeg).
  const QString extension = PictureFileExtension(FPicture->Class);
  // The extension includes its dot, and mid(1) removes it: ".png" gives the name "artwork.png" and
  // the plain extension "png".
  const std::optional<QString> path =
      AskSavePictureFile(this, QStringLiteral("artwork") + extension, extension.mid(1));
  if (!path) return;
  SavePictureFile(*FPicture, *path, FStoredBytes);
}
