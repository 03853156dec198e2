// The editor for Windows Media audio files: the uniform properties over the
// file-level attributes of the ASF header. Read-only: writing ASF headers is
// not implemented, so SupportedFeatures offers Reading alone and the
// application never saves such a file.
#pragma once

#include <memory>

#include "editing/generic_encoding_editor.h"
#include "tags/wma_tag.h"

// The tag's result codes as editor statuses.
TEncodingProcessStatus WMAResultToStatus(int result);

class TWMAEditor : public TGenericEncodingEditor {
 public:
  TWMAEditor();
  ~TWMAEditor() override;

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

  // The in-memory attributes can be changed (and read back), although they
  // never reach the file.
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
  const char* ClassName() const override { return "TWMAEditor"; }

  void DeleteAllData() override;

  void AddArtworkS(TStream& stream, TArtworkType type, std::u16string_view mimeType,
                   std::u16string_view description) override;
  bool GetArtworkInfo(int32_t index, TArtworkType& type, std::u16string& mimeType, std::u16string& description,
                      uint64_t& size) override;
  std::unique_ptr<TStream> GetArtworkS(int32_t index, TArtworkType& type, std::u16string& mimeType,
                                       std::u16string& description) override;
  void DeleteArtwork(int32_t index) override;
  void DeleteAllArtworks() override;

  TEncodingProcessStatus LoadFromFile(const std::string& filePath) override;
  // Always a failure status (Error, or FileNotFound for a missing file); the
  // file is left untouched.
  TEncodingProcessStatus SaveToFile(const std::string& filePath) override;

  std::unique_ptr<TWMATag> Tagger;

 private:
  void ReadTrack(uint32_t& number, uint32_t& count);
  void WriteTrack(uint32_t number, uint32_t count);
};
