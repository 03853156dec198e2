// The editor window's pictures: the kind of a picture file by its first
// bytes, crop geometry, the capped resize, replacing all pictures without
// losing the old ones when the new one is refused, the clipboard, the
// "Extra arwork" strip, the cover view's proposed names, the viewer and the
// add dialog driven offscreen with the dialog-answer hook.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QColor>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QCoreApplication>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/artwork.h"
#include "app/artwork_strip.h"
#include "app/form_cover_art.h"
#include "app/form_cover_art_add.h"
#include "editing/artwork_qt.h"
#include "editing/mp3_editor.h"
#include "lumen/button.h"
#include "lumen/dialogs.h"
#include "lumen/edit_box.h"
#include "lumen/picture_view.h"
#include "lumen/popup_menu.h"
#include "lumen/radio_check.h"
#include "lumen/text_lines.h"
#include "platform/memory_stream.h"
#include "tests/support/temp_dir.h"

namespace {

using Kind = TPictureObject::Kind;
using lumen::FXDialogAnswers;
using testsupport::Bytes;

// Each column has its own red value (x), so a crop shows which columns it
// kept; each row its own green value (y).
QImage Columns(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, x / 256 * 60));
  }
  return image;
}

TPictureObject Picture(Kind kind, int width, int height) {
  return TPictureObject{kind, Columns(width, height)};
}

Bytes Encoded(const QImage& image, const char* format) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return Bytes(data.begin(), data.end());
}

void AddStored(TGenericEncodingEditor& editor, const Bytes& bytes, std::u16string_view mime, TArtworkType type,
               std::u16string_view description) {
  TMemoryStream stream(bytes);
  editor.AddArtworkS(stream, type, mime, description);
}

struct TStored {
  TArtworkType Type;
  std::u16string Mime;
  std::u16string Description;
  std::vector<uint8_t> Data;
};

std::vector<TStored> StoredPictures(TGenericEncodingEditor& editor) {
  std::vector<TStored> all;
  for (int32_t i = 0; i < static_cast<int32_t>(editor.GetArtworkCount()); ++i) {
    TStored stored{};
    auto stream = editor.GetArtworkS(i, stored.Type, stored.Mime, stored.Description);
    if (stream) {
      stored.Data.resize(static_cast<size_t>(stream->GetSize()));
      stream->ReadBuffer(stored.Data.data(), static_cast<int64_t>(stored.Data.size()));
    }
    all.push_back(std::move(stored));
  }
  return all;
}

bool operator==(const TStored& a, const TStored& b) {
  return a.Type == b.Type && a.Mime == b.Mime && a.Description == b.Description && a.Data == b.Data;
}

// An MP3 editor with three pictures in memory: a PNG cover, a JPEG back
// cover and a PNG band photo.
std::unique_ptr<TMP3Editor> EditorWithThreePictures() {
  auto editor = std::make_unique<TMP3Editor>();
  AddStored(*editor, Encoded(Columns(40, 40), "PNG"), u"image/png", TArtworkType::Cover, u"front");
  AddStored(*editor, Encoded(Columns(30, 30), "JPEG"), u"image/jpeg", TArtworkType::CoverBack, u"back");
  AddStored(*editor, Encoded(Columns(20, 20), "PNG"), u"image/png", TArtworkType::Band, u"band");
  return editor;
}

// An editor that refuses every new picture after accepting its bytes, as a
// format with a size limit would.
class TRefusingEditor : public TMP3Editor {
 public:
  bool Refuse = false;
  void AddArtworkS(TStream& stream, TArtworkType type, std::u16string_view mimeType,
                   std::u16string_view description) override {
    if (Refuse) throw EEditorError("refused");
    TMP3Editor::AddArtworkS(stream, type, mimeType, description);
  }
};

// Every test starts with an empty answer queue and fails on any dialog it
// did not answer; the file dialogs and modal windows are hooked.
class ArtworkTest : public testing::Test {
 protected:
  void SetUp() override {
    FXDialogAnswers::Clear();
    FXDialogAnswers::SetFailWhenEmpty(true);
    TFormCoverArtAdd::ArtworkGraphic().reset();
  }
  void TearDown() override {
    EXPECT_TRUE(FXDialogAnswers::Failures().isEmpty()) << FXDialogAnswers::Failures().join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(FXDialogAnswers::Pending(), 0);
    FXDialogAnswers::Clear();
    TPictureFileDialogs::OpenHook = nullptr;
    TPictureFileDialogs::SaveHook = nullptr;
    TArtworkStrip::ModalHook = nullptr;
    TFormCoverArtAdd::ArtworkGraphic().reset();
  }

  // The texts of the dialogs answered so far.
  static QStringList Texts() {
    QStringList texts;
    for (const auto& dialog : FXDialogAnswers::History()) texts << dialog.Text;
    return texts;
  }

