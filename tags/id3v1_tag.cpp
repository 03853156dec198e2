#include "tags/id3v1_tag.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/file_save.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/strings.h"
#include "platform/text.h"

namespace {

constexpr int64_t TrailerSize = 128;
// "LYRICS200" plus the 6 size digits in front of the trailer.
constexpr int64_t LyricsEndSize = 15;
constexpr int64_t LyricsBeginSize = 11;  // "LYRICSBEGIN"
constexpr int64_t LyricsFieldHeaderSize = 8;  // 3-character ID, 5 digits

bool AllDigits(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  return true;
}

int64_t DigitsValue(const uint8_t* p, size_t n) {
  int64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
  return v;
}

void AppendDigits(std::vector<uint8_t>& out, size_t value, int width) {
  std::string digits = std::to_string(value);
  digits.insert(0, static_cast<size_t>(width) - std::min<size_t>(digits.size(), static_cast<size_t>(width)), '0');
  out.insert(out.end(), digits.begin(), digits.end());
}

void AppendAscii(std::vector<uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Limits of the Lyrics3 layout: a field's length has five digits and the
// block's size six; the extended fields hold up to 250 characters.
constexpr size_t MaxLyricsFieldSize = 99999;
constexpr size_t MaxLyricsBlockSize = 999999;
constexpr size_t MaxExtendedFieldSize = 250;

// Size of the Lyrics3 block (end marker included) that stands in front of the
// trailer of a stream of this size now; 0 when there is none.
int64_t LyricsBlockSizeBefore(TStream& stream, int64_t size) {
  if (size < TrailerSize + LyricsEndSize + LyricsBeginSize) return 0;
  uint8_t end[LyricsEndSize];
  stream.Seek(size - TrailerSize - LyricsEndSize, TSeekOrigin::soBeginning);
  stream.ReadBuffer(end, LyricsEndSize);
  if (std::memcmp(end + 6, "LYRICS200", 9) != 0 || !AllDigits(end, 6)) return 0;
  const int64_t blockSize = DigitsValue(end, 6);
  const int64_t available = size - TrailerSize - LyricsEndSize;
  if (blockSize < LyricsBeginSize || blockSize > available) return 0;
  uint8_t begin[LyricsBeginSize];
  stream.Seek(available - blockSize, TSeekOrigin::soBeginning);
  stream.ReadBuffer(begin, LyricsBeginSize);
  if (std::memcmp(begin, "LYRICSBEGIN", LyricsBeginSize) != 0) return 0;
  return blockSize + LyricsEndSize;
}

}  // namespace

const std::array<std::u16string_view, ID3v1GenreCount> ID3v1Genres = {
    u"Blues", u"Classic Rock", u"Country", u"Dance", u"Disco", u"Funk", u"Grunge",
    u"Hip-Hop", u"Jazz", u"Metal", u"New Age", u"Oldies", u"Other", u"Pop", u"R&B",
    u"Rap", u"Reggae", u"Rock", u"Techno", u"Industrial", u"Alternative", u"Ska",
    u"Death Metal", u"Pranks", u"Soundtrack", u"Euro-Techno", u"Ambient",
    u"Trip-Hop", u"Vocal", u"Jazz+Funk", u"Fusion", u"Trance", u"Classical",
    u"Instrumental", u"Acid", u"House", u"Game", u"Sound Clip", u"Gospel",
    u"Noise", u"AlternRock", u"Bass", u"Soul", u"Punk", u"Space", u"Meditative",
    u"Instrumental Pop", u"Instrumental Rock", u"Ethnic", u"Gothic", u"Darkwave",
    u"Techno-Industrial", u"Electronic", u"Pop-Folk", u"Eurodance", u"Dream",
    u"Southern Rock", u"Comedy", u"Cult", u"Gangsta", u"Top 40", u"Christian Rap",
    u"Pop/Funk", u"Jungle", u"Native American", u"Cabaret", u"New Wave",
    u"Psychedelic", u"Rave", u"Showtunes", u"Trailer", u"Lo-Fi", u"Tribal",
    u"Acid Punk", u"Acid Jazz", u"Polka", u"Retro", u"Musical", u"Rock & Roll",
    u"Hard Rock",
    // Winamp extensions
    u"Folk", u"Folk-Rock", u"National Folk", u"Swing", u"Fast Fusion", u"Bebob",
    u"Latin", u"Revival", u"Celtic", u"Bluegrass", u"Avantgarde", u"Gothic Rock",
    u"Progressive Rock", u"Psychedelic Rock", u"Symphonic Rock", u"Slow Rock",
    u"Big Band", u"Chorus", u"Easy Listening", u"Acoustic", u"Humour", u"Speech",
    u"Chanson", u"Opera", u"Chamber Music", u"Sonata", u"Symphony", u"Booty Bass",
    u"Primus", u"Porn Groove", u"Satire", u"Slow Jam", u"Club", u"Tango", u"Samba",
    u"Folklore", u"Ballad", u"Power Ballad", u"Rhythmic Soul", u"Freestyle",
    u"Duet", u"Punk Rock", u"Drum Solo", u"A capella", u"Euro-House",
    u"Dance Hall", u"Goa", u"Drum & Bass", u"Club-House", u"Hardcore", u"Terror",
    u"Indie", u"BritPop", u"Afro-Punk", u"Polsk Punk", u"Beat",
    u"Christian Gangsta Rap", u"Heavy Metal", u"Black Metal", u"Crossover",
    u"Contemporary Christian", u"Christian Rock", u"Merengue", u"Salsa",
    u"Trash Metal", u"Anime", u"JPop", u"SynthPop",
    u"Abstract", u"Art Rock", u"Baroque", u"Bhangra", u"Big Beat", u"Breakbeat",
    u"Chillout", u"Downtempo", u"Dub", u"EBM", u"Eclectic", u"Electro",
    u"Electroclash", u"Emo", u"Experimental", u"Garage", u"Global", u"IDM",
    u"Illbient", u"Industro-Goth", u"Jam Band", u"Krautrock", u"Leftfield",
    u"Lounge", u"Math Rock", u"New Romantic", u"Nu-Breakz", u"Post-Punk",
    u"Post-Rock", u"Psytrance", u"Shoegaze", u"Space Rock", u"Trop Rock",
    u"World Music", u"Neoclassical", u"Audiobook", u"Audio Theatre",
    u"Neue Deutsche Welle", u"Podcast", u"Indie Rock", u"G-Funk", u"Dubstep",
    u"Garage Rock", u"Psybient"};

std::u16string ID3v1GenreName(uint8_t genre, bool treatUnknownAsOther) {
  if (genre < ID3v1GenreCount) return std::u16string(ID3v1Genres[genre]);
  if (genre == ID3v1GenreNone) return {};
  if (treatUnknownAsOther) return std::u16string(ID3v1Genres[ID3v1GenreOther]);
  return platform::IntToStr(genre);
}

uint8_t ID3v1GenreIndex(std::u16string_view name) {
  const int32_t number = platform::StrToIntDef(name, -1);
  if (number >= 0 && number <= 255) return static_cast<uint8_t>(number);
  // A common misspelling that older taggers wrote.
  if (name == u"Psychadelic") name = u"Psychedelic";
  for (int i = 0; i < ID3v1GenreCount; ++i)
    if (ID3v1Genres[i] == name) return static_cast<uint8_t>(i);
  return ID3v1GenreOther;
}

int TID3LyricsFrame::Index() const {
  if (!Parent) return -1;
  const auto& list = Parent->LyricsFrames;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == this) return static_cast<int>(i);
  return -1;
}

