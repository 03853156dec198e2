// ID3v2 tags: the frame list, the tag container (header, extended header,
// frame headers and flags, unsynchronisation, compression, version-2
// conversion, load and save) and the accessors that read and write frame
// contents as values. Reads versions 2.2 to 2.4, writes 2.3 and 2.4.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_identity.h"
#include "platform/file_stream.h"
#include "platform/memory_stream.h"
#include "platform/stream.h"
#include "tags/mpeg_info.h"
#include "tags/wave_fmt.h"

namespace platform {
class TFileSave;
struct TSaveResultCodes;
}  // namespace platform

// Four ASCII bytes; a version-2 ID before conversion has a fourth byte of 0.
using TFrameID = std::array<char, 4>;
// ISO 639-2 code, three spaces when there is none.
using TLanguageID = std::array<char, 3>;

// Builds a frame ID from up to four characters; missing characters become 0.
TFrameID MakeFrameID(std::string_view id);
TLanguageID MakeLanguageID(std::string_view lang);  // missing characters become spaces

enum TSourceFileType { sftUnknown, sftMPEG, sftWAVE, sftRF64, sftAIFF, sftDSF, sftDFF };
enum TID3v2SaveVersion { sfid3v2NoChange, sfid3v23, sfid3v24 };
enum TAPICTextEncoding { ateUnicode, ateUTF8, ateANSI };

// Result codes of every load and save operation.
namespace id3v2result {
constexpr int Success = 0;
constexpr int NoTag = 1;
constexpr int NoFrames = 2;               // save: nothing written
constexpr int NoContent = 3;              // save: nothing written
constexpr int FileOpenError = 4;
constexpr int ReadError = 5;              // reading the container failed
constexpr int WriteError = 6;
constexpr int InvalidStructure = 7;       // container structure not usable
constexpr int UnsupportedVersion = 8;
constexpr int UnsupportedContainer = 9;
constexpr int ContainerTooLarge = 10;     // would exceed a 32-bit size field
constexpr int NoExclusiveAccess = 11;     // rewrite needed, file in use
constexpr int ReadOnlyFile = 12;          // save: the user may not write the file
constexpr int HardLinkedFile = 13;        // rewrite needed, the file has other hard links
constexpr int GenericError = 65535;
// Which of these numbers the common save path's failures become.
const platform::TSaveResultCodes& SaveCodes();
}  // namespace id3v2result

class TID3v2Frame;

// Process-wide defaults, copied into each tag when it is created.
struct TID3v2Defaults {
  bool ParseAudioAttributes = true;
  bool TrimText = true;
  bool AutoRemoveUnsynchronisation = true;
  uint32_t BeginningSearchLength = 0;
  int32_t MPEGSearchLength = mpeg::DefaultSearchLength;
  TAPICTextEncoding APICTextEncodingToWrite = ateUnicode;
  bool PreserveFileDateTime = false;
  TID3v2SaveVersion WriteVersion = sfid3v2NoChange;
  // Decode text of encoding 0 through the ANSI code page instead of ISO-8859-1.
  bool DecodeISO88591AsANSI = false;
};
extern TID3v2Defaults ID3v2Defaults;

