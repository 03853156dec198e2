// The 128-byte ID3v1 trailer at the end of an audio file, with the Lyrics3
// version 2.00 block that may stand in front of it. The MP3 play-time
// computation needs to know whether they are there and how many bytes they
// take (FileSize, LyricsSize); the fields are read into a small record, which
// the MP3 editor shows when a file has no ID3v2 tag and writes back so that
// the trailer stays in step with what the user changed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/stream.h"

namespace platform {
struct TSaveResultCodes;
}  // namespace platform

class TID3v1Tag;

// One field of a Lyrics3 block: a 3-character ID and its data, one character
// per byte of the file.
class TID3LyricsFrame {
 public:
  TID3LyricsFrame(TID3v1Tag* parent, std::u16string id, std::u16string data = {})
      : Parent(parent), ID(std::move(id)), Data(std::move(data)) {}

  // Position in the parent's LyricsFrames; -1 when it has no parent or is not
  // in the parent's list.
  int Index() const;

  TID3v1Tag* Parent;  // not owned
  std::u16string ID;
  std::u16string Data;
};

// Process-wide defaults, copied into each tag when it is made; changing them
// later does not affect tags that already exist.
struct TID3v1TagDefaults {
  bool TrimText = true;
  bool TreatUnknownGenresAsOther = false;
  bool ReturnANSIText = true;
  bool SetANSIText = true;
  bool PreserveFileDateTime = false;
};
inline TID3v1TagDefaults ID3v1TagDefaults;

// The ID3v1 genre list with the Winamp extensions, numbers 0 to 191.
inline constexpr int ID3v1GenreCount = 192;
extern const std::array<std::u16string_view, ID3v1GenreCount> ID3v1Genres;
inline constexpr uint8_t ID3v1GenreOther = 12;
inline constexpr uint8_t ID3v1GenreNone = 255;

// Name of a genre byte: the list entry for 0 to 191, empty for 255, and for any
// other number its decimal text, or "Other" when treatUnknownAsOther is set.
std::u16string ID3v1GenreName(uint8_t genre, bool treatUnknownAsOther);
// Genre byte for a name (for writing): a decimal number 0 to 255 stands for
// itself, "Psychadelic" is read as "Psychedelic", other names must match a list
// entry exactly; anything else gives 12 ("Other").
uint8_t ID3v1GenreIndex(std::u16string_view name);

class TID3v1Tag {
 public:
  TID3v1Tag();
  ~TID3v1Tag();
  TID3v1Tag(const TID3v1Tag&) = delete;
  TID3v1Tag& operator=(const TID3v1Tag&) = delete;

  // Result codes of the loaders and of SaveToFile.
  static constexpr int ResultSuccess = 0;
  static constexpr int ResultOpenFailure = 1;
  static constexpr int ResultFileMissing = 3;
  static constexpr int ResultReadFailure = 4;
  static constexpr int ResultWriteFailure = 6;
  static constexpr int ResultReadOnly = 7;
  static constexpr int ResultInUse = 8;       // a rewrite needs the file to itself
  static constexpr int ResultHardLinked = 9;  // a rewrite would split the file from its other names
  static constexpr int ResultNoTag = 65535;   // also any other failure
  // Which of these numbers the common save path's failures become.
  static const platform::TSaveResultCodes& SaveCodes();

  // Empties every field, the lyrics frames, LyricsSize and FileSize.
  void Clear();

  // 0 success, 3 file missing, otherwise the result of LoadFromStream (65535
  // also when the file cannot be opened). SourceFileName is set on success.
  int LoadFromFile(const std::string& fileName);
  // 0 success, 4 read failure, 65535 no trailer. A damaged Lyrics3 block does
  // not fail the load: the block counts as absent (LyricsSize 0, no frames).
  int LoadFromStream(TStream& tagStream);
  // Reads the Lyrics3 v2.00 block in front of the trailer: 0 when a block was
  // read, 65535 otherwise (then LyricsSize is 0 and there are no frames).
  // Fields whose length is damaged end the field list; the frames before them
  // are kept.
  int LoadLyricsTag(TStream& tagStream);