TID3v1Tag::TID3v1Tag()
    : TrimText(ID3v1TagDefaults.TrimText),
      TreatUnknownGenresAsOther(ID3v1TagDefaults.TreatUnknownGenresAsOther),
      ReturnANSIText(ID3v1TagDefaults.ReturnANSIText),
      SetANSIText(ID3v1TagDefaults.SetANSIText),
      PreserveFileDateTime(ID3v1TagDefaults.PreserveFileDateTime) {
  Clear();
}

TID3v1Tag::~TID3v1Tag() = default;

void TID3v1Tag::ClearLyrics() {
  FLoaded.LyricsBlock.clear();
  FLoaded.Lyrics.clear();
  LyricsFrames.clear();
  LyricsHasTimeStamp = false;
  InhibitTracksForRandomSelection = false;
  FLyricsTagSize = 0;
}

const platform::TSaveResultCodes& TID3v1Tag::SaveCodes() {
  static const platform::TSaveResultCodes codes{ResultSuccess,    ResultOpenFailure, ResultReadOnly,
                                                ResultInUse,      ResultHardLinked,  ResultReadFailure,
                                                ResultWriteFailure, ResultNoTag};
  return codes;
}

void TID3v1Tag::Clear() {
  FLoaded = TLoaded{};
  Loaded = false;
  SourceFileName.clear();
  Title.clear();
  Artist.clear();
  Album.clear();
  Year.clear();
  Comment.clear();
  Track = 0;
  TrackString.clear();
  Revision1 = false;
  Genre.clear();
  ClearLyrics();
  FFileSize = 0;
}