namespace id3v2 {
uint32_t DecodeSynchsafe(const uint8_t* bytes, int count);
void EncodeSynchsafe(uint32_t value, uint8_t* bytes, int count);
// Drops every 0x00 that directly follows 0xFF.
std::vector<uint8_t> RemoveUnsynchronisation(std::span<const uint8_t> data);
// Inserts 0x00 after every 0xFF that is followed by 0x00 or by a byte with any
// of its three top bits set, so that no false sync pattern survives.
std::vector<uint8_t> ApplyUnsynchronisation(std::span<const uint8_t> data);
// A frame ID is valid when its characters are 'A'-'Z' or '0'-'9' (three of
// them for version 2, four otherwise).
bool IsValidFrameID(const TFrameID& id, int majorVersion);
// Whole size of the tag whose 10-byte header this is: header, body and the
// footer when the header announces one; 0 when the bytes are no ID3v2 header.
uint64_t TagSizeFromHeader(const uint8_t* header);
// Whether a save in the given major version writes this frame: a frame with
// a well-formed ID always, one with an ID that old writers left (three
// letters and a space or a zero byte) only in the version it was read in,
// where it goes back unchanged.
bool IsFrameWritten(const TID3v2Frame& frame, int majorVersion);
// Bytes the frame takes in a saved tag of that version, header included; 0
// when it is not written.
uint64_t WrittenFrameSize(const TID3v2Frame& frame, int majorVersion);
// Versions 2.2 and 2.3 hold one value per text, and many writers end it with
// a terminator; in 2.4 a terminator separates values, so the kept one would
// read as a second, empty value. Drops one terminator at the end of the value
// part of a text frame (T***, the value of TXXX) or of a comment or lyrics
// frame; true when one was dropped. Contents still compressed or encrypted
// are left alone.
bool DropTrailingTextTerminator(TID3v2Frame& frame);
// Whether a picture frame's fields (encoding, MIME type, picture type,
// description) end within these first bytes of its content.
bool PictureFieldsEndIn(std::span<const uint8_t> content);
// yyyy, yyyy-MM, yyyy-MM-dd, yyyy-MM-ddTHH, yyyy-MM-ddTHH:mm or
// yyyy-MM-ddTHH:mm:ss, the forms a version-2.4 time stamp may take.
bool IsTimestamp(std::u16string_view text);
// The genres one TCON value names, as the ID3 conventions read it: a number
// ("17") or references in parentheses ("(17)", "(17)(6)", with "(RX)" Remix
// and "(CR)" Cover) name entries of the ID3v1 genre list, and text behind
// the references refines them ("(17)Rock"; a name already given is not
// repeated); "((" stands for a literal "(". Anything else, including a
// number beyond the list, is the genre as written.
std::vector<std::u16string> GenreNames(std::u16string_view value);
}  // namespace id3v2

struct TID3v2ExtendedHeader3 {
  uint32_t Size = 0;
  std::array<uint8_t, 4> CodedSize{};
  uint16_t Flags = 0;
  bool CRCPresent = false;
  TMemoryStream Data;  // bytes after the flags: padding size and the CRC when present
};

enum TID3v2ExtendedHeader4TagSizeRestriction {
  NoMoreThan128FramesAnd1MBTotalTagSize,
  NoMoreThan64FramesAnd128KBTotalTagSize,
  NoMoreThan32FramesAnd40KBTotalTagSize,
  NoMoreThan32FramesAnd4KBTotalTagSize
};
enum TID3v2ExtendedHeader4TextEncodingRestriction { NoTextEncodingRestrictions, OnlyEncodedWithISO88591OrUTF8 };
enum TID3v2ExtendedHeader4TextFieldsSizeRestriction {
  NoTextFieldsSizeRestrictions,
  NoStringIsLongerThan1024Characters,
  NoStringIsLongerThan128Characters,
  NoStringIsLongerThan30Characters
};
enum TID3v2ExtendedHeader4ImageEncodingRestriction { NoImageEncodingRestrictions, ImagesAreEncodedOnlyWithPNGOrJPEG };
enum TID3v2ExtendedHeader4ImageSizeRestriction {
  NoImageSizeRestrictions,
  AllImagesAre256x256PixelsOrSmaller,
  AllImagesAre64x64PixelsOrSmaller,
  AllImagesAreExactly64x64PixelsUnlessRequiredOtherwise
};

struct TID3v2ExtendedHeader4 {
  uint32_t Size = 0;
  std::array<uint8_t, 4> CodedSize{};
  uint8_t FlagBytes = 0;
  uint8_t Flags = 0;
  uint32_t ExtendedFlagsDataSize = 0;
  std::vector<uint8_t> ExtendedFlagsData;
  bool TagIsAnUpdate = false;
  bool CRCPresent = false;
  bool TagRestrictions = false;
  // Declared for completeness; the flag data is kept as read, not decoded.
  uint8_t TagRestrictionsData = 0;
  TID3v2ExtendedHeader4TagSizeRestriction TagSizeRestriction = NoMoreThan128FramesAnd1MBTotalTagSize;
  TID3v2ExtendedHeader4TextEncodingRestriction TextEncodingRestrictions = NoTextEncodingRestrictions;
  TID3v2ExtendedHeader4TextFieldsSizeRestriction TextFieldsSizeRestriction = NoTextFieldsSizeRestrictions;
  TID3v2ExtendedHeader4ImageEncodingRestriction ImageEncodingRestriction = NoImageEncodingRestrictions;
  TID3v2ExtendedHeader4ImageSizeRestriction ImageSizeRestriction = NoImageSizeRestrictions;
};


