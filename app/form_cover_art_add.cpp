/*
 * Lets the user prepare one picture, its description and its type before adding it. The working
 * picture is an optional owned by the caller and edited in place through a reference, so Cancel
 * undoes nothing. Loading, cropping, resizing and clearing all change that optional and then
 * refresh the controls from it; UpdateButtons and UpdatePreview keep no state of their own. The
 * dialog adds nothing itself: the caller reads the picture, SelectedType and Description after the
 * modal result.
 */
#include "app/form_cover_art_add.h"

#include <QLabel>

#include <array>

#include "app/artwork.h"
#include "lumen/button.h"
#include "lumen/dialogs.h"
#include "lumen/edit_box.h"
#include "lumen/panels.h"
#include "lumen/picture_view.h"
#include "lumen/radio_check.h"
#include "lumen/text_lines.h"
#include "lumen/theme_manager.h"

namespace {

// The parent owns the new heading, so callers may ignore the returned pointer.
lumen::FXTextBox* Heading(QWidget* parent, const QString& text, const QRect& place) {
  auto* heading = new lumen::FXTextBox(parent);
  heading->SetText(text);
  heading->setFont(lumen::ThemeManager().TypeFont(lumen::FXTypeRole::Heading, heading->font()));
  heading->setGeometry(place);
  return heading;
}

lumen::FXButton* Button(QWidget* parent, const QString& text, const QRect& place, bool accent = false) {
  auto* button = new lumen::FXButton(parent);
  button->SetText(text);
  if (accent) button->SetButtonKind(lumen::FXButtonKind::Accent);
  button->setGeometry(place);
  return button;
}

}  // namespace

