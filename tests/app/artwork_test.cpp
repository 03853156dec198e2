// The editor window's pictures: the kind of a picture file by its first
// bytes, crop geometry, the capped resize, replacing all pictures without
// losing the old ones when the new one is refused, the clipboard, the
// "Extra arwork" strip over a tag document, the cover view's proposed names,
// the viewer and the add dialog driven offscreen with the dialog-answer hook
// (which answers the file pickers and the program's own forms too).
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
#include "app/tag_document.h"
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
  // The colour parts wrap at 256, so blue carries the block of 256 columns: column 300 gets red 44
  // and blue 60, while column 44 gets red 44 and blue 0. Pictures wider than 256 pixels thus still
  // have distinguishable columns.
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, x / 256 * 60));
  }
  return image;
}

// The kind is only a label here and is not checked against the pixels. That is how the tests get a
// GIF picture object without any GIF data.
TPictureObject Picture(Kind kind, int width, int height) {
  return TPictureObject{kind, Columns(width, height)};
}

// Returns the complete file image in memory. Encoding the same picture twice must give the same
// bytes, because ViewerExportsTheStoredBytes compares a saved file with a second encoding.
Bytes Encoded(const QImage& image, const char* format) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return Bytes(data.begin(), data.end());
}

// Puts a picture straight into an editor, going round the document and the strip. The MIME type is
// the caller's word and is not derived from the bytes, so tests can also store damaged data or an
// unheard-of type.
void AddStored(TGenericEncodingEditor& editor, const Bytes& bytes, std::u16string_view mime, TArtworkType type,
               std::u16string_view description) {
  TMemoryStream stream(bytes);
  editor.AddArtworkS(stream, type, mime, description);
}

// A picture as plain values, so that a snapshot taken before an operation stays comparable after
// the editor or document has changed.
struct TStored {
  TArtworkType Type;
  std::u16string Mime;
  std::u16string Description;
  std::vector<uint8_t> Data;
};

