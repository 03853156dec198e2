// FLAC metadata, for native FLAC files ("fLaC") and FLAC carried in Ogg: the
// Vorbis comment entries, the PICTURE blocks and every other metadata block in
// memory, the stream information from STREAMINFO, and saving either in place
// (inside the existing padding, or into exactly the old header pages for Ogg)
// or by a safe whole-file rewrite.
//
// Loading reads only the metadata blocks, never the audio. Every block length,
// entry count and length and picture field is checked against the bytes
// present before it is used. No load or save lets an exception out; each ends
// in one of the flacresult codes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/file_identity.h"
#include "platform/memory_stream.h"
#include "platform/stream.h"
#include "tags/flac_picture.h"
#include "tags/ogg_page.h"

namespace platform {
class TFileSave;
}
class TFileStream;

namespace flacresult {
constexpr int Success = 0;
constexpr int NoTagRoom = 1;           // STREAMINFO is the last metadata block
constexpr int FileOpenError = 4;       // missing, unopenable or empty file
constexpr int TempFileError = 6;       // writing failed: the replacement file could not be made, written
                                       // or put in place, or an in-place write failed
constexpr int NotOggFlac = 7;          // an Ogg stream of another codec
constexpr int InvalidStream = 8;       // no FLAC marker, malformed Ogg FLAC header, or bad stream information
constexpr int NoExclusiveAccess = 9;   // a full rewrite needs the file to itself
constexpr int ReadOnlyFile = 10;       // saving: the user may not write the file
constexpr int HardLinkedFile = 11;     // a full rewrite would split the file from its other hard links
constexpr int GenericError = 0xFFFF;   // damaged structure, failed re-read, anything unexpected
}  // namespace flacresult

enum TFlacStreamType { fstUnknown, fstNativeFlac, fstOggFlac };
enum TVorbisCommentFormat { vcfUnknown, vcfText, vcfBinary };

// Block types.
namespace flacblock {
constexpr int StreamInfo = 0;
constexpr int Padding = 1;
constexpr int Application = 2;
constexpr int SeekTable = 3;
constexpr int VorbisComment = 4;
constexpr int CueSheet = 5;
constexpr int Picture = 6;
}  // namespace flacblock

// The stream head: marker, STREAMINFO header and body, read as one piece.
struct TFlacHeader {
  std::array<uint8_t, 4> StreamMarker{};         // "fLaC"
  std::array<uint8_t, 4> MetaDataBlockHeader{};  // of STREAMINFO
  std::array<uint8_t, 18> Info{};                // STREAMINFO bytes 0-17
  std::array<uint8_t, 16> MD5Sum{};              // STREAMINFO bytes 18-33
};
static_assert(sizeof(TFlacHeader) == 42);

// The first packet of an Ogg FLAC stream (51 bytes).
struct TOggFlacHeader {
  uint8_t PacketType = 0;                          // 0x7F
  std::array<uint8_t, 4> Signature{};              // "FLAC"
  uint8_t MajorVersion = 0;                        // 1
  uint8_t MinorVersion = 0;
  std::array<uint8_t, 2> NumberOfHeaderPackets{};  // big-endian: header packets after this one
  TFlacHeader StreamInfo;
};
static_assert(sizeof(TOggFlacHeader) == 51);

// A metadata block kept in memory.
struct TMetaData {
  std::array<uint8_t, 4> MetaDataBlockHeader{};  // as read (or as built)
  std::unique_ptr<TMemoryStream> Data = std::make_unique<TMemoryStream>();  // the body
  int BlockType = 0;
  TFlacTagCoverArtInfo CoverArtInfo;  // filled for pictures by SetCoverArt
  // A large picture read from a file is left there until its bytes are
  // needed: Data then holds only the first bytes of the body (the picture's
  // fields), and the body's offset in the file and whole length are kept.
  int64_t DeferredOffset = -1;
  int64_t DeferredLength = 0;
  bool Deferred() const { return DeferredOffset >= 0; }
  int64_t BodySize() const { return Deferred() ? DeferredLength : Data->Size(); }
};

class TFlacTag;

class TVorbisComment {
 public:
  explicit TVorbisComment(TFlacTag* parent = nullptr);

  std::u16string Name;
  TVorbisCommentFormat Format = vcfUnknown;
  TMemoryStream Stream;  // the value as stored (UTF-8 unless the file says otherwise), without the name
  TFlacTag* Parent;
  bool AlreadyParsed = false;

  // The entry as the file stored it: the name it read as, the name's bytes,
  // whether "=" followed, and the value bytes. A save writes a name still
  // equal to StoredName with its stored bytes, and a value still equal to
  // StoredValue as stored, so that what the user did not change keeps every
  // byte (also bytes that are no UTF-8, and an entry without "="). Entries
  // made here have none of this (FromFile false).
  bool FromFile = false;
  std::u16string StoredName;
  std::vector<uint8_t> StoredNameBytes;
  bool StoredSeparator = true;
  std::vector<uint8_t> StoredValue;

