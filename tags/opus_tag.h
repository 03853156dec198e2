// Comment headers of Ogg Opus and Vorbis streams (and, reduced to the comment
// itself, Theora when a file has no sound stream): the entries, pictures
// stored as base64 picture records, the identification headers, play time and
// bit rate, and saving the rebuilt comment pages in place or by a safe
// rewrite. In a file that carries several streams (a video with its sound)
// the tag is the comment header of the first Opus or Vorbis stream; the pages
// of the other streams are left as they are.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/memory_stream.h"
#include "platform/stream.h"
#include "tags/ogg_page.h"

namespace platform {
class TFileSave;
}

enum TOggFormat { ofUnknown, ofVorbis, ofOpus, ofTheora };
enum TOpusTagFrameFormat { otffUnknown, otffText, otffCoverArt, otffBinary };

// Result codes of every load and save operation.
namespace opusresult {
constexpr int Success = 0;
constexpr int FileOpenError = 4;      // missing, cannot be opened or created
constexpr int WriteError = 6;         // writing failed: in place, into the temporary file, or replacing the file
constexpr int DamagedHeader = 7;      // an entry length is impossible or the pages end inside the header
constexpr int NotOggVorbisOpus = 9;   // saving: no Vorbis, Opus or Theora comment header in the file
constexpr int NoExclusiveAccess = 10; // saving with a full rewrite: the file is in use
constexpr int ReadOnlyFile = 11;      // saving: the user may not write the file
constexpr int HardLinkedFile = 12;    // saving with a full rewrite: the file has other hard links
constexpr int GenericError = 0xFFFF;  // not an Ogg stream, no known comment header, anything unexpected
}  // namespace opusresult

// Identification packet of an Opus stream (19 bytes, little-endian numbers).
struct TOpusHeader {
  static constexpr size_t Size = 19;
  std::array<char, 8> ID{};  // "OpusHead"
  uint8_t BitstreamVersion = 0;
  uint8_t ChannelCount = 0;
  uint16_t PreSkip = 0;
  uint32_t SampleRate = 0;  // the input's sample rate; Opus itself always runs at 48 kHz
  int16_t OutputGain = 0;
  uint8_t MappingFamily = 0;
  void Read(const uint8_t* bytes);  // Size bytes
  void Write(uint8_t* bytes) const;
};

// Start of the Opus comment packet: magic and the entry count found.
struct TOpusTags {
  std::array<char, 8> ID{};  // "OpusTags"
  uint32_t Fields = 0;
};

// Identification packet of a Vorbis stream (30 bytes, little-endian numbers).
struct TVorbisHeader {
  static constexpr size_t Size = 30;
  std::array<uint8_t, 7> ID{};  // 0x01 "vorbis"
  uint32_t BitstreamVersion = 0;
  uint8_t ChannelMode = 0;  // channel count
  uint32_t SampleRate = 0;
  int32_t BitRateMaximal = 0;  // bits per second; 0 or negative when unset
  int32_t BitRateNominal = 0;
  int32_t BitRateMinimal = 0;
  uint8_t BlockSize = 0;
  uint8_t StopFlag = 0;
  void Read(const uint8_t* bytes);  // Size bytes
  void Write(uint8_t* bytes) const;
};

// Start of the Vorbis comment packet: magic and the entry count found.
struct TVorbisTag {
  std::array<uint8_t, 7> ID{};  // 0x03 "vorbis"
  uint32_t Fields = 0;
};

// Identification packet of a Theora stream, kept as read.
struct TTheoraHeader {
  static constexpr size_t Size = 42;
  std::array<uint8_t, 7> ID{};  // 0x80 "theora" as read; 0x81 "theora" by default
  std::array<uint8_t, 35> HeaderData{};
};

// What a load learns about the file's structure. Offsets are file offsets.
struct TFileInfo {
  TOggHeader FPage{};  // first page
  TOggHeader SPage{};  // page where the comment header starts
  TOggHeader LPage{};  // last page of the file (only when the play time is parsed)
  TOpusHeader OpusParameters;
  TOpusTags Tag;
  TVorbisHeader VorbisParameters;
  TVorbisTag VorbisTag;
  std::array<uint8_t, 8> ChannelMapping{};  // Opus: the bytes after the 19-byte head, when present
  TTheoraHeader TheoraHeader;
  int64_t FileSize = 0;
  int64_t ID3v2Size = 0;
  int64_t SPagePos = 0;   // where the comment pages begin
  int64_t TagEndPos = 0;  // first byte after the header pages that were read
  int32_t TagCount = 0;
  int64_t DataPageNumberStartsFrom = 0;  // header pages written by the last save
  int64_t HeaderOggPageCount = 0;        // pages read up to and including the comment header
  int64_t SampleCount = 0;               // granule position of the tag's stream on its last page
  // Seconds: Opus counts from the end of the pre-skip; a chained file (one
  // stream after another) plays all of its links.
  double PlayTime = 0;
  int32_t BitRate = 0;                   // kbit/s
};

