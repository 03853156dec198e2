// Feeds arbitrary bytes to the ID3v2 loader as a chunked container (WAVE,
// RF64, AIFF, DSF, DFF): the chunk walk, the audio information and the tag
// inside. A loaded file is then saved to memory through the container's own
// save path and loaded again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/memory_stream.h"
#include "tags/id3v2_tag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool buffered = size > 0 && (data[size - 1] & 1) != 0;
  TMemoryStream input(std::vector<uint8_t>(data, data + size));
  TID3v2Tag tag;
  const int result = tag.LoadFromStream(input, buffered);
  tag.GetPlayTime();
  tag.GetSampleCount();
  if (result != 0 && result != 1) return 0;
  if (tag.FrameCount() == 0) tag.SetUnicodeText("TIT2", u"fuzz");
  // Small padding so that the in-place, resize and append paths all occur.
  tag.PaddingToWrite = size % 64;

  TMemoryStream output(std::vector<uint8_t>(data, data + size));
  if (tag.SaveToStream(output, !buffered) == 0) {
    TID3v2Tag again;
    output.SetPosition(0);
    again.LoadFromStream(output, buffered);
    again.GetPlayTime();
  }
  return 0;
}