std::u16string TID3v1Tag::DecodeText(const uint8_t* bytes, size_t width) const {
  const auto* end = std::find(bytes, bytes + width, uint8_t{0});
  const platform::ByteView view(bytes, static_cast<size_t>(end - bytes));
  return ReturnANSIText ? platform::AnsiToU16(view) : platform::Latin1ToU16(view);
}

int TID3v1Tag::LoadFromFile(const std::string& fileName) {
  Clear();
  try {
    if (!platform::FileExists(fileName)) return ResultFileMissing;
    TFileStream stream(fileName, TFileOpenMode::fmOpenRead,
                       TFileShareMode::fmShareDenyWrite);
    const int result = LoadFromStream(stream);
    if (result == ResultSuccess) SourceFileName = fileName;
    return result;
  } catch (...) {
    Clear();
    return ResultNoTag;
  }
}

int TID3v1Tag::LoadFromStream(TStream& tagStream) {
  Clear();
  uint8_t trailer[TrailerSize] = {};
  try {
    FFileSize = tagStream.GetSize();
    if (FFileSize < 0) FFileSize = 0;
    // A stream of 128 bytes or fewer is read from its start; what is missing
    // stays 0.
    const int64_t start = std::max<int64_t>(0, FFileSize - TrailerSize);
    const int64_t wanted = std::min<int64_t>(FFileSize, TrailerSize);
    tagStream.Seek(start, TSeekOrigin::soBeginning);
    if (wanted > 0) tagStream.ReadBuffer(trailer, wanted);
  } catch (...) {
    Clear();
    return ResultReadFailure;
  }

  if (std::memcmp(trailer, "TAG", 3) != 0) {
    const int64_t size = FFileSize;
    Clear();
    FFileSize = size;
    return ResultNoTag;
  }

  try {
    Title = DecodeText(trailer + 3, 30);
    Artist = DecodeText(trailer + 33, 30);
    Album = DecodeText(trailer + 63, 30);
    Year = DecodeText(trailer + 93, 4);
    if (trailer[125] == 0) {
      // Revision 1.1: the last two bytes of the comment hold a 0 and the track.
      Revision1 = true;
      Track = trailer[126];
      TrackString = platform::IntToStr(Track);
      Comment = DecodeText(trailer + 97, 28);
    } else {
      Comment = DecodeText(trailer + 97, 30);
    }
    Genre = ID3v1GenreName(trailer[127], TreatUnknownGenresAsOther);
    if (TrimText) {
      Title = platform::Trim(Title);
      Artist = platform::Trim(Artist);
      Album = platform::Trim(Album);
      Year = platform::Trim(Year);
      Comment = platform::Trim(Comment);
      Genre = platform::Trim(Genre);
    }
    if (FFileSize > TrailerSize) ReadLyricsBlock(tagStream);
  } catch (...) {
    Clear();
    return ResultReadFailure;
  }
  Loaded = true;
  // What a save compares with, to keep the bytes of every field that was
  // not changed.
  FLoaded.Title = Title;
  FLoaded.Artist = Artist;
  FLoaded.Album = Album;
  FLoaded.Year = Year;
  FLoaded.Comment = Comment;
  FLoaded.Genre = Genre;
  FLoaded.Track = Track;
  std::copy(std::begin(trailer), std::end(trailer), FLoaded.Trailer.begin());
  for (const auto& frame : LyricsFrames) FLoaded.Lyrics.emplace_back(frame->ID, frame->Data);
  return ResultSuccess;
}

