// File-level attributes of Windows Media (ASF) files, read straight from the
// ASF header: every attribute is one TWMATagFrame with its name, data type
// and value bytes. Pictures are "WM/Picture" attributes holding a picture
// structure (see TWMATag::SetCoverArtFrame). Loaded from a file, a picture
// longer than 4 KiB keeps its bytes in the file until it is taken: listing
// pictures reads their fields only.
//
// Writing ASF headers is not implemented: the WMA editor is read-only, and
// SaveToFile says so with a result code instead of touching the file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_identity.h"
#include "platform/memory_stream.h"
#include "platform/stream.h"

// The attribute data types, numbered as the Windows Media tools number them.
enum WMT_ATTR_DATATYPE {
  WMT_TYPE_DWORD = 0,
  WMT_TYPE_STRING = 1,
  WMT_TYPE_BINARY = 2,
  WMT_TYPE_BOOL = 3,
  WMT_TYPE_QWORD = 4,
  WMT_TYPE_WORD = 5,
  WMT_TYPE_GUID = 6,
  WMT_TYPE_UNKNOWN = 7
};

// Result codes of LoadFromFile, LoadFromStream and SaveToFile. The gaps are
// codes this reader never produces (2 and 4 belonged to a system runtime this
// program does not use).
namespace wmaresult {
constexpr int Success = 0;
constexpr int FileNotFound = 1;     // the file does not exist
constexpr int NotASF = 3;           // no ASF header object at the start, or the file cannot be opened
constexpr int DamagedHeader = 5;    // an object size or a count runs past the header; attributes read so far stay
constexpr int GenericError = 0xFFFF;  // anything unexpected; every save (writing is not implemented)
}  // namespace wmaresult

using TWMAGuid = std::array<uint8_t, 16>;  // as stored in the file

// "75B22633-668E-11CF-A6D9-00AA0062CE6C" to the stored byte order (the first
// three groups little-endian). Returns false for malformed text.
bool WMAGuidFromText(std::string_view text, TWMAGuid& guid);
// The registry form: "{75B22633-668E-11CF-A6D9-00AA0062CE6C}".
std::u16string WMAGuidToText(const TWMAGuid& guid);

class TWMATag;

// One name=value pair of a list attribute.
using TWMAListItem = std::pair<std::u16string, std::u16string>;

class TWMATagFrame {
 public:
  explicit TWMATagFrame(TWMATag* parent, std::u16string name = {});

  std::u16string Name;
  WMT_ATTR_DATATYPE Format = WMT_TYPE_UNKNOWN;
  TMemoryStream Stream;  // the value bytes in the layout of Format
  TWMATag* Parent = nullptr;
  bool AlreadyParsed = false;

  int Index() const;  // position in the parent's list, -1 without parent

  // A string gives its units without zero units; a GUID its registry form;
  // every other type the decimal text of GetAsInteger.
  std::u16string GetAsText() const;
  bool SetAsText(std::u16string_view text);  // string with a terminating zero unit
  // Pairs stored as name CR LF value CR LF (CR and LF one byte each); reading
  // keeps a pair only when both sides are non-blank.
  bool GetAsList(std::vector<TWMAListItem>& list) const;
  bool SetAsList(const std::vector<TWMAListItem>& list);
  // DWORD and BOOL 4 bytes, QWORD 8, WORD 2 (little-endian, unsigned); other
  // types give 0.
  int64_t GetAsInteger() const;
  // Any format other than those four gives false and an empty value.
  bool SetAsInteger(int64_t value, WMT_ATTR_DATATYPE format);
  bool GetAsGUID(TWMAGuid& value) const;
  bool SetAsGUID(const TWMAGuid& value);
  bool IsCoverArt() const { return Name == u"WM/Picture"; }
  // A picture whose bytes stayed in the file at load: Stream holds the
  // structure with the type, MIME and description but no data; the data
  // (DeferredLength bytes at DeferredOffset, starting with DeferredHead) is
  // read when the picture is taken. Any change of the value ends this.
  bool Deferred() const { return DeferredOffset >= 0; }
  int64_t DeferredOffset = -1;
  uint32_t DeferredLength = 0;
  std::vector<uint8_t> DeferredHead;
  void DropDeferred();
  void Clear();
  void Delete();  // removes (and destroys) this frame from its parent
  bool Assign(const TWMATagFrame& source);
};

class TWMATag {
 public:
  TWMATag() = default;
  TWMATag(const TWMATag&) = delete;
  TWMATag& operator=(const TWMATag&) = delete;

  std::string FileName;
  bool Loaded = false;
  // Scales "WM/SharedUserRating" (0..99 in the file) to 0..255 on load.
  bool NormalizeRatingTo255 = false;
  std::vector<std::unique_ptr<TWMATagFrame>> Frames;

  void Clear();  // attributes, file name, codec texts, Loaded

  // Stores FileName and the file size; 1 for a missing file, otherwise the
  // result of LoadFromStream on the opened file.
  int LoadFromFile(const std::string& fileName);
  int LoadTags(const std::string& fileName) { return LoadFromFile(fileName); }
  // Reads the attributes of the ASF header at the start of the stream.
  int LoadFromStream(TStream& stream);
  // Writing ASF is not implemented: 1 for a missing file, GenericError
  // otherwise; the file is never opened for writing.
  int SaveToFile(const std::string& fileName);

