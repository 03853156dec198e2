// Picture objects on top of the editor contract. Editors store a picture as
// bytes plus a MIME type; the GUI works with decoded images that remember
// their graphic class, because the class decides the bytes a picture becomes
// when it is stored (a PNG stays PNG bytes, a JPEG JPEG bytes) and how it is
// named when exported. This is the only file of editing/ that sees Qt; the
// library that holds it is linked by the GUI and its tests alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>

#include "editing/generic_encoding_editor.h"

// A decoded picture and the graphic class it was made as. GIF pictures can be
// loaded and shown, but the contract has no MIME type for them and refuses to
// store them.
struct TPictureObject {
  enum class Kind { Bitmap, PNG, JPEG, GIF };

  Kind Class = Kind::Bitmap;
  QImage Image;
};

// Bytes that do not decode as a picture of the expected class, or a picture
// that cannot be encoded (an empty image).
class EPictureError : public EEditorError {
 public:
  using EEditorError::EEditorError;
};

// Quality of the JPEG bytes made from a JPEG picture: high enough that a cover
// shows no visible artefacts, at a fraction of the size of lossless bytes.
inline constexpr int JPEGSaveQuality = 90;

// The MIME type a picture of this class is stored under: "image/png",
// "image/jpeg", "image/bmp"; empty for GIF, which has none in the contract.
std::u16string_view PictureMimeType(TPictureObject::Kind kind);

// The class that a stored MIME type loads as, compared exactly after ASCII
// lower-casing. Only the three stored types are known: "image/jpg",
// "image/gif" and everything else give no class.
std::optional<TPictureObject::Kind> PictureKindOfMimeType(std::u16string_view mimeType);

// The picture in its own format: PNG bytes, JPEG bytes (at JPEGSaveQuality),
// BMP file bytes. Throws EEditorError "Unsupported graphic type." for a GIF
// and EPictureError when the image cannot be encoded.
std::vector<uint8_t> SavePictureToBytes(const TPictureObject& picture);

// Decodes bytes as a picture of the given class, and of that class only: PNG
// bytes given as a JPEG do not load. Throws EPictureError when they do not
// decode. Image sizes are bounded by Qt's allocation limit.
TPictureObject LoadPictureFromBytes(TPictureObject::Kind kind, std::span<const uint8_t> bytes);
// The same, decoded no larger than `maxSide` pixels on its longer side (the
// proportions kept): a view of a few hundred pixels need not decode a
// 2300-pixel cover in full. Smaller pictures load at their own size.
TPictureObject LoadPictureFromBytes(TPictureObject::Kind kind, std::span<const uint8_t> bytes, int maxSide);

// Appends the picture to the editor's pictures under the MIME type of its
// class. A GIF raises EEditorError "Unsupported graphic type." and adds
// nothing; the caller keeps the picture.
void AddArtwork(TGenericEncodingEditor& editor, const TPictureObject& picture, TArtworkType type,
                std::u16string_view description);

// The index-th picture (from 0) as a picture object of the class its MIME type
// names, with its type and description. No picture when the editor has none
// at that index or the MIME type is not one of the three stored ones (the
// bytes stay reachable through GetArtworkS). Bytes that do not decode as their
// MIME type says raise EPictureError, so the GUI can tell a damaged picture
// from one it merely cannot show.
std::optional<TPictureObject> GetArtwork(TGenericEncodingEditor& editor, int32_t index, TArtworkType& type,
                                         std::u16string& description);
std::optional<TPictureObject> GetArtwork(TGenericEncodingEditor& editor, int32_t index);
