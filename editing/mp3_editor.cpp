#include "editing/mp3_editor.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/memory_stream.h"
#include "platform/strings.h"

TEncodingProcessStatus ID3v2ResultToStatus(int result) {
  switch (result) {
    case id3v2result::Success: return TEncodingProcessStatus::Success;
    case id3v2result::NoTag: return TEncodingProcessStatus::TagNotFound;
    case id3v2result::NoFrames: return TEncodingProcessStatus::TagEmpty;
    case id3v2result::FileOpenError: return TEncodingProcessStatus::ErrorOpen;
    case id3v2result::ReadError: return TEncodingProcessStatus::ErrorRead;
    case id3v2result::WriteError: return TEncodingProcessStatus::ErrorWrite;
    case id3v2result::InvalidStructure: return TEncodingProcessStatus::ErrorCorrupt;
    case id3v2result::NoExclusiveAccess: return TEncodingProcessStatus::NeedExclusiveAccess;
    case id3v2result::ReadOnlyFile:
    case id3v2result::HardLinkedFile: return TEncodingProcessStatus::ErrorWrite;
    case id3v2result::GenericError: return TEncodingProcessStatus::Error;
    default: return TEncodingProcessStatus::Unknown;
  }
}

TMP3Editor::TMP3Editor() : Tagger(std::make_unique<TID3v2Tag>()) {}
TMP3Editor::~TMP3Editor() = default;

// Writing back the value a field already reads would replace the stored text
// by its normalised form (trimmed, multiple values joined): the window writes
// every field on save, so an untouched field must stay as it was.
void TMP3Editor::SetTextFrame(std::string_view frameID, std::u16string_view value) {
  if (Tagger->GetUnicodeText(frameID) == value) return;
  Tagger->SetUnicodeText(frameID, value);
}