int TID3v1Tag::LoadLyricsTag(TStream& tagStream) {
  try {
    return ReadLyricsBlock(tagStream);
  } catch (...) {
    ClearLyrics();
    return ResultNoTag;
  }
}

// Layout in front of the trailer:
//   "LYRICSBEGIN" fields... <6-digit size N> "LYRICS200" "TAG"...
// where N counts the bytes from "LYRICSBEGIN" up to the size digits. Every
// number comes from the file, so each is checked against the bytes actually
// there: LyricsSize must be either right or 0, because the play time is
// computed from it.
int TID3v1Tag::ReadLyricsBlock(TStream& tagStream) {
  ClearLyrics();
  const int64_t size = tagStream.GetSize();
  if (size < TrailerSize + LyricsEndSize + LyricsBeginSize) return ResultNoTag;

  uint8_t end[LyricsEndSize];
  tagStream.Seek(size - TrailerSize - LyricsEndSize, TSeekOrigin::soBeginning);
  tagStream.ReadBuffer(end, LyricsEndSize);
  if (std::memcmp(end + 6, "LYRICS200", 9) != 0) return ResultNoTag;
  // A size that is not six digits, or that reaches before the start of the
  // stream, means the block is damaged: it counts as absent.
  if (!AllDigits(end, 6)) return ResultNoTag;
  const int64_t blockSize = DigitsValue(end, 6);
  const int64_t available = size - TrailerSize - LyricsEndSize;
  if (blockSize < LyricsBeginSize || blockSize > available) return ResultNoTag;

  std::vector<uint8_t> block(static_cast<size_t>(blockSize));
  tagStream.Seek(available - blockSize, TSeekOrigin::soBeginning);
  tagStream.ReadBuffer(block.data(), blockSize);
  if (std::memcmp(block.data(), "LYRICSBEGIN", LyricsBeginSize) != 0) return ResultNoTag;
  FLyricsTagSize = static_cast<uint32_t>(blockSize + LyricsEndSize);
  FLoaded.LyricsBlock = block;
  FLoaded.LyricsBlock.insert(FLoaded.LyricsBlock.end(), end, end + LyricsEndSize);

  size_t pos = LyricsBeginSize;
  while (block.size() - pos >= LyricsFieldHeaderSize) {
    const uint8_t* header = block.data() + pos;
    // A length that is not a number, or that runs past the block, leaves us
    // no way to find the next field: the list ends here.
    if (!AllDigits(header + 3, 5)) break;
    const auto length = static_cast<size_t>(DigitsValue(header + 3, 5));
    pos += LyricsFieldHeaderSize;
    if (length > block.size() - pos) break;

    auto frame = std::make_unique<TID3LyricsFrame>(
        this, platform::Latin1ToU16(platform::ByteView(header, 3)),
        platform::Latin1ToU16(platform::ByteView(block.data() + pos, length)));
    pos += length;

    const std::u16string& id = frame->ID;
    const std::u16string& data = frame->Data;
    if (id == u"IND") {
      LyricsHasTimeStamp = data.size() >= 2 && data[1] == u'1';
      InhibitTracksForRandomSelection = data.size() >= 3 && data[2] == u'1';
    } else if (id == u"EAL" || id == u"EAR" || id == u"ETT") {
      // The extended field replaces the trailer's when the trailer's is empty
      // or is the cut-off start (or any part) of the longer text.
      std::u16string& field = id == u"EAL" ? Album : id == u"EAR" ? Artist : Title;
      if (data.find(field) != std::u16string::npos) field = data;
    }
    LyricsFrames.push_back(std::move(frame));
  }
  return ResultSuccess;
}

TID3LyricsFrame* TID3v1Tag::AddLyricsFrame(std::u16string_view id) {
  LyricsFrames.push_back(std::make_unique<TID3LyricsFrame>(this, std::u16string(id)));
  return LyricsFrames.back().get();
}