  testsupport::TTempDir FDir;
};

// ------------------------------------------------------------ picture kinds --

TEST_F(ArtworkTest, PictureTypeComesFromTheFirstBytesNotTheName) {
  const Bytes jpeg = Encoded(Columns(8, 8), "JPEG");
  struct Case {
    const char* Name;
    Bytes Content;
    std::optional<Kind> Expected;
  } cases[] = {
      {"bitmap.bin", {0x42, 0x4D, 0, 0}, Kind::Bitmap},
      {"png.jpg", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0}, Kind::PNG},
      {"jpeg.png", jpeg, Kind::JPEG},
      {"jfif.gif", {0x49, 0x46, 0x00, 0x01, 0x20}, Kind::JPEG},
      {"gif.bmp", {0x47, 0x49, 0x46, 0x38}, Kind::GIF},
      {"text.png", testsupport::ToBytes("hello, not a picture"), std::nullopt},
      {"short-png.png", {0x89, 0x50, 0x4E, 0x47}, std::nullopt},
      {"short-gif.gif", {0x47, 0x49}, std::nullopt},
      {"empty.png", {}, std::nullopt},
      {"png-late.png", {0, 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string path = FDir.File(c.Name);
    testsupport::WriteFileBytes(path, c.Content);
    EXPECT_EQ(DetectPictureType(path), c.Expected) << c.Name;
  }
  EXPECT_EQ(DetectPictureType(FDir.File("missing.png")), std::nullopt);
  EXPECT_EQ(DetectPictureType(FDir.Path()), std::nullopt);  // a folder
}

// ------------------------------------------------------------- crop geometry --

TEST_F(ArtworkTest, CropKeepsTheAskedPartOfTheSmallerSide) {
  struct Case {
    QSize Size;
    TCropAlignment Alignment;
    QRect Kept;
  } cases[] = {
      {{300, 200}, TCropAlignment::Start, {0, 0, 200, 200}},
      {{300, 200}, TCropAlignment::Center, {50, 0, 200, 200}},
      {{300, 200}, TCropAlignment::End, {100, 0, 200, 200}},
      {{200, 300}, TCropAlignment::Start, {0, 0, 200, 200}},
      {{200, 300}, TCropAlignment::Center, {0, 50, 200, 200}},
      {{200, 300}, TCropAlignment::End, {0, 100, 200, 200}},
      {{150, 150}, TCropAlignment::End, {0, 0, 150, 150}},
      {{0, 0}, TCropAlignment::Center, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CropSourceRect(c.Size, c.Alignment), c.Kept)
        << c.Size.width() << "x" << c.Size.height() << " " << static_cast<int>(c.Alignment);
  }

  // The pixels follow the geometry, and the picture keeps its class.
  TPictureObject picture = Picture(Kind::JPEG, 300, 200);
  CropToSquare(picture, TCropAlignment::Center);
  EXPECT_EQ(picture.Class, Kind::JPEG);
  ASSERT_EQ(picture.Image.size(), QSize(200, 200));
  EXPECT_EQ(qRed(picture.Image.pixel(0, 0)), 50);
  EXPECT_EQ(qRed(picture.Image.pixel(199, 10)), 249);
  EXPECT_EQ(qGreen(picture.Image.pixel(0, 199)), 199);
}

// ------------------------------------------------------------------- resize --

TEST_F(ArtworkTest, ResizeStretchesSquaresAndRefusesSizesBeyondTheCap) {
  TPictureObject picture = Picture(Kind::JPEG, 500, 500);
  EXPECT_EQ(ResizePicture(picture, 600), TResizeResult::Done);
  EXPECT_EQ(picture.Image.size(), QSize(600, 600));
  EXPECT_EQ(picture.Class, Kind::JPEG);

  struct Case {
    int64_t Size;
    TResizeResult Expected;
  } refused[] = {{0, TResizeResult::Invalid},
                 {-5, TResizeResult::Invalid},
                 {MaxPictureSide + 1, TResizeResult::TooLarge},
                 {int64_t{1} << 40, TResizeResult::TooLarge}};
  for (const Case& c : refused) {
    EXPECT_EQ(ResizePicture(picture, c.Size), c.Expected) << c.Size;
    EXPECT_EQ(picture.Image.size(), QSize(600, 600)) << "a refused resize leaves the picture";
  }
  EXPECT_EQ(ResizeResultMessage(TResizeResult::Invalid), QStringLiteral("Invalid size."));
  EXPECT_FALSE(ResizeResultMessage(TResizeResult::TooLarge).isEmpty());

  TPictureObject wide = Picture(Kind::PNG, 30, 20);
  EXPECT_EQ(ResizePicture(wide, 10), TResizeResult::NotSquare);
  EXPECT_EQ(wide.Image.size(), QSize(30, 20));
}

// ---------------------------------------------------------------- the texts --

TEST_F(ArtworkTest, TypeTextsTagsAndMimeTexts) {
  EXPECT_EQ(ArtworkTypeText(TArtworkType::Cover), QStringLiteral("Cover (front)"));
  EXPECT_EQ(ArtworkTypeText(TArtworkType::Media), QStringLiteral("Media (e.g. label side of CD)"));
  EXPECT_EQ(ArtworkTypeText(TArtworkType::Publisher), QStringLiteral("Publisher/Studio logotype"));
  EXPECT_EQ(ArtworkTypeText(TArtworkType::Unknown), QStringLiteral("Other"));
  EXPECT_EQ(ArtworkTypeText(static_cast<TArtworkType>(200)), QStringLiteral("Other"));

  EXPECT_EQ(ArtworkTypeOfTag(0), TArtworkType::Cover);
  EXPECT_EQ(ArtworkTypeOfTag(3), TArtworkType::Media);
  EXPECT_EQ(ArtworkTypeOfTag(16), TArtworkType::Publisher);
  EXPECT_EQ(ArtworkTypeOfTag(17), TArtworkType::Unknown);
  EXPECT_EQ(ArtworkTypeOfTag(-1), TArtworkType::Unknown);

  EXPECT_EQ(PictureMimeText(Picture(Kind::PNG, 1, 1)), QStringLiteral("image/png"));
  EXPECT_EQ(PictureMimeText(Picture(Kind::JPEG, 1, 1)), QStringLiteral("image/jpeg"));
  EXPECT_EQ(PictureMimeText(Picture(Kind::Bitmap, 1, 1)), QStringLiteral("image/bmp"));
  EXPECT_EQ(PictureMimeText(std::nullopt), QStringLiteral("unknown"));
}

// ---------------------------------------------------- replacing all pictures --

TEST_F(ArtworkTest, ReplacingWithASquareJpegLeavesOneCover) {
  auto editor = EditorWithThreePictures();
  ASSERT_TRUE(ReplaceArtwork(*editor, Picture(Kind::JPEG, 64, 64), true));  // square: no question
  const auto stored = StoredPictures(*editor);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].Type, TArtworkType::Cover);
  EXPECT_EQ(stored[0].Mime, u"image/jpeg");
  EXPECT_EQ(stored[0].Description, u"");
  EXPECT_TRUE(FXDialogAnswers::History().empty());
}

