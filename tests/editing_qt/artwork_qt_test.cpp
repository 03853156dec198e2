// Picture objects over the editor contract: the MIME types of the picture
// classes, pictures that survive a save into an MP3 file, the refusal of GIF
// pictures, and stored bytes that do not decode as their MIME type says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>

#include "editing/artwork_qt.h"
#include "editing/mp3_editor.h"
#include "platform/memory_stream.h"
#include "tests/support/id3v2_builder.h"
#include "tests/support/mpeg_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Bytes;
using Kind = TPictureObject::Kind;

// A picture with smooth gradients, so that JPEG's losses stay small, and
// different sides, so that a swapped width and height shows.
QImage Gradient(int width, int height, QImage::Format format = QImage::Format_RGB32) {
  QImage image(width, height, format);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.setPixelColor(x, y, QColor(x * 255 / (width - 1), y * 255 / (height - 1), 128));
    }
  }
  return image;
}

// The largest difference of one colour or alpha channel between two images
// of the same size.
int LargestChannelDifference(const QImage& a, const QImage& b) {
  const QImage left = a.convertToFormat(QImage::Format_ARGB32);
  const QImage right = b.convertToFormat(QImage::Format_ARGB32);
  int largest = 0;
  for (int y = 0; y < left.height(); ++y) {
    for (int x = 0; x < left.width(); ++x) {
      const QRgb p = left.pixel(x, y);
      const QRgb q = right.pixel(x, y);
      for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q), qAlpha(p) - qAlpha(q)}) {
        largest = std::max(largest, std::abs(d));
      }
    }
  }
  return largest;
}

bool StartsWith(const std::vector<uint8_t>& bytes, const Bytes& prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// A 2 x 1 GIF89a (red, then blue) put together by hand, since Qt reads GIF
// files but cannot write them.
const Bytes kGIF = {
    'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0,  // screen 2 x 1, 2-colour table
    0xFF, 0, 0, 0, 0, 0xFF,                                // red, blue
    ',', 0, 0, 0, 0, 2, 0, 1, 0, 0,                        // image 2 x 1 at 0,0
    2, 2, 0x44, 0x0A, 0,                                   // LZW: clear, 0, 1, end
    ';'};

void AddBytes(TGenericEncodingEditor& editor, const Bytes& bytes, std::u16string_view mime) {
  TMemoryStream stream(bytes);
  editor.AddArtworkS(stream, TArtworkType::Cover, mime, u"stored");
}

TEST(PictureMimeTypes, ClassesAndStoredTypesMapBothWays) {
  EXPECT_EQ(PictureMimeType(Kind::PNG), u"image/png");
  EXPECT_EQ(PictureMimeType(Kind::JPEG), u"image/jpeg");
  EXPECT_EQ(PictureMimeType(Kind::Bitmap), u"image/bmp");
  EXPECT_EQ(PictureMimeType(Kind::GIF), u"");

  const struct {
    std::u16string mime;
    std::optional<Kind> kind;
  } cases[] = {
      {u"image/jpeg", Kind::JPEG},
      {u"IMAGE/PNG", Kind::PNG},
      {u"Image/Bmp", Kind::Bitmap},
      {u"image/jpg", std::nullopt},
      {u"image/gif", std::nullopt},
      {u"image/png ", std::nullopt},
      {u" image/png", std::nullopt},
      {u"image/x-png", std::nullopt},
      {u"png", std::nullopt},
      {u"", std::nullopt},
      // Only ASCII letters fold: a capital I with a dot above is no "i".
      {u"\u0130MAGE/PNG", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PictureKindOfMimeType(c.mime), c.kind) << std::string(c.mime.begin(), c.mime.end());
  }
}

class ArtworkQt : public ::testing::Test {
 protected:
  testsupport::TTempDir Dir;
  std::string Name = Dir.File("song.mp3");
};

TEST_F(ArtworkQt, PicturesSurviveASaveInTheirOwnFormat) {
  testsupport::WriteFileBytes(Name, MakeMPEGFrames(MakeMPEGHeader({}), 20));
  TMP3Editor editor;
  ASSERT_EQ(editor.LoadFromFile(Name), TEncodingProcessStatus::TagNotFound);

  QImage translucent = Gradient(41, 23, QImage::Format_ARGB32);
  translucent.setPixelColor(3, 4, QColor(10, 200, 30, 77));
  const struct {
    Kind kind;
    QImage image;
    TArtworkType type;
    std::u16string description;
    std::u16string mime;
    Bytes signature;
    int tolerance;  // largest channel difference after the round trip
  } cases[] = {
      {Kind::PNG, translucent, TArtworkType::Cover, u"front \u00e9", u"image/png", {0x89, 'P', 'N', 'G'}, 0},
      {Kind::JPEG, Gradient(64, 48), TArtworkType::BandLogo, u"", u"image/jpeg", {0xFF, 0xD8, 0xFF}, 12},
      {Kind::Bitmap, Gradient(13, 7), TArtworkType::Publisher, u"logo", u"image/bmp", {'B', 'M'}, 0},
  };

  for (const auto& c : cases) AddArtwork(editor, TPictureObject{c.kind, c.image}, c.type, c.description);
  ASSERT_EQ(editor.GetArtworkCount(), 3u);
  ASSERT_EQ(editor.SaveToFile(Name), TEncodingProcessStatus::Success);

  TMP3Editor reopened;
  ASSERT_EQ(reopened.LoadFromFile(Name), TEncodingProcessStatus::Success);
  ASSERT_EQ(reopened.GetArtworkCount(), 3u);
  for (int32_t i = 0; i < 3; ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(i);
    TArtworkType type{};
    std::u16string mime, description;
    auto stream = reopened.GetArtworkS(i, type, mime, description);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(mime, c.mime);
    auto* memory = dynamic_cast<TMemoryStream*>(stream.get());
    ASSERT_NE(memory, nullptr);
    EXPECT_TRUE(StartsWith(memory->Data(), c.signature));

    type = TArtworkType::Unknown;
    description = u"stale";
    const std::optional<TPictureObject> picture = GetArtwork(reopened, i, type, description);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->Class, c.kind);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(description, c.description);
    ASSERT_EQ(picture->Image.size(), c.image.size());
    EXPECT_LE(LargestChannelDifference(picture->Image, c.image), c.tolerance);
  }
}

