#include "editing/flac_editor.h"

#include <cmath>
#include <limits>
#include <vector>

#include "editing/number_text.h"
#include "platform/memory_stream.h"
#include "tags/flac_picture.h"

TEncodingProcessStatus FlacResultToStatus(int result) {
  switch (result) {
    case flacresult::Success: return TEncodingProcessStatus::Success;
    case flacresult::NoTagRoom: return TEncodingProcessStatus::TagNotFound;
    // 2 and 5 are not produced by the model today; they keep the meaning the
    // other formats give these codes, so a future model code lands right.
    case 2: return TEncodingProcessStatus::TagEmpty;
    case flacresult::FileOpenError: return TEncodingProcessStatus::ErrorOpen;
    case 5: return TEncodingProcessStatus::ErrorRead;
    case flacresult::TempFileError: return TEncodingProcessStatus::ErrorWrite;
    case flacresult::NoExclusiveAccess: return TEncodingProcessStatus::NeedExclusiveAccess;
    case flacresult::ReadOnlyFile:
    case flacresult::HardLinkedFile: return TEncodingProcessStatus::ErrorWrite;
    case flacresult::GenericError: return TEncodingProcessStatus::Error;
    default: return TEncodingProcessStatus::Unknown;  // NotOggFlac, InvalidStream, ...
  }
}

namespace {

constexpr std::u16string_view kTrackNumber = u"TRACKNUMBER";
// Where files that keep the track number plain store the count; both names
// are in use.
constexpr std::u16string_view kTotalFields[] = {u"TRACKTOTAL", u"TOTALTRACKS"};

// What picture records claim when the picture's own header cannot be read.
constexpr uint32_t kFallbackWidth = 500;
constexpr uint32_t kFallbackHeight = 500;
constexpr uint32_t kFallbackColorDepth = 24;

// An entry of that name exists, whatever the case of its name.
bool HasField(TFlacTag& tag, std::u16string_view name) {
  std::vector<std::u16string> values;
  return tag.GetMultipleValues(name, values);
}

}  // namespace

TFLACEditor::TFLACEditor() : Tagger(std::make_unique<TFlacTag>()) {}
TFLACEditor::~TFLACEditor() = default;

// The window writes every field on save. Writing back the value a field
// already reads would replace the stored text by its read form (control bytes
// as spaces) and move nothing forward, so an untouched field stays as it was.
void TFLACEditor::SetTextField(std::u16string_view name, std::u16string_view value) {
  if (Tagger->ReadFrameByNameAsText(name) == value) return;
  Tagger->SetTextFrameText(name, value);
}

std::u16string TFLACEditor::GetArtist() { return Tagger->ReadFrameByNameAsText(u"ARTIST"); }
std::u16string TFLACEditor::GetAlbum() { return Tagger->ReadFrameByNameAsText(u"ALBUM"); }
std::u16string TFLACEditor::GetAlbumArtist() { return Tagger->ReadFrameByNameAsText(u"ALBUMARTIST"); }
std::u16string TFLACEditor::GetComposer() { return Tagger->ReadFrameByNameAsText(u"COMPOSER"); }
std::u16string TFLACEditor::GetComment() { return Tagger->ReadFrameByNameAsText(u"COMMENT"); }
std::u16string TFLACEditor::GetGenre() { return Tagger->ReadFrameByNameAsText(u"GENRE"); }
std::u16string TFLACEditor::GetLyrics() { return Tagger->ReadFrameByNameAsText(u"LYRICS"); }
std::u16string TFLACEditor::GetTitle() { return Tagger->ReadFrameByNameAsText(u"TITLE"); }

void TFLACEditor::SetArtist(std::u16string_view value) { SetTextField(u"ARTIST", value); }
void TFLACEditor::SetAlbum(std::u16string_view value) { SetTextField(u"ALBUM", value); }
void TFLACEditor::SetAlbumArtist(std::u16string_view value) { SetTextField(u"ALBUMARTIST", value); }
void TFLACEditor::SetComposer(std::u16string_view value) { SetTextField(u"COMPOSER", value); }
void TFLACEditor::SetComment(std::u16string_view value) { SetTextField(u"COMMENT", value); }
void TFLACEditor::SetGenre(std::u16string_view value) { SetTextField(u"GENRE", value); }
void TFLACEditor::SetLyrics(std::u16string_view value) { SetTextField(u"LYRICS", value); }
void TFLACEditor::SetTitle(std::u16string_view value) { SetTextField(u"TITLE", value); }

