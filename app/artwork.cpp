/*
 * Finds out what kind of image some bytes hold, moves pictures between memory, files and the
 * clipboard, and turns enum values into display texts. Loading a file runs from signature match to
 * decoding, and the matched kind, not the file name, is what the decoder is told. Saving goes the
 * other way and encodes only when the caller has no stored bytes to hand over. Crop and resize
 * change the caller's picture object in place. Apart from the constant signature table the
 * functions keep no state between calls.
 */
#include "app/artwork.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>

#include <algorithm>
#include <array>
#include <fstream>
#include <vector>

#include "lumen/dialogs.h"

namespace {

// One row pairs a kind with the leading bytes that identify it. A kind may own several rows, as
// JPEG does.
struct TSignature {
  TPictureObject::Kind Kind;
  std::vector<uint8_t> Bytes;
};

// Tested in this order; the first match wins.
const std::vector<TSignature>& Signatures() {
  // Built once, on the first call, and shared after that. The longest row has 8 bytes; a row
  // longer than the 16 bytes DetectPictureType reads could never match a file.
  static const std::vector<TSignature> table{
      {TPictureObject::Kind::Bitmap, {0x42, 0x4D}},
      {TPictureObject::Kind::PNG, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}},
      {TPictureObject::Kind::JPEG, {0xFF, 0xD8, 0xFF}},
      {TPictureObject::Kind::JPEG, {0x49, 0x46, 0x00, 0x01}},
      {TPictureObject::Kind::GIF, {0x47, 0x49, 0x46}},
  };
  return table;
}

}  // namespace

std::optional<TPictureObject::Kind> DetectPictureTypeOfBytes(std::span<const uint8_t> leadingBytes) {
  for (const TSignature& signature : Signatures()) {
    // The length test must come first, as std::equal reads as many input bytes as the row holds.
    // Given only FF D8, the three-byte JPEG row is skipped and the result is empty.
    if (leadingBytes.size() >= signature.Bytes.size() &&
        std::equal(signature.Bytes.begin(), signature.Bytes.end(), leadingBytes.begin())) {
      return signature.Kind;
    }
  }
  return std::nullopt;
}

std::optional<TPictureObject::Kind> DetectPictureType(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::array<uint8_t, 16> head{};
  // A file shorter than 16 bytes puts the stream in a failed state, yet the bytes it had are in
  // head and gcount tells how many. Only those are passed on, so the zeros filling the rest of the
  // array take no part in a match.
  file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  const auto got = static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0));
  return DetectPictureTypeOfBytes(std::span<const uint8_t>(head.data(), got));
}

QRect CropSourceRect(QSize size, TCropAlignment alignment) {
  // Negative sides, such as the -1 x -1 of a default QSize, count as 0 and so lead to an empty
  // rectangle.
  const int width = std::max(size.width(), 0);
  const int height = std::max(size.height(), 0);
  const int side = std::min(width, height);
  if (width == height || side == 0) return QRect(0, 0, width, height);
  switch (alignment) {
    case TCropAlignment::Start:
      return QRect(0, 0, side, side);
    case TCropAlignment::End:
      // Only the longer axis gets an offset, so one formula serves both orientations: 300 x 200
      // gives x 100, y 0, and 200 x 300 gives x 0, y 100.
      return QRect(width - side, height - side, side, side);
    // The halving below rounds down: 301 x 200 starts at x 50, which drops 50 columns on the left
    // and 51 on the right.
    case TCropAlignment::Center:
      break;
  }
  // Covering the square at scale 1 and centring it leaves the middle part.
  return QRect((width - side) / 2, (height - side) / 2, side, side);
}

void CropToSquare(TPictureObject& picture, TCropAlignment alignment) {
  const QRect keep = CropSourceRect(picture.Image.size(), alignment);
  // CropSourceRect returns the full size for a square or empty picture, so equal sizes mean there
  // is nothing to cut and no pixels need copying.
  if (keep.size() == picture.Image.size()) return;
  picture.Image = picture.Image.copy(keep);
}

TResizeResult ResizePicture(TPictureObject& picture, int64_t size) {
  // The order of the checks decides the answer: a non-square picture is reported as NotSquare even
  // when the size is wrong as well.
  if (picture.Image.width() != picture.Image.height()) return TResizeResult::NotSquare;
  if (size <= 0) return TResizeResult::Invalid;
  // The limit is tested on the 64-bit value before the cast to int; 4294967297 would otherwise
  // narrow to 1 and pass as a legal size.
  if (size > MaxPictureSide) return TResizeResult::TooLarge;
  const int side = static_cast<int>(size);
  // Scales into a separate image, so that a null result, as when the pixels cannot be allocated,
  // leaves the picture as it was. Both sides are equal by now, so ignoring the aspect ratio
  // distorts nothing.
  QImage resized = picture.Image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (resized.isNull()) return TResizeResult::TooLarge;
  picture.Image = std::move(resized);
  return TResizeResult::Done;
}