  // The bytes a save writes for the entry ("NAME=value"); false when it
  // writes none (a new or changed entry without text).
  bool EntryBytes(bool upperCaseName, std::vector<uint8_t>& bytes);

  int Index() const;  // position in the parent's list, -1 without one

  // Empty unless the format is vcfText; control bytes other than CR and LF
  // read as spaces.
  std::u16string GetAsText();
  // An empty text deletes the entry from its parent (the object is then gone)
  // and gives the deletion's result.
  bool SetAsText(std::u16string_view text);
  // The value as "name CR LF value CR LF" pairs, handed out as "name=value"
  // lines; true when at least one pair was read.
  bool GetAsList(std::vector<std::u16string>& list);
  // Each "name=value" line becomes name CR LF value CR LF.
  bool SetAsList(const std::vector<std::u16string>& list);
  void Clear();
  bool Assign(const TVorbisComment& source);
  int64_t CalculateTotalFrameSize() const;  // value bytes + name length + 1
  // Removes the entry from its parent and destroys it.
  bool Delete();
};

class TFlacTag {
 public:
  TFlacTag();
  ~TFlacTag();
  TFlacTag(const TFlacTag&) = delete;
  TFlacTag& operator=(const TFlacTag&) = delete;

  // --- public state ---
  std::string FileName;
  std::vector<std::unique_ptr<TVorbisComment>> Tags;
  std::u16string VendorString;
  bool Loaded = false;
  std::vector<TMetaData> MetaBlocksCoverArts;  // one per PICTURE block, file order
  std::vector<TMetaData> aMetaBlockOther;      // all other kept blocks, file order
  bool PreserveDate = false;
  int32_t PaddingSizeToWrite = 4092;
  bool UpperCaseFieldNamesToWrite = true;
  bool ForceReWrite = false;
  TFlacStreamType StreamType = fstUnknown;

  // --- stream information ---
  uint8_t Channels() const { return FChannels; }
  int32_t SampleRate() const { return FSampleRate; }
  uint8_t BitsPerSample() const { return FBitsPerSample; }
  int64_t FileSize() const { return FFileSize; }
  int64_t SampleCount() const { return FSamples; }
  bool Valid() const;
  double Playtime() const;
  double Ratio() const;
  int32_t Bitrate() const { return FBitrate; }
  std::u16string ChannelMode() const;
  bool Exists() const { return FExists; }
  int64_t AudioOffset() const { return FAudioOffset; }
  int64_t AudioSize() const { return FAudioSize; }
  int64_t VCOffset() const { return FVCOffset; }
  const TFlacHeader& Header() const { return FHeader; }
  const TOggFlacHeader& OggFlacHeader() const { return FOggFlacHeader; }
  // Ogg FLAC header pages whose stored checksum fails, as the last read
  // found them; such a file is not saved, since rebuilt pages would hide the
  // damage.
  int DamagedHeaderPages() const { return FDamagedHeaderPages; }

  // --- load and save ---
  int LoadFromFile(const std::string& fileName, bool buffered = true);
  int LoadFromStream(TStream& stream, bool buffered = true);
  int SaveToFile(const std::string& fileName, bool buffered = true);
  // Writes into the caller's stream, which holds the file; it is left rewound.
  int SaveToStream(TStream& stream, bool buffered = true);

  // --- entries ---
  int Count() const { return static_cast<int>(Tags.size()); }
  TVorbisComment* AddTag(std::u16string_view name);
  int AddTextTag(std::u16string_view name, std::u16string_view text);
  bool DeleteFrame(int index);
  void DeleteAllFrames();
  int FrameExists(std::u16string_view name) const;  // exact name, first index or -1
  std::u16string ReadFrameByNameAsText(std::u16string_view name);
  bool ReadFrameByNameAsList(std::u16string_view name, std::vector<std::u16string>& list);
  // The first entry of that name (any case) gets the text and the others of
  // the name are deleted; an empty text deletes them all. A missing entry is
  // added only for a non-empty text.
  void SetTextFrameText(std::u16string_view name, std::u16string_view text);
  void SetListFrameText(std::u16string_view name, const std::vector<std::u16string>& list);
  bool DeleteFrameByName(std::u16string_view name);
  bool GetMultipleValues(std::u16string_view tagName, std::vector<std::u16string>& list);
  void SetMultipleValues(std::u16string_view tagName, const std::vector<std::u16string>& list);
  void ReSetAlreadyParsedState();