struct TOpusVorbisCoverArtInfo {
  uint32_t PictureType = 0;  // the ID3v2 picture-type numbering
  std::u16string MIMEType;
  std::u16string Description;
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t ColorDepth = 0;
  uint32_t NoOfColors = 0;
  uint32_t SizeOfPictureData = 0;
};

class TOpusTag;

// One comment entry: NAME=value. The value is kept exactly as stored after
// the "=": UTF-8 text, or base64 text for pictures and binary entries.
class TOpusTagFrame {
 public:
  explicit TOpusTagFrame(TOpusTag* parent);

  std::u16string Name;  // upper case after reading
  TOpusTagFrameFormat Format = otffUnknown;
  TMemoryStream Stream;
  TOpusTag* Parent;  // not owned
  bool AlreadyParsed = false;

  // The name as the file stored it: the text it read as, its bytes, and
  // whether "=" followed. While Name still equals StoredName a save writes
  // the stored bytes (the value is always written as held), so an entry the
  // user did not change keeps every byte, also one without "=". Entries made
  // here have none of this (FromFile false).
  bool FromFile = false;
  std::u16string StoredName;
  std::vector<uint8_t> StoredNameBytes;
  bool StoredSeparator = true;

  // The bytes a save writes for the entry: name, "=", value.
  std::vector<uint8_t> EntryBytes(bool upperCaseName) const;

  // Position in the parent's list, -1 without one.
  int Index() const;

  // Text: the UTF-8 value as it is (control characters included). Pictures
  // and binary values give "COVER ART BINARY " / "BINARY " and their size.
  std::u16string GetAsText();
  // Stores the UTF-8 bytes; the entry becomes text. Never deletes the entry.
  bool SetAsText(std::u16string_view text);
  // A name/value list stored as name CR LF value CR LF ...; each list line is
  // "name=value". GetAsList appends the pairs it finds, true when one was.
  bool GetAsList(std::vector<std::u16string>& list);
  bool SetAsList(const std::vector<std::u16string>& list);
  bool IsCoverArt() const { return Format == otffCoverArt; }
  void Clear();
  bool Assign(const TOpusTagFrame* source);
  // Name bytes + "=" + value bytes: the entry's length in the comment packet.
  int64_t CalculateTotalFrameSize() const;
};

class TOpusTag {
 public:
  TOpusTag();
  ~TOpusTag();
  TOpusTag(const TOpusTag&) = delete;
  TOpusTag& operator=(const TOpusTag&) = delete;

  std::string FileName;
  bool Loaded = false;
  std::vector<std::unique_ptr<TOpusTagFrame>> Frames;  // file order
  TFileInfo Info;
  std::u16string VendorString;
  TMemoryStream FirstOGGPage;  // data of the file's first page
  bool WritePadding = false;
  int32_t PaddingSizeToWrite = 2048;
  bool UpperCaseFieldNamesToWrite = true;
  bool ParsePlayTime = false;
  bool DeepOpusBitRateScan = false;
  bool DeepVorbisBitRateScan = false;
  TOggFormat Format = ofUnknown;
  TMemoryStream VorbisData;  // what follows the comment packet in the header pages (Vorbis setup packet)
  bool PreserveFileDateTime = false;

  int64_t FileSize() const { return FFileSize; }

  void Clear();  // entries, file name, Loaded, vendor, file size and Info
  void ClearInfo();
  void FillDefault();

  int LoadFromFile(const std::string& fileName);
  int LoadFromStream(TStream& stream);
  int SaveToFile(const std::string& fileName);
  // The stream holds the whole Ogg file; it receives the new file and is left
  // rewound.
  int SaveToStream(TStream& stream);

  // --- entries ---
  int Count() const { return static_cast<int>(Frames.size()); }
  TOpusTagFrame* Frame(int index) const;  // nullptr when out of range
  TOpusTagFrame* AddFrame(std::u16string_view name);
  int AddTextFrame(std::u16string_view name, std::u16string_view text);
  bool AddBinaryFrame(std::u16string_view name, TStream& binaryStream);
  bool SetBinaryFrame(int frameIndex, TStream& binaryStream);
  // Decodes the base64 value and writes it at the stream's position.
  bool ReadBinaryFrame(int frameIndex, TStream& binaryStream);
  bool ReadBinaryFrame(std::u16string_view name, TStream& binaryStream);
  bool DeleteFrame(int frameIndex);
  void DeleteAllFrames();
  int FrameExists(std::u16string_view name) const;  // ignoring case; -1 when none
  int FrameTypeCount(std::u16string_view name) const;
  std::u16string ReadFrameByNameAsText(std::u16string_view name);
  bool ReadFrameByNameAsList(std::u16string_view name, std::vector<std::u16string>& list);
  // The first entry of that name gets the text and the others of the name
  // are deleted; an empty text deletes them all. A missing entry is added
  // only for a non-empty text.
  void SetTextFrameText(std::u16string_view name, std::u16string_view text);
  void SetListFrameText(std::u16string_view name, const std::vector<std::u16string>& list);
  bool DeleteFrameByName(std::u16string_view name);  // the first match only
  void RemoveEmptyFrames();
  void ReSetAlreadyParsedState();

