#include "editing/wma_editor.h"

#include <limits>

#include "editing/number_text.h"
#include "platform/memory_stream.h"

TEncodingProcessStatus WMAResultToStatus(int result) {
  switch (result) {
    case wmaresult::Success: return TEncodingProcessStatus::Success;
    case wmaresult::FileNotFound: return TEncodingProcessStatus::FileNotFound;
    case 2:
    case wmaresult::NotASF:
    case 4:
    case wmaresult::DamagedHeader: return TEncodingProcessStatus::ErrorSevere;
    case wmaresult::GenericError: return TEncodingProcessStatus::Error;
    default: return TEncodingProcessStatus::Unknown;
  }
}

TWMAEditor::TWMAEditor() : Tagger(std::make_unique<TWMATag>()) {}
TWMAEditor::~TWMAEditor() = default;

std::u16string TWMAEditor::GetArtist() { return Tagger->ReadFrameByNameAsText(u"Author"); }
std::u16string TWMAEditor::GetAlbum() { return Tagger->ReadFrameByNameAsText(u"WM/AlbumTitle"); }
std::u16string TWMAEditor::GetAlbumArtist() { return Tagger->ReadFrameByNameAsText(u"WM/AlbumArtist"); }
std::u16string TWMAEditor::GetComposer() { return Tagger->ReadFrameByNameAsText(u"WM/Composer"); }
std::u16string TWMAEditor::GetComment() { return Tagger->ReadFrameByNameAsText(u"Description"); }
std::u16string TWMAEditor::GetGenre() { return Tagger->ReadFrameByNameAsText(u"WM/Genre"); }
std::u16string TWMAEditor::GetLyrics() { return Tagger->ReadFrameByNameAsText(u"WM/Lyrics"); }
std::u16string TWMAEditor::GetTitle() { return Tagger->ReadFrameByNameAsText(u"Title"); }

void TWMAEditor::SetArtist(std::u16string_view value) { Tagger->SetTextFrameText(u"Author", value); }
void TWMAEditor::SetAlbum(std::u16string_view value) { Tagger->SetTextFrameText(u"WM/AlbumTitle", value); }
void TWMAEditor::SetAlbumArtist(std::u16string_view value) { Tagger->SetTextFrameText(u"WM/AlbumArtist", value); }
void TWMAEditor::SetComposer(std::u16string_view value) { Tagger->SetTextFrameText(u"WM/Composer", value); }
void TWMAEditor::SetComment(std::u16string_view value) { Tagger->SetTextFrameText(u"Description", value); }
void TWMAEditor::SetGenre(std::u16string_view value) { Tagger->SetTextFrameText(u"WM/Genre", value); }
void TWMAEditor::SetLyrics(std::u16string_view value) { Tagger->SetTextFrameText(u"WM/Lyrics", value); }
void TWMAEditor::SetTitle(std::u16string_view value) { Tagger->SetTextFrameText(u"Title", value); }

// WM/Year often holds a whole date ("2004-05-01T00:00:00Z"); its leading
// digits are the year. A numeric attribute reads as its decimal text.
uint32_t TWMAEditor::GetYear() { return LeadingNumber(Tagger->ReadFrameByNameAsText(u"WM/Year")); }

void TWMAEditor::SetYear(uint32_t value) { Tagger->SetTextFrameText(u"WM/Year", DecimalText(value)); }

// "3", "3/12", or a numeric attribute. Text that is not a number reads as 0
// rather than failing, so that a file written by another program still opens.
void TWMAEditor::ReadTrack(uint32_t& number, uint32_t& count) {
  const std::u16string text = Tagger->ReadFrameByNameAsText(u"WM/TrackNumber");
  const size_t slash = text.find(u'/');
  number = LeadingNumber(std::u16string_view(text).substr(0, slash));
  count = 0;
  if (slash == std::u16string::npos) return;
  std::u16string_view rest = std::u16string_view(text).substr(slash + 1);
  count = LeadingNumber(rest.substr(0, rest.find(u'/')));
}

void TWMAEditor::WriteTrack(uint32_t number, uint32_t count) {
  std::u16string text = DecimalText(number);
  if (count > 0) text += u"/" + DecimalText(count);
  Tagger->SetTextFrameText(u"WM/TrackNumber", text);
}

