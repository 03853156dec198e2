// Feeds arbitrary bytes to the ID3v1 trailer and Lyrics3 reader as the end of
// a file, and reads every field and lyrics frame.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/memory_stream.h"
#include "tags/id3v1_tag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream input(std::vector<uint8_t>(data, data + size));
  TID3v1Tag tag;
  tag.TrimText = size > 0 && (data[0] & 1) != 0;
  tag.ReturnANSIText = size > 0 && (data[0] & 2) != 0;
  if (tag.LoadFromStream(input) != TID3v1Tag::ResultSuccess) return 0;
  size_t sum = tag.Title.size() + tag.Artist.size() + tag.Album.size() + tag.Year.size() + tag.Comment.size() +
               tag.Genre.size() + tag.TrackString.size() + tag.GetLyrics().size();
  for (const auto& frame : tag.LyricsFrames) sum += frame ? 1 : 0;
  // A Lyrics3 block reported must lie within the data.
  if (tag.LyricsSize() > size) __builtin_trap();
  return sum == static_cast<size_t>(-1);
}