// Audio information of the chunked containers that can carry an ID3v2 tag.
struct TAIFFInformation {
  uint16_t Channels = 0;
  uint32_t SampleFrames = 0;
  uint16_t SampleSize = 0;
  double SampleRate = 0;          // from the 80-bit extended-precision value
  std::string CompressionID;      // AIFC only: four characters
  std::u16string Compression;     // AIFC only: the compression's name
};

enum TDSFChannelType {
  dsfctUnknown,
  dsfctMono,
  dsfctStereo,
  dsfct3Channels,
  dsfctQuad,
  dsfct4Channels,
  dsfct5Channels,
  dsfct51Channels
};

struct TDSFInfo {
  uint32_t FormatVersion = 0;
  uint32_t FormatID = 0;
  TDSFChannelType ChannelType = dsfctUnknown;
  uint32_t ChannelNumber = 0;
  uint32_t SamplingFrequency = 0;
  uint32_t BitsPerSample = 0;
  uint64_t SampleCount = 0;  // per channel
  uint32_t BlockSizePerChannel = 0;
  double PlayTime = 0;
  int32_t GetBitRate() const;  // kbit/s
};

// Reads the format chunks of a DSDIFF file for display; knows plain DSD and
// DST-compressed sound data.
class TDFFInfo {
 public:
  uint32_t FormatVersion = 0;
  uint32_t SampleRate = 0;
  uint16_t ChannelNumber = 0;
  std::string CompressionName;  // "DSD " or "DST " (the four-character type)
  uint64_t SampleCount = 0;     // per channel
  double PlayTime = 0;
  int32_t BitRate = 0;          // kbit/s of the uncompressed stream
  uint64_t SoundDataLength = 0;
  uint32_t DSTFramesCount = 0;
  uint16_t DSTFramesRate = 0;
  double Ratio = 0;             // stored sound data / uncompressed size

  bool LoadFromFile(const std::string& fileName);
  bool LoadFromStream(TStream& stream);  // from the stream's current position
  void ResetData();
};

class TID3v1Tag;
class TID3v2Tag;
class TID3v2Frame;

// The file a load left large pictures in, as it was then: their bytes are
// read from it only while it is still that file.
struct TID3v2DeferredSource {
  std::string Path;
  platform::TFileIdentity Identity;
};

// An ordered, owning list of frames: the tag itself, or the frames embedded
// in a chapter frame. Every frame-level operation lives here so that it works
// on both alike.
class TID3v2Frames {
 public:
  explicit TID3v2Frames(TID3v2Tag* root);
  virtual ~TID3v2Frames();
  TID3v2Frames(const TID3v2Frames&) = delete;
  TID3v2Frames& operator=(const TID3v2Frames&) = delete;

  TID3v2Tag* Root;  // the owning tag; a tag is its own root
  std::vector<std::unique_ptr<TID3v2Frame>> Frames;

  int FrameCount() const { return static_cast<int>(Frames.size()); }
  TID3v2Frame* Frame(int index) const;  // nullptr when out of range

