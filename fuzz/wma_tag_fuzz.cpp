// Feeds arbitrary bytes to the ASF header reader, then reads every attribute
// as text, integer, GUID and list, every picture, and the computed
// properties.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/memory_stream.h"
#include "tags/wma_tag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream input(std::vector<uint8_t>(data, data + size));
  TWMATag tag;
  tag.NormalizeRatingTo255 = size > 0 && (data[0] & 1) != 0;
  tag.LoadFromStream(input);
  for (int i = 0; i < tag.Count(); ++i) {
    TWMATagFrame* f = tag.Frame(i);
    f->GetAsText();
    f->GetAsInteger();
    TWMAGuid guid{};
    f->GetAsGUID(guid);
    std::vector<TWMAListItem> list;
    f->GetAsList(list);
    TMemoryStream picture;
    std::u16string mime, description;
    uint8_t type = 0;
    uint32_t pictureSize = 0;
    tag.GetCoverArtInfo(i, mime, type, description, pictureSize);
    tag.GetCoverArtFromFrame(i, picture, mime, type, description);
    tag.ValidatePictureFrame(i);
  }
  tag.Duration();
  tag.BitRate();
  tag.CalculateTagSize();
  TWMATag copy;
  copy.Assign(tag);
  return 0;
}