QString ResizeResultMessage(TResizeResult result) {
  switch (result) {
    case TResizeResult::Done:
      return {};
    case TResizeResult::NotSquare:
      return QStringLiteral("The image must be of square proportions to use this function.");
    case TResizeResult::Invalid:
      return QStringLiteral("Invalid size.");
    case TResizeResult::TooLarge:
      return QStringLiteral("The size is too large. The largest size is %1.").arg(MaxPictureSide);
  }
  return {};
}

std::optional<TPictureObject> LoadGraphicFromClipboard() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard != nullptr ? clipboard->mimeData() : nullptr;
  if (data != nullptr && data->hasImage()) {
    // hasImage only says that the data is offered as an image. The conversion can still come out
    // null, hence a message of its own for that case.
    QImage image = clipboard->image();
    if (image.isNull() || image.size().isEmpty()) {
      lumen::QuickMessage(QStringLiteral("Fail to process clipboard image."));
      return std::nullopt;
    }
    TPictureObject picture;
    // The clipboard hands over pixels without a file format, so the class has to be chosen here;
    // it later decides the MIME text and the extension.
    picture.Class = TPictureObject::Kind::PNG;
    picture.Image = std::move(image);
    return picture;
  }
  lumen::QuickMessage(QStringLiteral("No image was found in the clipboard."));
  return std::nullopt;
}

QString ArtworkTypeText(TArtworkType type) {
  switch (type) {
    case TArtworkType::Cover: return QStringLiteral("Cover (front)");
    case TArtworkType::CoverBack: return QStringLiteral("Cover (back)");
    case TArtworkType::Leaflet: return QStringLiteral("Leaflet page");
    case TArtworkType::Media: return QStringLiteral("Media (e.g. label side of CD)");
    case TArtworkType::LeadArtist: return QStringLiteral("Lead artist/lead performer/soloist");
    case TArtworkType::Artist: return QStringLiteral("Artist/performer");
    case TArtworkType::Conductor: return QStringLiteral("Conductor");
    case TArtworkType::Band: return QStringLiteral("Band/Orchestra");
    case TArtworkType::Composer: return QStringLiteral("Composer");
    case TArtworkType::Lyrist: return QStringLiteral("Lyricist/text writer");
    case TArtworkType::RecordLocation: return QStringLiteral("Recording Location");
    case TArtworkType::DuringRecording: return QStringLiteral("During recording");
    case TArtworkType::DuringPerformance: return QStringLiteral("During performance");
    case TArtworkType::Movie: return QStringLiteral("Movie/video screen capture");
    case TArtworkType::Illustration: return QStringLiteral("Illustration");
    case TArtworkType::BandLogo: return QStringLiteral("Band/artist logotype");
    case TArtworkType::Publisher: return QStringLiteral("Publisher/Studio logotype");
    // Unknown, like a value outside the enum, leaves the switch and reads as "Other".
    case TArtworkType::Unknown: break;
  }
  return QStringLiteral("Other");
}

TArtworkType ArtworkTypeOfTag(int tag) {
  if (tag < 0 || tag > 16) return TArtworkType::Unknown;
  // Relies on the numeric values of TArtworkType: tag 0 becomes value 1 and tag 16 becomes value
  // 17. Renumbering the enum changes what the tags mean.
  return static_cast<TArtworkType>(tag + 1);
}

QString PictureMimeText(const std::optional<TPictureObject>& picture) {
  if (!picture) return QStringLiteral("unknown");
  switch (picture->Class) {
    case TPictureObject::Kind::PNG: return QStringLiteral("image/png");
    case TPictureObject::Kind::JPEG: return QStringLiteral("image/jpeg");
    case TPictureObject::Kind::Bitmap: return QStringLiteral("image/bmp");
    case TPictureObject::Kind::GIF: break;
  }
  return QStringLiteral("unknown");
}

QString PictureFileExtension(TPictureObject::Kind kind) {
  switch (kind) {
    case TPictureObject::Kind::JPEG: return QStringLiteral(".jpeg");
    case TPictureObject::Kind::GIF: return QStringLiteral(".gif");
    case TPictureObject::Kind::PNG: return QStringLiteral(".png");
    case TPictureObject::Kind::Bitmap: break;
  }
  return QStringLiteral(".bmp");
}

QString PictureFileFilter() {
  // Names and patterns alternate between the bars, and semicolons part the patterns of one entry.
  // QtPictureFilter depends on this layout: a bar inside a name would shift the pairs after it.
  return QStringLiteral(
      "All (*.gif;*.jpg;*.jpeg;*.png;*.bmp;*.ico;*.emf;*.wmf)|*.gif;*.jpg;*.jpeg;*.png;*.bmp|GIF Image "
      "(*.gif)|*.gif|JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|Portable Network Graphics "
      "(*.png)|*.png|Bitmaps (*.bmp)|*.bmp");
}

