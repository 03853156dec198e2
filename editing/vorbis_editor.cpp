#include "editing/vorbis_editor.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

#include "editing/number_text.h"
#include "platform/file_stream.h"
#include "platform/memory_stream.h"
#include "tags/ogg_page.h"
#include "tags/flac_picture.h"

TEncodingProcessStatus OpusResultToStatus(int result) {
  // The tag reports 1, 2 and 5 nowhere today; they keep the meaning they have
  // for every other format so that a code added later maps as expected.
  switch (result) {
    case opusresult::Success: return TEncodingProcessStatus::Success;
    case 1: return TEncodingProcessStatus::TagNotFound;
    case 2: return TEncodingProcessStatus::TagEmpty;
    case opusresult::FileOpenError: return TEncodingProcessStatus::ErrorOpen;
    case 5: return TEncodingProcessStatus::ErrorRead;
    case opusresult::WriteError: return TEncodingProcessStatus::ErrorWrite;
    case opusresult::NoExclusiveAccess: return TEncodingProcessStatus::NeedExclusiveAccess;
    case opusresult::ReadOnlyFile:
    case opusresult::HardLinkedFile: return TEncodingProcessStatus::ErrorWrite;
    case opusresult::GenericError: return TEncodingProcessStatus::Error;
    // DamagedHeader and NotOggVorbisOpus among them.
    default: return TEncodingProcessStatus::Unknown;
  }
}

namespace {

constexpr char16_t kTrackNumber[] = u"TRACKNUMBER";
// Where programs that keep the count out of TRACKNUMBER put it; the first
// is the one most of them write.
constexpr char16_t kTrackTotal[] = u"TRACKTOTAL";
constexpr char16_t kTotalTracks[] = u"TOTALTRACKS";
constexpr char16_t kYear[] = u"YEAR";
constexpr char16_t kDate[] = u"DATE";

// What a picture record claims when the picture's own header cannot be read.
constexpr uint32_t kFallbackWidth = 500;
constexpr uint32_t kFallbackHeight = 500;
constexpr uint32_t kFallbackColorDepth = 24;

}  // namespace

TVorbisEditor::TVorbisEditor() : Tagger(std::make_unique<TOpusTag>()) { Tagger->ParsePlayTime = true; }
TVorbisEditor::~TVorbisEditor() = default;

// The window writes every field on save; writing back what a field already
// reads must leave the entry as it is (its name's case, its position).
void TVorbisEditor::SetTextEntry(std::u16string_view name, std::u16string_view value) {
  if (Tagger->ReadFrameByNameAsText(name) == value) return;
  Tagger->SetTextFrameText(name, value);
}

std::u16string TVorbisEditor::GetArtist() {
  return FFlac ? FFlac->GetArtist() : Tagger->ReadFrameByNameAsText(u"ARTIST");
}
std::u16string TVorbisEditor::GetAlbum() {
  return FFlac ? FFlac->GetAlbum() : Tagger->ReadFrameByNameAsText(u"ALBUM");
}
std::u16string TVorbisEditor::GetAlbumArtist() {
  return FFlac ? FFlac->GetAlbumArtist() : Tagger->ReadFrameByNameAsText(u"ALBUMARTIST");
}
std::u16string TVorbisEditor::GetComposer() {
  return FFlac ? FFlac->GetComposer() : Tagger->ReadFrameByNameAsText(u"COMPOSER");
}
std::u16string TVorbisEditor::GetComment() {
  return FFlac ? FFlac->GetComment() : Tagger->ReadFrameByNameAsText(u"COMMENT");
}
std::u16string TVorbisEditor::GetGenre() {
  return FFlac ? FFlac->GetGenre() : Tagger->ReadFrameByNameAsText(u"GENRE");
}
std::u16string TVorbisEditor::GetLyrics() {
  return FFlac ? FFlac->GetLyrics() : Tagger->ReadFrameByNameAsText(u"LYRICS");
}
std::u16string TVorbisEditor::GetTitle() {
  return FFlac ? FFlac->GetTitle() : Tagger->ReadFrameByNameAsText(u"TITLE");
}