// Copies the editor's pictures out by index, in stored order. A picture whose stream comes back
// null still gets an entry, with empty data, so the size of the result equals the editor's picture
// count.
std::vector<TStored> StoredPictures(TGenericEncodingEditor& editor) {
  std::vector<TStored> all;
  for (int32_t i = 0; i < static_cast<int32_t>(editor.GetArtworkCount()); ++i) {
    // Value-initialised so that the type has a defined value even when the call below does not
    // fill it in.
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

// The document's pictures in the same form.
std::vector<TStored> StoredPictures(const TTagDocument& document) {
  std::vector<TStored> all;
  for (const TDocumentPicture& picture : document.Pictures()) {
    // A picture without bytes becomes one with empty data, just as a null stream does in the
    // editor overload. The two lists can therefore be compared directly with each other.
    all.push_back({picture.Type, picture.MimeType, picture.Description,
                   picture.Bytes ? *picture.Bytes : std::vector<uint8_t>()});
  }
  return all;
}

// Lets EXPECT_EQ compare whole vectors of pictures. The bytes take part, so a picture that was
// merely decoded and encoded again counts as different.
bool operator==(const TStored& a, const TStored& b) {
  return a.Type == b.Type && a.Mime == b.Mime && a.Description == b.Description && a.Data == b.Data;
}

// An MP3 editor with three pictures in memory: a PNG cover, a JPEG back
// cover and a PNG band photo.
std::unique_ptr<TMP3Editor> EditorWithThreePictures() {
  // The order matters to the tests: index 1 is the only JPEG and index 2 is the one described as
  // "band". The sizes 40, 30 and 20 differ too, so no picture can pass for another.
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
  // Off at first, because the pictures a test starts with come in through the same method. The
  // test switches it on once they are stored.
  bool Refuse = false;
  void AddArtworkS(TStream& stream, TArtworkType type, std::u16string_view mimeType,
                   std::u16string_view description) override {
    // Thrown before the base class is called, so the refused picture is never added. Whether the
    // earlier pictures survive is then up to the caller, which is what the test using this class
    // checks.
    if (Refuse) throw EEditorError("refused");
    TMP3Editor::AddArtworkS(stream, type, mimeType, description);
  }
};

// Every test starts with an empty answer queue and fails on any dialog it
// did not answer: the questions, the file pickers and the program's forms all
// come from FXDialogAnswers. The add dialog's working picture is the test's
// own, as it is the window's.
class ArtworkTest : public testing::Test {
 protected:
  // The answer queue is static and shared by the tests in the process, so it is emptied here as
  // well as in TearDown.
  void SetUp() override {
    FXDialogAnswers::Clear();
    FXDialogAnswers::SetFailWhenEmpty(true);
  }
  void TearDown() override {
    // Two opposite mistakes are caught here: a dialog that opened without an answer shows up in
    // Failures, and an answer whose dialog never opened is still Pending. A test that queues one
    // answer too many therefore fails.
    EXPECT_TRUE(FXDialogAnswers::Failures().isEmpty()) << FXDialogAnswers::Failures().join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(FXDialogAnswers::Pending(), 0);
    FXDialogAnswers::Clear();
  }

  // A document over an MP3 editor with the three pictures, and the strip
  // showing it.
  void OpenThreePictures() {
    // Replaces whatever document was open, so a loop can call this for each case and start from
    // the same three pictures. The strip only gets the addresses of the document and the working
    // picture, which the fixture owns.
    FDocument.OpenEditor(EditorWithThreePictures());
    FStrip.SetDocument(&FDocument);
    FStrip.SetArtworkGraphic(&FGraphic);
  }

  // The answered file picker that saved (the last one).
  static const lumen::FXAnsweredDialog* SavePicker() {
    // The history also holds messages, forms and pickers that loaded a file, so the search runs
    // backwards for the newest one that saves. The result points into the history: read it before
    // the answers are cleared.
    const auto& history = FXDialogAnswers::History();
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
      if (it->SavesFile) return &*it;
    }
    return nullptr;
  }

  testsupport::TTempDir FDir;
  TTagDocument FDocument;
  // The working picture of the add dialog. It lives outside the dialog so that it can outlast a
  // cancelled one.
  std::optional<TPictureObject> FGraphic;
  // Declared last so that it is destroyed first: it holds pointers to FDocument and FGraphic,
  // which must still exist while it goes away.
  TArtworkStrip FStrip;
};

// ------------------------------------------------------------ picture kinds --

TEST_F(ArtworkTest, PictureTypeComesFromTheFirstBytesNotTheName) {
  // The cases give contents under misleading names. A PNG needs its whole eight-byte signature,
  // since four bytes of it give no kind, and a signature that begins at the second byte is not
  // found. Two bytes are too few for a GIF, and an empty file gives no kind either.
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
  // A path that cannot be read as a file gives no kind instead of throwing, the same answer as for
  // unknown contents.
  EXPECT_EQ(DetectPictureType(FDir.File("missing.png")), std::nullopt);
  EXPECT_EQ(DetectPictureType(FDir.Path()), std::nullopt);  // a folder
}

// ------------------------------------------------------------- crop geometry --

TEST_F(ArtworkTest, CropKeepsTheAskedPartOfTheSmallerSide) {
  // The kept square has the length of the shorter side, and the alignment shares out the rest of
  // the longer one. For 300 x 200 the side is 200 and 100 columns are left over, so the offset is
  // 0, 50 or 100. A square or empty size leaves nothing over and comes back unchanged.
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
  // The centre crop of 300 columns keeps 50 to 249. All of these are below 256, so the red value
  // is the original column number: 50 at the left edge and 249 at the right. Green 199 in the last
  // row shows that no rows were cut.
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

  // The refused sizes run against the picture already stretched to 600. MaxPictureSide + 1 tests
  // the first value past the cap. 1 << 40 has only zeros in its low 32 bits, so a size cut to 32
  // bits would come out as 0 and be reported as Invalid instead of TooLarge.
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

  // The size 10 is acceptable in itself, so the refusal can only come from the 30 x 20 shape.
  // Stretching such a picture to a square would distort it; it has to be cropped first.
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
  // A value outside the named types must fall back to "Other", because a number that is no known
  // type still needs a text to show.
  EXPECT_EQ(ArtworkTypeText(static_cast<TArtworkType>(200)), QStringLiteral("Other"));

  // Tags 0 to 16 are the positions of the add dialog's 17 type buttons. The values just outside
  // that range, 17 and -1, give Unknown instead of reading past the list.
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
  OpenThreePictures();
  // The second argument allows the crop questions, but they are asked only for a picture that is
  // not square. No answer is queued, so a question here would fail the test.
  ASSERT_TRUE(FStrip.ReplaceArtwork(Picture(Kind::JPEG, 64, 64), true));  // square: no question
  const auto stored = StoredPictures(FDocument);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].Type, TArtworkType::Cover);
  EXPECT_EQ(stored[0].Mime, u"image/jpeg");
  EXPECT_EQ(stored[0].Description, u"");
  EXPECT_TRUE(FXDialogAnswers::History().empty());
  EXPECT_EQ(FStrip.CounterText(), QStringLiteral("1/1"));
}

