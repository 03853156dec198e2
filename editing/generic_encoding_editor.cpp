/*
 * Holds what the tag editors share: status texts, the picture-type mapping, the registry lookup,
 * the default accessors and the guard around loads and saves. A caller gets an editor from
 * CreateNew, and that editor passes its format code as a callable to TrackedLoad and GuardedSave.
 * The two are linked by the path and file identity that a load stores: a later save to that path
 * compares against them first and renews the identity afterwards. Accessors that an editor does
 * not override end in an EAbstractCall exception.
 */
#include "editing/generic_encoding_editor.h"

#include <array>

#include "platform/file_save.h"
#include "platform/text.h"

std::u16string EncodingStatusToString(TEncodingProcessStatus status) {
  switch (status) {
    case TEncodingProcessStatus::Success: return u"Success";
    case TEncodingProcessStatus::Error: return u"An error occured.";
    case TEncodingProcessStatus::FileNotFound: return u"File not found.";
    case TEncodingProcessStatus::TagNotFound: return u"The tag could not be found.";
    case TEncodingProcessStatus::TagEmpty: return u"The tag is empty.";
    case TEncodingProcessStatus::ErrorOpen: return u"There was an error opening the file.";
    case TEncodingProcessStatus::ErrorRead: return u"There was an error reading the file.";
    case TEncodingProcessStatus::ErrorWrite: return u"There was an error writing the file.";
    case TEncodingProcessStatus::ErrorCorrupt: return u"The file is corrupt.";
    case TEncodingProcessStatus::ErrorSevere: return u"An severe internal error occured.";
    case TEncodingProcessStatus::NeedExclusiveAccess:
      return u"Exclusive access to the file is required. Close any programs that may use the file.";
    // Listed without a default label, so a compiler can warn when a new status has no text here.
    case TEncodingProcessStatus::Unknown: break;
  }
  return u"Unknown";
}

