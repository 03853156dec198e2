// The uniform editor contract: one fixed property set over every tag format,
// the status codes of loads and saves, the picture-type vocabulary, and the
// registry that picks an editor by file extension.
//
// Pictures cross this contract as raw bytes plus a MIME type. The conversion
// to and from picture objects (AddArtwork/GetArtwork) needs Qt's image
// classes and lives in the one Qt-facing file of this folder, so the engine
// and the command line stay free of Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_identity.h"
#include "platform/stream.h"

// Ordinals are bit positions in TEncoderProperties.
enum class TEncoderProp : uint8_t {
  Title,
  Album,
  Artist,
  AlbumArtist,
  Comment,
  Composer,
  Genre,
  Lyrics,
  TrackNo,
  TrackCount,
  Year,
  Artwork,
  Bitrate,
  Rating,
  PlayTime
};

enum class TEncoderFeature : uint8_t { Reading, Writing };

// A set of enumeration values stored as bits of one Word.
template <typename E, typename Word>
class TEnumSet {
 public:
  static constexpr unsigned Width = sizeof(Word) * 8;

  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> values) {
    for (E v : values) Include(v);
  }

  // Values at or beyond the width are never members.
  constexpr bool Contains(E value) const {
    const auto ord = static_cast<unsigned>(value);
    return ord < Width && ((FBits >> ord) & 1u) != 0;
  }
  constexpr TEnumSet& Include(E value) {
    const auto ord = static_cast<unsigned>(value);
    if (ord < Width) FBits = static_cast<Word>(FBits | (Word(1) << ord));
    return *this;
  }
  constexpr TEnumSet& Exclude(E value) {
    const auto ord = static_cast<unsigned>(value);
    if (ord < Width) FBits = static_cast<Word>(FBits & ~(Word(1) << ord));
    return *this;
  }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr Word Bits() const { return FBits; }
  friend constexpr bool operator==(const TEnumSet&, const TEnumSet&) = default;

 private:
  Word FBits = 0;
};

using TEncoderProperties = TEnumSet<TEncoderProp, uint16_t>;
using TEncoderFeatures = TEnumSet<TEncoderFeature, uint8_t>;

enum class TEncodingProcessStatus : int {
  Unknown,
  Success,
  Error,
  FileNotFound,
  TagNotFound,
  TagEmpty,
  ErrorOpen,
  ErrorRead,
  ErrorWrite,
  ErrorCorrupt,
  ErrorSevere,
  NeedExclusiveAccess
};

// The text the user sees for a status; "Unknown" for any value outside the
// enumeration.
std::u16string EncodingStatusToString(TEncodingProcessStatus status);

enum class TArtworkType : uint8_t {
  Unknown,
  Cover,
  CoverBack,
  Leaflet,
  Media,
  LeadArtist,
  Artist,
  Conductor,
  Band,
  Composer,
  Lyrist,
  RecordLocation,
  DuringRecording,
  DuringPerformance,
  Movie,
  Illustration,
  BandLogo,
  Publisher
};

// The picture-type number that the containers store (the ID3v2 numbering,
// shared by the FLAC, Vorbis-comment and WMA picture structures).
uint8_t ArtworkTypeToPictureType(TArtworkType type);
// Codes without a value of their own (1, 2, 17, above 20) read as Unknown.
TArtworkType PictureTypeToArtworkType(uint32_t code);

// Contract violations: an unknown extension, an empty extension list at
// registration, an accessor that the editor does not implement.
class EEditorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// Calling an accessor outside the editor's SupportedProperties. Callers test
// Supports first; this only turns a caller's mistake into a clear error.
class EAbstractCall : public EEditorError {
 public:
  using EEditorError::EEditorError;
};

class TGenericEncodingEditor {
 public:
  TGenericEncodingEditor() = default;
  virtual ~TGenericEncodingEditor() = default;
  TGenericEncodingEditor(const TGenericEncodingEditor&) = delete;
  TGenericEncodingEditor& operator=(const TGenericEncodingEditor&) = delete;

  // A new, empty editor for the extension (with or without its dot, any
  // letter case). Throws EEditorError when no registered editor serves it.
  static std::unique_ptr<TGenericEncodingEditor> CreateNew(std::u16string_view extension);

  // Getters, then setters, then the rest, in the order every editor lays
  // them out. The accessors have throwing bodies instead of none, so that an
  // editor overrides exactly the properties it supports.
  virtual std::u16string GetArtist();
  virtual std::u16string GetAlbum();
  virtual std::u16string GetAlbumArtist();
  virtual std::u16string GetComposer();
  virtual std::u16string GetComment();
  virtual std::u16string GetGenre();
  virtual std::u16string GetLyrics();
  virtual uint8_t GetRating(std::u16string_view user);
  virtual std::u16string GetTitle();
  virtual uint32_t GetTrackCount();
  virtual uint32_t GetTrackNo();
  virtual uint32_t GetYear();
  virtual uint32_t GetArtworkCount();
  virtual int32_t GetBitRate();
  virtual uint32_t GetPlayTime();