std::optional<TPictureObject> LoadPictureFile(const std::string& path) {
  // The kind is settled before the whole file is read. A file that cannot be opened has no kind
  // either and ends in the same message as an unknown signature.
  const std::optional<TPictureObject::Kind> kind = DetectPictureType(path);
  if (!kind) {
    lumen::QuickMessage(
        QStringLiteral("That file did not match any valid image signatures. The MIME type could not be determined."));
    return std::nullopt;
  }
  QFile file(QString::fromStdString(path));
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray bytes = file.readAll();
    try {
      return LoadPictureFromBytes(
          *kind, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                          static_cast<size_t>(bytes.size())));
    } catch (const std::exception&) {
      // Reported below, where the user asked for the picture.
    }
  }
  lumen::QuickMessage(QStringLiteral("Could not load image"));
  return std::nullopt;
}

bool SavePictureFile(const TPictureObject& picture, const QString& path, std::span<const uint8_t> storedBytes) {
  std::vector<uint8_t> bytes(storedBytes.begin(), storedBytes.end());
  // Encoding comes before the file is opened, because opening truncates it: when encoding fails,
  // an existing file at that path keeps its content.
  if (bytes.empty()) {
    try {
      bytes = SavePictureToBytes(picture);
    } catch (const std::exception&) {
      lumen::QuickMessage(QStringLiteral("Invalid image"),
                          QStringLiteral("The picture could not be saved in its format."));
      return false;
    }
  }
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
          static_cast<qint64>(bytes.size())) {
    lumen::QuickMessage(QStringLiteral("The picture could not be written to that file."));
    return false;
  }
  return true;
}

bool ConfirmSquareArtwork(TPictureObject& picture) {
  if (picture.Image.width() == picture.Image.height()) return true;
  const int answer = lumen::QuickDialog(
      QStringLiteral("File size missmatch"),
      QStringLiteral("The picture width and height of the image do not match. Some music players may distort the "
                     "image as a result. Would you like to automatically crop the picture to a 1:1 aspect ratio?"),
      lumen::FXButtons({lumen::FXStandardButton::Yes, lumen::FXStandardButton::No, lumen::FXStandardButton::Cancel}));
  // No keeps the picture uncropped and still lets the caller go on. Cancel, or an answer that is
  // neither Yes nor No, returns false.
  if (answer == lumen::mrNo) return true;
  if (answer != lumen::mrYes) return false;

  lumen::FXModalDialog alignment;
  alignment.Title = QStringLiteral("Cropping configuration");
  alignment.Text = QStringLiteral("Please select a cropping alignment");
  alignment.Buttons =
      lumen::FXButtons({lumen::FXStandardButton::Yes, lumen::FXStandardButton::No, lumen::FXStandardButton::Cancel});
  // The standard buttons are only relabelled, so Execute still answers with the Yes, No and Cancel
  // codes, which are mapped to alignments below.
  alignment.ButtonLabels[static_cast<size_t>(lumen::FXStandardButton::Yes)] = QStringLiteral("Start");
  alignment.ButtonLabels[static_cast<size_t>(lumen::FXStandardButton::No)] = QStringLiteral("Center");
  alignment.ButtonLabels[static_cast<size_t>(lumen::FXStandardButton::Cancel)] = QStringLiteral("End");
  const int where = alignment.Execute();
  // The third button stands in Cancel's place, so closing the window without
  // a button also reads as "End", as the question has no way to back out.
  const TCropAlignment crop = where == lumen::mrYes  ? TCropAlignment::Start
                              : where == lumen::mrNo ? TCropAlignment::Center
                                                     : TCropAlignment::End;
  CropToSquare(picture, crop);
  return true;
}

namespace {

// The picture filter in the file dialog's own notation: "Name (*.a *.b)".
QString QtPictureFilter() {
  const QStringList parts = PictureFileFilter().split(QLatin1Char('|'));
  QStringList filters;
  // Walks the parts as pairs of name and patterns. The present text has 12 parts and gives 6
  // filters; a last name without patterns would be left out.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // The pair "GIF Image (*.gif)" and "*.gif" becomes "GIF Image (*.gif) (*.gif)".
    filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
  }
  return filters.join(QStringLiteral(";;"));
}

}  // namespace

std::optional<QString> AskOpenPictureFile(QWidget* parent) {
  return lumen::FXAskOpenFile(parent, QString(), QtPictureFilter());
}

std::optional<QString> AskSavePictureFile(QWidget* parent, const QString& proposedName,
                                          const QString& defaultSuffix) {
  // The filter picked here does not set the file format. Only the path comes back, and
  // SavePictureFile goes by the stored bytes or the picture's class.
  return lumen::FXAskSaveFile(parent, QString(), QtPictureFilter(), proposedName, defaultSuffix);
}
