// Tag chunks of RIFF and RF64 WAVE files: the LIST/INFO entries, the
// broadcast extension ("bext"), the cart chunk ("cart") and the speech events
// ("EVNT", read only), plus the audio format of "fmt " with play time and bit
// rate. A save writes the tag chunks where the old ones stand when they fit
// there together with the padding chunks (JUNK, PAD, FLLR) next to them;
// otherwise it rebuilds the file through a safe replace: the tag chunks right
// after "WAVE" (after "ds64" in RF64), a JUNK chunk as room for the next
// edit, then every other chunk in its old order and with its old content.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory_stream.h"
#include "platform/stream.h"
#include "tags/wave_fmt.h"

// Result codes of every load and save operation.
namespace wavresult {
constexpr int Success = 0;
constexpr int FileOpenError = 4;        // missing, or cannot be opened for reading
constexpr int TempFileError = 6;        // the temporary file cannot be created, written or committed
constexpr int DamagedStructure = 7;     // a chunk reaches beyond the end of the file
constexpr int NotWave = 9;              // no "RIFF"/"RF64" + "WAVE" (saving: at offset 0)
constexpr int RiffTooLarge = 10;        // the new RIFF size would exceed 0xFFFFFFFF
constexpr int NoExclusiveAccess = 11;   // saving: the file is in use
constexpr int ReadOnlyFile = 12;        // saving: the user may not write the file
constexpr int HardLinkedFile = 13;      // saving with a rewrite: the file has other hard links
constexpr int GenericError = 0xFFFF;
}  // namespace wavresult

enum TWAVTagFrameFormat { ffUnknown, ffText, ffBinary };
enum TFixWAVEResult { fwrFalse, fwrTrue, fwrUnsupported };

// Text of the tag's fields, read as UTF-8 when the bytes are valid UTF-8,
// otherwise as ANSI. INFO entries are written as UTF-8, which ffmpeg, mutagen
// and GStreamer read; an ANSI byte such as 0xF3 shows there as garbage. The
// fixed-width bext and cart fields are written in the ANSI code page when the
// text survives the round trip (one byte a character keeps more of it in the
// field), otherwise as UTF-8.
namespace wavtext {
std::vector<uint8_t> Encode(std::u16string_view text);
std::vector<uint8_t> EncodeInfo(std::u16string_view text);
std::u16string Decode(std::span<const uint8_t> bytes);
}  // namespace wavtext

class TWAVTag;

// One INFO sub-chunk. Stream holds the value as stored: the text bytes, a
// terminating zero byte and, after reading, the pad byte of an odd-sized
// sub-chunk.
class TWAVTagFrame {
 public:
  explicit TWAVTagFrame(TWAVTag* parent);

  std::u16string Name;  // the 4-character identifier, e.g. "INAM"
  TWAVTagFrameFormat Format = ffUnknown;
  TMemoryStream Stream;
  TWAVTag* Parent;  // not owned
  bool AlreadyParsed = false;

  int Index() const;

  // The value without its last byte (the terminator); empty unless ffText.
  // Trailing zero bytes are not part of the text.
  std::u16string GetAsText();
  // Encoded text plus one zero byte; an empty text leaves an empty value.
  bool SetAsText(std::u16string_view text);
  bool GetAsList(std::vector<std::u16string>& list);
  bool SetAsList(const std::vector<std::u16string>& list);
  void Clear();
  bool Assign(const TWAVTagFrame* source);
};

// Broadcast extension: the 602 fixed bytes of the EBU layout and the coding
// history after them.
class TBEXT {
 public:
  static constexpr size_t FixedSize = 602;
  std::array<uint8_t, FixedSize> BEXTChunk{};
  std::vector<uint8_t> CodingHistoryBytes;
  bool Loaded = false;