TEST_F(ArtworkTest, ReplacementLeavesOnlyTheNewPictureInEveryFormatWithPictures) {
  for (const char16_t* extension : {u".mp3", u".flac", u".ogg", u".opus"}) {
    SCOPED_TRACE(QString::fromUtf16(extension).toStdString());
    auto editor = TGenericEncodingEditor::CreateNew(extension);
    ASSERT_TRUE(editor->Supports(TEncoderProp::Artwork));
    AddStored(*editor, Encoded(Columns(10, 10), "PNG"), u"image/png", TArtworkType::Band, u"old one");
    AddStored(*editor, Encoded(Columns(12, 12), "PNG"), u"image/png", TArtworkType::Artist, u"old two");
    ASSERT_TRUE(ReplaceAllArtwork(*editor, Picture(Kind::JPEG, 16, 16), TArtworkType::Cover, u""));
    const auto stored = StoredPictures(*editor);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].Type, TArtworkType::Cover);
    EXPECT_EQ(stored[0].Mime, u"image/jpeg");
    EXPECT_EQ(stored[0].Description, u"");
  }
}

TEST_F(ArtworkTest, AReplacementThatFailsKeepsTheOldPictures) {
  // A GIF has no stored format: refused before the tag is touched.
  {
    auto editor = EditorWithThreePictures();
    const auto before = StoredPictures(*editor);
    FXDialogAnswers::PushButton(0);
    EXPECT_FALSE(ReplaceArtwork(*editor, Picture(Kind::GIF, 16, 16), false));
    EXPECT_EQ(FXDialogAnswers::Last().Text, QStringLiteral("The artwork could not be embeded into the Audio Tags."));
    EXPECT_EQ(StoredPictures(*editor), before);
  }
  // The editor itself refuses the encoded picture.
  {
    TRefusingEditor editor;
    AddStored(editor, Encoded(Columns(10, 10), "PNG"), u"image/png", TArtworkType::Cover, u"one");
    AddStored(editor, Encoded(Columns(12, 12), "JPEG"), u"image/jpeg", TArtworkType::Artist, u"two");
    const auto before = StoredPictures(editor);
    editor.Refuse = true;
    EXPECT_FALSE(ReplaceAllArtwork(editor, Picture(Kind::PNG, 8, 8), TArtworkType::Cover, u""));
    EXPECT_EQ(StoredPictures(editor), before);
  }
  // An empty image does not encode.
  {
    auto editor = EditorWithThreePictures();
    EXPECT_FALSE(ReplaceAllArtwork(*editor, TPictureObject{Kind::PNG, QImage()}, TArtworkType::Cover, u""));
    EXPECT_EQ(editor->GetArtworkCount(), 3u);
  }
}