TFormCoverArtAdd::TFormCoverArtAdd(std::optional<TPictureObject>& graphic, QWidget* parent)
    : lumen::FXDialogForm(parent), FArtworkGraphic(graphic) {
  setWindowTitle(QStringLiteral("Add new artwork"));
  if (TitleBar() != nullptr) {
    TitleBar()->SetCaption(QStringLiteral("Add new artwork"));
    TitleBar()->SetButtonsVisible(false, false, true);
  }
  SetResizable(false);
  setFixedSize(800, 511);
  const int top = GetTitlebarHeight() + 15;

  // Left: the preview and the crop buttons.
  // The preview's panel; its placeholder says "Image preview" while empty.
  auto* frame = new lumen::FXPanel(this);
  // The panel, the preview and the placeholder share one rectangle. Qt stacks later siblings on
  // top, so the panel has to be created first to stay behind the other two.
  frame->SetBackgroundColor(lumen::FXBackgroundColor::Content);
  frame->setGeometry(20, top + 30, 261, 261);
  FPreview = new lumen::CImage(this);
  FPreview->setGeometry(20, top + 30, 261, 261);
  FPreview->SetDrawMode(lumen::TDrawMode::CenterFit);
  FPreview->setAccessibleName(QStringLiteral("Image preview"));
  FPlaceholder = new QLabel(QStringLiteral("Image preview"), this);
  FPlaceholder->setGeometry(FPreview->geometry());
  FPlaceholder->setAlignment(Qt::AlignCenter);

  Heading(this, QStringLiteral("Crop image to square"), QRect(20, top + 300, 261, 26));
  FCenter = Button(this, QStringLiteral("Center"), QRect(20, top + 330, 261, 35), true);
  // Crop takes these tags as its argument, so the numbers here and the choice made there must
  // agree.
  FCenter->Tag = 0;
  FLeft = Button(this, QStringLiteral("Left"), QRect(20, top + 372, 127, 35));
  FLeft->Tag = 1;
  FRight = Button(this, QStringLiteral("Right"), QRect(154, top + 372, 127, 35));
  FRight->Tag = 2;
  for (lumen::FXButton* crop : {FCenter, FLeft, FRight}) {
    // `crop` is captured by value because the loop variable is gone by the time of a click.
    crop->OnClick = [this, crop] { Crop(crop->Tag); };
  }

  // Right: loading, tools, description, type.
  const int x = 310;
  Heading(this, QStringLiteral("Image loading"), QRect(x, top, 470, 26));
  FLoad = Button(this, QStringLiteral("Load..."), QRect(x, top + 30, 150, 35), true);
  FLoad->OnClick = [this] { LoadFromFile(); };
  FClipboard = Button(this, QStringLiteral("From clipboard"), QRect(x + 160, top + 30, 150, 35));
  FClipboard->OnClick = [this] { LoadFromClipboard(); };

  Heading(this, QStringLiteral("Image tools"), QRect(x, top + 75, 470, 26));
  FResize = Button(this, QStringLiteral("Resize..."), QRect(x, top + 105, 150, 35));
  FResize->OnClick = [this] { Resize(); };
  FClear = Button(this, QStringLiteral("Clear"), QRect(x + 160, top + 105, 150, 35));
  FClear->OnClick = [this] { ClearImage(); };

  Heading(this, QStringLiteral("Image description"), QRect(x, top + 150, 470, 26));
  FDescription = new lumen::FXEdit(this);
  FDescription->SetText(QString());
  FDescription->SetTextHint(QStringLiteral("Image description (optional)"));
  FDescription->setGeometry(x, top + 180, 470, 35);

  Heading(this, QStringLiteral("Artwork type"), QRect(x, top + 225, 470, 26));
  // One parent for the radio buttons, so that they form one group.
  auto* group = new QWidget(this);
  group->setGeometry(x, top + 255, 470, 6 * 25);
  // A name's index becomes its button's tag, and SelectedType turns that tag into the picture
  // type. Reordering or inserting names therefore changes the type that is stored.
  static const std::array<const char*, 17> kTypeNames{
      "Cover",        "Cover (back)",     "Leaflet page",     "Media (eg. CD)",     "Lead artist",
      "Artist/performer", "Conductor",    "Band/orchestra",   "Composer",           "Lyricist",
      "Recording location", "During recording", "During performance", "Movie",   "Illustration",
      "Band/artist logo", "Publisher"};
  for (int tag = 0; tag < static_cast<int>(kTypeNames.size()); ++tag) {
    auto* radio = new lumen::FXRadioButton(group);
    radio->SetText(QString::fromLatin1(kTypeNames[static_cast<size_t>(tag)]));
    radio->Tag = tag;
    // Fills columns of six from top to bottom: 17 names give 6, 6 and 5. Tag 8, "Composer", lands
    // in column 8 / 6 = 1 and row 8 % 6 = 2, at x = 157 and y = 50.
    radio->setGeometry((tag / 6) * 157, (tag % 6) * 25, 155, 25);
    FTypes.push_back(radio);
  }
  // Gives the group a checked button from the start, so that SelectedType has a tag to read even
  // if the user picks nothing.
  FTypes.front()->SetChecked(true);

  FCancel = Button(this, QStringLiteral("Cancel"), QRect(width() - 340, height() - 50, 150, 35));
  FCancel->ModalResult = lumen::mrCancel;
  FDone = Button(this, QStringLiteral("Done"), QRect(width() - 170, height() - 50, 150, 35), true);
  FDone->ModalResult = lumen::mrOk;

  // Has to come after all the buttons are created, since it uses their pointers without a test.
  UpdateButtons();
  // A picture kept from a cancelled dialog is shown, so that "Done" never
  // adds a picture the user cannot see.
  UpdatePreview();
}

TFormCoverArtAdd::~TFormCoverArtAdd() = default;

void TFormCoverArtAdd::ClearImage() {
  ArtworkGraphic().reset();
  UpdatePreview();
  UpdateButtons();
}

// `picture` must not refer to the working picture itself, because ClearImage destroys that before
// the copy is made. The callers here pass a local copy.
void TFormCoverArtAdd::LoadGraphic(const TPictureObject& picture) {
  ClearImage();
  ArtworkGraphic() = picture;
  UpdatePreview();
  UpdateButtons();
}