  // --- list operations ---
  int AddFrame(const TFrameID& id);
  int AddFrame(std::string_view id);
  TID3v2Frame* AddFrameEx(const TFrameID& id);
  TID3v2Frame* AddFrameEx(std::string_view id);
  int FrameExists(const TFrameID& id) const;  // first index or -1
  int FrameExists(std::string_view id) const;
  int FrameTypeCount(std::string_view id) const;
  bool DeleteFrame(int frameIndex);
  bool DeleteFrame(std::string_view id);
  // Deletes every frame with this ID but the first, in one pass.
  void DeleteRepeatedFrames(std::string_view id);
  void DeleteAllFrames();
  void Clear() { DeleteAllFrames(); }
  // Pictures (APIC frames) are found through an index of them, built once
  // per change of the list, so that going through every picture of a tag
  // takes linear time. Every operation here that adds, removes or renames
  // frames counts as a change; code that changes Frames or a frame's ID
  // directly calls FramesChanged.
  int CoverArtCount() const;
  int GetFrameIndexOfCoverArtIndex(int coverArtIndex) const;
  void DeleteAllCoverArts();
  void FramesChanged() { ++FGeneration; }
  void AssignFrames(const TID3v2Frames& source);
  // Size to store in the frame header in the root tag's current version.
  uint32_t FullFrameSize(int frameIndex) const;
  int WriteAllFrames(TStream& stream);

  // --- reading steps (used by the tag loader and by chapter frames) ---
  bool LoadFrame(TStream& stream);
  bool LoadFrameData(TStream& stream, int frameIndex);
  bool Convertv2Tov3(int frameIndex);
  bool Convertv2PICtoAPIC(int frameIndex);
  void NameOldWritersFrame(int frameIndex);

  // --- text frames ---
  std::u16string GetUnicodeText(int frameIndex, bool returnNativeText = false);
  std::u16string GetUnicodeText(std::string_view frameID, bool returnNativeText = false);
  bool GetUnicodeTextMultiple(int frameIndex, std::vector<std::u16string>& list);
  bool GetUnicodeTextMultiple(std::string_view frameID, std::vector<std::u16string>& list);
  bool SetUnicodeText(int frameIndex, std::u16string_view text);
  bool SetUnicodeText(std::string_view frameID, std::u16string_view text);
  bool SetText(int frameIndex, std::u16string_view text);
  bool SetText(std::string_view frameID, std::u16string_view text);
  bool SetRawText(int frameIndex, std::u16string_view text);
  bool SetRawText(std::string_view frameID, std::u16string_view text);
  bool SetUTF8Text(int frameIndex, std::u16string_view text);
  bool SetUTF8Text(std::string_view frameID, std::u16string_view text);
  bool SetUnicodeTextMultiple(int frameIndex, const std::vector<std::u16string>& list);
  bool SetUnicodeTextMultiple(std::string_view frameID, const std::vector<std::u16string>& list);
  bool SetUTF8TextMultiple(int frameIndex, const std::vector<std::u16string>& list);
  bool SetUTF8TextMultiple(std::string_view frameID, const std::vector<std::u16string>& list);

  // --- comment and lyrics frames (COMM, USLT) ---
  std::u16string GetUnicodeContent(int frameIndex, TLanguageID& languageID, std::u16string& description);
  std::u16string GetUnicodeContent(std::string_view frameID, TLanguageID& languageID, std::u16string& description);
  std::u16string GetUnicodeComment(int frameIndex, TLanguageID& languageID, std::u16string& description);
  std::u16string GetUnicodeComment(std::string_view frameID, TLanguageID& languageID, std::u16string& description);
  std::u16string GetUnicodeLyrics(int frameIndex, TLanguageID& languageID, std::u16string& description);
  std::u16string GetUnicodeLyrics(std::string_view frameID, TLanguageID& languageID, std::u16string& description);
  bool SetUnicodeContent(int frameIndex, std::u16string_view text, const TLanguageID& languageID, std::u16string_view description);
  bool SetUnicodeContent(std::string_view frameID, std::u16string_view text, const TLanguageID& languageID, std::u16string_view description);
  bool SetUnicodeComment(int frameIndex, std::u16string_view text, const TLanguageID& languageID, std::u16string_view description);
  bool SetUnicodeComment(std::string_view frameID, std::u16string_view text, const TLanguageID& languageID, std::u16string_view description);
  bool SetUnicodeLyrics(int frameIndex, std::u16string_view text, const TLanguageID& languageID, std::u16string_view description);
  bool SetUnicodeLyrics(std::string_view frameID, std::u16string_view text, const TLanguageID& languageID, std::u16string_view description);
  bool SetContent(int frameIndex, std::u16string_view text, const TLanguageID& languageID, std::u16string_view description);
  bool SetContent(std::string_view frameID, std::u16string_view text, const TLanguageID& languageID, std::u16string_view description);
  bool SetUTF8Content(int frameIndex, std::u16string_view text, const TLanguageID& languageID, std::u16string_view description);
  bool SetUTF8Content(std::string_view frameID, std::u16string_view text, const TLanguageID& languageID, std::u16string_view description);
  int FindUnicodeCommentByDescription(std::u16string_view description, TLanguageID& languageID, std::u16string& comment);
  bool SetUnicodeCommentByDescription(std::u16string_view description, const TLanguageID& languageID, std::u16string_view comment);