TEST_F(ArtworkTest, TheCropQuestionsDecideWhatIsStored) {
  struct Case {
    std::vector<int> Answers;
    bool Replaced;
    QSize StoredSize;
    int FirstRed;  // red of the stored picture's left column
  } cases[] = {
      {{lumen::mrCancel}, false, {}, 0},
      {{lumen::mrNo}, true, {300, 200}, 0},
      {{lumen::mrYes, lumen::mrYes}, true, {200, 200}, 0},   // Start
      {{lumen::mrYes, lumen::mrNo}, true, {200, 200}, 50},   // Center
      {{lumen::mrYes, lumen::mrCancel}, true, {200, 200}, 100},  // End
  };
  for (const Case& c : cases) {
    FXDialogAnswers::Clear();
    FXDialogAnswers::SetFailWhenEmpty(true);
    auto editor = EditorWithThreePictures();
    for (int answer : c.Answers) FXDialogAnswers::PushResult(answer);
    EXPECT_EQ(ReplaceArtwork(*editor, Picture(Kind::PNG, 300, 200), true), c.Replaced);
    ASSERT_EQ(FXDialogAnswers::Pending(), 0);
    EXPECT_EQ(FXDialogAnswers::History().front().Title, QStringLiteral("File size missmatch"));
    if (c.Answers.size() > 1) {
      const auto& alignment = FXDialogAnswers::History()[1];
      EXPECT_EQ(alignment.Title, QStringLiteral("Cropping configuration"));
      ASSERT_EQ(alignment.Buttons.size(), 3u);
      EXPECT_EQ(alignment.Buttons[0].Text, QStringLiteral("Start"));
      EXPECT_EQ(alignment.Buttons[1].Text, QStringLiteral("Center"));
      EXPECT_EQ(alignment.Buttons[2].Text, QStringLiteral("End"));
    }
    if (!c.Replaced) {
      EXPECT_EQ(editor->GetArtworkCount(), 3u);
      continue;
    }
    ASSERT_EQ(editor->GetArtworkCount(), 1u);
    const auto stored = GetArtwork(*editor, 0);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->Image.size(), c.StoredSize);
    EXPECT_EQ(qRed(stored->Image.pixel(0, 0)), c.FirstRed);
  }
}

TEST_F(ArtworkTest, ReplacingFromAFileReadsItsBytesAndReportsBadFiles) {
  auto editor = EditorWithThreePictures();
  const std::string text = FDir.File("notes.png");
  testsupport::WriteFileText(text, "just some words");
  FXDialogAnswers::PushButton(0);
  EXPECT_FALSE(ReplaceArtworkFromFile(*editor, text));
  EXPECT_EQ(FXDialogAnswers::Last().Text,
            QStringLiteral("That file did not match any valid image signatures. The MIME type could not be determined."));

  // JPEG signature, then rubbish: reported where it was asked for.
  const std::string broken = FDir.File("broken.jpg");
  testsupport::WriteFileBytes(broken, Bytes{0xFF, 0xD8, 0xFF, 0x00, 0x13, 0x37});
  FXDialogAnswers::PushButton(0);
  EXPECT_FALSE(ReplaceArtworkFromFile(*editor, broken));
  EXPECT_EQ(FXDialogAnswers::Last().Text, QStringLiteral("Could not load image"));
  EXPECT_EQ(editor->GetArtworkCount(), 3u);

  // A JPEG named .png is stored as a JPEG.
  const std::string disguised = FDir.File("cover.png");
  testsupport::WriteFileBytes(disguised, Encoded(Columns(32, 32), "JPEG"));
  EXPECT_TRUE(ReplaceArtworkFromFile(*editor, disguised));
  const auto stored = StoredPictures(*editor);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].Mime, u"image/jpeg");
}

// --------------------------------------------------------------- clipboard --

TEST_F(ArtworkTest, ClipboardGivesAPngPictureOrSaysWhyNot) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText(QStringLiteral("only words"));
  FXDialogAnswers::PushButton(0);
  EXPECT_FALSE(LoadGraphicFromClipboard().has_value());
  EXPECT_EQ(FXDialogAnswers::Last().Text, QStringLiteral("No image was found in the clipboard."));

  clipboard->setImage(Columns(12, 7));
  const auto picture = LoadGraphicFromClipboard();
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->Class, Kind::PNG);
  EXPECT_EQ(picture->Image.size(), QSize(12, 7));
  clipboard->clear();
}

