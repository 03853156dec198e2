#include "editing/mp3_editor.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/file_save.h"
#include "platform/memory_stream.h"
#include "platform/strings.h"
#include "platform/text.h"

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

TMP3Editor::TMP3Editor() : Tagger(std::make_unique<TID3v2Tag>()), ID3v1(std::make_unique<TID3v1Tag>()) {}
TMP3Editor::~TMP3Editor() = default;

// Writing back the value a field already reads would replace the stored text
// by its normalised form (trimmed, multiple values joined): the window writes
// every field on save, so an untouched field must stay as it was.
// A field stored in several frames of one name reads to other programs as
// several values ("new;old"); a new value replaces them all. An unchanged
// value leaves every frame as it was.
void TMP3Editor::SetTextFrame(std::string_view frameID, std::u16string_view value) {
  if (Tagger->GetUnicodeText(frameID) == value) return;
  Tagger->SetUnicodeText(frameID, value);
  Tagger->DeleteRepeatedFrames(frameID);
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
// The year a save keeps: TYER's leading digits ("1999", "1999/2000", a time
// stamp). A TYER without four of them (words, garbage, "9") has no place in
// the 2.4 tag every save writes, and TDRC tells the year then.
uint32_t TMP3Editor::GetYear() {
  const std::u16string year = Tagger->GetUnicodeText("TYER");
  const auto digit = [&](size_t i) { return i < year.size() && year[i] >= u'0' && year[i] <= u'9'; };
  if (digit(0) && digit(1) && digit(2) && digit(3)) return LeadingNumber(year);
  if (Tagger->FrameExists("TDRC") >= 0) return LeadingNumber(Tagger->GetUnicodeText("TDRC"), 4);
  // The recording dates of a 2.3 tag, when they are a time stamp, become
  // TDRC in a save.
  const std::u16string dates = Tagger->GetUnicodeText("TRDA");
  return id3v2::IsTimestamp(dates) ? LeadingNumber(dates, 4) : 0;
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

// ---------------------------------------------------------------------------
// The ID3v1 trailer

namespace {

TEncodingProcessStatus ID3v1ResultToStatus(int result) {
  switch (result) {
    case TID3v1Tag::ResultSuccess: return TEncodingProcessStatus::Success;
    case TID3v1Tag::ResultFileMissing: return TEncodingProcessStatus::FileNotFound;
    case TID3v1Tag::ResultOpenFailure: return TEncodingProcessStatus::ErrorOpen;
    case TID3v1Tag::ResultReadFailure: return TEncodingProcessStatus::ErrorRead;
    case TID3v1Tag::ResultInUse: return TEncodingProcessStatus::NeedExclusiveAccess;
    case TID3v1Tag::ResultWriteFailure:
    case TID3v1Tag::ResultReadOnly:
    case TID3v1Tag::ResultHardLinked: return TEncodingProcessStatus::ErrorWrite;
    default: return TEncodingProcessStatus::Error;
  }
}

// The first of several genres or lines.
std::u16string FirstValue(const std::u16string& text) {
  const size_t end = text.find_first_of(u"\r\n");
  return end == std::u16string::npos ? text : text.substr(0, end);
}

// Lyrics3 lines end with CR LF.
std::u16string WithCrLf(std::u16string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) out += u'\r';
    out += text[i];
  }
  return out;
}

bool AllDigits(std::u16string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

TMP3Editor::TTrailerValues TMP3Editor::TrailerValues() {
  TTrailerValues values;
  values.Title = GetTitle();
  values.Artist = GetArtist();
  values.Album = GetAlbum();
  values.Comment = GetComment();
  values.Genre = GetGenre();
  values.Lyrics = GetLyrics();
  values.Year = GetYear();
  values.TrackNo = GetTrackNo();
  return values;
}

// Only a file that is MPEG audio or unknown has its trailer at its end; the
// chunked containers keep their tags elsewhere.
void TMP3Editor::LoadTrailer(const std::string& filePath) {
  ID3v1 = std::make_unique<TID3v1Tag>();
  FTrailerPath.clear();
  const TSourceFileType type = Tagger->SourceFileType();
  if (type != sftMPEG && type != sftUnknown) return;
  // The tag's load has read the trailer while the file was open.
  if (Tagger->TrailerRead()) {
    ID3v1 = Tagger->TakeTrailer();
    if (!ID3v1) ID3v1 = std::make_unique<TID3v1Tag>();
  } else if (ID3v1->LoadFromFile(filePath) != TID3v1Tag::ResultSuccess) {
    ID3v1 = std::make_unique<TID3v1Tag>();
  }
  if (!ID3v1->Loaded) {
    ID3v1 = std::make_unique<TID3v1Tag>();
    return;
  }
  // "TAG" inside the ID3v2 tag (a file shorter than its tag claims) is no
  // trailer: writing it would change the tag's bytes, or the audio's.
  const int64_t tagEnd = Tagger->Loaded ? Tagger->Position() + static_cast<int64_t>(Tagger->Size) +
                                              (Tagger->MajorVersion == 4 && Tagger->FooterPresent ? 10 : 0)
                                        : 0;
  if (ID3v1->FileSize() - 128 < tagEnd) {
    ID3v1 = std::make_unique<TID3v1Tag>();
    return;
  }
  if (ID3v1->FileSize() - 128 - static_cast<int64_t>(ID3v1->LyricsSize()) < tagEnd) {
    // A Lyrics3 block that reaches into the ID3v2 tag is none: the trailer's
    // own fields are shown, and the trailer is left as it is (a write would
    // go through the block).
    const std::array<uint8_t, 128>& raw = ID3v1->LoadedTrailer();
    TMemoryStream last(std::vector<uint8_t>(raw.begin(), raw.end()));
    ID3v1 = std::make_unique<TID3v1Tag>();
    if (ID3v1->LoadFromStream(last) != TID3v1Tag::ResultSuccess) ID3v1 = std::make_unique<TID3v1Tag>();
    return;
  }
  FTrailerPath = filePath;
}

// The trailer's values become frames of the tag in memory for every field
// the ID3v2 tag leaves empty (all of them when the file has no ID3v2 tag),
// as other players show such a file. A Lyrics3 field may hold any byte; a
// frame text ends at its first zero, so that is where the value shown ends.
void TMP3Editor::ShowTrailer() {
  const TID3v1Tag& v1 = *ID3v1;
  const auto shown = [](const std::u16string& value) { return value.substr(0, value.find(u'\0')); };
  const auto text = [&](const char* id, const std::u16string& now, const std::u16string& value) {
    if (now.empty() && !shown(value).empty()) Tagger->SetUnicodeText(id, shown(value));
  };
  text("TIT2", GetTitle(), v1.Title);
  text("TPE1", GetArtist(), v1.Artist);
  text("TALB", GetAlbum(), v1.Album);
  // The year as a 2.4 time stamp, which is what a save writes.
  if (const uint32_t year = LeadingNumber(v1.Year, 4); year > 0 && GetYear() == 0) {
    std::u16string stamp = DecimalText(year);
    stamp.insert(0, 4 - stamp.size(), u'0');
    Tagger->SetUnicodeText("TDRC", stamp);
  }
  if (v1.Track > 0 && GetTrackNo() == 0 && GetTrackCount() == 0) Tagger->SetUnicodeText("TRCK", DecimalText(v1.Track));
  // A genre byte beyond the list is named by its number, which is no genre.
  if (!AllDigits(v1.Genre)) text("TCON", GetGenre(), v1.Genre);
  if (GetComment().empty() && !shown(v1.Comment).empty()) SetPlainContent("COMM", shown(v1.Comment), CommentLanguageID);
  const std::u16string lyrics = v1.GetLyrics();
  if (GetLyrics().empty() && !shown(lyrics).empty()) SetPlainContent("USLT", shown(lyrics), LyricsLanguageID);
}

bool TMP3Editor::TrailerChanges() {
  if (!ID3v1->Loaded) return false;
  const TTrailerValues now = TrailerValues();
  TID3v1Tag& v1 = *ID3v1;
  if (now.Title != FTrailerShown.Title) v1.Title = now.Title;
  if (now.Artist != FTrailerShown.Artist) v1.Artist = now.Artist;
  if (now.Album != FTrailerShown.Album) v1.Album = now.Album;
  if (now.Comment != FTrailerShown.Comment) v1.Comment = now.Comment;
  // The trailer holds a year of four digits and a track up to 255; what it
  // cannot hold leaves the field empty.
  if (now.Year != FTrailerShown.Year) v1.Year = now.Year > 0 && now.Year <= 9999 ? DecimalText(now.Year) : u"";
  if (now.TrackNo != FTrailerShown.TrackNo) v1.Track = now.TrackNo <= 255 ? static_cast<uint8_t>(now.TrackNo) : 0;
  if (now.Genre != FTrailerShown.Genre) v1.Genre = FirstValue(now.Genre);
  if (now.Lyrics != FTrailerShown.Lyrics && v1.LyricsSize() > 0) v1.SetLyrics(WithCrLf(now.Lyrics));
  return v1.Changed();
}

TEncodingProcessStatus TMP3Editor::LoadFromFile(const std::string& filePath) {
  return TrackedLoad(filePath, [&] {
    try {
      TEncodingProcessStatus status = ID3v2ResultToStatus(Tagger->LoadFromFile(filePath, true));
      // Frames without content are never written; kept, they would hide a
      // later frame of the same name (an empty TRCK before a "4") until the
      // next save shows it. What the user sees is what a save keeps.
      if (Tagger->ParseCoverArts) {
        std::erase_if(Tagger->Frames, [](const std::unique_ptr<TID3v2Frame>& f) { return f->Stream.Size() == 0; });
        Tagger->FramesChanged();
      }
      if (status != TEncodingProcessStatus::Success && status != TEncodingProcessStatus::TagNotFound &&
          status != TEncodingProcessStatus::TagEmpty) {
        ID3v1 = std::make_unique<TID3v1Tag>();
        FTrailerPath.clear();
        return status;
      }
      LoadTrailer(filePath);
      if (ID3v1->Loaded) {
        const bool noFrames = Tagger->FrameCount() == 0;
        ShowTrailer();
        // No ID3v2 tag, or one without a single frame: the trailer is the tag.
        if (noFrames)
          status = Tagger->FrameCount() > 0 ? TEncodingProcessStatus::Success : TEncodingProcessStatus::TagEmpty;
        FTrailerShown = TrailerValues();
      }
      return status;
    } catch (...) {
      return TEncodingProcessStatus::Error;
    }
  });
}

TEncodingProcessStatus TMP3Editor::SaveToFile(const std::string& filePath) {
  return GuardedSave(filePath, [&] {
    try {
      // A tag without frames is not written (TagEmpty), and then the trailer
      // stays as it is too.
      if (Tagger->FrameCount() == 0) return TEncodingProcessStatus::TagEmpty;
      // Pictures that the load left in the file are read before the trailer
      // write changes it.
      if (!Tagger->LoadDeferredFrames()) return TEncodingProcessStatus::ErrorRead;
      // The trailer first: it is written in place (or the file rewritten for
      // a Lyrics3 block of another size), and when the ID3v2 save then fails,
      // it is put back, so that a failed save leaves the file as it was.
      const bool trailer = !FTrailerPath.empty() && filePath == FTrailerPath && TrailerChanges();
      // The file is the one loaded (GuardedSave), so its trailer now is the
      // one to put back.
      TID3v1Tag asLoaded;
      if (trailer) {
        if (asLoaded.LoadFromFile(filePath) != TID3v1Tag::ResultSuccess) return TEncodingProcessStatus::ErrorRead;
        const TEncodingProcessStatus status = ID3v1ResultToStatus(ID3v1->SaveToFile(filePath));
        if (status != TEncodingProcessStatus::Success) return status;
      }
      // Saves always write 2.4; the tag turns TYER (with TDAT and TIME) into
      // TDRC on the way, keeping a TDRC that already holds the same year with
      // its month and day.
      Tagger->WriteVersion = sfid3v24;
      const TEncodingProcessStatus status = ID3v2ResultToStatus(Tagger->SaveToFile(filePath, true));
      if (status != TEncodingProcessStatus::Success) {
        if (trailer) {
          const std::string detail = platform::LastSaveErrorDetail();
          asLoaded.SaveToFile(filePath);
          if (!detail.empty()) FStatusDetail = platform::Utf8ToU16(detail);
        }
        return status;
      }
      if (!FTrailerPath.empty() && filePath == FTrailerPath) {
        LoadTrailer(filePath);
        if (ID3v1->Loaded) FTrailerShown = TrailerValues();
      }
      return status;
    } catch (...) {
      return TEncodingProcessStatus::Error;
    }
  });
}
