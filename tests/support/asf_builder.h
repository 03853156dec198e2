// ASF (Windows Media) headers built byte by byte for the tests of the WMA
// tag and editor: the header object with file properties, content
// description, extended content description, header extension with metadata
// and metadata library objects, stream properties and codec list, followed by
// a small data object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testsupport {

// ASF value types as stored in the descriptors.
enum TAsfType : uint16_t { asfText = 0, asfBytes = 1, asfBool = 2, asfDword = 3, asfQword = 4, asfWord = 5, asfGuid = 6 };

// Object GUIDs written in their usual text form.
inline constexpr const char* kAsfHeaderGuid = "75B22630-668E-11CF-A6D9-00AA0062CE6C";
inline constexpr const char* kAsfFilePropertiesGuid = "8CABDCA1-A947-11CF-8EE4-00C00C205365";
inline constexpr const char* kAsfContentDescriptionGuid = "75B22633-668E-11CF-A6D9-00AA0062CE6C";
inline constexpr const char* kAsfExtendedContentGuid = "D2D0A440-E307-11D2-97F0-00A0C95EA850";

// 16 bytes in stored order: the first three groups little-endian.
Bytes AsfGuid(std::string_view text);
// An object: GUID, 64-bit size including these 24 bytes, body.
Bytes AsfObject(std::string_view guid, const Bytes& body);
Bytes AsfText(std::u16string_view text);  // UTF-16LE with a terminating zero unit
Bytes AsfLE(uint64_t value, int bytes);
// A "WM/Picture" value as stored in the file.
Bytes AsfPicture(uint8_t type, std::u16string_view mime, std::u16string_view description, const Bytes& data);

class TAsfBuilder {
 public:
  // playDuration in 100 ns units, preroll in milliseconds.
  TAsfBuilder& FileProperties(uint64_t playDuration, uint64_t prerollMs, uint32_t flags, uint32_t maxBitrate,
                              uint64_t fileSize = 0);
  TAsfBuilder& ContentDescription(std::u16string_view title, std::u16string_view author,
                                  std::u16string_view copyright = u"", std::u16string_view description = u"",
                                  std::u16string_view rating = u"");
  TAsfBuilder& Extended(std::u16string_view name, uint16_t type, const Bytes& value);
  TAsfBuilder& Metadata(std::u16string_view name, uint16_t type, const Bytes& value, uint16_t stream = 0);
  TAsfBuilder& Library(std::u16string_view name, uint16_t type, const Bytes& value, uint16_t stream = 0,
                       uint16_t language = 0);
  // A stream properties object; an audio stream carries a WAVEFORMATEX with
  // the given average bytes per second when that is not 0, a video stream
  // no type-specific data.
  TAsfBuilder& AudioStream(uint32_t averageBytesPerSecond = 0, uint16_t stream = 1);
  TAsfBuilder& VideoStream(uint16_t stream);
  // An extended stream properties object (in the header extension) giving
  // the stream's data bit rate.
  TAsfBuilder& StreamBitrate(uint16_t stream, uint32_t dataBitrate);
  TAsfBuilder& Codec(std::u16string_view name, std::u16string_view description);
  TAsfBuilder& Raw(const Bytes& object);  // any object, as given

  Bytes Build() const;

 private:
  Bytes FFileProperties, FContent, FCodecs, FRaw;
  std::vector<Bytes> FStreams, FExtended, FMetadata, FLibrary, FStreamBitrates;
};

}  // namespace testsupport