// What the document writes into each editor that keeps pictures: only the new
// one, with its type, no description and its class's MIME type.
TEST_F(ArtworkTest, ReplacementLeavesOnlyTheNewPictureInEveryFormatWithPictures) {
  for (const char16_t* extension : {u".mp3", u".flac", u".ogg", u".opus"}) {
    SCOPED_TRACE(QString::fromUtf16(extension).toStdString());
    auto editor = TGenericEncodingEditor::CreateNew(extension);
    ASSERT_TRUE(editor->Supports(TEncoderProp::Artwork));
    // The old pictures have types other than Cover, and descriptions, so one left behind could not
    // be mistaken for the new picture.
    AddStored(*editor, Encoded(Columns(10, 10), "PNG"), u"image/png", TArtworkType::Band, u"old one");
    AddStored(*editor, Encoded(Columns(12, 12), "PNG"), u"image/png", TArtworkType::Artist, u"old two");
    TTagDocument document;
    document.OpenEditor(std::move(editor));
    document.ReplacePictures(Picture(Kind::JPEG, 16, 16));
    // ReplacePictures changes only the document. The editor sees the new picture here, which is
    // why its contents are read after this call.
    ASSERT_TRUE(document.StoreInEditor());
    const auto stored = StoredPictures(*document.Editor());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].Type, TArtworkType::Cover);
    EXPECT_EQ(stored[0].Mime, u"image/jpeg");
    EXPECT_EQ(stored[0].Description, u"");
    // Also compares the bytes: what the format's editor gives back must be exactly what the
    // document holds.
    EXPECT_EQ(stored, StoredPictures(document));
  }
}

// A replacement can fail at three points, and each block takes one: the strip refusing the
// picture's kind, the editor refusing it during the store, and the encoder getting an empty image.
TEST_F(ArtworkTest, AReplacementThatFailsKeepsTheOldPictures) {
  // A GIF has no stored format: refused before anything changes.
  {
    OpenThreePictures();
    const auto before = StoredPictures(FDocument);
    // Answers the message box that reports the refusal. The strip shows the failure to the user
    // and returns false, where the document's own method throws, as the last block shows.
    FXDialogAnswers::PushButton(0);
    EXPECT_FALSE(FStrip.ReplaceArtwork(Picture(Kind::GIF, 16, 16), false));
    EXPECT_EQ(FXDialogAnswers::Last().Text, QStringLiteral("The artwork could not be embeded into the Audio Tags."));
    EXPECT_EQ(StoredPictures(FDocument), before);
    EXPECT_FALSE(FDocument.Modified());
  }
  // The editor itself refuses the encoded picture when it is written: the
  // editor keeps its old pictures.
  {
    auto refusing = std::make_unique<TRefusingEditor>();
    // The reference is taken before the pointer is moved into the document. Moving a unique_ptr
    // does not move the object, so the reference stays valid while the document owns the editor.
    TRefusingEditor& editor = *refusing;
    AddStored(editor, Encoded(Columns(10, 10), "PNG"), u"image/png", TArtworkType::Cover, u"one");
    AddStored(editor, Encoded(Columns(12, 12), "JPEG"), u"image/jpeg", TArtworkType::Artist, u"two");
    const auto before = StoredPictures(editor);
    TTagDocument document;
    document.OpenEditor(std::move(refusing));
    document.ReplacePictures(Picture(Kind::PNG, 8, 8));
    // Switched on only now: replacing in the document does not touch the editor, so the refusal
    // meets the store and not the replacement.
    editor.Refuse = true;
    EXPECT_FALSE(document.StoreInEditor());
    EXPECT_EQ(StoredPictures(editor), before);
    // Accepted on the next try, it is written then.
    editor.Refuse = false;
    // The failed store did not discard the document's new picture, so a second call is enough to
    // write it, without replacing again.
    EXPECT_TRUE(document.StoreInEditor());
    EXPECT_EQ(StoredPictures(editor), StoredPictures(document));
  }
  // An empty image does not encode.
  {
    TTagDocument document;
    document.OpenEditor(EditorWithThreePictures());
    // Encoding happens before the old pictures are dropped, so the throw leaves three pictures and
    // an unmodified document.
    EXPECT_THROW(document.ReplacePictures(TPictureObject{Kind::PNG, QImage()}), EEditorError);
    EXPECT_EQ(document.PictureCount(), 3);
    EXPECT_FALSE(document.Modified());
  }
}