  // --- user-defined text (TXXX) ---
  std::u16string GetUnicodeUserDefinedTextInformation(int frameIndex, std::u16string& description);
  bool GetUnicodeUserDefinedTextInformationMultiple(int frameIndex, std::u16string& description, std::vector<std::u16string>& list);
  int FindTXXXByDescription(std::u16string_view description, std::u16string& text);
  int FindTXXXByDescriptionMultiple(std::u16string_view description, std::vector<std::u16string>& list);
  bool SetUnicodeTXXXByDescription(std::u16string_view description, std::u16string_view text);
  bool SetUnicodeTXXX(int frameIndex, std::u16string_view description, std::u16string_view text);
  int FindCustomFrame(std::string_view frameID, std::u16string_view description);

  // --- pictures (APIC) ---
  bool GetUnicodeCoverPictureStream(int frameIndex, TStream& pictureStream, std::u16string& mimeType,
                                    std::u16string& description, uint8_t& coverType);
  bool GetUnicodeCoverPictureStream(std::string_view frameID, TStream& pictureStream, std::u16string& mimeType,
                                    std::u16string& description, uint8_t& coverType);
  // The same fields and the size of the picture, without copying its bytes.
  bool GetUnicodeCoverPictureInfo(int frameIndex, std::u16string& mimeType, std::u16string& description,
                                  uint8_t& coverType, uint64_t& pictureSize);
  bool SetUnicodeCoverPictureFromStream(int frameIndex, std::u16string_view description, TStream& pictureStream,
                                        std::u16string_view mimeType, uint8_t coverType);
  bool SetUnicodeCoverPictureFromStream(std::string_view frameID, std::u16string_view description,
                                        TStream& pictureStream, std::u16string_view mimeType, uint8_t coverType);

  // --- rating, counters, identifiers, URLs ---
  bool GetPopularimeter(int frameIndex, std::u16string& email, uint8_t& rating, int32_t& playCounter);
  int FindPopularimeter(std::u16string_view email, uint8_t& rating, int32_t& playCounter);
  bool SetPopularimeter(int frameIndex, std::u16string_view email, uint8_t rating, int32_t playCounter);
  bool SetPopularimeterByEmail(std::u16string_view email, uint8_t rating, int32_t playCounter);
  uint32_t GetPlayCount(int frameIndex);
  uint32_t GetPlayCount(std::string_view frameID);
  bool SetPlayCount(int frameIndex, uint32_t count);
  bool SetPlayCount(std::string_view frameID, uint32_t count);
  bool GetUFID(int frameIndex, std::u16string& ownerIdentifier, std::u16string& identifier);
  bool GetUFIDBytes(int frameIndex, std::u16string& ownerIdentifier, std::vector<uint8_t>& identifier);
  bool SetUFID(int frameIndex, std::u16string_view ownerIdentifier, std::u16string_view identifier);
  int FindUFIDByOwnerIdentifier(std::u16string_view ownerIdentifier, std::u16string& identifier);
  bool SetUFIDByOwnerIdentifier(std::u16string_view ownerIdentifier, std::u16string_view identifier);
  std::u16string GetURL(int frameIndex);
  std::u16string GetURL(std::string_view frameID);
  bool SetURL(int frameIndex, std::u16string_view url);
  bool SetURL(std::string_view frameID, std::u16string_view url);
  std::u16string GetUnicodeUserDefinedURLLink(int frameIndex, std::u16string& description);