  // Writes the fields back into the trailer at the end of the file, and the
  // lyrics and extended title, artist and album into the Lyrics3 block in
  // front of it when the file has one; it does not add a trailer or a block
  // to a file without (ResultNoTag). A field that still reads as loaded keeps
  // its bytes; a changed one is stored in the ANSI code page (SetANSIText) or
  // ISO-8859-1, cut to its width. Track 1 to 255 makes the trailer revision
  // 1.1 (the comment then has 28 bytes), 0 means none; the genre is stored
  // by its number in the list (ID3v1GenreIndex), 255 for none. The Lyrics3
  // fields are ISO-8859-1; the extended fields (ETT, EAR, EAL) hold a changed
  // title, artist or album that does not fit into the trailer and go when it
  // does. The trailer is written in place; a block that changes its size
  // makes a rewrite of the file. Whatever the trailer and block now hold is
  // replaced, so a tag loaded earlier also puts back what it loaded.
  int SaveToFile(const std::string& fileName);
  // Whether SaveToFile would write other bytes than were loaded.
  bool Changed() const;

  int64_t FileSize() const { return FFileSize; }
  // Bytes of the Lyrics3 block in front of the trailer, including its 15-byte
  // end marker; 0 when there is none.
  uint32_t LyricsSize() const { return FLyricsTagSize; }
  // The 128 bytes of the trailer as loaded.
  const std::array<uint8_t, 128>& LoadedTrailer() const { return FLoaded.Trailer; }

  // Lyrics3 fields. IDs compare exactly.
  TID3LyricsFrame* AddLyricsFrame(std::u16string_view id);
  // Sets the data of the first frame with this ID, adding one when there is
  // none; an empty value deletes the frame, since an empty field carries
  // nothing. Returns the frame, or nullptr when it was deleted.
  TID3LyricsFrame* SetLyricsFrame(std::u16string_view id, std::u16string_view value);
  TID3LyricsFrame* FindLyricsFrame(std::u16string_view id) const;
  // Return whether a frame was deleted.
  bool DeleteLyricsFrame(int index);
  bool DeleteLyricsFrame(std::u16string_view id);
  // The "LYR" field. Setting it also sets the first indicator of an IND
  // field (lyrics present).
  std::u16string GetLyrics() const;
  void SetLyrics(std::u16string_view value);

  bool Loaded = false;
  std::string SourceFileName;
  std::u16string Title;
  std::u16string Artist;
  std::u16string Album;
  std::u16string Year;
  std::u16string Comment;
  uint8_t Track = 0;           // revision 1.1 only
  std::u16string TrackString;  // decimal text of Track in revision 1.1, else empty
  bool Revision1 = false;      // the trailer is revision 1.1
  std::u16string Genre;
  std::vector<std::unique_ptr<TID3LyricsFrame>> LyricsFrames;  // in file order
  bool LyricsHasTimeStamp = false;
  bool InhibitTracksForRandomSelection = false;

  bool TrimText;
  bool TreatUnknownGenresAsOther;
  bool ReturnANSIText;
  bool SetANSIText;
  bool PreserveFileDateTime;

 private:
  using TLyricsFields = std::vector<std::pair<std::u16string, std::u16string>>;
  // The fields as loaded, and the bytes they came from.
  struct TLoaded {
    std::u16string Title, Artist, Album, Year, Comment, Genre;
    uint8_t Track = 0;
    TLyricsFields Lyrics;
    std::array<uint8_t, 128> Trailer{};
    std::vector<uint8_t> LyricsBlock;  // "LYRICSBEGIN" to "LYRICS200"; empty when there is none
  };

  // Reads the Lyrics3 block; lets stream failures through so that the trailer
  // loader can report them as read failures.
  int ReadLyricsBlock(TStream& tagStream);
  void ClearLyrics();
  std::u16string DecodeText(const uint8_t* bytes, size_t width) const;
  std::vector<uint8_t> EncodeText(std::u16string_view text, size_t width) const;
  std::array<uint8_t, 128> BuildTrailer() const;
  std::vector<uint8_t> BuildLyricsBlock() const;

  int64_t FFileSize = 0;
  uint32_t FLyricsTagSize = 0;
  TLoaded FLoaded;
};