  virtual void SetArtist(std::u16string_view value);
  virtual void SetAlbum(std::u16string_view value);
  virtual void SetAlbumArtist(std::u16string_view value);
  virtual void SetComposer(std::u16string_view value);
  virtual void SetComment(std::u16string_view value);
  virtual void SetGenre(std::u16string_view value);
  virtual void SetLyrics(std::u16string_view value);
  virtual void SetRating(std::u16string_view user, uint8_t value);
  virtual void SetTitle(std::u16string_view value);
  virtual void SetTrackCount(uint32_t value);
  virtual void SetTrackNo(uint32_t value);
  virtual void SetYear(uint32_t value);

  virtual TEncoderProperties SupportedProperties() const { return {}; }
  virtual TEncoderFeatures SupportedFeatures() const { return {}; }

  // The name of the editor class, for diagnostics and the command line's
  // reports ("TMP3Editor").
  virtual const char* ClassName() const { return "TGenericEncodingEditor"; }
  // What the status of the last load or save does not say by itself, for
  // messages; empty when there is nothing to add.
  virtual std::u16string StatusDetail() const { return FStatusDetail; }

  // Removes every item (frame, field, picture) of the tag in memory.
  virtual void DeleteAllData() = 0;

  // Appends one picture. The bytes are the whole content of the stream, from
  // its beginning whatever its position; the caller keeps the stream.
  virtual void AddArtworkS(TStream& stream, TArtworkType type, std::u16string_view mimeType,
                           std::u16string_view description);
  // The index-th picture (from 0) as a new stream at position 0, or null for
  // an index out of range or an unreadable picture.
  virtual std::unique_ptr<TStream> GetArtworkS(int32_t index, TArtworkType& type, std::u16string& mimeType,
                                               std::u16string& description);
  // What GetArtworkS tells of the index-th picture, with the size of its
  // bytes instead of the bytes, for listings; false where GetArtworkS gives
  // null. This base copies the picture through GetArtworkS; editors that can
  // read the size from the stored picture record do without the copy.
  virtual bool GetArtworkInfo(int32_t index, TArtworkType& type, std::u16string& mimeType,
                              std::u16string& description, uint64_t& size);
  virtual void DeleteArtwork(int32_t index);
  virtual void DeleteAllArtworks();

  // Never throw for problems the format model reports: every failure is a
  // status.
  virtual TEncodingProcessStatus LoadFromFile(const std::string& filePath) = 0;
  virtual TEncodingProcessStatus SaveToFile(const std::string& filePath) = 0;

  bool Supports(TEncoderProp prop) const { return SupportedProperties().Contains(prop); }
  bool Supports(TEncoderFeature feature) const { return SupportedFeatures().Contains(feature); }

 protected:
  // Every editor runs its load and its save through these two, so that a
  // save never lands on a file other than the one that was loaded.
  //
  // TrackedLoad remembers the file the path names (device, inode, size,
  // modification time), taken before the load so that a change while it runs
  // counts too, then runs `load`.
  //
  // GuardedSave refuses a save to the loaded path when the file there has
  // gone (FileNotFound) or is not the loaded one any more: another program
  // renamed a new file over it or rewrote it (Error). The editor's tag
  // belongs to what was there before, and writing it into the other file
  // would silently undo that program's work; both refusals come with a
  // StatusDetail and write nothing. Otherwise `save` runs, and the file it
  // leaves is the loaded one from then on, so the editor's own saves do not
  // count as changes. A save to any other path runs unchecked.
  //
  // Both start with an empty StatusDetail.
  TEncodingProcessStatus TrackedLoad(const std::string& filePath,
                                     const std::function<TEncodingProcessStatus()>& load);
  TEncodingProcessStatus GuardedSave(const std::string& filePath,
                                     const std::function<TEncodingProcessStatus()>& save);

  std::u16string FStatusDetail;

 private:
  std::string FLoadedPath;
  std::optional<platform::TFileIdentity> FLoadedFile;  // none: nothing to guard
};

// The class reference of the registry: makes a new editor of one class.
using TGenericEncodingEditorClass = std::unique_ptr<TGenericEncodingEditor> (*)();

template <typename TEditor>
std::unique_ptr<TGenericEncodingEditor> MakeEditor() {
  return std::make_unique<TEditor>();
}

struct TGenericEncodingEditorClassSet {
  TGenericEncodingEditorClass ClassType = nullptr;
  std::vector<std::u16string> Extensions;  // lower case, no leading dot
};

// Lower-cases the extensions (ASCII letters; the caller's list is changed in
// place) and appends one record. Throws "Invalid length" for an empty list.
void RegisterEditorClass(TGenericEncodingEditorClass classType, std::vector<std::u16string>& extensions);

// The registry in lookup order. The first call fills it with the built-in
// editors, so no editor depends on static initialisation order or on the
// linker keeping an otherwise unreferenced registration object.
std::vector<TGenericEncodingEditorClassSet>& RegisteredEditors();