// The first question offers to crop: Cancel gives up the replacement, No stores the picture as it
// is, and Yes leads to the second question about the alignment. The stored size and the red value
// of the left column show which part was kept.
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
    // Empties the history as well, so that its front entry below is this case's first question and
    // not one from the case before.
    FXDialogAnswers::Clear();
    FXDialogAnswers::SetFailWhenEmpty(true);
    OpenThreePictures();
    // Answers are used up in the order they were queued: the crop question takes the first and the
    // alignment question the second.
    for (int answer : c.Answers) FXDialogAnswers::PushResult(answer);
    EXPECT_EQ(FStrip.ReplaceArtwork(Picture(Kind::PNG, 300, 200), true), c.Replaced);
    ASSERT_EQ(FXDialogAnswers::Pending(), 0);
    EXPECT_EQ(FXDialogAnswers::History().front().Title, QStringLiteral("File size missmatch"));
    // The three alignment buttons reuse the ordinary results: Yes is Start, No is Center and
    // Cancel is End. Cancel in this second question therefore crops to the end and does not
    // abandon the replacement, as it does in the first.
    if (c.Answers.size() > 1) {
      const auto& alignment = FXDialogAnswers::History()[1];
      EXPECT_EQ(alignment.Title, QStringLiteral("Cropping configuration"));
      ASSERT_EQ(alignment.Buttons.size(), 3u);
      EXPECT_EQ(alignment.Buttons[0].Text, QStringLiteral("Start"));
      EXPECT_EQ(alignment.Buttons[1].Text, QStringLiteral("Center"));
      EXPECT_EQ(alignment.Buttons[2].Text, QStringLiteral("End"));
    }
    if (!c.Replaced) {
      EXPECT_EQ(FDocument.PictureCount(), 3);
      continue;
    }
    ASSERT_EQ(FDocument.PictureCount(), 1);
    const auto stored = FDocument.PictureObject(0);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->Image.size(), c.StoredSize);
    // The picture is a PNG, which is lossless, so the red value is exactly the first column kept:
    // 0 for Start, 50 for Center and 100 for End out of 300 columns.
    EXPECT_EQ(qRed(stored->Image.pixel(0, 0)), c.FirstRed);
  }
}

// A file passes two checks with separate messages: its first bytes must name a kind, and then its
// contents must decode. The name's extension plays no part in either.
TEST_F(ArtworkTest, ReplacingFromAFileReadsItsBytesAndReportsBadFiles) {
  OpenThreePictures();
  const std::string text = FDir.File("notes.png");
  testsupport::WriteFileText(text, "just some words");
  FXDialogAnswers::PushButton(0);
  EXPECT_FALSE(FStrip.ReplaceArtworkFromFile(text));
  EXPECT_EQ(FXDialogAnswers::Last().Text,
            QStringLiteral("That file did not match any valid image signatures. The MIME type could not be determined."));

  // JPEG signature, then rubbish: reported where it was asked for.
  const std::string broken = FDir.File("broken.jpg");
  testsupport::WriteFileBytes(broken, Bytes{0xFF, 0xD8, 0xFF, 0x00, 0x13, 0x37});
  FXDialogAnswers::PushButton(0);
  EXPECT_FALSE(FStrip.ReplaceArtworkFromFile(broken));
  EXPECT_EQ(FXDialogAnswers::Last().Text, QStringLiteral("Could not load image"));
  // Neither of the two refused files touched the document.
  EXPECT_EQ(FDocument.PictureCount(), 3);

  // A JPEG named .png is stored as a JPEG.
  const std::string disguised = FDir.File("cover.png");
  // Square on purpose: 32 x 32 needs no crop question, and no answer is queued for one.
  testsupport::WriteFileBytes(disguised, Encoded(Columns(32, 32), "JPEG"));
  EXPECT_TRUE(FStrip.ReplaceArtworkFromFile(disguised));
  const auto stored = StoredPictures(FDocument);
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

  // The unequal sides would show a width and height that were swapped.
  clipboard->setImage(Columns(12, 7));
  const auto picture = LoadGraphicFromClipboard();
  ASSERT_TRUE(picture.has_value());
  // Clipboard images arrive as pixels without a file kind of their own, so the result is classed
  // as PNG, which keeps them without loss.
  EXPECT_EQ(picture->Class, Kind::PNG);
  EXPECT_EQ(picture->Image.size(), QSize(12, 7));
  // The clipboard belongs to the whole application, so the image must not stay behind for later
  // tests.
  clipboard->clear();
}

// --------------------------------------------------------------- the strip --

