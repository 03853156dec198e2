// Feeds arbitrary bytes to the Ogg Vorbis / Opus comment loader (header
// pages, comment block, play time with the deep bit-rate scan), reads every
// entry as text, list and picture, then saves the tag with one entry changed
// into the same bytes and loads the result again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/memory_stream.h"
#include "tags/opus_tag.h"

namespace {

void ReadAllFrames(TOpusTag& tag) {
  for (int i = 0; i < tag.Count(); ++i) {
    TOpusTagFrame* f = tag.Frame(i);
    f->GetAsText();
    std::vector<std::u16string> list;
    f->GetAsList(list);
    TMemoryStream picture;
    TOpusVorbisCoverArtInfo info;
    tag.GetCoverArtFromFrame(i, picture, info);
    if (f->Format == otffBinary) {
      TMemoryStream binary;
      tag.ReadBinaryFrame(i, binary);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool deepScan = size > 0 && (data[size - 1] & 1) != 0;
  TMemoryStream input(std::vector<uint8_t>(data, data + size));
  TOpusTag tag;
  tag.ParsePlayTime = true;
  tag.DeepOpusBitRateScan = deepScan;
  tag.DeepVorbisBitRateScan = deepScan;
  if (tag.LoadFromStream(input) != 0) return 0;
  ReadAllFrames(tag);

  tag.WritePadding = deepScan;
  tag.SetTextFrameText(u"TITLE", u"fuzz");
  TMemoryStream output(std::vector<uint8_t>(data, data + size));
  if (tag.SaveToStream(output) == 0) {
    TOpusTag again;
    again.LoadFromStream(output);
    ReadAllFrames(again);
  }
  return 0;
}