TEST_F(ArtworkQt, PicturesTheContractCannotStoreAddNothing) {
  TMP3Editor editor;
  AddArtwork(editor, {Kind::PNG, Gradient(4, 4)}, TArtworkType::Cover, u"");
  ASSERT_EQ(editor.GetArtworkCount(), 1u);

  // The GUI loads GIF files like any other picture; only storing them fails.
  const TPictureObject gif = LoadPictureFromBytes(Kind::GIF, kGIF);
  ASSERT_EQ(gif.Image.size(), QSize(2, 1));
  EXPECT_EQ(gif.Image.pixelColor(0, 0), QColor(Qt::red));
  EXPECT_EQ(gif.Image.pixelColor(1, 0), QColor(Qt::blue));
  try {
    AddArtwork(editor, gif, TArtworkType::Cover, u"gif");
    ADD_FAILURE() << "a GIF was stored";
  } catch (const EEditorError& e) {
    EXPECT_STREQ(e.what(), "Unsupported graphic type.");
  }
  EXPECT_EQ(editor.GetArtworkCount(), 1u);

  // A picture without pixels has no bytes to store.
  for (Kind kind : {Kind::PNG, Kind::JPEG, Kind::Bitmap}) {
    EXPECT_THROW(AddArtwork(editor, {kind, QImage()}, TArtworkType::Cover, u""), EPictureError);
  }
  EXPECT_EQ(editor.GetArtworkCount(), 1u);
}

TEST_F(ArtworkQt, StoredBytesLoadAsTheClassTheirMimeTypeNames) {
  const Bytes png = SavePictureToBytes({Kind::PNG, Gradient(5, 3)});
  const Bytes jpeg = SavePictureToBytes({Kind::JPEG, Gradient(8, 8)});
  const Bytes bmp = SavePictureToBytes({Kind::Bitmap, Gradient(3, 5)});
  Bytes cutPNG = png;
  cutPNG.resize(png.size() / 2);

  enum class Outcome { Picture, None, Damaged };
  const struct {
    Bytes bytes;
    std::u16string mime;
    Outcome outcome;
    Kind kind;  // of the picture, when there is one
    QSize size;
  } cases[] = {
      {png, u"IMAGE/PNG", Outcome::Picture, Kind::PNG, {5, 3}},
      {jpeg, u"image/JPEG", Outcome::Picture, Kind::JPEG, {8, 8}},
      {bmp, u"image/bmp", Outcome::Picture, Kind::Bitmap, {3, 5}},
      // Types the contract does not store: no picture, and no error either.
      {jpeg, u"image/jpg", Outcome::None, {}, {}},
      {kGIF, u"image/gif", Outcome::None, {}, {}},
      {png, u"", Outcome::None, {}, {}},
      // A known type over bytes that are not of that type, or not whole.
      {png, u"image/jpeg", Outcome::Damaged, {}, {}},
      {jpeg, u"image/bmp", Outcome::Damaged, {}, {}},
      {testsupport::Pattern(200), u"image/png", Outcome::Damaged, {}, {}},
      {cutPNG, u"image/png", Outcome::Damaged, {}, {}},
      {{}, u"image/jpeg", Outcome::Damaged, {}, {}},
  };

  TMP3Editor editor;
  for (const auto& c : cases) AddBytes(editor, c.bytes, c.mime);
  ASSERT_EQ(editor.GetArtworkCount(), std::size(cases));
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(cases)); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(i);
    TArtworkType type{};
    std::u16string description;
    switch (c.outcome) {
      case Outcome::Picture: {
        const auto picture = GetArtwork(editor, i, type, description);
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(picture->Class, c.kind);
        EXPECT_EQ(picture->Image.size(), c.size);
        EXPECT_EQ(description, u"stored");
        break;
      }
      case Outcome::None:
        EXPECT_FALSE(GetArtwork(editor, i).has_value());
        break;
      case Outcome::Damaged:
        EXPECT_THROW(GetArtwork(editor, i), EPictureError);
        break;
    }
  }

  EXPECT_FALSE(GetArtwork(editor, static_cast<int32_t>(std::size(cases))).has_value());
  EXPECT_FALSE(GetArtwork(editor, -1).has_value());
}

}  // namespace