  std::u16string Description() const;
  void SetDescription(std::u16string_view v);
  std::u16string Originator() const;
  void SetOriginator(std::u16string_view v);
  std::u16string OriginatorReference() const;
  void SetOriginatorReference(std::u16string_view v);
  std::u16string OriginationDate() const;
  void SetOriginationDate(std::u16string_view v);
  std::u16string OriginationTime() const;
  void SetOriginationTime(std::u16string_view v);
  uint64_t TimeReference() const;
  void SetTimeReference(uint64_t v);
  uint16_t Version() const;
  void SetVersion(uint16_t v);
  // 64 two-digit upper-case hexadecimal numbers separated by spaces; empty
  // while Version is 0. Writing takes at most 64 numbers.
  std::u16string UMID() const;
  void SetUMID(std::u16string_view v);
  std::u16string CodingHistory() const;
  void SetCodingHistory(std::u16string_view v);

  void Clear();
  void Assign(const TBEXT& source);
};

struct TCART_TIMER {
  std::u16string Usage;  // 4 characters
  uint32_t Value = 0;
};

// Cart chunk: the 2048 fixed bytes of the AES46 layout and the tag text.
class TCART {
 public:
  static constexpr size_t FixedSize = 2048;
  std::array<uint8_t, FixedSize> CARTChunk{};
  std::vector<uint8_t> TagTextBytes;
  bool Loaded = false;

  std::u16string Version() const;
  void SetVersion(std::u16string_view v);
  std::u16string Title() const;
  void SetTitle(std::u16string_view v);
  std::u16string Artist() const;
  void SetArtist(std::u16string_view v);
  std::u16string CutID() const;
  void SetCutID(std::u16string_view v);
  std::u16string ClientID() const;
  void SetClientID(std::u16string_view v);
  std::u16string Category() const;
  void SetCategory(std::u16string_view v);
  std::u16string Classification() const;
  void SetClassification(std::u16string_view v);
  std::u16string OutCue() const;
  void SetOutCue(std::u16string_view v);
  std::u16string StartDate() const;
  void SetStartDate(std::u16string_view v);
  std::u16string StartTime() const;
  void SetStartTime(std::u16string_view v);
  std::u16string EndDate() const;
  void SetEndDate(std::u16string_view v);
  std::u16string EndTime() const;
  void SetEndTime(std::u16string_view v);
  std::u16string ProducerAppID() const;
  void SetProducerAppID(std::u16string_view v);
  std::u16string ProducerAppVersion() const;
  void SetProducerAppVersion(std::u16string_view v);
  std::u16string UserDef() const;
  void SetUserDef(std::u16string_view v);
  int32_t LevelReference() const;
  void SetLevelReference(int32_t v);
  std::u16string URL() const;
  void SetURL(std::u16string_view v);
  std::u16string TagText() const;
  void SetTagText(std::u16string_view v);

  // Index 0 to 7; false for another index.
  bool GetPostTimer(int index, TCART_TIMER& timer) const;
  bool SetPostTimer(int index, const TCART_TIMER& timer);
  bool ClearPostTimer(int index);

  void Clear();
  void Assign(const TCART& source);
};

struct TSPEVENT {
  uint16_t EventID = 0;
  uint16_t ParamType = 0;
  uint32_t StreamNumber = 0;
  uint64_t AudioStreamOffset = 0;
  uint32_t wParam = 0;
  uint32_t lParam = 0;
  std::vector<uint8_t> wParamData;  // events 3 and 4: the extra data
  std::vector<uint8_t> lParamData;
};

class TEVNT {
 public:
  bool Loaded = false;
  std::vector<TSPEVENT> SPEVENTS;
  void Clear() {
    Loaded = false;
    SPEVENTS.clear();
  }
};

class TWAVTag {
 public:
  TWAVTag();
  ~TWAVTag();
  TWAVTag(const TWAVTag&) = delete;
  TWAVTag& operator=(const TWAVTag&) = delete;