TEST_F(ArtworkTest, StripCounterAndButtonsFollowTheSelection) {
  int picturesChanged = 0;
  QObject::connect(&FDocument, &TTagDocument::picturesChanged, [&] { ++picturesChanged; });
  // The order is preview, previous, next, delete, add; the expected vectors below follow it.
  auto states = [&] {
    return std::vector<bool>{FStrip.PreviewButton()->isEnabled(), FStrip.PreviousButton()->isEnabled(),
                             FStrip.NextButton()->isEnabled(), FStrip.DeleteButton()->isEnabled(),
                             FStrip.AddButton()->isEnabled()};
  };
  EXPECT_EQ(FStrip.CounterLabel()->text(), QStringLiteral("0/0"));

  OpenThreePictures();
  EXPECT_EQ(FStrip.CounterLabel()->text(), QStringLiteral("1/3"));
  EXPECT_EQ(FStrip.ArtworkIndex(), 0);
  // At the first of three pictures only Previous is off; at the last one, further down, only Next
  // is.
  EXPECT_EQ(states(), (std::vector<bool>{true, false, true, true, true}));

  FStrip.NextButton()->Click();
  FStrip.NextButton()->Click();
  EXPECT_EQ(FStrip.CounterLabel()->text(), QStringLiteral("3/3"));
  EXPECT_EQ(states(), (std::vector<bool>{true, true, false, true, true}));
  EXPECT_FALSE(FDocument.Modified()) << "stepping through pictures changes nothing";

  // Deleting picture 2 of 3 selects picture 1.
  FStrip.PreviousButton()->Click();
  FStrip.DeleteButton()->Click();
  EXPECT_EQ(FStrip.CounterLabel()->text(), QStringLiteral("1/2"));
  // Stepping back from 3/3 selected the "back" picture, and deleting it left "front" and "band".
  // Index 1 is therefore now "band".
  EXPECT_EQ(StoredPictures(FDocument)[1].Description, u"band");
  EXPECT_TRUE(FDocument.Modified());
  // One delete gives one signal. Opening the document and stepping through the pictures gave none.
  EXPECT_EQ(picturesChanged, 1);
  EXPECT_EQ(FDocument.Editor()->GetArtworkCount(), 3u) << "nothing reaches the editor before a save";

  FStrip.DeleteButton()->Click();
  FStrip.DeleteButton()->Click();
  EXPECT_EQ(FStrip.CounterLabel()->text(), QStringLiteral("0/0"));
  EXPECT_EQ(FStrip.ArtworkIndex(), -1);
  // With no picture left only Add stays on, since the document is still open. After Close, below,
  // Add goes off too.
  EXPECT_EQ(states(), (std::vector<bool>{false, false, false, false, true}));
  // Three deletes make three steps, so the single Undo below brings back only the picture deleted
  // last and the counter reads 1/1, not 1/3.
  EXPECT_EQ(FDocument.StepCount(), 3);

  // Undoing the deletes brings the pictures back, and the selection stays
  // in range.
  FDocument.Undo();
  EXPECT_EQ(FStrip.CounterLabel()->text(), QStringLiteral("1/1"));

  FDocument.Close();
  EXPECT_EQ(FStrip.CounterLabel()->text(), QStringLiteral("0/0"));
  EXPECT_FALSE(FStrip.AddButton()->isEnabled());

  // The hints are the buttons' accessible names.
  EXPECT_EQ(FStrip.PreviewButton()->toolTip(), QStringLiteral("Preview this artwork"));
  EXPECT_EQ(FStrip.DeleteButton()->toolTip(), QStringLiteral("Delete this artwork"));
  EXPECT_EQ(FStrip.AddButton()->toolTip(), QStringLiteral("Add new artwork"));
  EXPECT_EQ(FStrip.NextButton()->toolTip(), QStringLiteral("View next artwork"));
}

// A refused replacement must leave the selection where it was, at 2/3. Only a successful one
// resets it to the single new cover.
TEST_F(ArtworkTest, StripReplacementSelectsTheNewCoverAndMarksModified) {
  OpenThreePictures();
  FStrip.NextButton()->Click();

  FXDialogAnswers::PushButton(0);
  EXPECT_FALSE(FStrip.ReplaceArtwork(Picture(Kind::GIF, 4, 4), false));
  EXPECT_FALSE(FDocument.Modified());
  EXPECT_EQ(FStrip.CounterLabel()->text(), QStringLiteral("2/3"));

  EXPECT_TRUE(FStrip.ReplaceArtwork(Picture(Kind::PNG, 4, 4), false));
  EXPECT_TRUE(FDocument.Modified());
  EXPECT_EQ(FStrip.CounterLabel()->text(), QStringLiteral("1/1"));
}

// -------------------------------------------------------------- the viewer --

TEST_F(ArtworkTest, PreviewShowsTheSelectedPictureAndSavesItInItsOwnFormat) {
  OpenThreePictures();
  FStrip.NextButton()->Click();
  FStrip.NextButton()->Click();

  const std::string saved = FDir.File("exported.jpeg");  // the name's extension does not decide the format
  int shown = 0;
  // The action runs while the viewer is open, and the viewer then closes with the result given
  // after it. Checks on the viewer's fields have to be made inside the action.
  FXDialogAnswers::PushAction(
      [&](QWidget& window) {
        auto* viewer = dynamic_cast<TFormCoverArt*>(&window);
        ASSERT_NE(viewer, nullptr);
        ++shown;
        EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Cover art viewer"));
        EXPECT_EQ(viewer->CoverTypeLine()->Value(), QStringLiteral("Band/Orchestra"));
        EXPECT_EQ(viewer->MimeTypeLine()->Value(), QStringLiteral("image/png"));
        // This line counts from zero, unlike the strip's counter, which shows the same picture as
        // 3/3.
        EXPECT_EQ(viewer->IndexLine()->Value(), QStringLiteral("2"));
        EXPECT_EQ(viewer->DescriptionLine()->Value(), QStringLiteral("band"));
        EXPECT_TRUE(viewer->Placeholder()->isHidden());
        // Opens the save picker from within the viewer. Its answer is queued after the action
        // because answers are used in the order the dialogs open.
        viewer->SaveAsButton()->Click();
      },
      lumen::mrClose);
  FXDialogAnswers::PushFile(QString::fromStdString(saved));
  FStrip.PreviewButton()->Click();
  // A failed ASSERT inside the action leaves only the action, and an action that never ran would
  // check nothing. The count proves that the viewer was really reached.
  EXPECT_EQ(shown, 1);
  const lumen::FXAnsweredDialog* picker = SavePicker();
  ASSERT_NE(picker, nullptr);
  // Name and suffix come from the stored picture, a PNG, although the file chosen ends in .jpeg.
  // The check of the saved bytes below confirms that PNG was written.
  EXPECT_EQ(picker->ProposedName, QStringLiteral("artwork.png"));
  EXPECT_EQ(picker->DefaultSuffix, QStringLiteral("png"));
  EXPECT_EQ(DetectPictureType(saved), Kind::PNG);
}