// Nearly every FLAC file keeps the year in DATE, as "2004" or as a full date
// "2004-05-06"; YEAR is rare, but a file that has it means it.
uint32_t TFLACEditor::GetYear() {
  const std::u16string year = Tagger->ReadFrameByNameAsText(u"YEAR");
  if (!year.empty()) return LeadingNumber(year);
  return LeadingNumber(Tagger->ReadFrameByNameAsText(u"DATE"), 4);
}

// DATE is what other programs read. A YEAR entry is kept in step, or the file
// would read differently here and elsewhere.
void TFLACEditor::SetYear(uint32_t value) {
  if (GetYear() == value) return;
  const std::u16string text = DecimalText(value);
  Tagger->SetTextFrameText(u"DATE", text);
  if (HasField(*Tagger, u"YEAR")) Tagger->SetTextFrameText(u"YEAR", text);
}

// TRACKNUMBER holds "n" or "n/m". Files that keep it plain usually carry the
// count in TRACKTOTAL or TOTALTRACKS.
void TFLACEditor::ReadTrack(uint32_t& number, uint32_t& count) {
  const std::u16string text = Tagger->ReadFrameByNameAsText(kTrackNumber);
  const size_t slash = text.find(u'/');
  if (slash != std::u16string::npos) {
    number = LeadingNumber(std::u16string_view(text).substr(0, slash));
    count = LeadingNumber(std::u16string_view(text).substr(slash + 1));
    return;
  }
  number = LeadingNumber(text);
  count = 0;
  for (std::u16string_view field : kTotalFields) {
    const std::u16string total = Tagger->ReadFrameByNameAsText(field);
    if (!total.empty()) {
      count = LeadingNumber(total);
      return;
    }
  }
}

uint32_t TFLACEditor::GetTrackNo() {
  uint32_t number = 0;
  uint32_t count = 0;
  ReadTrack(number, count);
  return number;
}

uint32_t TFLACEditor::GetTrackCount() {
  uint32_t number = 0;
  uint32_t count = 0;
  ReadTrack(number, count);
  return count;
}

// The count stays where the file keeps it: inside TRACKNUMBER when that holds
// "n/m", else in its total entry.
void TFLACEditor::SetTrackNo(uint32_t value) {
  uint32_t number = 0;
  uint32_t count = 0;
  ReadTrack(number, count);
  if (number == value) return;
  const bool countInside = Tagger->ReadFrameByNameAsText(kTrackNumber).find(u'/') != std::u16string::npos;
  std::u16string text = DecimalText(value);
  if (countInside && count > 0) text += u"/" + DecimalText(count);
  Tagger->SetTextFrameText(kTrackNumber, text);
}

// A file with a total entry keeps its convention: the entry takes the count
// (and goes with a count of 0). Without one the count joins TRACKNUMBER as
// "n/m". A file with both forms has both updated, so they cannot disagree.
void TFLACEditor::SetTrackCount(uint32_t value) {
  uint32_t number = 0;
  uint32_t count = 0;
  ReadTrack(number, count);
  if (count == value) return;
  const bool countInside = Tagger->ReadFrameByNameAsText(kTrackNumber).find(u'/') != std::u16string::npos;
  bool totalEntry = false;
  for (std::u16string_view field : kTotalFields) {
    if (!HasField(*Tagger, field)) continue;
    totalEntry = true;
    Tagger->SetTextFrameText(field, value > 0 ? DecimalText(value) : std::u16string());
  }
  if (countInside || !totalEntry) {
    std::u16string text = DecimalText(number);
    if (value > 0) text += u"/" + DecimalText(value);
    Tagger->SetTextFrameText(kTrackNumber, text);
  }
}

uint32_t TFLACEditor::GetArtworkCount() { return static_cast<uint32_t>(Tagger->CoverArtCount()); }
int32_t TFLACEditor::GetBitRate() { return Tagger->Bitrate(); }

uint32_t TFLACEditor::GetPlayTime() {
  return PlayTimeMilliseconds(Tagger->Playtime());
}

