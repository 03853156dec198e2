// Feeds arbitrary bytes to the ASF header reader, then reads every attribute
// as text, integer, GUID and list, every picture, and the computed
// properties. The same bytes are also loaded from a file, where long
// pictures stay on disk until taken: both loads must give the same pictures.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/memory_stream.h"
#include "tags/wma_tag.h"

namespace {

struct TPicture {
  bool Read = false;
  std::u16string Mime, Description;
  uint8_t Type = 0;
  uint32_t Size = 0;
  std::vector<uint8_t> Data;
  bool operator==(const TPicture&) const = default;
};

std::vector<TPicture> Pictures(const TWMATag& tag) {
  std::vector<TPicture> pictures;
  for (int i = 0; i < tag.CoverArtCount(); ++i) {
    const int index = tag.GetFrameIndexOfCoverArtIndex(i);
    TPicture p;
    tag.GetCoverArtInfo(index, p.Mime, p.Type, p.Description, p.Size);
    TMemoryStream data;
    p.Read = tag.GetCoverArtFromFrame(index, data, p.Mime, p.Type, p.Description);
    p.Data = data.Data();
    pictures.push_back(std::move(p));
  }
  return pictures;
}

// The input as a file in a private folder, removed when the fuzzer exits
// normally (a crash leaves it next to the crash report, which is useful).
struct TInputFile {
  std::string Folder;
  std::string Path;
  TInputFile() {
    char folder[] = "/tmp/velloro-wma-fuzz-XXXXXX";
    if (::mkdtemp(folder) == nullptr) std::abort();
    Folder = folder;
    Path = Folder + "/input.wma";
  }
  ~TInputFile() {
    ::unlink(Path.c_str());
    ::rmdir(Folder.c_str());
  }
};

const std::string& InputPath() {
  static const TInputFile file;
  return file.Path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream input(std::vector<uint8_t>(data, data + size));
  TWMATag tag;
  tag.NormalizeRatingTo255 = size > 0 && (data[0] & 1) != 0;
  const int result = tag.LoadFromStream(input);

  {
    std::ofstream out(InputPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  TWMATag fromFile;
  fromFile.NormalizeRatingTo255 = tag.NormalizeRatingTo255;
  if (fromFile.LoadFromFile(InputPath()) != result || fromFile.Count() != tag.Count() ||
      Pictures(fromFile) != Pictures(tag)) {
    std::fprintf(stderr, "a load from the file differs from a load from memory\n");
    std::abort();
  }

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
  for (int i = 0; i < fromFile.Count(); ++i) fromFile.ValidatePictureFrame(i);
  if (fromFile.CalculateTagSize() != tag.CalculateTagSize()) std::abort();
  tag.Duration();
  tag.BitRate();
  TWMATag copy;
  copy.Assign(tag);
  return 0;
}
