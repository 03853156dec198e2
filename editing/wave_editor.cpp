#include "editing/wave_editor.h"

#include <cmath>
#include <limits>

#include "editing/number_text.h"

TEncodingProcessStatus WAVResultToStatus(int result) {
  switch (result) {
    case wavresult::Success: return TEncodingProcessStatus::Success;
    case 1: return TEncodingProcessStatus::TagNotFound;
    case 2: return TEncodingProcessStatus::TagEmpty;
    case wavresult::FileOpenError: return TEncodingProcessStatus::ErrorOpen;
    case 5: return TEncodingProcessStatus::ErrorRead;
    case wavresult::TempFileError: return TEncodingProcessStatus::ErrorWrite;
    case wavresult::DamagedStructure: return TEncodingProcessStatus::ErrorCorrupt;
    // Saving a file that does not start with "RIFF"/"RF64" + "WAVE" (a WAVE
    // file behind an ID3v2 tag loads, but is no RIFF file that can be
    // rewritten): the structure is not one the tag can write, which
    // "The file is corrupt." tells the user; "Unknown" told nothing.
    case wavresult::NotWave: return TEncodingProcessStatus::ErrorCorrupt;
    case wavresult::NoExclusiveAccess: return TEncodingProcessStatus::NeedExclusiveAccess;
    case wavresult::ReadOnlyFile:
    case wavresult::HardLinkedFile: return TEncodingProcessStatus::ErrorWrite;
    case wavresult::GenericError: return TEncodingProcessStatus::Error;
    // RiffTooLarge among them.
    default: return TEncodingProcessStatus::Unknown;
  }
}

namespace {

constexpr char16_t kTitle[] = u"INAM";
constexpr char16_t kArtist[] = u"IART";
constexpr char16_t kAlbum[] = u"IPRD";
constexpr char16_t kComment[] = u"ICMT";
constexpr char16_t kGenre[] = u"IGNR";
constexpr char16_t kYear[] = u"ICRD";
constexpr char16_t kTrack[] = u"ITRK";
// Where ffmpeg (and programs following it) put the track: read when there is
// no ITRK, and kept in step when present.
constexpr char16_t kPart[] = u"IPRT";

}  // namespace

TWAVEEditor::TWAVEEditor() : Tagger(std::make_unique<TWAVTag>()) {}
TWAVEEditor::~TWAVEEditor() = default;

// The window writes every field on save; writing back what a field already
// reads must leave the entry as it is.
void TWAVEEditor::SetTextEntry(std::u16string_view name, std::u16string_view value) {
  if (Tagger->ReadFrameByNameAsText(name) == value) return;
  Tagger->SetTextFrameText(name, value);
}

std::u16string TWAVEEditor::GetArtist() { return Tagger->ReadFrameByNameAsText(kArtist); }
std::u16string TWAVEEditor::GetAlbum() { return Tagger->ReadFrameByNameAsText(kAlbum); }
std::u16string TWAVEEditor::GetComment() { return Tagger->ReadFrameByNameAsText(kComment); }
std::u16string TWAVEEditor::GetGenre() { return Tagger->ReadFrameByNameAsText(kGenre); }
std::u16string TWAVEEditor::GetTitle() { return Tagger->ReadFrameByNameAsText(kTitle); }

void TWAVEEditor::SetArtist(std::u16string_view value) { SetTextEntry(kArtist, value); }
void TWAVEEditor::SetAlbum(std::u16string_view value) { SetTextEntry(kAlbum, value); }
void TWAVEEditor::SetComment(std::u16string_view value) { SetTextEntry(kComment, value); }
void TWAVEEditor::SetGenre(std::u16string_view value) { SetTextEntry(kGenre, value); }
void TWAVEEditor::SetTitle(std::u16string_view value) { SetTextEntry(kTitle, value); }

// ICRD often holds a whole date ("2004-05-06"): the year is its leading four
// digits. A date that already holds the year keeps its month and day.
uint32_t TWAVEEditor::GetYear() { return LeadingNumber(Tagger->ReadFrameByNameAsText(kYear), 4); }