namespace {

// Picture-type code of each TArtworkType, in the enumeration's order.
constexpr std::array<uint8_t, 18> kPictureTypes = {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20};

// Because this never returns, the value-returning accessors below need no return statement.
[[noreturn]] void AbstractCall() {
  throw EAbstractCall("The property is not supported by this editor.");
}

// Both registration and lookup pass through this, so extensions can be compared with plain
// equality. Characters outside A to Z stay as they are.
void LowerCaseAscii(std::u16string& text) {
  for (auto& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
}

}  // namespace

// The ordinal is the index into the table: CoverBack is 2 and gives 4, Publisher is 17 and gives
// 20. An ordinal past the table gives 0, the code of Unknown.
uint8_t ArtworkTypeToPictureType(TArtworkType type) {
  const auto ord = static_cast<size_t>(type);
  return ord < kPictureTypes.size() ? kPictureTypes[ord] : 0;
}

// The reverse search returns the index of the matching code: 18 sits at index 15, which is
// Illustration. The code is compared at its full 32 bits, so 259 is not mistaken for 3.
TArtworkType PictureTypeToArtworkType(uint32_t code) {
  for (size_t i = 0; i < kPictureTypes.size(); ++i) {
    if (kPictureTypes[i] == code) return static_cast<TArtworkType>(i);
  }
  return TArtworkType::Unknown;
}

std::unique_ptr<TGenericEncodingEditor> TGenericEncodingEditor::CreateNew(std::u16string_view extension) {
  std::u16string ext(extension);
  LowerCaseAscii(ext);
  if (!ext.empty() && ext.front() == u'.') ext.erase(0, 1);  // one dot only: "..mp3" stays unknown
  // An extension of "" or "." has nothing left to look up and goes straight to the exception.
  if (!ext.empty()) {
    for (const auto& record : RegisteredEditors()) {
      for (const auto& known : record.Extensions) {
        // The first match wins, so an editor registered later for the same extension is not
        // reached.
        if (known == ext) return record.ClassType();
      }
    }
  }
  throw EEditorError("Could not find registered encoder for file extension!");
}

void RegisterEditorClass(TGenericEncodingEditorClass classType, std::vector<std::u16string>& extensions) {
  // Checked before anything is changed, so a rejected call leaves the registry as it was.
  if (extensions.empty()) throw EEditorError("Invalid length");
  for (auto& ext : extensions) LowerCaseAscii(ext);
  // The record keeps its own copy of the list, taken after the lower-casing. Dots are not stripped
  // here: an entry ".mp3" would not be found for "mp3" or ".mp3".
  RegisteredEditors().push_back({classType, extensions});
}

std::u16string TGenericEncodingEditor::GetArtist() { AbstractCall(); }
std::u16string TGenericEncodingEditor::GetAlbum() { AbstractCall(); }
std::u16string TGenericEncodingEditor::GetAlbumArtist() { AbstractCall(); }
std::u16string TGenericEncodingEditor::GetComposer() { AbstractCall(); }
std::u16string TGenericEncodingEditor::GetComment() { AbstractCall(); }
std::u16string TGenericEncodingEditor::GetGenre() { AbstractCall(); }
std::u16string TGenericEncodingEditor::GetLyrics() { AbstractCall(); }
uint8_t TGenericEncodingEditor::GetRating(std::u16string_view) { AbstractCall(); }
std::u16string TGenericEncodingEditor::GetTitle() { AbstractCall(); }
uint32_t TGenericEncodingEditor::GetTrackCount() { AbstractCall(); }
uint32_t TGenericEncodingEditor::GetTrackNo() { AbstractCall(); }
uint32_t TGenericEncodingEditor::GetYear() { AbstractCall(); }
uint32_t TGenericEncodingEditor::GetArtworkCount() { AbstractCall(); }
int32_t TGenericEncodingEditor::GetBitRate() { AbstractCall(); }
uint32_t TGenericEncodingEditor::GetPlayTime() { AbstractCall(); }

void TGenericEncodingEditor::SetArtist(std::u16string_view) { AbstractCall(); }
void TGenericEncodingEditor::SetAlbum(std::u16string_view) { AbstractCall(); }
void TGenericEncodingEditor::SetAlbumArtist(std::u16string_view) { AbstractCall(); }
void TGenericEncodingEditor::SetComposer(std::u16string_view) { AbstractCall(); }
void TGenericEncodingEditor::SetComment(std::u16string_view) { AbstractCall(); }
void TGenericEncodingEditor::SetGenre(std::u16string_view) { AbstractCall(); }
void TGenericEncodingEditor::SetLyrics(std::u16string_view) { AbstractCall(); }
void TGenericEncodingEditor::SetRating(std::u16string_view, uint8_t) { AbstractCall(); }
void TGenericEncodingEditor::SetTitle(std::u16string_view) { AbstractCall(); }
void TGenericEncodingEditor::SetTrackCount(uint32_t) { AbstractCall(); }
void TGenericEncodingEditor::SetTrackNo(uint32_t) { AbstractCall(); }
void TGenericEncodingEditor::SetYear(uint32_t) { AbstractCall(); }

void TGenericEncodingEditor::AddArtworkS(TStream&, TArtworkType, std::u16string_view, std::u16string_view) {
  AbstractCall();
}
std::unique_ptr<TStream> TGenericEncodingEditor::GetArtworkS(int32_t, TArtworkType&, std::u16string&,
                                                             std::u16string&) {
  AbstractCall();
}
bool TGenericEncodingEditor::GetArtworkInfo(int32_t index, TArtworkType& type, std::u16string& mimeType,
                                            std::u16string& description, uint64_t& size) {
  // Set first, so that the size is 0 when there is no picture or GetArtworkS throws.
  size = 0;
  // In an editor that does not override GetArtworkS, this call throws and so does the whole
  // method.
  const std::unique_ptr<TStream> picture = GetArtworkS(index, type, mimeType, description);
  if (!picture) return false;
  size = static_cast<uint64_t>(picture->Size());
  return true;
}
void TGenericEncodingEditor::DeleteArtwork(int32_t) { AbstractCall(); }
void TGenericEncodingEditor::DeleteAllArtworks() { AbstractCall(); }

TEncodingProcessStatus TGenericEncodingEditor::TrackedLoad(const std::string& filePath,
                                                           const std::function<TEncodingProcessStatus()>& load) {
  FStatusDetail.clear();
  FLoadedPath = filePath;
  // Path and identity are stored whatever the load returns, so a failed load also replaces those
  // of the file before it. Without an identity, a save to this path runs unchecked.
  FLoadedFile = platform::GetFileIdentity(filePath);
  return load();
}

TEncodingProcessStatus TGenericEncodingEditor::GuardedSave(const std::string& filePath,
                                                           const std::function<TEncodingProcessStatus()>& save) {
  FStatusDetail.clear();
  // Cleared so that a failure here cannot pick up the message of an earlier save.
  platform::ClearLastSaveErrorDetail();
  // The paths are compared as text, exactly as the caller gave them.
  const bool loadedPath = FLoadedFile && filePath == FLoadedPath;
  if (loadedPath) {
    const std::optional<platform::TFileIdentity> now = platform::GetFileIdentity(filePath);
    if (!now) {
      FStatusDetail = u"the file was deleted, moved or renamed after it was loaded; nothing was saved";
      return TEncodingProcessStatus::FileNotFound;
    }
    if (*now != *FLoadedFile) {
      FStatusDetail = u"another program replaced or changed the file after it was loaded; nothing was saved "
                      u"(load the file again to edit it)";
      return TEncodingProcessStatus::Error;
    }
  }
  // The callable may set FStatusDetail itself, and that text then takes precedence over the
  // platform's. TMP3Editor relies on this: it keeps the reason of the failed tag save before it
  // writes the old trailer back.
  const TEncodingProcessStatus status = save();
  // The save path says why a save was refused or failed ("the file is
  // read-only"); the format's result number alone cannot.
  if (status != TEncodingProcessStatus::Success && FStatusDetail.empty() && !platform::LastSaveErrorDetail().empty())
    FStatusDetail = platform::Utf8ToU16(platform::LastSaveErrorDetail());
  // A file that is not there after the save keeps the old identity, so that
  // the next save reports it gone instead of making a new one.
  if (loadedPath) {
    // Done after a failed save too, since that may also have touched the file, as when TMP3Editor
    // writes a trailer and then puts the old one back. With the old identity kept, the next save
    // would take the editor's own write for another program's change.
    if (auto after = platform::GetFileIdentity(filePath)) FLoadedFile = after;
  }
  return status;
}
