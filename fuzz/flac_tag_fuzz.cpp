// Feeds arbitrary bytes to the FLAC loader (native and Ogg FLAC), reads every
// entry and picture, then saves the tag to memory and loads the result again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/memory_stream.h"
#include "tags/flac_picture.h"
#include "tags/flac_tag.h"

namespace {

void ReadAll(TFlacTag& tag) {
  for (int i = 0; i < tag.Count(); ++i) {
    std::vector<std::u16string> list;
    tag.Tags[i]->GetAsText();
    tag.Tags[i]->GetAsList(list);
  }
  for (int i = 0; i < tag.CoverArtCount(); ++i) {
    TMemoryStream picture;
    TFlacTagCoverArtInfo info;
    if (tag.GetCoverArt(i, picture, info)) {
      uint32_t w = 0, h = 0, d = 0;
      flacpicture::ReadPictureDimensions(picture.Bytes(), w, h, d);
    }
  }
  tag.Playtime();
  tag.Ratio();
  tag.ChannelMode();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool buffered = size > 0 && (data[size - 1] & 1) != 0;
  TMemoryStream input(std::vector<uint8_t>(data, data + size));
  TFlacTag tag;
  if (tag.LoadFromStream(input, buffered) != 0) return 0;
  ReadAll(tag);

  // Alternate between an in-place change and one that forces a rewrite.
  tag.SetTextFrameText(u"TITLE", (size & 2) ? std::u16string(5000, u'x') : u"t");
  tag.PaddingSizeToWrite = 64;
  TMemoryStream output(std::vector<uint8_t>(data, data + size));
  if (tag.SaveToStream(output, !buffered) == 0) {
    TFlacTag again;
    again.LoadFromStream(output, buffered);
    ReadAll(again);
  }
  return 0;
}