void TVorbisEditor::SetArtist(std::u16string_view value) {
  if (FFlac) return FFlac->SetArtist(value);
  SetTextEntry(u"ARTIST", value);
}
void TVorbisEditor::SetAlbum(std::u16string_view value) {
  if (FFlac) return FFlac->SetAlbum(value);
  SetTextEntry(u"ALBUM", value);
}
void TVorbisEditor::SetAlbumArtist(std::u16string_view value) {
  if (FFlac) return FFlac->SetAlbumArtist(value);
  SetTextEntry(u"ALBUMARTIST", value);
}
void TVorbisEditor::SetComposer(std::u16string_view value) {
  if (FFlac) return FFlac->SetComposer(value);
  SetTextEntry(u"COMPOSER", value);
}
void TVorbisEditor::SetComment(std::u16string_view value) {
  if (FFlac) return FFlac->SetComment(value);
  SetTextEntry(u"COMMENT", value);
}
void TVorbisEditor::SetGenre(std::u16string_view value) {
  if (FFlac) return FFlac->SetGenre(value);
  SetTextEntry(u"GENRE", value);
}
void TVorbisEditor::SetLyrics(std::u16string_view value) {
  if (FFlac) return FFlac->SetLyrics(value);
  SetTextEntry(u"LYRICS", value);
}
void TVorbisEditor::SetTitle(std::u16string_view value) {
  if (FFlac) return FFlac->SetTitle(value);
  SetTextEntry(u"TITLE", value);
}

// Most encoders store the date, not a year: DATE holds "2004" or
// "2004-05-06", and YEAR is rare. YEAR wins when a file has both.
uint32_t TVorbisEditor::GetYear() {
  if (FFlac) return FFlac->GetYear();
  const std::u16string year = Tagger->ReadFrameByNameAsText(kYear);
  if (!year.empty()) return LeadingNumber(year);
  return LeadingNumber(Tagger->ReadFrameByNameAsText(kDate), 4);
}

// DATE is what other players read. A DATE that already holds the new year
// keeps its month and day; a YEAR entry is kept in step so that the two do
// not contradict each other.
void TVorbisEditor::SetYear(uint32_t value) {
  if (FFlac) return FFlac->SetYear(value);
  if (GetYear() == value) return;
  const std::u16string text = DecimalText(value);
  const std::u16string date = Tagger->ReadFrameByNameAsText(kDate);
  if (date.empty() || LeadingNumber(date, 4) != value) Tagger->SetTextFrameText(kDate, text);
  if (Tagger->FrameExists(kYear) >= 0) Tagger->SetTextFrameText(kYear, text);
}

// The count sits in an entry of its own when TRACKNUMBER has no "n/m" form
// and such an entry is present.
bool TVorbisEditor::CountInOwnEntry() {
  if (Tagger->ReadFrameByNameAsText(kTrackNumber).find(u'/') != std::u16string::npos) return false;
  return Tagger->FrameExists(kTrackTotal) >= 0 || Tagger->FrameExists(kTotalTracks) >= 0;
}

void TVorbisEditor::ReadTrack(uint32_t& number, uint32_t& count) {
  const std::u16string text = Tagger->ReadFrameByNameAsText(kTrackNumber);
  const size_t slash = text.find(u'/');
  if (slash != std::u16string::npos) {
    number = LeadingNumber(std::u16string_view(text).substr(0, slash));
    std::u16string_view rest = std::u16string_view(text).substr(slash + 1);
    count = LeadingNumber(rest.substr(0, rest.find(u'/')));  // only the first two parts count
    return;
  }
  number = LeadingNumber(text);
  std::u16string total = Tagger->ReadFrameByNameAsText(kTrackTotal);
  if (total.empty()) total = Tagger->ReadFrameByNameAsText(kTotalTracks);
  count = LeadingNumber(total);
}

uint32_t TVorbisEditor::GetTrackNo() {
  if (FFlac) return FFlac->GetTrackNo();
  uint32_t number = 0;
  uint32_t count = 0;
  ReadTrack(number, count);
  return number;
}