  int Count() const { return static_cast<int>(Frames.size()); }
  TWMATagFrame* Frame(int index) const;
  TWMATagFrame* AddFrame(std::u16string_view name);
  int FrameExists(std::u16string_view name) const;  // first match ignoring case, -1 when none
  std::u16string ReadFrameByNameAsText(std::u16string_view name) const;
  bool ReadFrameByNameAsList(std::u16string_view name, std::vector<TWMAListItem>& list) const;
  int64_t ReadAsInteger(std::u16string_view name) const;
  // An empty text deletes the first match; otherwise the first match becomes
  // a string, or a new attribute is appended.
  void SetTextFrameText(std::u16string_view name, std::u16string_view text);
  void SetListFrameText(std::u16string_view name, const std::vector<TWMAListItem>& list);
  bool SetAsInteger(std::u16string_view name, int64_t value, WMT_ATTR_DATATYPE format);
  bool DeleteFrame(int index);
  bool DeleteFrameByName(std::u16string_view name);
  void DeleteAllFrames();
  int CalculateTagSize() const;  // sum of 2 * name length + value length + 7
  bool Assign(const TWMATag& source);
  void ReSetAlreadyParsedState();

  // Pictures. Index is an attribute index.
  int CoverArtCount() const;
  int GetFrameIndexOfCoverArtIndex(int coverArtIndex) const;
  int AddCoverArtFrame(TStream* picture, std::u16string_view mimeType, uint8_t pictureType,
                       std::u16string_view description);
  bool SetCoverArtFrame(int index, TStream* picture, std::u16string_view mimeType, uint8_t pictureType,
                        std::u16string_view description);
  bool GetCoverArtFromFrame(int index, TStream& picture, std::u16string& mimeType, uint8_t& pictureType,
                            std::u16string& description) const;
  bool GetCoverArtInfo(int index, std::u16string& mimeType, uint8_t& pictureType, std::u16string& description,
                       uint32_t& coverArtSize) const;
  bool ValidatePictureFrame(int index);
  void DeleteAllCoverArts();

  // Computed from attributes (0 or false when missing).
  int64_t Duration() const { return ReadAsInteger(u"Duration") / 10000; }  // milliseconds
  // kbit/s, rounded: the sound stream's own rate when the file tells it,
  // else the file's maximum ("Bitrate", which counts every stream).
  int BitRate() const;
  uint64_t AudioBitrate() const { return FAudioBitrate; }  // bit/s, 0 when unknown
  bool Seekable() const { return ReadAsInteger(u"Seekable") > 0; }
  bool Stridable() const { return ReadAsInteger(u"Stridable") > 0; }
  bool Broadcast() const { return ReadAsInteger(u"Broadcast") > 0; }
  bool IsProtected() const { return ReadAsInteger(u"Is_Protected") > 0; }
  bool IsTrusted() const { return ReadAsInteger(u"Is_Trusted") > 0; }
  bool HasAudio() const { return ReadAsInteger(u"HasAudio") > 0; }
  bool HasImage() const { return ReadAsInteger(u"HasImage") > 0; }
  bool HasScript() const { return ReadAsInteger(u"HasScript") > 0; }
  bool HasVideo() const { return ReadAsInteger(u"HasVideo") > 0; }
  bool HasAttachedImages() const { return ReadAsInteger(u"HasAttachedImages") > 0; }
  bool CanSkipBackward() const { return ReadAsInteger(u"Can_Skip_Backward") > 0; }
  bool CanSkipForward() const { return ReadAsInteger(u"Can_Skip_Forward") > 0; }
  bool HasArbitraryDataStream() const { return ReadAsInteger(u"HasArbitraryDataStream") > 0; }
  bool HasFileTransferStream() const { return ReadAsInteger(u"HasFileTransferStream") > 0; }
  bool ContainerFormat() const { return ReadAsInteger(u"WM/ContainerFormat") > 0; }
  int64_t CurrentBitrate() const { return ReadAsInteger(u"CurrentBitrate"); }
  int64_t OptimalBitrate() const { return ReadAsInteger(u"OptimalBitrate"); }
  int64_t NumberOfFrames() const { return ReadAsInteger(u"NumberOfFrames"); }
  std::u16string SignatureName() const { return ReadFrameByNameAsText(u"Signature_Name"); }
  int64_t GetReportedFileSize() const { return ReadAsInteger(u"FileSize"); }
  int64_t FileSize() const { return FFileSize; }
  const std::u16string& CodecInfo() const { return FCodecInfo; }
  const std::u16string& CodecDescription() const { return FCodecDescription; }

 private:
  friend class TWMAHeaderReader;
  int64_t FFileSize = -1;
  uint64_t FAudioBitrate = 0;
  // Where deferred pictures are read from: the file loaded, while it is
  // still the same file (see platform::TFileIdentity).
  bool FDeferPictures = false;
  std::string FDeferredPath;
  std::optional<platform::TFileIdentity> FDeferredIdentity;
  bool ReadDeferredData(const TWMATagFrame& frame, std::vector<uint8_t>& data) const;
  std::u16string FCodecInfo;
  std::u16string FCodecDescription;
};