  std::string FileName;
  bool Loaded = false;
  int64_t Size = 0;  // size of the LIST/INFO chunks read, headers included
  // Every INFO list's entries in file order; where a name occurs more than
  // once, the first entry is the value.
  std::vector<std::unique_ptr<TWAVTagFrame>> Frames;
  std::unique_ptr<TBEXT> BEXT;
  std::unique_ptr<TCART> CART;
  std::unique_ptr<TEVNT> EVNT;
  TWaveFmt Attributes;
  double PlayTime = 0;  // seconds
  int64_t SampleCount = 0;
  int32_t BitRate = 0;  // kbit/s
  int64_t SampleDataStartPosition = 0;
  int64_t SampleDataSize = 0;
  bool AutomaticallyFix = false;
  // Body size of the JUNK chunk a rebuild puts after the tag chunks, so that
  // later edits fit in place (none while there are no tag chunks). A rebuild
  // that moves a chunk of 1 MiB or more adds up to 64 KiB, so that the chunk
  // moves by whole 64 KiB blocks (the kernel copies that faster).
  int32_t PaddingSizeToWrite = 4088;
  TFixWAVEResult FixedOnSave = fwrFalse;

  int64_t FileSize() const { return FFileSize; }
  std::u16string Codec() const;

  void Clear();

  int LoadFromFile(const std::string& fileName);
  int LoadFromStream(TStream& tagStream);
  int SaveToFile(const std::string& fileName);
  // The stream holds the whole file (an empty one gets an empty WAVE); it
  // receives the new file and is left rewound.
  int SaveToStream(TStream& stream);

  // --- entries ---
  int Count() const { return static_cast<int>(Frames.size()); }
  TWAVTagFrame* Frame(int index) const;  // nullptr when out of range
  TWAVTagFrame* AddFrame(std::u16string_view name);
  int AddTextFrame(std::u16string_view name, std::u16string_view text);
  bool AddBinaryFrame(std::u16string_view name, TStream& binaryStream, int64_t dataSize);
  bool DeleteFrame(int frameIndex);
  bool DeleteFrame(std::u16string_view name);
  void DeleteAllFrames();
  bool DeleteFrameByName(std::u16string_view name);  // the first match only
  int FrameExists(std::u16string_view name) const;   // exact match; -1 when none
  int FrameTypeCount(std::u16string_view name) const;
  std::u16string ReadFrameByNameAsText(std::u16string_view name);
  bool ReadFrameByNameAsList(std::u16string_view name, std::vector<std::u16string>& list);
  // The first entry of that name gets the text and any later entries of the
  // name are deleted; with none, one is appended (even for an empty text).
  // Empty entries disappear at the next save.
  void SetTextFrameText(std::u16string_view name, std::u16string_view text);
  void SetListFrameText(std::u16string_view name, const std::vector<std::u16string>& list);
  void RemoveEmptyFrames();
  void ReSetAlreadyParsedState();
  bool Assign(const TWAVTag& source);

  // --- chunks ---
  bool HaveBEXT() const;
  bool HaveCART() const;
  int64_t CalculateBEXTSize() const;
  int64_t CalculateCARTSize() const;
  int64_t CalculateTotalFramesSize() const;
  int64_t CalculateTagSize() const;
  void CreateTagChunks(TStream& stream);

 private:
  enum class TTagChunkKind : uint8_t { Info, Bext, Cart };
  using TTagChunkOrder = std::array<TTagChunkKind, 3>;
  static constexpr TTagChunkOrder kDefaultTagChunkOrder = {TTagChunkKind::Info, TTagChunkKind::Bext,
                                                           TTagChunkKind::Cart};
  TWAVTagFrame* FirstFrameOnly(std::u16string_view name);
  // inPlaceOnly: write nothing unless the update can be made in place.
  int SaveTo(TStream& source, TStream& target, bool* inPlace = nullptr, bool inPlaceOnly = false);
  bool Repair(TStream& stream);
  int64_t FFileSize = 0;
  // The order of the INFO list, bext and cart of the file loaded (by their
  // first chunks); those it lacks follow in the default order.
  TTagChunkOrder FTagChunkOrder = kDefaultTagChunkOrder;
};

// The codec name of a "fmt " format tag.
std::u16string WaveCodecName(uint16_t formatTag);
