// Picture handling of the editor window, free of any window of its own: the
// kind of a picture file by its first bytes, crop and resize, the clipboard,
// the texts the viewer shows, loading and saving picture files, the crop
// question, and the picture file dialogs (answered in tests through
// lumen::FXDialogAnswers, like every other dialog).
//
// The pictures of the open file belong to its document (app/tag_document.h);
// the window's commands change them there.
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

// Asks about a non-square picture: "File size missmatch" (Yes/No/Cancel),
// and on Yes "Cropping configuration" (Start/Center/End), then crops in
// place. False when the user cancels; a square picture needs no question.
bool ConfirmSquareArtwork(TPictureObject& picture);

// The picture open and save dialogs; none when the user cancelled.
// proposedName: the name the save dialog starts with; defaultSuffix: added
// when the user types none ("jpeg" for the viewer, empty for the cover menu).
std::optional<QString> AskOpenPictureFile(QWidget* parent);
std::optional<QString> AskSavePictureFile(QWidget* parent, const QString& proposedName,
                                          const QString& defaultSuffix);