 protected:
  // The tag whose version and settings govern this list (Root, never null
  // once constructed).
  TID3v2Tag& RootTag() const { return *Root; }
  // Lets a chapter or table-of-contents frame read its embedded frames,
  // refusing nesting deeper than any real file uses so that a crafted tag
  // cannot recurse the reader off the stack.
  void ParseEmbeddedFrames(TID3v2Frame& frame);

 private:
  // List positions of the APIC frames, in order, as of FCoverArtGeneration.
  const std::vector<int>& CoverArtIndexes() const;
  uint64_t FGeneration = 0;
  mutable uint64_t FCoverArtGeneration = ~uint64_t{0};
  mutable size_t FCoverArtFrameCount = 0;
  mutable std::vector<int> FCoverArtIndexes;
};

// One frame: header state plus its content (without any header bytes).
class TID3v2Frame {
 public:
  explicit TID3v2Frame(TID3v2Frames* parent);
  virtual ~TID3v2Frame();
  TID3v2Frame(const TID3v2Frame&) = delete;
  TID3v2Frame& operator=(const TID3v2Frame&) = delete;

  TFrameID ID{};
  TID3v2Frames* Parent;
  uint32_t Size = 0;     // content size as read
  TMemoryStream Stream;  // the content
  uint16_t Flags = 0;    // first flag byte in the high half
  bool TagAlterPreservation = false;
  bool FileAlterPreservation = false;
  bool ReadOnly = false;
  bool Compressed = false;
  bool Encrypted = false;
  bool GroupingIdentity = false;
  bool Unsynchronised = false;
  bool DataLengthIndicator = false;
  uint8_t GroupIdentifier = 0;
  uint8_t EncryptionMethod = 0;
  uint32_t DataLengthIndicatorValue = 0;
  bool AlreadyParsed = false;
  // Major version of the tag the frame was read from; 0 for a new frame.
  uint8_t LoadedVersion = 0;
  // Major version whose rules the content follows: the version it was read
  // in, 0 once a setter has written it (what the setters write suits every
  // version). A save as 2.4 brings contents of 2.2 and 2.3 over and sets it
  // to 4, so that a second save does not do it again.
  uint8_t ContentVersion = 0;

  bool WasUnsynchronised() const { return FWasUnsynchronised; }
  int Index() const;  // position in the parent list, -1 when not found
  bool IDIs(std::string_view name) const;  // exact, case-sensitive

  void Clear();
  virtual void Assign(const TID3v2Frame& source);
  // Removes the frame from its parent list and destroys it: the object must
  // not be used afterwards.
  void Delete();
  void DecodeFlags3();
  void EncodeFlags3();
  void DecodeFlags4();
  void EncodeFlags4();
  bool Compress();
  bool DeCompress();
  bool RemoveUnsynchronisation();
  bool ApplyUnsynchronisation();

  // A large picture read from a file stays there until its bytes are
  // needed: Stream then holds only its first bytes (the picture's fields).
  bool Deferred() const { return DeferredOffset >= 0; }
  // The content's size, also of a deferred picture.
  uint64_t ContentSize() const;
  // Reads the whole content of a deferred picture; false (and nothing
  // changed) when its file is no longer the one read. True for any other.
  bool LoadDeferred();
  // Forgets the deferred bytes: the content was replaced.
  void DropDeferred();

 protected:
  friend class TID3v2Frames;
  friend class TID3v2Tag;
  bool FWasUnsynchronised = false;
  std::shared_ptr<const TID3v2DeferredSource> DeferredSource;
  int64_t DeferredOffset = -1;  // of the content in the file
  int64_t DeferredLength = 0;   // the whole content's
};

// A frame that embeds frames of its own (chapters and tables of contents).
class TID3v2FrameWithSubFrames : public TID3v2Frame {
 public:
  explicit TID3v2FrameWithSubFrames(TID3v2Frames* parent);
  ~TID3v2FrameWithSubFrames() override;
  void Assign(const TID3v2Frame& source) override;
  std::unique_ptr<TID3v2Frames> SubFrames;  // Root is the owning tag
};

class TID3v2FrameCHAP : public TID3v2FrameWithSubFrames {
 public:
  using TID3v2FrameWithSubFrames::TID3v2FrameWithSubFrames;
  void Assign(const TID3v2Frame& source) override;
  std::u16string ElementID;
  uint32_t StartTime = 0;
  uint32_t EndTime = 0;
  uint32_t StartOffset = 0;
  uint32_t EndOffset = 0;
  bool Parse();    // content -> fields and sub-frames
  bool SetData();  // fields and sub-frames -> content
};