std::u16string TMP3Editor::GetArtist() { return Tagger->GetUnicodeText("TPE1"); }
std::u16string TMP3Editor::GetAlbum() { return Tagger->GetUnicodeText("TALB"); }
std::u16string TMP3Editor::GetAlbumArtist() { return Tagger->GetUnicodeText("TPE2"); }
std::u16string TMP3Editor::GetComposer() { return Tagger->GetUnicodeText("TCOM"); }
// TCON may refer to the ID3v1 genre list instead of naming a genre ("(17)",
// "17", "(17)Rock"); what is shown is the names, as every other player
// shows them. Several genres (2.4 values, "(17)(6)") are joined like every
// other multiple value.
std::u16string TMP3Editor::GetGenre() {
  std::vector<std::u16string> values;
  Tagger->GetUnicodeTextMultiple("TCON", values);
  std::vector<std::u16string> names;
  for (const auto& value : values) {
    for (auto& name : id3v2::GenreNames(platform::Trim(value))) {
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
  }
  std::u16string text;
  for (const auto& name : names) {
    if (!text.empty()) text += u"\r\n";
    text += name;
  }
  return text;
}
std::u16string TMP3Editor::GetTitle() { return Tagger->GetUnicodeText("TIT2"); }

// The comment and the lyrics the user sees are the first COMM and USLT frames
// without a description. Frames with one hold other texts or a player's data
// (iTunNORM, iTunSMPB, iTunPGAP, often the first COMM of a file) and are left
// as they are.
int TMP3Editor::PlainFrame(std::string_view frameID, TLanguageID& languageID) {
  const TFrameID id = MakeFrameID(frameID);
  languageID = MakeLanguageID("");  // none, for a frame still to be made
  for (int i = 0; i < Tagger->FrameCount(); ++i) {
    if (Tagger->Frame(i)->ID != id) continue;
    TLanguageID language{};
    std::u16string description;
    Tagger->GetUnicodeContent(i, language, description);
    if (description.empty()) {
      languageID = language;
      return i;
    }
  }
  return -1;
}

std::u16string TMP3Editor::GetPlainContent(std::string_view frameID, TLanguageID& languageID) {
  const int index = PlainFrame(frameID, languageID);
  if (index < 0) return {};
  std::u16string description;
  return Tagger->GetUnicodeContent(index, languageID, description);
}

// A new frame is made only for a text; the frame in use keeps its language.
void TMP3Editor::SetPlainContent(std::string_view frameID, std::u16string_view value, TLanguageID& languageID) {
  int index = PlainFrame(frameID, languageID);
  if (index < 0) {
    if (value.empty()) return;
    index = Tagger->AddFrame(frameID);
  }
  if (index >= 0) Tagger->SetUnicodeContent(index, value, languageID, u"");
}

std::u16string TMP3Editor::GetComment() { return GetPlainContent("COMM", CommentLanguageID); }
std::u16string TMP3Editor::GetLyrics() { return GetPlainContent("USLT", LyricsLanguageID); }

void TMP3Editor::SetArtist(std::u16string_view value) { SetTextFrame("TPE1", value); }
void TMP3Editor::SetAlbum(std::u16string_view value) { SetTextFrame("TALB", value); }
void TMP3Editor::SetAlbumArtist(std::u16string_view value) { SetTextFrame("TPE2", value); }
void TMP3Editor::SetComposer(std::u16string_view value) { SetTextFrame("TCOM", value); }
// The genre is stored as typed; a TCON whose names are shown unchanged keeps
// its references as they are.
void TMP3Editor::SetGenre(std::u16string_view value) {
  if (GetGenre() == value) return;
  Tagger->SetUnicodeText("TCON", value);
}
void TMP3Editor::SetTitle(std::u16string_view value) { SetTextFrame("TIT2", value); }

void TMP3Editor::SetComment(std::u16string_view value) {
  if (GetComment() == value) return;
  SetPlainContent("COMM", value, CommentLanguageID);
}

void TMP3Editor::SetLyrics(std::u16string_view value) {
  if (GetLyrics() == value) return;
  SetPlainContent("USLT", value, LyricsLanguageID);
}

// Version 2.4 replaced TYER by the timestamp TDRC, whose first four digits
// are the year.
uint32_t TMP3Editor::GetYear() {
  const std::u16string year = Tagger->GetUnicodeText("TYER");
  if (!year.empty()) return LeadingNumber(year);
  return LeadingNumber(Tagger->GetUnicodeText("TDRC"), 4);
}

void TMP3Editor::SetYear(uint32_t value) {
  if (GetYear() == value) return;
  Tagger->SetUnicodeText("TYER", DecimalText(value));
}

void TMP3Editor::ReadTrack(uint32_t& number, uint32_t& count) {
  const std::u16string text = Tagger->GetUnicodeText("TRCK");
  const size_t slash = text.find(u'/');
  if (slash == std::u16string::npos) {
    number = LeadingNumber(text);
    count = 0;
    return;
  }
  number = LeadingNumber(std::u16string_view(text).substr(0, slash));
  std::u16string_view rest = std::u16string_view(text).substr(slash + 1);
  rest = rest.substr(0, rest.find(u'/'));  // only the first two parts count
  count = LeadingNumber(rest);
}

void TMP3Editor::WriteTrack(uint32_t number, uint32_t count) {
  std::u16string text = DecimalText(number);
  if (count > 0) text += u"/" + DecimalText(count);
  Tagger->SetUnicodeText("TRCK", text);
}

uint32_t TMP3Editor::GetTrackNo() {
  uint32_t number = 0;
  uint32_t count = 0;
  ReadTrack(number, count);
  return number;
}

uint32_t TMP3Editor::GetTrackCount() {
  uint32_t number = 0;
  uint32_t count = 0;
  ReadTrack(number, count);
  return count;
}

void TMP3Editor::SetTrackNo(uint32_t value) {
  uint32_t number = 0;
  uint32_t count = 0;
  ReadTrack(number, count);
  if (number != value) WriteTrack(value, count);
}

void TMP3Editor::SetTrackCount(uint32_t value) {
  uint32_t number = 0;
  uint32_t count = 0;
  ReadTrack(number, count);
  if (count != value) WriteTrack(number, value);
}

uint32_t TMP3Editor::GetArtworkCount() { return static_cast<uint32_t>(Tagger->CoverArtCount()); }
int32_t TMP3Editor::GetBitRate() { return Tagger->BitRate(); }

uint32_t TMP3Editor::GetPlayTime() {
  return PlayTimeMilliseconds(Tagger->GetPlayTime());
}

TEncoderProperties TMP3Editor::SupportedProperties() const {
  return {TEncoderProp::Title,    TEncoderProp::Album,      TEncoderProp::Artist,  TEncoderProp::AlbumArtist,
          TEncoderProp::Comment,  TEncoderProp::Composer,   TEncoderProp::Genre,   TEncoderProp::Lyrics,
          TEncoderProp::TrackNo,  TEncoderProp::TrackCount, TEncoderProp::Year,    TEncoderProp::Artwork,
          TEncoderProp::Bitrate,  TEncoderProp::PlayTime};
}

TEncoderFeatures TMP3Editor::SupportedFeatures() const {
  return {TEncoderFeature::Reading, TEncoderFeature::Writing};
}

void TMP3Editor::DeleteAllData() { Tagger->DeleteAllFrames(); }

void TMP3Editor::AddArtworkS(TStream& stream, TArtworkType type, std::u16string_view mimeType,
                             std::u16string_view description) {
  const int index = Tagger->AddFrame("APIC");
  Tagger->SetUnicodeCoverPictureFromStream(index, description, stream, mimeType, ArtworkTypeToPictureType(type));
}

std::unique_ptr<TStream> TMP3Editor::GetArtworkS(int32_t index, TArtworkType& type, std::u16string& mimeType,
                                                 std::u16string& description) {
  mimeType.clear();
  description.clear();
  type = TArtworkType::Unknown;
  const int frameIndex = Tagger->GetFrameIndexOfCoverArtIndex(index);
  if (frameIndex < 0) return nullptr;
  auto stream = std::make_unique<TMemoryStream>();
  uint8_t code = 0;
  if (!Tagger->GetUnicodeCoverPictureStream(frameIndex, *stream, mimeType, description, code)) return nullptr;
  type = PictureTypeToArtworkType(code);
  stream->SetPosition(0);
  return stream;
}

bool TMP3Editor::GetArtworkInfo(int32_t index, TArtworkType& type, std::u16string& mimeType,
                                std::u16string& description, uint64_t& size) {
  type = TArtworkType::Unknown;
  size = 0;
  uint8_t code = 0;
  const int frameIndex = Tagger->GetFrameIndexOfCoverArtIndex(index);
  if (frameIndex < 0) {
    mimeType.clear();
    description.clear();
    return false;
  }
  if (!Tagger->GetUnicodeCoverPictureInfo(frameIndex, mimeType, description, code, size)) return false;
  type = PictureTypeToArtworkType(code);
  return true;
}

void TMP3Editor::DeleteArtwork(int32_t index) {
  const int frameIndex = Tagger->GetFrameIndexOfCoverArtIndex(index);
  if (frameIndex >= 0) Tagger->DeleteFrame(frameIndex);
}

void TMP3Editor::DeleteAllArtworks() { Tagger->DeleteAllCoverArts(); }

TEncodingProcessStatus TMP3Editor::LoadFromFile(const std::string& filePath) {
  return TrackedLoad(filePath, [&] {
    try {
      return ID3v2ResultToStatus(Tagger->LoadFromFile(filePath, true));
    } catch (...) {
      return TEncodingProcessStatus::Error;
    }
  });
}

TEncodingProcessStatus TMP3Editor::SaveToFile(const std::string& filePath) {
  return GuardedSave(filePath, [&] {
    try {
      // Saves always write 2.4; the tag turns TYER (with TDAT and TIME) into
      // TDRC on the way, keeping a TDRC that already holds the same year with
      // its month and day.
      Tagger->WriteVersion = sfid3v24;
      return ID3v2ResultToStatus(Tagger->SaveToFile(filePath, true));
    } catch (...) {
      return TEncodingProcessStatus::Error;
    }
  });
}