// --------------------------------------------------------------- the strip --

TEST_F(ArtworkTest, StripCounterAndButtonsFollowTheSelection) {
  auto editor = EditorWithThreePictures();
  TArtworkStrip strip;
  int modified = 0;
  int coverChanged = 0;
  strip.OnModified = [&] { ++modified; };
  strip.OnCoverChanged = [&] { ++coverChanged; };

  auto states = [&] {
    return std::vector<bool>{strip.PreviewButton()->isEnabled(), strip.PreviousButton()->isEnabled(),
                             strip.NextButton()->isEnabled(), strip.DeleteButton()->isEnabled(),
                             strip.AddButton()->isEnabled()};
  };
  EXPECT_EQ(strip.CounterLabel()->text(), QStringLiteral("0/0"));

  strip.SetEditor(editor.get());
  EXPECT_EQ(strip.CounterLabel()->text(), QStringLiteral("1/3"));
  EXPECT_EQ(strip.ArtworkIndex(), 0);
  EXPECT_EQ(states(), (std::vector<bool>{true, false, true, true, true}));

  strip.NextButton()->Click();
  strip.NextButton()->Click();
  EXPECT_EQ(strip.CounterLabel()->text(), QStringLiteral("3/3"));
  EXPECT_EQ(states(), (std::vector<bool>{true, true, false, true, true}));
  EXPECT_EQ(modified, 0);

  // Deleting picture 2 of 3 selects picture 1.
  strip.PreviousButton()->Click();
  strip.DeleteButton()->Click();
  EXPECT_EQ(strip.CounterLabel()->text(), QStringLiteral("1/2"));
  EXPECT_EQ(StoredPictures(*editor)[1].Description, u"band");
  EXPECT_EQ(modified, 1);
  EXPECT_EQ(coverChanged, 1);

  strip.DeleteButton()->Click();
  strip.DeleteButton()->Click();
  EXPECT_EQ(strip.CounterLabel()->text(), QStringLiteral("0/0"));
  EXPECT_EQ(strip.ArtworkIndex(), -1);
  EXPECT_EQ(states(), (std::vector<bool>{false, false, false, false, true}));
  EXPECT_EQ(modified, 3);

  strip.SetEditor(nullptr);
  EXPECT_EQ(strip.CounterLabel()->text(), QStringLiteral("0/0"));
  EXPECT_FALSE(strip.AddButton()->isEnabled());

  // The hints are the buttons' accessible names.
  EXPECT_EQ(strip.PreviewButton()->toolTip(), QStringLiteral("Preview this artwork"));
  EXPECT_EQ(strip.DeleteButton()->toolTip(), QStringLiteral("Delete this artwork"));
  EXPECT_EQ(strip.AddButton()->toolTip(), QStringLiteral("Add new artwork"));
  EXPECT_EQ(strip.NextButton()->toolTip(), QStringLiteral("View next artwork"));
}

TEST_F(ArtworkTest, StripReplacementSelectsTheNewCoverAndMarksModified) {
  auto editor = EditorWithThreePictures();
  TArtworkStrip strip;
  int modified = 0;
  strip.OnModified = [&] { ++modified; };
  strip.SetEditor(editor.get());
  strip.NextButton()->Click();

  FXDialogAnswers::PushButton(0);
  EXPECT_FALSE(strip.ReplaceArtwork(Picture(Kind::GIF, 4, 4), false));
  EXPECT_EQ(modified, 0);
  EXPECT_EQ(strip.CounterLabel()->text(), QStringLiteral("2/3"));

  EXPECT_TRUE(strip.ReplaceArtwork(Picture(Kind::PNG, 4, 4), false));
  EXPECT_EQ(modified, 1);
  EXPECT_EQ(strip.CounterLabel()->text(), QStringLiteral("1/1"));
}

// -------------------------------------------------------------- the viewer --

