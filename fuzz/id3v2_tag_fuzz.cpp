// Feeds arbitrary bytes to the ID3v2 loader (tag, frames and the MPEG stream
// information behind it), reads every frame through the content accessors,
// then saves the tag to memory and loads the result again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/memory_stream.h"
#include "tags/id3v2_tag.h"

namespace {

// Results are thrown away; what counts is that each accessor runs on whatever the loader accepted.
// Sub-frames are reached by recursion, but only for a frame that no earlier branch claims by its
// ID.
void ReadAllFrames(TID3v2Frames& frames) {
  for (int i = 0; i < frames.FrameCount(); ++i) {
    TID3v2Frame* f = frames.Frame(i);
    if (f->ID[0] == 'T') {
      std::vector<std::u16string> list;
      frames.GetUnicodeText(i);
      frames.GetUnicodeTextMultiple(i, list);
    } else if (f->IDIs("COMM") || f->IDIs("USLT")) {
      TLanguageID lang;
      std::u16string desc;
      frames.GetUnicodeContent(i, lang, desc);
    } else if (f->IDIs("APIC")) {
      TMemoryStream pic;
      std::u16string mime, desc;
      uint8_t type = 0;
      frames.GetUnicodeCoverPictureStream(i, pic, mime, desc, type);
    } else if (f->IDIs("POPM")) {
      std::u16string email;
      uint8_t rating = 0;
      int32_t counter = 0;
      frames.GetPopularimeter(i, email, rating, counter);
    } else if (f->IDIs("UFID")) {
      std::u16string owner, id;
      frames.GetUFID(i, owner, id);
    } else if (f->ID[0] == 'W') {
      frames.GetURL(i);
    } else if (auto* sub = dynamic_cast<TID3v2FrameWithSubFrames*>(f)) {
      if (sub->SubFrames) ReadAllFrames(*sub->SubFrames);
    }
  }
}

}  // namespace

// The low bit of the last byte picks the buffered mode, yet that byte stays part of the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool buffered = size > 0 && (data[size - 1] & 1) != 0;
  TMemoryStream input(std::vector<uint8_t>(data, data + size));
  TID3v2Tag tag;
  tag.BeginningSearchLength = 64;
  const int result = tag.LoadFromStream(input, buffered);
  // Bytes the stream loader refuses still go through the memory loader, whose result does not
  // matter.
  if (result != 0) {
    tag.LoadFromMemory(data, size);
    return 0;
  }
  ReadAllFrames(tag);
  tag.GetPlayTime();
  tag.GetSampleCount();

  // Starts as a copy of the input, so the save meets the existing tag and audio rather than an
  // empty stream.
  TMemoryStream output(std::vector<uint8_t>(data, data + size));
  if (tag.SaveToStream(output, buffered) == 0) {
    TID3v2Tag again;
    output.SetPosition(0);
    // Loads in the opposite mode to the first load, so one input exercises both.
    again.LoadFromStream(output, !buffered);
    ReadAllFrames(again);
  }
  return 0;
}