// The viewer's export is the stored picture itself, byte for byte: a JPEG
// decoded and encoded again would lose quality.
TEST_F(ArtworkTest, ViewerExportsTheStoredBytes) {
  OpenThreePictures();
  FStrip.NextButton()->Click();  // the JPEG
  const std::string saved = FDir.File("back.jpeg");
  FXDialogAnswers::PushAction(
      [](QWidget& window) {
        if (auto* viewer = dynamic_cast<TFormCoverArt*>(&window)) viewer->SaveAsButton()->Click();
      },
      lumen::mrClose);
  FXDialogAnswers::PushFile(QString::fromStdString(saved));
  FStrip.PreviewButton()->Click();
  // A decoded and re-encoded JPEG would be unlikely to match these bytes, so the comparison would
  // expose an export that goes through pixels.
  EXPECT_EQ(testsupport::ReadFileBytes(saved), Encoded(Columns(30, 30), "JPEG"));
}

// The first picture has a known MIME type but data that does not decode; the second decodes but
// has an unknown type. They fail in different ways: a message without a viewer, and a viewer
// without a picture.
TEST_F(ArtworkTest, PreviewOfADamagedPictureSaysSoAndOpensNothing) {
  auto editor = std::make_unique<TMP3Editor>();
  AddStored(*editor, Bytes{0x89, 0x50, 0x4E, 0x47, 1, 2, 3}, u"image/png", TArtworkType::Cover, u"");
  // The bytes are a good PNG, so the placeholder and the "unknown" text further down come from the
  // MIME type alone.
  AddStored(*editor, Encoded(Columns(5, 5), "PNG"), u"image/x-unheard-of", TArtworkType::Cover, u"odd");
  FDocument.OpenEditor(std::move(editor));
  FStrip.SetDocument(&FDocument);
  int shown = 0;
  std::optional<QString> mime;
  FXDialogAnswers::PushButton(0);
  FStrip.PreviewArtwork();
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(FXDialogAnswers::Last().Title, QStringLiteral("Image error"));

  // A type the program cannot show previews as "unknown" without a picture.
  FStrip.NextArtwork();
  FXDialogAnswers::PushAction(
      [&](QWidget& window) {
        ++shown;
        auto& viewer = dynamic_cast<TFormCoverArt&>(window);
        // Copied out of the viewer, because the dialog is no longer there to ask once
        // PreviewArtwork has returned.
        mime = viewer.MimeTypeLine()->Value();
        EXPECT_FALSE(viewer.Placeholder()->isHidden());
      },
      lumen::mrClose);
  FStrip.PreviewArtwork();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(mime, QStringLiteral("unknown"));

  // The cover view leaves the damaged first picture out quietly.
  TArtworkCover cover;
  // No answer is queued, so a message box here would fail the test. The second picture, although
  // also a Cover, does not step in for the first.
  EXPECT_FALSE(cover.ShowDocumentCover(FDocument));
  EXPECT_FALSE(cover.HasPicture());
}

// ----------------------------------------------------------- the add dialog --