uint32_t TVorbisEditor::GetTrackCount() {
  if (FFlac) return FFlac->GetTrackCount();
  uint32_t number = 0;
  uint32_t count = 0;
  ReadTrack(number, count);
  return count;
}

void TVorbisEditor::SetTrackNo(uint32_t value) {
  if (FFlac) return FFlac->SetTrackNo(value);
  uint32_t number = 0;
  uint32_t count = 0;
  ReadTrack(number, count);
  if (number == value) return;
  std::u16string text = DecimalText(value);
  if (count > 0 && !CountInOwnEntry()) text += u"/" + DecimalText(count);
  Tagger->SetTextFrameText(kTrackNumber, text);
}

// A file that keeps the count in TRACKTOTAL or TOTALTRACKS gets it there;
// otherwise it goes into TRACKNUMBER as "n/m". Count entries that are present
// are updated in either case (or removed for a count of 0), so that no stale
// count is left for players that read them.
void TVorbisEditor::SetTrackCount(uint32_t value) {
  if (FFlac) return FFlac->SetTrackCount(value);
  uint32_t number = 0;
  uint32_t count = 0;
  ReadTrack(number, count);
  if (count == value) return;
  const bool ownEntry = CountInOwnEntry();
  for (const char16_t* name : {kTrackTotal, kTotalTracks}) {
    if (Tagger->FrameExists(name) < 0) continue;
    if (value > 0) {
      Tagger->SetTextFrameText(name, DecimalText(value));
    } else {
      while (Tagger->DeleteFrameByName(name)) {
      }
    }
  }
  if (ownEntry) return;
  std::u16string text = DecimalText(number);
  if (value > 0) text += u"/" + DecimalText(value);
  Tagger->SetTextFrameText(kTrackNumber, text);
}

uint32_t TVorbisEditor::GetArtworkCount() {
  return FFlac ? FFlac->GetArtworkCount() : static_cast<uint32_t>(Tagger->CoverArtCount());
}
int32_t TVorbisEditor::GetBitRate() { return FFlac ? FFlac->GetBitRate() : Tagger->Info.BitRate; }

uint32_t TVorbisEditor::GetPlayTime() {
  if (FFlac) return FFlac->GetPlayTime();
  return PlayTimeMilliseconds(Tagger->Info.PlayTime);
}

TEncoderProperties TVorbisEditor::SupportedProperties() const {
  return {TEncoderProp::Title,   TEncoderProp::Album,      TEncoderProp::Artist, TEncoderProp::AlbumArtist,
          TEncoderProp::Comment, TEncoderProp::Composer,   TEncoderProp::Genre,  TEncoderProp::Lyrics,
          TEncoderProp::TrackNo, TEncoderProp::TrackCount, TEncoderProp::Year,   TEncoderProp::Artwork,
          TEncoderProp::Bitrate, TEncoderProp::PlayTime};
}

TEncoderFeatures TVorbisEditor::SupportedFeatures() const {
  return {TEncoderFeature::Reading, TEncoderFeature::Writing};
}

void TVorbisEditor::DeleteAllData() {
  if (FFlac) return FFlac->DeleteAllData();
  Tagger->DeleteAllFrames();
}

// Players size their picture views from the record, so it carries the
// picture's real size and depth, read from its header; only a picture whose
// header cannot be read gets the fixed values.
void TVorbisEditor::AddArtworkS(TStream& stream, TArtworkType type, std::u16string_view mimeType,
                                std::u16string_view description) {
  if (FFlac) return FFlac->AddArtworkS(stream, type, mimeType, description);
  TOpusVorbisCoverArtInfo info;
  info.PictureType = ArtworkTypeToPictureType(type);
  info.MIMEType = mimeType;
  info.Description = description;
  info.Width = kFallbackWidth;
  info.Height = kFallbackHeight;
  info.ColorDepth = kFallbackColorDepth;
  info.NoOfColors = 0;
  stream.SetPosition(0);
  std::vector<uint8_t> picture(static_cast<size_t>(stream.Size()));
  stream.ReadBuffer(picture.data(), static_cast<int64_t>(picture.size()));
  flacpicture::ReadPictureDimensions(picture, info.Width, info.Height, info.ColorDepth);
  Tagger->AddCoverArtFrame(stream, info);
}