class TID3v2FrameCTOC : public TID3v2FrameWithSubFrames {
 public:
  using TID3v2FrameWithSubFrames::TID3v2FrameWithSubFrames;
  void Assign(const TID3v2Frame& source) override;
  std::u16string ElementID;
  uint8_t CTOCFlags = 0;
  std::vector<std::u16string> ChildElementIDs;
  bool Parse();
  bool SetData();
  void SetFlagBits(bool topLevelBit, bool orderedBit);
  void AddChapter(std::u16string_view elementID);
  bool DeleteChapter(std::u16string_view elementID);
  bool TopLevelBit() const { return (CTOCFlags & 0x02) != 0; }
  bool OrderedBit() const { return (CTOCFlags & 0x01) != 0; }
};

class TID3v2Tag : public TID3v2Frames {
 public:
  TID3v2Tag();
  ~TID3v2Tag() override;

  // --- header state ---
  uint8_t MajorVersion = 3;
  uint8_t MinorVersion = 0;
  uint8_t Flags = 0;
  bool Unsynchronised = false;
  bool Compressed = false;
  bool ExtendedHeader = false;
  bool Experimental = false;
  bool FooterPresent = false;
  std::array<uint8_t, 4> CodedSize{};
  uint32_t Size = 0;  // the whole tag including its 10-byte header
  uint32_t PaddingSize = 0;
  uint32_t PaddingToWrite = 4096;
  bool Loaded = false;
  std::string SourceFileName;

  // --- settings ---
  bool ParseAudioAttributes = true;
  bool ParseCoverArts = true;
  bool TrimText = true;
  bool AutoRemoveUnsynchronisation = true;
  uint32_t BeginningSearchLength = 0;
  int32_t MPEGSearchLength = mpeg::DefaultSearchLength;
  bool UseTLENForPlaytime = false;
  TAPICTextEncoding APICTextEncodingToWrite = ateUnicode;
  bool PreserveFileDateTime = false;
  TID3v2SaveVersion WriteVersion = sfid3v2NoChange;
  bool DecodeISO88591AsANSI = false;

  std::unique_ptr<TID3v2ExtendedHeader3> ExtendedHeader3;
  std::unique_ptr<TID3v2ExtendedHeader4> ExtendedHeader4;

  // --- audio information ---
  TMPEGHeader MPEGInfo;
  int32_t APEv2TagSize = 0;
  TWaveFmt WAVInfo;
  TAIFFInformation AIFFInfo;
  TDSFInfo DSFInfo;
  TDFFInfo DFFInfo;

  int64_t Position() const { return FPosition; }
  bool Error() const { return FError; }
  int64_t FileSize() const { return FFileSize; }
  bool WasUnsynchronised() const { return FWasUnsynchronised; }
  TSourceFileType SourceFileType() const { return FSourceFileType; }
  int32_t BitRate() const { return FBitRate; }
  double GetPlayTime();
  double PlayTime() { return GetPlayTime(); }
  int64_t GetSampleCount();
  int64_t SampleCount() { return GetSampleCount(); }
  // An MPEG file's (or a file of unknown kind's) ID3v1 trailer, with its
  // Lyrics3 block, is read by the load while the file is open. TrailerRead
  // tells whether the last load looked and its result was not taken yet;
  // TakeTrailer hands it over once (null when there is none), its
  // SourceFileName set for a file load.
  bool TrailerRead() const { return FTrailerToTake; }
  std::unique_ptr<TID3v1Tag> TakeTrailer();