void TWAVEEditor::SetYear(uint32_t value) {
  if (GetYear() == value) return;
  Tagger->SetTextFrameText(kYear, DecimalText(value));
}

void TWAVEEditor::ReadTrack(uint32_t& number, uint32_t& count) {
  const std::u16string text =
      Tagger->ReadFrameByNameAsText(Tagger->FrameExists(kTrack) >= 0 ? kTrack : kPart);
  const size_t slash = text.find(u'/');
  if (slash == std::u16string::npos) {
    number = LeadingNumber(text);
    count = 0;
    return;
  }
  number = LeadingNumber(std::u16string_view(text).substr(0, slash));
  std::u16string_view rest = std::u16string_view(text).substr(slash + 1);
  count = LeadingNumber(rest.substr(0, rest.find(u'/')));  // only the first two parts count
}

void TWAVEEditor::WriteTrack(uint32_t number, uint32_t count) {
  std::u16string text = DecimalText(number);
  if (count > 0) text += u"/" + DecimalText(count);
  Tagger->SetTextFrameText(kTrack, text);
  if (Tagger->FrameExists(kPart) >= 0) Tagger->SetTextFrameText(kPart, text);
}

uint32_t TWAVEEditor::GetTrackNo() {
  uint32_t number = 0;
  uint32_t count = 0;
  ReadTrack(number, count);
  return number;
}

uint32_t TWAVEEditor::GetTrackCount() {
  uint32_t number = 0;
  uint32_t count = 0;
  ReadTrack(number, count);
  return count;
}

void TWAVEEditor::SetTrackNo(uint32_t value) {
  uint32_t number = 0;
  uint32_t count = 0;
  ReadTrack(number, count);
  if (number != value) WriteTrack(value, count);
}

void TWAVEEditor::SetTrackCount(uint32_t value) {
  uint32_t number = 0;
  uint32_t count = 0;
  ReadTrack(number, count);
  if (count != value) WriteTrack(number, value);
}

int32_t TWAVEEditor::GetBitRate() { return Tagger->BitRate; }

uint32_t TWAVEEditor::GetPlayTime() {
  return PlayTimeMilliseconds(Tagger->PlayTime);
}

TEncoderProperties TWAVEEditor::SupportedProperties() const {
  return {TEncoderProp::Title,   TEncoderProp::Album,   TEncoderProp::Artist,     TEncoderProp::Comment,
          TEncoderProp::Genre,   TEncoderProp::TrackNo, TEncoderProp::TrackCount, TEncoderProp::Year,
          TEncoderProp::Bitrate, TEncoderProp::PlayTime};
}

TEncoderFeatures TWAVEEditor::SupportedFeatures() const {
  return {TEncoderFeature::Reading, TEncoderFeature::Writing};
}

void TWAVEEditor::DeleteAllData() { Tagger->DeleteAllFrames(); }

TEncodingProcessStatus TWAVEEditor::LoadFromFile(const std::string& filePath) {
  return TrackedLoad(filePath, [&] {
    try {
      return WAVResultToStatus(Tagger->LoadFromFile(filePath));
    } catch (...) {
      return TEncodingProcessStatus::Error;
    }
  });
}

TEncodingProcessStatus TWAVEEditor::SaveToFile(const std::string& filePath) {
  return GuardedSave(filePath, [&] {
    try {
      const int result = Tagger->SaveToFile(filePath);
      // The model refuses to rewrite a WAVE file that starts with an ID3v2 tag
      // (it would lose the tag's place); "corrupt" alone would mislead.
      if (result == wavresult::NotWave) {
        FStatusDetail = u"the file does not start with a RIFF/RF64 WAVE header (for example, an ID3v2 tag stands in "
                        u"front of it), so its tags cannot be saved";
      }
      return WAVResultToStatus(result);
    } catch (...) {
      return TEncodingProcessStatus::Error;
    }
  });
}