  // --- pictures ---
  int CoverArtCount() const { return static_cast<int>(MetaBlocksCoverArts.size()); }
  // Appends a PICTURE block whose body is blockLength bytes copied from stream
  // (empty without one); returns its index, -1 when the stream runs short.
  int AddMetaDataCoverArt(TStream* stream, int32_t blockLength);
  bool GetCoverArt(int index, TStream& pictureStream, TFlacTagCoverArtInfo& info);
  bool GetCoverArtInfo(int index, TFlacTagCoverArtInfo& info, std::vector<uint8_t>* bytes = nullptr);
  bool GetCoverArtInfoPointer(int index, TFlacTagCoverArtInfo& info);
  // Type, MIME type, description, dimensions and the picture's size, without
  // reading the picture's bytes (PictureData stays null).
  bool GetCoverArtFields(int index, TFlacTagCoverArtInfo& info) const;
  // Reads the bodies of pictures left in the file at load; false when the
  // file is no longer the one read (then nothing is changed).
  bool LoadDeferredPictures();
  bool SetCoverArt(int index, TStream& pictureStream, const TFlacTagCoverArtInfo& info);
  bool DeleteCoverArt(int index);
  void DeleteAllCoverArts();

  // --- other blocks ---
  int AddMetaDataOther(const std::array<uint8_t, 4>& metaHeader, TStream* stream, int32_t blockLength, int blockType);

  // --- sizes ---
  int32_t CalculateVorbisCommentsSize();
  int32_t CalculateMetaBlocksSize(bool includePadding) const;
  int32_t CalculateTagSize(bool includePadding);

  void Clear();
  void Assign(const TFlacTag& source);

 private:
  TFlacHeader FHeader;
  TOggFlacHeader FOggFlacHeader;
  int FPaddingIndex = 0;
  bool FPaddingLast = false;
  bool FPaddingFragments = false;
  int FVorbisIndex = 0;
  int32_t FPadding = 0;
  int64_t FVCOffset = 0;
  int64_t FAudioOffset = 0;
  int64_t FAudioSize = 0;
  uint8_t FChannels = 0;
  int32_t FSampleRate = 0;
  uint8_t FBitsPerSample = 0;
  int32_t FBitrate = 0;
  int64_t FFileSize = 0;
  int64_t FSamples = 0;
  int32_t FTagSize = 0;
  int32_t FMetaBlocksSize = 0;
  bool FExists = false;
  // Not part of the file's model: the size of a leading ID3v2 tag, and pages
  // of other logical streams met among the Ogg FLAC header pages (a save
  // would lose them, so it is refused).
  int64_t FID3v2Size = 0;
  int FForeignHeaderPages = 0;
  int FDamagedHeaderPages = 0;
  // Audio packets that an Ogg FLAC file's last header page carries after the
  // last metadata block; a save moves them onto a page of their own. When
  // the last block does not end a packet the headers cannot be rebuilt
  // without losing what follows, and a save is refused.
  ogg::TCarriedPackets FOggCarried;
  bool FOggHeaderEndUnclear = false;
  // What the read before a save found of the PICTURE blocks in the file: how
  // many there are, and whether any differs from the one held at its place.
  // A picture of the same size but other bytes changes no block size, yet
  // must be written.
  int FFilePictures = 0;
  bool FPicturesChanged = false;
  // Reading stopped at a block type this reader does not know: the stream
  // cannot be trusted, so the tag is not valid (and is never saved).
  bool FStoppedAtUnknownBlock = false;
  int64_t FOggSerial = 0;  // of the Ogg FLAC stream
  // Where pictures left in the file at load are read from, and the file as
  // it was then: bytes are taken only from that same file.
  bool FDeferPictures = false;
  std::string FDeferredPath;
  std::optional<platform::TFileIdentity> FDeferredIdentity;
  bool LoadDeferredPicture(TMetaData& block, TStream& file);
  int LoadStream(TStream& stream, bool buffered);
  std::unique_ptr<TFileStream> OpenDeferredSource() const;

  void ResetStreamInfo();
  void TakeStreamInfo(const TFlacHeader& header);
  int ReadFile(TStream& source, bool parse);
  int ReadNativeBlocks(TStream& source, bool parse);
  int64_t LastOggGranule(TStream& source);
  int ReadOggBlocks(TStream& source, bool parse);
  int ReadBlocks(TStream& blocks, bool parse, const std::function<bool()>& more);
  bool SamePicture(TStream& blocks, int32_t length);
  bool ParseCommentBlock(std::span<const uint8_t> body, bool parse);
  // The vendor bytes of the file's comment block and the text they read as:
  // written back as they are (also when empty) while VendorString still
  // reads the same.
  bool FHasStoredVendor = false;
  std::vector<uint8_t> FStoredVendor;
  std::u16string FStoredVendorText;
  bool BuildCommentBlock(std::vector<uint8_t>& block);
  // `save` holds the file for a file save; null when saving into `target`.
  int SaveNative(TStream* target, platform::TFileSave* save, const std::vector<uint8_t>& comment);
  int SaveOgg(TStream* target, platform::TFileSave* save, const std::vector<uint8_t>& comment);
};
