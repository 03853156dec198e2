// Feeds arbitrary bytes to the WAV tag loader (RIFF and RF64 chunk walks,
// INFO, bext, cart and EVNT chunks), reads every entry and field, then saves
// the tag with one entry changed into the same bytes (with the repair on for
// odd inputs) and loads the result again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/memory_stream.h"
#include "tags/wav_tag.h"

namespace {

void ReadAll(TWAVTag& tag) {
  for (int i = 0; i < tag.Count(); ++i) {
    TWAVTagFrame* f = tag.Frame(i);
    f->GetAsText();
    std::vector<std::u16string> list;
    f->GetAsList(list);
  }
  tag.BEXT->Description();
  tag.BEXT->UMID();
  tag.BEXT->CodingHistory();
  tag.CART->Title();
  tag.CART->URL();
  tag.CART->TagText();
  TCART_TIMER timer;
  for (int i = 0; i < 8; ++i) tag.CART->GetPostTimer(i, timer);
  tag.Codec();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream input(std::vector<uint8_t>(data, data + size));
  TWAVTag tag;
  if (tag.LoadFromStream(input) != 0) return 0;
  ReadAll(tag);

  tag.AutomaticallyFix = size > 0 && (data[size - 1] & 1) != 0;
  tag.SetTextFrameText(u"INAM", u"fuzz");
  TMemoryStream output(std::vector<uint8_t>(data, data + size));
  if (tag.SaveToStream(output) == 0) {
    TWAVTag again;
    again.LoadFromStream(output);
    ReadAll(again);
  }
  return 0;
}