TID3LyricsFrame* TID3v1Tag::SetLyricsFrame(std::u16string_view id, std::u16string_view value) {
  if (value.empty()) {
    DeleteLyricsFrame(id);
    return nullptr;
  }
  TID3LyricsFrame* frame = FindLyricsFrame(id);
  if (!frame) frame = AddLyricsFrame(id);
  frame->Data = std::u16string(value);
  return frame;
}

TID3LyricsFrame* TID3v1Tag::FindLyricsFrame(std::u16string_view id) const {
  for (const auto& frame : LyricsFrames)
    if (frame->ID == id) return frame.get();
  return nullptr;
}

bool TID3v1Tag::DeleteLyricsFrame(int index) {
  if (index < 0 || static_cast<size_t>(index) >= LyricsFrames.size()) return false;
  LyricsFrames.erase(LyricsFrames.begin() + index);
  return true;
}

bool TID3v1Tag::DeleteLyricsFrame(std::u16string_view id) {
  const TID3LyricsFrame* frame = FindLyricsFrame(id);
  return frame && DeleteLyricsFrame(frame->Index());
}

std::u16string TID3v1Tag::GetLyrics() const {
  const TID3LyricsFrame* frame = FindLyricsFrame(u"LYR");
  return frame ? frame->Data : std::u16string();
}

void TID3v1Tag::SetLyrics(std::u16string_view value) {
  SetLyricsFrame(u"LYR", value);
  if (TID3LyricsFrame* indicators = FindLyricsFrame(u"IND"); indicators && !indicators->Data.empty()) {
    indicators->Data[0] = value.empty() ? u'0' : u'1';
  }
}

// ---------------------------------------------------------------------------
// Writing

// Character by character, so that a cut never splits the bytes of one
// character (the ANSI code page may be UTF-8).
std::vector<uint8_t> TID3v1Tag::EncodeText(std::u16string_view text, size_t width) const {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < text.size();) {
    const bool pair = text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                      text[i + 1] < 0xE000;
    const size_t n = pair ? 2 : 1;
    const std::u16string_view character = text.substr(i, n);
    const platform::Bytes bytes = SetANSIText ? platform::U16ToAnsi(character) : platform::U16ToLatin1(character);
    if (out.size() + bytes.size() > width) break;
    out.insert(out.end(), bytes.begin(), bytes.end());
    i += n;
  }
  return out;
}

std::array<uint8_t, 128> TID3v1Tag::BuildTrailer() const {
  std::array<uint8_t, 128> trailer = FLoaded.Trailer;
  const auto put = [&](size_t at, size_t width, std::u16string_view text) {
    std::fill_n(trailer.begin() + static_cast<std::ptrdiff_t>(at), width, uint8_t{0});
    const std::vector<uint8_t> bytes = EncodeText(text, width);
    std::copy(bytes.begin(), bytes.end(), trailer.begin() + static_cast<std::ptrdiff_t>(at));
  };
  if (Title != FLoaded.Title) put(3, 30, Title);
  if (Artist != FLoaded.Artist) put(33, 30, Artist);
  if (Album != FLoaded.Album) put(63, 30, Album);
  if (Year != FLoaded.Year) put(93, 4, Year);
  const bool commentChanged = Comment != FLoaded.Comment;
  if (Track != FLoaded.Track || commentChanged) {
    if (Track > 0) {
      // Revision 1.1: the last two comment bytes are a zero and the track. A
      // revision 1.0 comment reaching into them is cut.
      if (commentChanged || trailer[125] != 0) put(97, 28, Comment);
      trailer[125] = 0;
      trailer[126] = Track;
    } else if (commentChanged) {
      put(97, 30, Comment);  // a comment of up to 28 bytes leaves "track 0": none
    } else {
      trailer[126] = 0;  // only the track went
    }
  }
  if (Genre != FLoaded.Genre) trailer[127] = Genre.empty() ? ID3v1GenreNone : ID3v1GenreIndex(Genre);
  return trailer;
}