TEST_F(ArtworkTest, PreviewShowsTheSelectedPictureAndSavesItInItsOwnFormat) {
  auto editor = EditorWithThreePictures();
  TArtworkStrip strip;
  strip.SetEditor(editor.get());
  strip.NextButton()->Click();
  strip.NextButton()->Click();

  QString proposed;
  QString suffix;
  const std::string saved = FDir.File("exported.jpeg");  // the name's extension does not decide the format
  TPictureFileDialogs::SaveHook = [&](QWidget*, const QString& name, const QString& defaultSuffix) {
    proposed = name;
    suffix = defaultSuffix;
    return std::optional<QString>(QString::fromStdString(saved));
  };
  int shown = 0;
  TArtworkStrip::ModalHook = [&](QDialog& dialog) {
    auto* viewer = dynamic_cast<TFormCoverArt*>(&dialog);
    EXPECT_NE(viewer, nullptr);
    if (viewer == nullptr) return lumen::mrCancel;
    ++shown;
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Cover art viewer"));
    EXPECT_EQ(viewer->CoverTypeLine()->Value(), QStringLiteral("Band/Orchestra"));
    EXPECT_EQ(viewer->MimeTypeLine()->Value(), QStringLiteral("image/png"));
    EXPECT_EQ(viewer->IndexLine()->Value(), QStringLiteral("2"));
    EXPECT_EQ(viewer->DescriptionLine()->Value(), QStringLiteral("band"));
    EXPECT_TRUE(viewer->Placeholder()->isHidden());
    viewer->SaveAsButton()->Click();
    return lumen::mrClose;
  };
  strip.PreviewButton()->Click();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(proposed, QStringLiteral("artwork.png"));
  EXPECT_EQ(suffix, QStringLiteral("png"));
  EXPECT_EQ(DetectPictureType(saved), Kind::PNG);
}

// The viewer's export is the stored picture itself, byte for byte: a JPEG
// decoded and encoded again would lose quality.
TEST_F(ArtworkTest, ViewerExportsTheStoredBytes) {
  auto editor = EditorWithThreePictures();
  TArtworkStrip strip;
  strip.SetEditor(editor.get());
  strip.NextButton()->Click();  // the JPEG
  const std::string saved = FDir.File("back.jpeg");
  TPictureFileDialogs::SaveHook = [&](QWidget*, const QString&, const QString&) {
    return std::optional<QString>(QString::fromStdString(saved));
  };
  TArtworkStrip::ModalHook = [&](QDialog& dialog) {
    if (auto* viewer = dynamic_cast<TFormCoverArt*>(&dialog)) viewer->SaveAsButton()->Click();
    return lumen::mrClose;
  };
  strip.PreviewButton()->Click();
  EXPECT_EQ(testsupport::ReadFileBytes(saved), Encoded(Columns(30, 30), "JPEG"));
}

TEST_F(ArtworkTest, PreviewOfADamagedPictureSaysSoAndOpensNothing) {
  TMP3Editor editor;
  AddStored(editor, Bytes{0x89, 0x50, 0x4E, 0x47, 1, 2, 3}, u"image/png", TArtworkType::Cover, u"");
  AddStored(editor, Encoded(Columns(5, 5), "PNG"), u"image/x-unheard-of", TArtworkType::Cover, u"odd");
  TArtworkStrip strip;
  strip.SetEditor(&editor);
  int shown = 0;
  std::optional<QString> mime;
  TArtworkStrip::ModalHook = [&](QDialog& dialog) {
    ++shown;
    auto& viewer = dynamic_cast<TFormCoverArt&>(dialog);
    mime = viewer.MimeTypeLine()->Value();
    EXPECT_FALSE(viewer.Placeholder()->isHidden());
    return lumen::mrClose;
  };
  FXDialogAnswers::PushButton(0);
  strip.PreviewArtwork();
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(FXDialogAnswers::Last().Title, QStringLiteral("Image error"));

  // A type the program cannot show previews as "unknown" without a picture.
  strip.NextArtwork();
  strip.PreviewArtwork();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(mime, QStringLiteral("unknown"));

  // The cover view leaves the damaged first picture out quietly.
  TArtworkCover cover;
  EXPECT_FALSE(cover.ShowEditorCover(&editor));
  EXPECT_FALSE(cover.HasPicture());
}

// ----------------------------------------------------------- the add dialog --

