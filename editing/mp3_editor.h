// The editor for MP3 files: the uniform properties over the frames of one
// ID3v2 tag. Reads versions 2.2 to 2.4, always writes 2.4.
//
// Many files also carry an ID3v1 trailer (with a Lyrics3 block in front of it
// at times), and some carry nothing else. Without an ID3v2 tag the trailer's
// values are shown, as frames of a new tag, so that a save writes all of them
// into the ID3v2 tag it creates. Players that read only the trailer see what
// the user changed as well: a save brings each changed field into the
// trailer, as far as it fits, and leaves the others as they are.
#pragma once

#include <memory>

#include "editing/generic_encoding_editor.h"
#include "editing/number_text.h"
#include "tags/id3v1_tag.h"
#include "tags/id3v2_tag.h"

// The tag engine's result codes as editor statuses.
TEncodingProcessStatus ID3v2ResultToStatus(int result);

class TMP3Editor : public TGenericEncodingEditor {
 public:
  TMP3Editor();
  ~TMP3Editor() override;

  std::u16string GetArtist() override;
  std::u16string GetAlbum() override;
  std::u16string GetAlbumArtist() override;
  std::u16string GetComposer() override;
  std::u16string GetComment() override;
  std::u16string GetGenre() override;
  std::u16string GetLyrics() override;
  std::u16string GetTitle() override;
  uint32_t GetTrackCount() override;
  uint32_t GetTrackNo() override;
  uint32_t GetYear() override;
  uint32_t GetArtworkCount() override;
  int32_t GetBitRate() override;
  uint32_t GetPlayTime() override;

  void SetArtist(std::u16string_view value) override;
  void SetAlbum(std::u16string_view value) override;
  void SetAlbumArtist(std::u16string_view value) override;
  void SetComposer(std::u16string_view value) override;
  void SetComment(std::u16string_view value) override;
  void SetGenre(std::u16string_view value) override;
  void SetLyrics(std::u16string_view value) override;
  void SetTitle(std::u16string_view value) override;
  void SetTrackCount(uint32_t value) override;
  void SetTrackNo(uint32_t value) override;
  void SetYear(uint32_t value) override;

  TEncoderProperties SupportedProperties() const override;
  TEncoderFeatures SupportedFeatures() const override;
  const char* ClassName() const override { return "TMP3Editor"; }

  void DeleteAllData() override;

  void AddArtworkS(TStream& stream, TArtworkType type, std::u16string_view mimeType,
                   std::u16string_view description) override;
  std::unique_ptr<TStream> GetArtworkS(int32_t index, TArtworkType& type, std::u16string& mimeType,
                                       std::u16string& description) override;
  bool GetArtworkInfo(int32_t index, TArtworkType& type, std::u16string& mimeType, std::u16string& description,
                      uint64_t& size) override;
  void DeleteArtwork(int32_t index) override;
  void DeleteAllArtworks() override;

  TEncodingProcessStatus LoadFromFile(const std::string& filePath) override;
  TEncodingProcessStatus SaveToFile(const std::string& filePath) override;

  std::unique_ptr<TID3v2Tag> Tagger;
  // The ID3v1 trailer of the file, when it has one (Loaded).
  std::unique_ptr<TID3v1Tag> ID3v1;
  // Language of the comment and lyrics frames in use (those without a
  // description), refreshed by every read so that a rewrite keeps it.
  TLanguageID CommentLanguageID{};
  TLanguageID LyricsLanguageID{};

 private:
  void SetTextFrame(std::string_view frameID, std::u16string_view value);
  int PlainFrame(std::string_view frameID, TLanguageID& languageID);
  std::u16string GetPlainContent(std::string_view frameID, TLanguageID& languageID);
  void SetPlainContent(std::string_view frameID, std::u16string_view value, TLanguageID& languageID);
  void ReadTrack(uint32_t& number, uint32_t& count);
  void WriteTrack(uint32_t number, uint32_t count);

  // The values the trailer can hold, as the editor shows them.
  struct TTrailerValues {
    std::u16string Title, Artist, Album, Comment, Genre, Lyrics;
    uint32_t Year = 0;
    uint32_t TrackNo = 0;
    bool operator==(const TTrailerValues&) const = default;
  };
  TTrailerValues TrailerValues();
  void LoadTrailer(const std::string& filePath);
  void ShowTrailer();
  // Puts the values changed since the load into ID3v1; whether the trailer
  // (or the Lyrics3 block) changes.
  bool TrailerChanges();

  std::string FTrailerPath;       // the file the trailer was read from
  TTrailerValues FTrailerShown;   // the values shown when it was read or last saved
};
