#include "editing/artwork_qt.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>

#include "platform/memory_stream.h"
#include "platform/strings.h"

namespace {

// Qt's names of the image formats; the JPEG and GIF handlers are plugins.
const char* QtFormat(TPictureObject::Kind kind) {
  switch (kind) {
    case TPictureObject::Kind::PNG: return "png";
    case TPictureObject::Kind::JPEG: return "jpeg";
    case TPictureObject::Kind::GIF: return "gif";
    case TPictureObject::Kind::Bitmap: break;
  }
  return "bmp";
}

}  // namespace

std::u16string_view PictureMimeType(TPictureObject::Kind kind) {
  switch (kind) {
    case TPictureObject::Kind::PNG: return u"image/png";
    case TPictureObject::Kind::JPEG: return u"image/jpeg";
    case TPictureObject::Kind::Bitmap: return u"image/bmp";
    case TPictureObject::Kind::GIF: break;
  }
  return {};
}

std::optional<TPictureObject::Kind> PictureKindOfMimeType(std::u16string_view mimeType) {
  const std::u16string lower = platform::AsciiLower(mimeType);
  if (lower == u"image/jpeg") return TPictureObject::Kind::JPEG;
  if (lower == u"image/png") return TPictureObject::Kind::PNG;
  if (lower == u"image/bmp") return TPictureObject::Kind::Bitmap;
  return std::nullopt;
}

std::vector<uint8_t> SavePictureToBytes(const TPictureObject& picture) {
  // Qt could write none of the GIF bytes anyway, and the contract stores no
  // GIF type: refuse before anything else happens.
  if (picture.Class == TPictureObject::Kind::GIF) throw EEditorError("Unsupported graphic type.");
  if (picture.Image.isNull()) throw EPictureError("The picture is empty.");

  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, QtFormat(picture.Class));
  if (picture.Class == TPictureObject::Kind::JPEG) writer.setQuality(JPEGSaveQuality);
  if (!writer.write(picture.Image)) throw EPictureError("The picture could not be encoded.");
  const auto* first = reinterpret_cast<const uint8_t*>(encoded.constData());
  return std::vector<uint8_t>(first, first + encoded.size());
}

TPictureObject LoadPictureFromBytes(TPictureObject::Kind kind, std::span<const uint8_t> bytes, int maxSide) {
  const QByteArray data =
      QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  // The class is fixed by the caller (by the stored MIME type, or by the
  // signature of a file): bytes of another format are damaged data for it,
  // not a reason to guess again.
  QImageReader reader(&buffer, QtFormat(kind));
  reader.setAutoDetectImageFormat(false);
  if (maxSide > 0) {
    // JPEG decodes straight at a fraction of its size; other formats are
    // scaled after decoding.
    const QSize full = reader.size();
    if (full.isValid() && (full.width() > maxSide || full.height() > maxSide)) {
      reader.setScaledSize(full.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
  }
  TPictureObject picture;
  picture.Class = kind;
  picture.Image = reader.read();
  if (picture.Image.isNull()) throw EPictureError("The picture data could not be decoded.");
  return picture;
}

TPictureObject LoadPictureFromBytes(TPictureObject::Kind kind, std::span<const uint8_t> bytes) {
  return LoadPictureFromBytes(kind, bytes, 0);
}

void AddArtwork(TGenericEncodingEditor& editor, const TPictureObject& picture, TArtworkType type,
                std::u16string_view description) {
  const std::u16string_view mimeType = PictureMimeType(picture.Class);
  if (mimeType.empty()) throw EEditorError("Unsupported graphic type.");
  TMemoryStream stream(SavePictureToBytes(picture));
  // Left at its end on purpose: AddArtworkS takes the whole content of the
  // stream whatever its position.
  stream.Seek(0, TSeekOrigin::soEnd);
  editor.AddArtworkS(stream, type, mimeType, description);
}

std::optional<TPictureObject> GetArtwork(TGenericEncodingEditor& editor, int32_t index, TArtworkType& type,
                                         std::u16string& description) {
  description.clear();
  std::u16string mimeType;
  std::unique_ptr<TStream> stream = editor.GetArtworkS(index, type, mimeType, description);
  if (!stream) return std::nullopt;
  const std::optional<TPictureObject::Kind> kind = PictureKindOfMimeType(mimeType);
  if (!kind) return std::nullopt;

  // The picture starts at the stream's position, not necessarily at 0.
  std::vector<uint8_t> bytes(static_cast<size_t>(stream->Remaining()));
  stream->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return LoadPictureFromBytes(*kind, bytes);
}

std::optional<TPictureObject> GetArtwork(TGenericEncodingEditor& editor, int32_t index) {
  TArtworkType type{};
  std::u16string description;
  return GetArtwork(editor, index, type, description);
}