TEST_F(ArtworkTest, AddDialogLoadsCropsResizesAndAddsWithTypeAndDescription) {
  OpenThreePictures();
  const std::string wide = FDir.File("wide.png");  // JPEG bytes behind a PNG name
  testsupport::WriteFileBytes(wide, Encoded(Columns(300, 200), "JPEG"));

  FXDialogAnswers::PushAction(
      [&](QWidget& window) {
        auto& add = dynamic_cast<TFormCoverArtAdd&>(window);
        EXPECT_EQ(add.windowTitle(), QStringLiteral("Add new artwork"));
        EXPECT_EQ(add.TypeButtons().size(), 17u);
        EXPECT_EQ(add.SelectedType(), TArtworkType::Cover);
        EXPECT_EQ(add.Description(), QString());
        // Done, Resize and the crop buttons all need a working picture, and the fixture's is still
        // empty here.
        EXPECT_FALSE(add.DoneButton()->isEnabled());
        EXPECT_FALSE(add.ResizeButton()->isEnabled());
        EXPECT_FALSE(add.CenterButton()->isEnabled());

        // This must come before the action queues answers of its own: the file is at the front of
        // the queue, and any other dialog opened first would be given it.
        add.LoadButton()->Click();  // answered by the file queued below
        ASSERT_TRUE(FGraphic.has_value()) << "the working picture is the window's";
        EXPECT_EQ(FGraphic->Class, Kind::JPEG);
        EXPECT_TRUE(add.DoneButton()->isEnabled());
        // The crop buttons are on because 300 x 200 is not square. After the crop below they go
        // off again, as there is nothing more to cut.
        EXPECT_TRUE(add.CenterButton()->isEnabled());
        EXPECT_TRUE(add.Preview()->HasPicture());

        // Resize asks for square proportions first.
        FXDialogAnswers::PushButton(0);
        add.ResizeButton()->Click();
        EXPECT_EQ(FXDialogAnswers::Last().Text,
                  QStringLiteral("The image must be of square proportions to use this function."));

        add.RightButton()->Click();
        EXPECT_EQ(FGraphic->Image.size(), QSize(200, 200));
        // The right crop keeps columns 100 to 299, so the left edge has the red value 100.
        EXPECT_EQ(qRed(FGraphic->Image.pixel(0, 0)), 100);
        EXPECT_FALSE(add.CenterButton()->isEnabled());

        // The second argument is the text typed into the size question. Now that the picture is
        // square, the question appears instead of the refusal.
        FXDialogAnswers::PushButton(0, QStringLiteral("64"));
        add.ResizeButton()->Click();
        EXPECT_EQ(FGraphic->Image.size(), QSize(64, 64));
        EXPECT_EQ(FGraphic->Class, Kind::JPEG);

        // Position 3 is the Media type, the same numbering that ArtworkTypeOfTag uses.
        add.TypeButtons()[3]->SetChecked(true);
        add.DescriptionEdit()->SetText(QStringLiteral("label side"));
        EXPECT_EQ(add.SelectedType(), TArtworkType::Media);
      },
      lumen::mrOk);
  FXDialogAnswers::PushFile(QString::fromStdString(wide));
  // The dialog runs inside this click: the action above is carried out and the picture added
  // before the call returns.
  FStrip.AddButton()->Click();

  const auto stored = StoredPictures(FDocument);
  ASSERT_EQ(stored.size(), 4u);
  // New pictures go to the end, after the three old ones, and the strip selects the one just
  // added.
  EXPECT_EQ(stored[3].Type, TArtworkType::Media);
  EXPECT_EQ(stored[3].Description, u"label side");
  EXPECT_EQ(stored[3].Mime, u"image/jpeg");
  EXPECT_EQ(FStrip.CounterLabel()->text(), QStringLiteral("4/4"));
  EXPECT_TRUE(FDocument.Modified());
  EXPECT_EQ(FDocument.StepCount(), 1) << "the whole dialog is one step";
  EXPECT_FALSE(FGraphic.has_value()) << "the added picture is let go";
}

TEST_F(ArtworkTest, ResizeRefusalsInTheAddDialogSayWhy) {
  // The dialog is used directly, without the strip or a modal run. It works on the fixture's
  // FGraphic by reference, so the results are read from there.
  TFormCoverArtAdd add(FGraphic);
  add.LoadGraphic(Picture(Kind::PNG, 50, 50));
  // An empty text counts as an invalid size, like 0. The 23-digit number does not fit into 64
  // bits, yet must still be reported as too large and not as invalid.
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
    // Two dialogs follow each other: the size question with the typed text, then the message with
    // the reason.
    FXDialogAnswers::PushButton(0, QString::fromLatin1(c.Typed));
    FXDialogAnswers::PushButton(0);
    add.Resize();
    EXPECT_EQ(FXDialogAnswers::Last().Text, c.Message) << c.Typed;
    EXPECT_EQ(FGraphic->Image.size(), QSize(50, 50)) << c.Typed;
  }
  // Cancelling the size question changes nothing and says nothing.
  FXDialogAnswers::PushButton(1);
  // Only the question has an answer queued, so a message after cancelling would fail the test. The
  // last dialog recorded is therefore the "Resize" question itself.
  add.Resize();
  EXPECT_EQ(FXDialogAnswers::Last().Title, QStringLiteral("Resize"));
  EXPECT_EQ(FGraphic->Image.size(), QSize(50, 50));
}