void TFormCoverArtAdd::UpdateButtons() {
  const std::optional<TPictureObject>& graphic = ArtworkGraphic();
  const bool held = graphic.has_value();
  // Cropping is offered only for a picture that is not square yet. A null image measures 0 by 0
  // and so counts as square.
  const bool square = held && graphic->Image.width() == graphic->Image.height();
  FDone->setEnabled(held);
  FResize->setEnabled(held);
  FClear->setEnabled(held);
  for (lumen::FXButton* crop : {FCenter, FLeft, FRight}) crop->setEnabled(held && !square);
}

void TFormCoverArtAdd::UpdatePreview() {
  // Cleared first, so that no earlier picture stays visible when there is none to show or its
  // image is null.
  FPreview->ClearPicture();
  const std::optional<TPictureObject>& graphic = ArtworkGraphic();
  if (graphic && !graphic->Image.isNull()) FPreview->SetPicture(graphic->Image);
  FPlaceholder->setVisible(!FPreview->HasPicture());
}

void TFormCoverArtAdd::LoadFromFile() {
  const std::optional<QString> path = AskOpenPictureFile(this);
  if (!path) return;
  // Messages for a file that is no picture or does not decode come from
  // LoadPictureFile; the working picture stays as it was then.
  const std::optional<TPictureObject> picture = LoadPictureFile(path->toStdString());
  if (picture) LoadGraphic(*picture);
}

void TFormCoverArtAdd::LoadFromClipboard() {
  // Without a picture from the clipboard the working picture stays as it is.
  const std::optional<TPictureObject> picture = LoadGraphicFromClipboard();
  if (picture) LoadGraphic(*picture);
}

void TFormCoverArtAdd::Crop(int tag) {
  std::optional<TPictureObject>& graphic = ArtworkGraphic();
  if (!graphic) return;
  // Any tag other than 1 or 2 means Center.
  const TCropAlignment alignment = tag == 1   ? TCropAlignment::Start
                                   : tag == 2 ? TCropAlignment::End
                                              : TCropAlignment::Center;
  CropToSquare(*graphic, alignment);
  UpdatePreview();
  // Once the picture is square, this turns the three crop buttons off.
  UpdateButtons();
}

void TFormCoverArtAdd::Resize() {
  std::optional<TPictureObject>& graphic = ArtworkGraphic();
  if (!graphic) return;
  // The Resize button is enabled for any held picture, so a picture that is not square gets here
  // and is answered with a message instead of the size prompt.
  if (graphic->Image.width() != graphic->Image.height()) {
    lumen::QuickMessage(ResizeResultMessage(TResizeResult::NotSquare));
    return;
  }
  lumen::FXInputBox input;
  input.Title = QStringLiteral("Resize");
  input.Text = QStringLiteral("Enter the new image size");
  input.NumbersOnly = true;
  input.Value = QString::number(graphic->Image.width());
  if (!input.Execute()) return;
  // Digits only: an emptied field is 0, and a number too long for 64 bits is
  // simply too large.
  const QString text = input.Value.trimmed();
  // Starts as true because the branch for an empty field never sets it. "99999999999999999999"
  // does not fit in 64 bits, so toLongLong sets it to false and the result is TooLarge without a
  // call to ResizePicture. An empty field does reach ResizePicture, as size 0.
  bool ok = true;
  const qint64 size = text.isEmpty() ? 0 : text.toLongLong(&ok);
  const TResizeResult result = ok ? ResizePicture(*graphic, size) : TResizeResult::TooLarge;
  if (result != TResizeResult::Done) {
    lumen::QuickMessage(ResizeResultMessage(result));
    return;
  }
  // The buttons need no update: a picture is still held, and it had already passed the square
  // test.
  UpdatePreview();
}

// The first button is asked for the tag checked in its group, not for its own tag.
TArtworkType TFormCoverArtAdd::SelectedType() const { return ArtworkTypeOfTag(FTypes.front()->GetCheckedTag()); }

QString TFormCoverArtAdd::Description() const { return FDescription->Text(); }