TEST_F(ArtworkTest, AddDialogLoadsCropsResizesAndAddsWithTypeAndDescription) {
  auto editor = EditorWithThreePictures();
  TArtworkStrip strip;
  int modified = 0;
  strip.OnModified = [&] { ++modified; };
  strip.SetEditor(editor.get());

  const std::string wide = FDir.File("wide.png");  // JPEG bytes behind a PNG name
  testsupport::WriteFileBytes(wide, Encoded(Columns(300, 200), "JPEG"));
  TPictureFileDialogs::OpenHook = [&](QWidget*) { return std::optional<QString>(QString::fromStdString(wide)); };

  TArtworkStrip::ModalHook = [&](QDialog& dialog) {
    auto& add = dynamic_cast<TFormCoverArtAdd&>(dialog);
    EXPECT_EQ(add.windowTitle(), QStringLiteral("Add new artwork"));
    EXPECT_EQ(add.TypeButtons().size(), 17u);
    EXPECT_EQ(add.SelectedType(), TArtworkType::Cover);
    EXPECT_EQ(add.Description(), QString());
    EXPECT_FALSE(add.DoneButton()->isEnabled());
    EXPECT_FALSE(add.ResizeButton()->isEnabled());
    EXPECT_FALSE(add.CenterButton()->isEnabled());

    add.LoadButton()->Click();
    EXPECT_EQ(TFormCoverArtAdd::ArtworkGraphic()->Class, Kind::JPEG);
    EXPECT_TRUE(add.DoneButton()->isEnabled());
    EXPECT_TRUE(add.CenterButton()->isEnabled());
    EXPECT_TRUE(add.Preview()->HasPicture());

    // Resize asks for square proportions first.
    FXDialogAnswers::PushButton(0);
    add.ResizeButton()->Click();
    EXPECT_EQ(FXDialogAnswers::Last().Text,
              QStringLiteral("The image must be of square proportions to use this function."));

    add.RightButton()->Click();
    EXPECT_EQ(TFormCoverArtAdd::ArtworkGraphic()->Image.size(), QSize(200, 200));
    EXPECT_EQ(qRed(TFormCoverArtAdd::ArtworkGraphic()->Image.pixel(0, 0)), 100);
    EXPECT_FALSE(add.CenterButton()->isEnabled());

    FXDialogAnswers::PushButton(0, QStringLiteral("64"));
    add.ResizeButton()->Click();
    EXPECT_EQ(TFormCoverArtAdd::ArtworkGraphic()->Image.size(), QSize(64, 64));
    EXPECT_EQ(TFormCoverArtAdd::ArtworkGraphic()->Class, Kind::JPEG);

    add.TypeButtons()[3]->SetChecked(true);
    add.DescriptionEdit()->SetText(QStringLiteral("label side"));
    EXPECT_EQ(add.SelectedType(), TArtworkType::Media);
    return lumen::mrOk;
  };
  strip.AddButton()->Click();

  const auto stored = StoredPictures(*editor);
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[3].Type, TArtworkType::Media);
  EXPECT_EQ(stored[3].Description, u"label side");
  EXPECT_EQ(stored[3].Mime, u"image/jpeg");
  EXPECT_EQ(strip.CounterLabel()->text(), QStringLiteral("4/4"));
  EXPECT_EQ(modified, 1);
  EXPECT_FALSE(TFormCoverArtAdd::ArtworkGraphic().has_value()) << "the added picture is let go";
}

TEST_F(ArtworkTest, ResizeRefusalsInTheAddDialogSayWhy) {
  TFormCoverArtAdd add;
  add.LoadGraphic(Picture(Kind::PNG, 50, 50));
  struct Case {
    const char* Typed;
    QString Message;
  } cases[] = {
      {"0", QStringLiteral("Invalid size.")},
      {"", QStringLiteral("Invalid size.")},
      {"20000", ResizeResultMessage(TResizeResult::TooLarge)},
      {"99999999999999999999999", ResizeResultMessage(TResizeResult::TooLarge)},
  };
  for (const Case& c : cases) {
    FXDialogAnswers::PushButton(0, QString::fromLatin1(c.Typed));
    FXDialogAnswers::PushButton(0);
    add.Resize();
    EXPECT_EQ(FXDialogAnswers::Last().Text, c.Message) << c.Typed;
    EXPECT_EQ(TFormCoverArtAdd::ArtworkGraphic()->Image.size(), QSize(50, 50)) << c.Typed;
  }
  // Cancelling the size question changes nothing and says nothing.
  FXDialogAnswers::PushButton(1);
  add.Resize();
  EXPECT_EQ(FXDialogAnswers::Last().Title, QStringLiteral("Resize"));
  EXPECT_EQ(TFormCoverArtAdd::ArtworkGraphic()->Image.size(), QSize(50, 50));
}

TEST_F(ArtworkTest, ACancelledPictureWaitsForTheNextAddDialog) {
  auto editor = EditorWithThreePictures();
  TArtworkStrip strip;
  strip.SetEditor(editor.get());
  TArtworkStrip::ModalHook = [&](QDialog& dialog) {
    auto& add = dynamic_cast<TFormCoverArtAdd&>(dialog);
    add.LoadGraphic(Picture(Kind::PNG, 16, 16));
    return lumen::mrCancel;
  };
  strip.AddNewArtwork();
  EXPECT_EQ(editor->GetArtworkCount(), 3u);

  bool doneEnabled = false;
  bool previewShown = false;
  TArtworkStrip::ModalHook = [&](QDialog& dialog) {
    auto& add = dynamic_cast<TFormCoverArtAdd&>(dialog);
    doneEnabled = add.DoneButton()->isEnabled();
    previewShown = add.Preview()->HasPicture();
    return lumen::mrOk;
  };
  strip.AddNewArtwork();
  EXPECT_TRUE(doneEnabled);
  EXPECT_TRUE(previewShown);
  ASSERT_EQ(editor->GetArtworkCount(), 4u);
  EXPECT_EQ(StoredPictures(*editor)[3].Type, TArtworkType::Cover);
  EXPECT_EQ(StoredPictures(*editor)[3].Description, u"");

  // A GIF cannot be stored: said at once, the tag unchanged, the picture kept.
  TFormCoverArtAdd::ArtworkGraphic() = Picture(Kind::GIF, 8, 8);
  TArtworkStrip::ModalHook = [](QDialog&) { return lumen::mrOk; };
  FXDialogAnswers::PushButton(0);
  strip.AddNewArtwork();
  EXPECT_EQ(FXDialogAnswers::Last().Text, QStringLiteral("Unsupported graphic type."));
  EXPECT_EQ(editor->GetArtworkCount(), 4u);
  EXPECT_TRUE(TFormCoverArtAdd::ArtworkGraphic().has_value());
}