TEST_F(ArtworkTest, ACancelledPictureWaitsForTheNextAddDialog) {
  OpenThreePictures();
  FXDialogAnswers::PushAction(
      [&](QWidget& window) { dynamic_cast<TFormCoverArtAdd&>(window).LoadGraphic(Picture(Kind::PNG, 16, 16)); },
      lumen::mrCancel);
  // Cancel adds nothing to the document, but the loaded picture stays in FGraphic for the next
  // dialog.
  FStrip.AddNewArtwork();
  EXPECT_EQ(FDocument.PictureCount(), 3);
  EXPECT_FALSE(FDocument.Modified());

  bool doneEnabled = false;
  bool previewShown = false;
  FXDialogAnswers::PushAction(
      [&](QWidget& window) {
        auto& add = dynamic_cast<TFormCoverArtAdd&>(window);
        // Nothing was loaded in this dialog, so Done can be on only because of the picture kept
        // from the cancelled one.
        doneEnabled = add.DoneButton()->isEnabled();
        previewShown = add.Preview()->HasPicture();
      },
      lumen::mrOk);
  FStrip.AddNewArtwork();
  EXPECT_TRUE(doneEnabled);
  EXPECT_TRUE(previewShown);
  ASSERT_EQ(FDocument.PictureCount(), 4);
  // The action left type and description alone, so the defaults are stored: a front cover without
  // a description.
  EXPECT_EQ(StoredPictures(FDocument)[3].Type, TArtworkType::Cover);
  EXPECT_EQ(StoredPictures(FDocument)[3].Description, u"");

  // A GIF cannot be stored: said at once, the pictures unchanged, the
  // picture kept.
  FGraphic = Picture(Kind::GIF, 8, 8);
  // Closes the dialog with OK without touching it; the next answer is for the message that
  // follows. After a successful add the working picture is dropped, but here it stays, so the user
  // does not lose it.
  FXDialogAnswers::PushResult(lumen::mrOk);
  FXDialogAnswers::PushButton(0);
  FStrip.AddNewArtwork();
  EXPECT_EQ(FXDialogAnswers::Last().Text, QStringLiteral("Unsupported graphic type."));
  EXPECT_EQ(FDocument.PictureCount(), 4);
  EXPECT_TRUE(FGraphic.has_value());
}

// ---------------------------------------------------------- the cover view --

TEST_F(ArtworkTest, CoverSaveAsProposesASafeNameWithThePicturesExtension) {
  // Separators become underscores and leading dots go: "../x" turns into ".._x" and then "_x".
  // Dots further in stay, as in "_.._evil". When nothing is left, as with "..." or an empty title,
  // the name is "Cover". The extension follows the picture's kind.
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
  // Delivered at once and not through the event queue, so the menu's state can be checked on the
  // next line.
  QCoreApplication::sendEvent(&cover, &release);
  EXPECT_TRUE(cover.Menu()->IsOpen());
  cover.Menu()->CloseMenu(true);
  FXDialogAnswers::PushButton(0);
  // Calls the item's handler directly, without a picture loaded, to reach the "Invalid image"
  // message.
  cover.Menu()->Items[0].OnClick();
  EXPECT_EQ(FXDialogAnswers::Last().Title, QStringLiteral("Invalid image"));
  EXPECT_EQ(FXDialogAnswers::Last().Text, QStringLiteral("It seems the image is not loaded or empty."));

  OpenThreePictures();
  ASSERT_TRUE(cover.ShowDocumentCover(FDocument));
  const std::string target = FDir.File("Song.png");
  FXDialogAnswers::PushFile(QString::fromStdString(target));
  cover.SaveAs();
  ASSERT_NE(SavePicker(), nullptr);
  EXPECT_EQ(SavePicker()->ProposedName, QStringLiteral("Song.png"));
  // The proposed name already carries its extension, so this picker sets no default suffix, unlike
  // the viewer's.
  EXPECT_TRUE(SavePicker()->DefaultSuffix.isEmpty());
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
  FDocument.OpenEditor(std::move(editor));
  TArtworkCover cover;
  ASSERT_TRUE(cover.ShowDocumentCover(FDocument));
  ASSERT_TRUE(cover.HasPicture());
  // The longer side is reduced to kShownSide and the proportions stay: 1500 / 2000 is 3 / 4, which
  // gives the height checked below.
  EXPECT_EQ(cover.Picture()->Image.width(), TArtworkCover::kShownSide);
  EXPECT_EQ(cover.Picture()->Image.height(), TArtworkCover::kShownSide * 3 / 4);

  const std::string target = FDir.File("Cover.jpeg");
  FXDialogAnswers::PushFile(QString::fromStdString(target));
  cover.SaveAs();
  // The full size shows that the save does not use the reduced picture held for display.
  EXPECT_EQ(QImage(QString::fromStdString(target)).size(), QSize(2000, 1500));
  // Not decoded and encoded again (which would lose JPEG quality): the stored bytes.
  EXPECT_EQ(testsupport::ReadFileBytes(target), jpeg);
}

}  // namespace
