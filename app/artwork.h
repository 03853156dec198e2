// Picture handling of the editor window, free of any window of its own.
//
// How the main window uses it
// ---------------------------
// - "Browse for picture..." (the "Arwork" row): AskOpenPictureFile, then
//   ReplaceArtworkFromFile(editor, path). The clipboard button:
//   LoadGraphicFromClipboard, then ReplaceArtwork(editor, picture, true).
//   A picture file dropped on an open file: ReplaceArtworkFromFile. An
//   applied search result: ReplaceArtwork(editor, picture, false).
//   Each returns true when the pictures were replaced; the window then
//   refreshes its cover, selects picture 0 and marks the file modified.
//   All messages are shown inside; nothing here throws into the caller.
//   (TArtworkStrip offers the same as members that also do the refresh.)
// - The "Save as..." names: PictureFileExtension for the picture's class.
// - Tests answer the picture file dialogs through TPictureFileDialogs.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editing/artwork_qt.h"

class QWidget;

// The picture kind a file holds, told by its first bytes (at most 16 are
// read), never by its name: a JPEG named .png is a JPEG, a text file named
// .png is nothing. Missing or unreadable files are nothing too.
std::optional<TPictureObject::Kind> DetectPictureType(const std::string& path);
std::optional<TPictureObject::Kind> DetectPictureTypeOfBytes(std::span<const uint8_t> leadingBytes);

// Which part of a non-square picture a crop to a square keeps. Start keeps
// the left or top part, End the right or bottom part, Center the middle.
enum class TCropAlignment { Start, Center, End };

// The rectangle of the picture that a crop keeps: a square of the smaller
// side. A 300 x 200 picture cropped Center keeps x 50..249. A square or empty
// size gives the whole picture.
QRect CropSourceRect(QSize size, TCropAlignment alignment);
// Crops in place; the picture keeps its class (a JPEG stays a JPEG).
void CropToSquare(TPictureObject& picture, TCropAlignment alignment);

// Largest side a resize produces. Larger requests would allocate gigabytes
// of pixels for a cover that no player shows that large.
inline constexpr int MaxPictureSide = 10000;

enum class TResizeResult { Done, NotSquare, Invalid, TooLarge };
// Stretches a square picture to size x size, keeping its class. Refuses a
// non-square picture, a size of 0 or less and a size above MaxPictureSide
// and leaves the picture untouched then.
TResizeResult ResizePicture(TPictureObject& picture, int64_t size);
// The message for a refused resize; empty for Done.
QString ResizeResultMessage(TResizeResult result);

// The clipboard's picture as a new PNG picture. Without a picture on the
// clipboard: message "No image was found in the clipboard."; when it cannot
// be converted: "Fail to process clipboard image.". Both give no picture.
std::optional<TPictureObject> LoadGraphicFromClipboard();

// The viewer's text of a picture type ("Cover (front)", ...; "Other").
QString ArtworkTypeText(TArtworkType type);
// The type a radio button tag of the add dialog stands for: tag + 1 for the
// tags 0..16, Unknown otherwise.
TArtworkType ArtworkTypeOfTag(int tag);
// The MIME text the viewer shows for a picture's class ("image/png",
// "image/jpeg", "image/bmp"); "unknown" for none or a GIF.
QString PictureMimeText(const std::optional<TPictureObject>& picture);
// ".jpeg", ".gif", ".png", ".bmp".
QString PictureFileExtension(TPictureObject::Kind kind);

// The filter of every picture open and save dialog.
QString PictureFileFilter();

// Loads a picture file as the class its first bytes name. Messages: no
// signature -> "That file did not match any valid image signatures. The MIME
// type could not be determined."; bytes that do not decode -> "Could not load
// image". Either gives no picture.
std::optional<TPictureObject> LoadPictureFile(const std::string& path);

// Saves the picture in its own format (PNG bytes for a PNG ...) whatever the
// name's extension. When the bytes the tag stores are given they are written
// as they are, so an exported JPEG is the stored one, not a re-encoded copy.
// False, after a message, when it cannot be written.
bool SavePictureFile(const TPictureObject& picture, const QString& path,
                     std::span<const uint8_t> storedBytes = {});

// The bytes of the index-th picture as the tag stores them, and its MIME type
// when asked; empty when the editor cannot give them.
std::vector<uint8_t> StoredArtworkBytes(TGenericEncodingEditor& editor, int32_t index,
                                        std::u16string* mimeType = nullptr);

// Asks about a non-square picture: "File size missmatch" (Yes/No/Cancel),
// and on Yes "Cropping configuration" (Start/Center/End), then crops in
// place. False when the user cancels; a square picture needs no question.
bool ConfirmSquareArtwork(TPictureObject& picture);

// Replaces all of the editor's pictures by one. The new picture is encoded
// and checked first; only then are the old ones deleted. If the new one
// cannot be stored (a GIF, an image that does not encode) the old pictures
// stay as they were (restored when the editor already dropped them) and the
// function returns false. Never throws.
bool ReplaceAllArtwork(TGenericEncodingEditor& editor, const TPictureObject& picture, TArtworkType type,
                       std::u16string_view description);

// The window's replace command: optionally ConfirmSquareArtwork (cancel ->
// false, tag untouched), then ReplaceAllArtwork with type Cover and no
// description; on failure the message "The artwork could not be embeded
// into the Audio Tags." and false.
bool ReplaceArtwork(TGenericEncodingEditor& editor, TPictureObject picture, bool askCrop);
// LoadPictureFile, then ReplaceArtwork with the crop question.
bool ReplaceArtworkFromFile(TGenericEncodingEditor& editor, const std::string& path);

// The picture open and save dialogs. Tests set the hooks to answer them
// without a window; an empty optional means the user cancelled.
struct TPictureFileDialogs {
  static std::function<std::optional<QString>(QWidget* parent)> OpenHook;
  // proposedName: the name the dialog starts with; defaultSuffix: added when
  // the user types none ("jpeg" for the viewer, empty for the cover menu).
  static std::function<std::optional<QString>(QWidget* parent, const QString& proposedName,
                                              const QString& defaultSuffix)>
      SaveHook;
};
std::optional<QString> AskOpenPictureFile(QWidget* parent);
std::optional<QString> AskSavePictureFile(QWidget* parent, const QString& proposedName,
                                          const QString& defaultSuffix);
