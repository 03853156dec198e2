// The editor for WAVE files: a subset of the uniform properties over the
// LIST/INFO entries of one WAV tag. The bext, cart and event data pass
// through unchanged.
#pragma once

#include <memory>

#include "editing/generic_encoding_editor.h"
#include "tags/wav_tag.h"

// The WAV tag's result codes as editor statuses.
TEncodingProcessStatus WAVResultToStatus(int result);

class TWAVEEditor : public TGenericEncodingEditor {
 public:
  TWAVEEditor();
  ~TWAVEEditor() override;

  std::u16string GetArtist() override;
  std::u16string GetAlbum() override;
  std::u16string GetComment() override;
  std::u16string GetGenre() override;
  std::u16string GetTitle() override;
  uint32_t GetTrackCount() override;
  uint32_t GetTrackNo() override;
  uint32_t GetYear() override;
  int32_t GetBitRate() override;
  uint32_t GetPlayTime() override;

  void SetArtist(std::u16string_view value) override;
  void SetAlbum(std::u16string_view value) override;
  void SetComment(std::u16string_view value) override;
  void SetGenre(std::u16string_view value) override;
  void SetTitle(std::u16string_view value) override;
  void SetTrackCount(uint32_t value) override;
  void SetTrackNo(uint32_t value) override;
  void SetYear(uint32_t value) override;

  const char* ClassName() const override { return "TWAVEEditor"; }
  TEncoderProperties SupportedProperties() const override;
  TEncoderFeatures SupportedFeatures() const override;

  // Every INFO entry goes; the bext and cart chunks stay.
  void DeleteAllData() override;

  TEncodingProcessStatus LoadFromFile(const std::string& filePath) override;
  TEncodingProcessStatus SaveToFile(const std::string& filePath) override;

  std::unique_ptr<TWAVTag> Tagger;

 private:
  void SetTextEntry(std::u16string_view name, std::u16string_view value);
  void ReadTrack(uint32_t& number, uint32_t& count);
  void WriteTrack(uint32_t number, uint32_t count);
};