TEncoderProperties TFLACEditor::SupportedProperties() const {
  return {TEncoderProp::Title,    TEncoderProp::Album,      TEncoderProp::Artist,  TEncoderProp::AlbumArtist,
          TEncoderProp::Comment,  TEncoderProp::Composer,   TEncoderProp::Genre,   TEncoderProp::Lyrics,
          TEncoderProp::TrackNo,  TEncoderProp::TrackCount, TEncoderProp::Year,    TEncoderProp::Artwork,
          TEncoderProp::Bitrate,  TEncoderProp::PlayTime};
}

TEncoderFeatures TFLACEditor::SupportedFeatures() const {
  return {TEncoderFeature::Reading, TEncoderFeature::Writing};
}

void TFLACEditor::DeleteAllData() { Tagger->DeleteAllFrames(); }

// Players and other taggers lay out cover views by the size the record
// claims, so it must be the picture's own; only a picture whose header cannot
// be read (neither PNG, JPEG nor BMP, or cut short) gets the fixed values.
void TFLACEditor::AddArtworkS(TStream& stream, TArtworkType type, std::u16string_view mimeType,
                              std::u16string_view description) {
  TMemoryStream picture;
  stream.SetPosition(0);
  picture.CopyFrom(stream, stream.Size());

  TFlacTagCoverArtInfo info;
  info.PictureType = ArtworkTypeToPictureType(type);
  info.MIMEType = std::u16string(mimeType);
  info.Description = std::u16string(description);
  info.Width = kFallbackWidth;
  info.Height = kFallbackHeight;
  info.ColorDepth = kFallbackColorDepth;
  info.NoOfColors = 0;
  flacpicture::ReadPictureDimensions(picture.Bytes(), info.Width, info.Height, info.ColorDepth);

  const int index = Tagger->AddMetaDataCoverArt(nullptr, 0);
  if (index < 0) return;
  // A picture too large for a block leaves no empty PICTURE block behind.
  if (!Tagger->SetCoverArt(index, picture, info)) Tagger->DeleteCoverArt(index);
}

std::unique_ptr<TStream> TFLACEditor::GetArtworkS(int32_t index, TArtworkType& type, std::u16string& mimeType,
                                                  std::u16string& description) {
  mimeType.clear();
  description.clear();
  type = TArtworkType::Unknown;
  auto stream = std::make_unique<TMemoryStream>();
  TFlacTagCoverArtInfo info;
  if (!Tagger->GetCoverArt(index, *stream, info)) return nullptr;
  type = PictureTypeToArtworkType(info.PictureType);
  mimeType = info.MIMEType;
  description = info.Description;
  stream->SetPosition(0);
  return stream;
}

// From the picture's fields alone: its bytes may still be in the file.
bool TFLACEditor::GetArtworkInfo(int32_t index, TArtworkType& type, std::u16string& mimeType,
                                 std::u16string& description, uint64_t& size) {
  TFlacTagCoverArtInfo info;
  if (!Tagger->GetCoverArtFields(index, info)) {
    size = 0;
    return false;
  }
  type = PictureTypeToArtworkType(info.PictureType);
  mimeType = info.MIMEType;
  description = info.Description;
  size = info.SizeOfPictureData;
  return true;
}

void TFLACEditor::DeleteArtwork(int32_t index) { Tagger->DeleteCoverArt(index); }
void TFLACEditor::DeleteAllArtworks() { Tagger->DeleteAllCoverArts(); }

TEncodingProcessStatus TFLACEditor::LoadFromFile(const std::string& filePath) {
  return TrackedLoad(filePath, [&] {
    try {
      return FlacResultToStatus(Tagger->LoadFromFile(filePath, true));
    } catch (...) {
      return TEncodingProcessStatus::Error;
    }
  });
}

TEncodingProcessStatus TFLACEditor::SaveToFile(const std::string& filePath) {
  return GuardedSave(filePath, [&] {
    try {
      const int result = Tagger->SaveToFile(filePath, true);
      if (result == flacresult::GenericError && Tagger->DamagedHeaderPages() > 0)
        FStatusDetail = u"a header page of the Ogg FLAC stream is damaged (its checksum fails); nothing was saved";
      return FlacResultToStatus(result);
    } catch (...) {
      return TEncodingProcessStatus::Error;
    }
  });
}