uint32_t TWMAEditor::GetTrackNo() {
  uint32_t number = 0, count = 0;
  ReadTrack(number, count);
  return number;
}

uint32_t TWMAEditor::GetTrackCount() {
  uint32_t number = 0, count = 0;
  ReadTrack(number, count);
  return count;
}

void TWMAEditor::SetTrackNo(uint32_t value) {
  uint32_t number = 0, count = 0;
  ReadTrack(number, count);
  WriteTrack(value, count);
}

void TWMAEditor::SetTrackCount(uint32_t value) {
  uint32_t number = 0, count = 0;
  ReadTrack(number, count);
  WriteTrack(number, value);
}

uint32_t TWMAEditor::GetArtworkCount() { return static_cast<uint32_t>(Tagger->CoverArtCount()); }

int32_t TWMAEditor::GetBitRate() { return Tagger->BitRate(); }

uint32_t TWMAEditor::GetPlayTime() {
  const int64_t ms = Tagger->Duration();
  if (ms <= 0) return 0;
  if (ms >= static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(ms);
}

TEncoderProperties TWMAEditor::SupportedProperties() const {
  return {TEncoderProp::Title,    TEncoderProp::Album,      TEncoderProp::Artist,  TEncoderProp::AlbumArtist,
          TEncoderProp::Comment,  TEncoderProp::Composer,   TEncoderProp::Genre,   TEncoderProp::Lyrics,
          TEncoderProp::TrackNo,  TEncoderProp::TrackCount, TEncoderProp::Year,    TEncoderProp::Artwork,
          TEncoderProp::Bitrate,  TEncoderProp::PlayTime};
}

TEncoderFeatures TWMAEditor::SupportedFeatures() const { return {TEncoderFeature::Reading}; }

void TWMAEditor::DeleteAllData() { Tagger->DeleteAllFrames(); }

void TWMAEditor::AddArtworkS(TStream& stream, TArtworkType type, std::u16string_view mimeType,
                             std::u16string_view description) {
  Tagger->AddCoverArtFrame(&stream, mimeType, ArtworkTypeToPictureType(type), description);
}

std::unique_ptr<TStream> TWMAEditor::GetArtworkS(int32_t index, TArtworkType& type, std::u16string& mimeType,
                                                 std::u16string& description) {
  mimeType.clear();
  description.clear();
  type = TArtworkType::Unknown;
  const int frameIndex = Tagger->GetFrameIndexOfCoverArtIndex(index);
  if (frameIndex < 0) return nullptr;
  auto stream = std::make_unique<TMemoryStream>();
  uint8_t code = 0;
  if (!Tagger->GetCoverArtFromFrame(frameIndex, *stream, mimeType, code, description)) return nullptr;
  type = PictureTypeToArtworkType(code);
  return stream;
}

// From the picture's fields, without copying its bytes.
bool TWMAEditor::GetArtworkInfo(int32_t index, TArtworkType& type, std::u16string& mimeType,
                                std::u16string& description, uint64_t& size) {
  size = 0;
  const int frameIndex = Tagger->GetFrameIndexOfCoverArtIndex(index);
  uint8_t code = 0;
  uint32_t bytes = 0;
  if (frameIndex < 0 || !Tagger->GetCoverArtInfo(frameIndex, mimeType, code, description, bytes)) return false;
  type = PictureTypeToArtworkType(code);
  size = bytes;
  return true;
}

void TWMAEditor::DeleteArtwork(int32_t index) {
  const int frameIndex = Tagger->GetFrameIndexOfCoverArtIndex(index);
  if (frameIndex >= 0) Tagger->DeleteFrame(frameIndex);
}

void TWMAEditor::DeleteAllArtworks() { Tagger->DeleteAllCoverArts(); }

TEncodingProcessStatus TWMAEditor::LoadFromFile(const std::string& filePath) {
  return TrackedLoad(filePath, [&] {
    try {
      return WMAResultToStatus(Tagger->LoadFromFile(filePath));
    } catch (...) {
      return TEncodingProcessStatus::Error;
    }
  });
}

TEncodingProcessStatus TWMAEditor::SaveToFile(const std::string& filePath) {
  return GuardedSave(filePath, [&] {
    try {
      return WMAResultToStatus(Tagger->SaveToFile(filePath));
    } catch (...) {
      return TEncodingProcessStatus::Error;
    }
  });
}
