// Loads each file named on the command line with the ID3v2 engine and prints
// what it found together with the bytes the process read while loading it
// (rchar of /proc/self/io: every byte returned by read(2), cached or not).
#include <cinttypes>
#include <cstdio>
#include <string>

#include "bench/proc_io.h"
#include "platform/text.h"
#include "tags/id3v2_tag.h"

namespace {

const char* SourceTypeName(TSourceFileType t) {
  switch (t) {
    case sftMPEG: return "MPEG";
    case sftWAVE: return "WAVE";
    case sftRF64: return "RF64";
    case sftAIFF: return "AIFF";
    case sftDSF: return "DSF";
    case sftDFF: return "DFF";
    default: return "unknown";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    TID3v2Tag tag;
    const int64_t before = BytesReadSoFar();
    const int result = tag.LoadFromFile(argv[i]);
    const double playTime = tag.GetPlayTime();
    const int64_t read = BytesReadSoFar() - before;
    std::printf("%s\n  result %d, ID3v2.%d, %d frames, tag %" PRIu32 " bytes, audio %s\n", argv[i], result,
                tag.MajorVersion, tag.FrameCount(), tag.Size, SourceTypeName(tag.SourceFileType()));
    std::printf("  bit rate %d kbit/s, play time %.3f s, file %" PRId64 " bytes, read %" PRId64 " bytes\n",
                tag.BitRate(), playTime, tag.FileSize(), read);
    for (int f = 0; f < tag.FrameCount(); ++f) {
      TID3v2Frame* frame = tag.Frame(f);
      std::string id(frame->ID.begin(), frame->ID.end());
      std::string text;
      if (frame->ID[0] == 'T') text = platform::U16ToUtf8String(tag.GetUnicodeText(f));
      if (text.size() > 60) text = text.substr(0, 60) + "...";
      std::printf("    %-4.4s %8" PRId64 " bytes  %s\n", id.c_str(), frame->Stream.Size(), text.c_str());
    }
    if (result > 1) ++failures;
  }
  return failures ? 1 : 0;
}