  void Clear();
  int LoadFromFile(const std::string& fileName, bool buffered = true);
  int LoadFromStream(TStream& stream, bool buffered = true);
  // Reads the bytes of every picture a load left in the file; false when
  // the file is no longer the one read (then nothing is changed). Saves do
  // this first.
  bool LoadDeferredFrames();
  struct TOldTag {
    uint64_t At = 0;
    uint64_t Size = 0;
  };
  int LoadFromStream(TStream& stream, bool buffered, std::shared_ptr<const TID3v2DeferredSource> deferTo);
  // Loads a tag that starts at address; at most size bytes are read.
  int LoadFromMemory(const uint8_t* address, size_t size);
  int LoadTagFromStream(TStream& stream);
  int SaveToFile(const std::string& fileName, bool buffered = true);
  int SaveToStream(TStream& stream, bool buffered = true);
  int SaveTagToStream(TStream& stream, uint32_t paddingSizeToWrite);
  uint32_t CalculateTagSize(uint32_t paddingSize) const;
  uint32_t CalculateTotalFramesSize() const;
  bool RemoveUnsynchronisationOnAllFrames();
  bool ApplyUnsynchronisationOnAllFrames();
  bool DeCompressAllFrames();
  void Assign(const TID3v2Tag& source);
  void ReSetAlreadyParsedState();
  bool RewriteCoverArts();

 protected:
  friend class TID3v2Frames;
  friend class TID3v2Frame;
  int64_t FPosition = 0;
  bool FError = false;
  int64_t FFileSize = 0;
  bool FWasUnsynchronised = false;
  TSourceFileType FSourceFileType = sftUnknown;
  int32_t FBitRate = 0;
  double FPlayTime = 0;
  int64_t FSampleCount = 0;
  int64_t FTrailerBytes = -1;  // ID3v1 and Lyrics3 behind the audio; -1: not measured
  std::unique_ptr<TID3v1Tag> FTrailer;
  bool FTrailerToTake = false;

 private:
  int FParseDepth = 0;  // nesting of chapter frames being parsed right now
  // While a file is loaded: the file and the stream over it whose positions
  // are the file's, from which large pictures may be left in the file.
  std::shared_ptr<const TID3v2DeferredSource> FDeferSource;
  const TStream* FDeferStream = nullptr;
  // Bytes that compressed frames have inflated to during this load: with
  // many compressed frames in one tag the total stays bounded, not only
  // each frame.
  uint64_t FInflatedBytes = 0;

  void PlainFramesForVersion3();
  TOldTag FindOldTag(TStream& stream);
  void LoadBody(TStream& stream, int64_t end);
  void LoadUnsynchronisedBody(TStream& stream, int64_t end);
  void ReadExtendedHeader(TStream& stream, int64_t tagEnd);
  // Chunked containers (WAVE, RF64, AIFF, DSF, DFF) carry the tag inside the
  // file instead of at its start. These two are where loading and saving
  // branch off for them (tags/id3v2_container.cpp).
  bool LoadContainerInformation(TStream& stream, int64_t start, bool& tagChunkFound);
  bool SaveToContainer(TStream& stream, platform::TFileSave* save, uint32_t newTagSize,
                       int& result);
  bool LoadRIFFContainer(TStream& stream, int64_t start, bool rf64, bool& tagChunkFound);
  bool LoadAIFFContainer(TStream& stream, int64_t start, bool& tagChunkFound);
  bool LoadDSFContainer(TStream& stream, int64_t start, bool& tagChunkFound);
  bool LoadDFFContainer(TStream& stream, int64_t start, bool& tagChunkFound);
  int SaveRIFFContainer(TStream& stream, platform::TFileSave* save, uint32_t newTagSize,
                        bool rf64);
  int SaveAIFFContainer(TStream& stream, platform::TFileSave* save, uint32_t newTagSize);
  int SaveDSFContainer(TStream& stream, platform::TFileSave* save, uint32_t newTagSize);
  int SaveDFFContainer(TStream& stream, platform::TFileSave* save, uint32_t newTagSize);
  void ReadMPEGInformation(TStream& stream, int64_t audioStart);
  void ReadTrailer(TStream& stream);
  void ApplyWriteVersion();
  // Replaces the frames that only version 2.3 defines by their 2.4 forms
  // (year, date and time into one timestamp), or drops them where 2.4 has
  // no equivalent.
  void ConvertFramesToVersion4();
  uint64_t TagSizeToWrite(uint32_t paddingSize) const;
  int SaveToOpenFile(platform::TFileSave& save, bool buffered);
};
