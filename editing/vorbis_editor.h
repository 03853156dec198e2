// The editor for Ogg files: Vorbis and Opus, the uniform properties over the
// comment entries of one Ogg comment tag, pictures as "METADATA_BLOCK_PICTURE"
// entries; FLAC in Ogg through the FLAC editor, to which every call then
// goes. The codec comes from the file, not from its extension.
#pragma once

#include <memory>

#include "editing/flac_editor.h"
#include "editing/generic_encoding_editor.h"
#include "tags/opus_tag.h"

// The Ogg comment tag's result codes as editor statuses.
TEncodingProcessStatus OpusResultToStatus(int result);

class TVorbisEditor : public TGenericEncodingEditor {
 public:
  TVorbisEditor();
  ~TVorbisEditor() override;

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

  // The FLAC editor's name while it serves the loaded file.
  const char* ClassName() const override { return FFlac ? FFlac->ClassName() : "TVorbisEditor"; }
  std::u16string StatusDetail() const override {
    return FStatusDetail.empty() && FFlac ? FFlac->StatusDetail() : FStatusDetail;
  }
  TEncoderProperties SupportedProperties() const override;
  TEncoderFeatures SupportedFeatures() const override;

  // Every entry goes, pictures included: they are entries too.
  void DeleteAllData() override;

  void AddArtworkS(TStream& stream, TArtworkType type, std::u16string_view mimeType,
                   std::u16string_view description) override;
  std::unique_ptr<TStream> GetArtworkS(int32_t index, TArtworkType& type, std::u16string& mimeType,
                                       std::u16string& description) override;
  void DeleteArtwork(int32_t index) override;
  void DeleteAllArtworks() override;

  TEncodingProcessStatus LoadFromFile(const std::string& filePath) override;
  TEncodingProcessStatus SaveToFile(const std::string& filePath) override;

  std::unique_ptr<TOpusTag> Tagger;  // the tag of a Vorbis or Opus file

 private:
  std::unique_ptr<TFLACEditor> FFlac;  // the file's editor when it holds FLAC
  void SetTextEntry(std::u16string_view name, std::u16string_view value);
  void ReadTrack(uint32_t& number, uint32_t& count);
  bool CountInOwnEntry();
};