std::vector<uint8_t> TID3v1Tag::BuildLyricsBlock() const {
  if (FLoaded.LyricsBlock.empty()) return {};  // a block is never added
  TLyricsFields fields;
  for (const auto& frame : LyricsFrames) fields.emplace_back(frame->ID, frame->Data);
  // A changed title, artist or album goes into its extended field when the
  // trailer cannot hold all of it; an extended field of a value that now fits
  // would only contradict the trailer.
  const auto extended = [&](std::u16string_view id, const std::u16string& value, const std::u16string& loaded) {
    if (value == loaded) return;
    const auto at = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == id; });
    const bool fits = EncodeText(value, 31).size() <= 30;
    if (fits) {
      if (at != fields.end()) fields.erase(at);
      return;
    }
    const std::u16string full = value.substr(0, MaxExtendedFieldSize);
    if (at != fields.end()) {
      at->second = full;
    } else {
      fields.emplace_back(id, full);
    }
  };
  extended(u"ETT", Title, FLoaded.Title);
  extended(u"EAR", Artist, FLoaded.Artist);
  extended(u"EAL", Album, FLoaded.Album);
  if (fields == FLoaded.Lyrics) return FLoaded.LyricsBlock;
  if (fields.empty()) return {};  // nothing left to hold

  std::vector<uint8_t> block;
  AppendAscii(block, "LYRICSBEGIN");
  for (const auto& [id, data] : fields) {
    if (id.size() != 3) continue;
    platform::Bytes bytes = platform::U16ToLatin1(data);
    bytes.resize(std::min(bytes.size(), MaxLyricsFieldSize));
    const platform::Bytes name = platform::U16ToLatin1(id);
    block.insert(block.end(), name.begin(), name.end());
    AppendDigits(block, bytes.size(), 5);
    block.insert(block.end(), bytes.begin(), bytes.end());
  }
  // Too much for the size field: the block stays as it was.
  if (block.size() > MaxLyricsBlockSize) return FLoaded.LyricsBlock;
  AppendDigits(block, block.size(), 6);
  AppendAscii(block, "LYRICS200");
  return block;
}

bool TID3v1Tag::Changed() const {
  return Loaded && (BuildTrailer() != FLoaded.Trailer || BuildLyricsBlock() != FLoaded.LyricsBlock);
}

int TID3v1Tag::SaveToFile(const std::string& fileName) {
  if (!Loaded) return ResultNoTag;
  try {
    if (!platform::FileExists(fileName)) return ResultFileMissing;
    const std::array<uint8_t, 128> trailer = BuildTrailer();
    const std::vector<uint8_t> block = BuildLyricsBlock();
    platform::TFileSave save(fileName, PreserveFileDateTime);
    if (const platform::TSaveError e = save.Open(false); e != platform::TSaveError::None) {
      return platform::SaveResultCode(e, SaveCodes());
    }
    TFileStream& file = save.File();
    const int64_t size = file.Size();
    if (size < TrailerSize) return ResultNoTag;
    uint8_t magic[3];
    file.Seek(size - TrailerSize, TSeekOrigin::soBeginning);
    file.ReadBuffer(magic, 3);
    if (std::memcmp(magic, "TAG", 3) != 0) return ResultNoTag;
    // The block that stands there now is replaced, unless none was loaded:
    // then whatever is in front of the trailer stays.
    const int64_t oldBlock = FLoaded.LyricsBlock.empty() ? 0 : LyricsBlockSizeBefore(file, size);
    const int64_t tailStart = size - TrailerSize - oldBlock;
    const auto writeTail = [&](TStream& out) {
      if (!block.empty()) out.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
      out.WriteBuffer(trailer.data(), TrailerSize);
    };
    platform::TSaveError e;
    if (static_cast<int64_t>(block.size()) == oldBlock) {
      e = save.UpdateInPlace([&](TFileStream& out) {
        out.Seek(tailStart, TSeekOrigin::soBeginning);
        writeTail(out);
        return true;
      });
    } else {
      e = save.Rewrite([&](TStream& source, TStream& target) {
        source.Seek(0, TSeekOrigin::soBeginning);
        if (tailStart > 0) target.CopyFrom(source, tailStart);
        writeTail(target);
        return true;
      });
    }
    return platform::SaveResultCode(e, SaveCodes());
  } catch (...) {
    return ResultNoTag;
  }
}