std::unique_ptr<TStream> TVorbisEditor::GetArtworkS(int32_t index, TArtworkType& type, std::u16string& mimeType,
                                                    std::u16string& description) {
  if (FFlac) return FFlac->GetArtworkS(index, type, mimeType, description);
  mimeType.clear();
  description.clear();
  type = TArtworkType::Unknown;
  const int frameIndex = Tagger->GetFrameIndexOfCoverArtIndex(index);
  if (frameIndex < 0) return nullptr;
  auto stream = std::make_unique<TMemoryStream>();
  TOpusVorbisCoverArtInfo info;
  if (!Tagger->GetCoverArtFromFrame(frameIndex, *stream, info)) return nullptr;
  type = PictureTypeToArtworkType(info.PictureType);
  mimeType = info.MIMEType;
  description = info.Description;
  stream->SetPosition(0);
  return stream;
}

void TVorbisEditor::DeleteArtwork(int32_t index) {
  if (FFlac) return FFlac->DeleteArtwork(index);
  const int frameIndex = Tagger->GetFrameIndexOfCoverArtIndex(index);
  if (frameIndex >= 0) Tagger->DeleteFrame(frameIndex);
}

void TVorbisEditor::DeleteAllArtworks() {
  if (FFlac) return FFlac->DeleteAllArtworks();
  Tagger->DeleteAllCoverArts();
}

namespace {

// The first page tells the codec: FLAC in Ogg goes to the FLAC model, which
// knows its metadata blocks; Vorbis and Opus (and a damaged or foreign file,
// which that model then reports) to the Ogg comment tag.
bool CarriesFlac(const std::string& filePath) {
  try {
    TFileStream file(filePath, TFileOpenMode::fmOpenRead, TFileShareMode::fmShareDenyWrite);
    // An ID3v2 tag in front is stepped over, as both models do.
    uint8_t id3[10] = {};
    int64_t start = 0;
    if (file.Read(id3, 10) == 10 && std::memcmp(id3, "ID3", 3) == 0) {
      start = 10 + ((id3[6] & 0x7F) << 21 | (id3[7] & 0x7F) << 14 | (id3[8] & 0x7F) << 7 | (id3[9] & 0x7F));
      if (start > file.Size()) start = 0;
    }
    file.SetPosition(start);
    TOggHeader page;
    uint8_t packet[5] = {};
    return ogg::ReadPageHeader(file, page) && page.DataSize() >= 5 && file.Read(packet, 5) == 5 &&
           std::memcmp(packet, "\x7F" "FLAC", 5) == 0;
  } catch (...) {
    return false;
  }
}

}  // namespace

TEncodingProcessStatus TVorbisEditor::LoadFromFile(const std::string& filePath) {
  FFlac.reset();
  if (CarriesFlac(filePath)) {
    FFlac = std::make_unique<TFLACEditor>();
    Tagger->Clear();
    return TrackedLoad(filePath, [&] { return FFlac->LoadFromFile(filePath); });
  }
  return TrackedLoad(filePath, [&] {
    try {
      return OpusResultToStatus(Tagger->LoadFromFile(filePath));
    } catch (...) {
      return TEncodingProcessStatus::Error;
    }
  });
}

TEncodingProcessStatus TVorbisEditor::SaveToFile(const std::string& filePath) {
  return GuardedSave(filePath, [&] {
    if (FFlac) return FFlac->SaveToFile(filePath);
    try {
      const int result = Tagger->SaveToFile(filePath);
      // The code alone maps to an unknown status: say what it means.
      if (result == opusresult::DamagedHeader)
        FStatusDetail = u"the comment header of the file is damaged (an impossible length, pages that end inside "
                        u"it, or a page whose checksum fails); nothing was saved";
      return OpusResultToStatus(result);
    } catch (...) {
      return TEncodingProcessStatus::Error;
    }
  });
}