// ---------------------------------------------------------- the cover view --

TEST_F(ArtworkTest, CoverSaveAsProposesASafeNameWithThePicturesExtension) {
  struct Case {
    QString Title;
    Kind Class;
    QString Proposed;
  } cases[] = {
      {QStringLiteral("Song"), Kind::PNG, QStringLiteral("Song.png")},
      {QStringLiteral("AC/DC"), Kind::JPEG, QStringLiteral("AC_DC.jpeg")},
      {QStringLiteral("../x"), Kind::Bitmap, QStringLiteral("_x.bmp")},
      {QStringLiteral("..\\..\\evil"), Kind::PNG, QStringLiteral("_.._evil.png")},
      {QStringLiteral(""), Kind::GIF, QStringLiteral("Cover.gif")},
      {QStringLiteral("..."), Kind::PNG, QStringLiteral("Cover.png")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TArtworkCover::ProposedFileName(c.Title, c.Class), c.Proposed) << c.Title.toStdString();
  }

  TArtworkCover cover;
  cover.TitleSource = [] { return QStringLiteral("Song"); };
  // A right-button release opens the menu; its one item saves, and says so
  // when there is nothing to save.
  ASSERT_EQ(cover.Menu()->Items.Count(), 1);
  EXPECT_EQ(cover.Menu()->Items[0].Text, QStringLiteral("Save as..."));
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(90, 90), QPointF(90, 90), Qt::RightButton,
                      Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&cover, &release);
  EXPECT_TRUE(cover.Menu()->IsOpen());
  cover.Menu()->CloseMenu(true);
  FXDialogAnswers::PushButton(0);
  cover.Menu()->Items[0].OnClick();
  EXPECT_EQ(FXDialogAnswers::Last().Title, QStringLiteral("Invalid image"));
  EXPECT_EQ(FXDialogAnswers::Last().Text, QStringLiteral("It seems the image is not loaded or empty."));

  auto editor = EditorWithThreePictures();
  ASSERT_TRUE(cover.ShowEditorCover(editor.get()));
  QString proposed;
  const std::string target = FDir.File("Song.png");
  TPictureFileDialogs::SaveHook = [&](QWidget*, const QString& name, const QString& suffix) {
    proposed = name;
    EXPECT_TRUE(suffix.isEmpty());
    return std::optional<QString>(QString::fromStdString(target));
  };
  cover.SaveAs();
  EXPECT_EQ(proposed, QStringLiteral("Song.png"));
  EXPECT_EQ(DetectPictureType(target), Kind::PNG);

  cover.Clear();
  EXPECT_FALSE(cover.HasPicture());
}

TEST_F(ArtworkTest, LargeCoverIsShownReducedButSavedWhole) {
  // A 2000 x 1500 cover is decoded for the 180 px view at no more than the
  // view's working size; "Save as..." still writes every pixel.
  auto editor = std::make_unique<TMP3Editor>();
  const Bytes jpeg = Encoded(Columns(2000, 1500), "JPEG");
  AddStored(*editor, jpeg, u"image/jpeg", TArtworkType::Cover, u"");
  TArtworkCover cover;
  ASSERT_TRUE(cover.ShowEditorCover(editor.get()));
  ASSERT_TRUE(cover.HasPicture());
  EXPECT_EQ(cover.Picture()->Image.width(), TArtworkCover::kShownSide);
  EXPECT_EQ(cover.Picture()->Image.height(), TArtworkCover::kShownSide * 3 / 4);

  const std::string target = FDir.File("Cover.jpeg");
  TPictureFileDialogs::SaveHook = [&](QWidget*, const QString&, const QString&) {
    return std::optional<QString>(QString::fromStdString(target));
  };
  cover.SaveAs();
  EXPECT_EQ(QImage(QString::fromStdString(target)).size(), QSize(2000, 1500));
  // Not decoded and encoded again (which would lose JPEG quality): the stored bytes.
  EXPECT_EQ(testsupport::ReadFileBytes(target), jpeg);
}

}  // namespace