  // --- pictures; Index is an entry index, not a picture number ---
  int CoverArtCount() const;
  int GetFrameIndexOfCoverArtIndex(int coverArtIndex) const;
  // Appends a "METADATA_BLOCK_PICTURE" entry; -1 (and no entry) on failure.
  int AddCoverArtFrame(TStream& pictureStream, const TOpusVorbisCoverArtInfo& coverArtInfo);
  // Writes the record from the info as given (width, height and depth are the
  // caller's) and the whole stream; the MIME type is stored in lower case.
  bool SetCoverArtFrame(int index, TStream& pictureStream, const TOpusVorbisCoverArtInfo& coverArtInfo);
  // The picture bytes replace the stream's content; the stream is rewound.
  bool GetCoverArtFromFrame(int index, TStream& pictureStream, TOpusVorbisCoverArtInfo& coverArtInfo);
  bool GetCoverArtInfo(int index, TOpusVorbisCoverArtInfo& coverArtInfo);
  void DeleteAllCoverArts();

  // --- sizes ---
  int64_t CalculateTotalFramesSize() const;
  // Size of the comment packet without padding bytes; without includePadding
  // the entry "PADDING" is left out.
  int64_t CalculateTagSize(bool includePadding) const;

  bool Assign(const TOpusTag& source);

  // --- steps of loading and saving ---
  int GetInfo(TStream& sourceFile);
  int ReadTag(TMemoryStream& source, TOGGStream& oggStream);
  bool BuildTag(TMemoryStream& stream, int64_t paddingSize);
  bool AdjustPadding(int64_t tagSize);

  // Sizes of the packets held in VorbisData, in order (the Vorbis or Theora
  // setup packet; normally nothing for Opus).
  const std::vector<int64_t>& TrailingPacketSizes() const { return FTrailingPackets; }
  // Audio packets that the file's last header page carries after the
  // headers (old encoders); a save moves them onto a page of their own.
  const ogg::TCarriedPackets& CarriedPackets() const { return FCarried; }

 private:
  // Appends the data of the next page of the tag's stream (any page while
  // the stream is not known yet) and notes where packets end in it.
  bool AppendPage(TMemoryStream& source, TOGGStream& oggStream);
  // The play time of a file whose last page is not the tag's stream's: the
  // sum over its links, walking every page header. False when the walk does
  // not reach the end of the file.
  bool LinkedPlayTime(TStream& sourceFile, double& seconds, int64_t& lastGranule);
  bool CollectPacketEnd(TMemoryStream& source, TOGGStream& oggStream, int64_t after, int64_t& packetEnd);
  void ReadPlayTime(TStream& sourceFile);
  // `save` holds the file for a file save; null when saving into targetStream.
  int SaveTo(TStream* targetStream, platform::TFileSave* save);

  // The vendor bytes as the file stored them and the text they read as:
  // written back as they are while VendorString still reads the same.
  std::vector<uint8_t> VendorBytes() const;
  std::vector<uint8_t> FStoredVendor;
  std::u16string FStoredVendorText;
  // Header pages read whose stored checksum fails: rebuilding them would
  // pass their damage off as sound, so a save is refused.
  int FDamagedHeaderPages = 0;
  // Header page checksums are checked by the read before a save, which
  // refuses damaged headers; showing the values does not need them.
  bool FCheckHeaderChecksums = false;

  int64_t FFileSize = 0;
  // While loading: where packets end in the collected page data.
  std::vector<int64_t> FPacketEnds;
  TOggHeader FLastPageHeader{};
  int64_t FLastPagePos = 0;  // file offset of the page AppendPage read last
  int64_t FLastPageData = 0;  // where that page's data starts in the collected data
  // Once the tag's stream is known, AppendPage reads only its pages. Pages
  // of other streams met among its header pages (FTrackForeign) are noted,
  // offset and size, so that a save can keep them.
  bool FFilterSerial = false;
  uint32_t FSerial = 0;
  bool FTrackForeign = false;
  std::vector<std::pair<int64_t, int64_t>> FForeignPages;
  std::vector<int64_t> FTrailingPackets;
  ogg::TCarriedPackets FCarried;
};

// "1023 Byte", "2.00 KB", "1.50 MB" ...: the size text of binary entries.
std::u16string OpusTagSizeText(uint64_t bytes);
