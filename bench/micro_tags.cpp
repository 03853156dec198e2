// Micro-benchmarks of the tag engine's hot paths: parsing a big ID3v2 tag
// from memory, a Vorbis comment block, the Ogg page checksum, base64 decoding
// of a picture and ID3v2 unsynchronisation removal, and saving a tag of 200k
// frames (engine and MP3 editor), whose time must grow linearly. Inputs are built here,
// deterministically, so runs compare across machines and commits.
//
//   build/release/bench/micro-tags [--benchmark_filter=REGEX] [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "editing/mp3_editor.h"
#include "platform/memory_stream.h"
#include "tags/base64.h"
#include "tags/id3v2_tag.h"
#include "tags/ogg_page.h"
#include "tags/vorbis_comment.h"

namespace {

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

void Append(std::vector<uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void AppendBE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void AppendLE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 0; shift <= 24; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

std::u16string SampleText(int n) {
  const std::string digits = std::to_string(n);
  return u"Gr\u00FC\u00DFe aus K\u00F6ln \u6771\u4EAC, Folge " + std::u16string(digits.begin(), digits.end());
}

// UTF-16LE with a byte-order mark, no terminator.
void AppendUtf16(std::vector<uint8_t>& out, std::u16string_view text) {
  out.push_back(0xFF);
  out.push_back(0xFE);
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
}

// An ID3v2.3 tag of 200 frames as a tagger leaves a well-filled file: text
// frames in ISO-8859-1 and UTF-16, user text frames, comments and lyrics.
std::vector<uint8_t> Id3v2TagOf200Frames() {
  static const char* const kTextIds[] = {"TIT2", "TPE1", "TALB", "TPE2", "TCOM", "TCON", "TYER", "TRCK",
                                         "TPOS", "TBPM", "TKEY", "TLAN", "TPUB", "TCOP", "TENC", "TSSE"};
  std::vector<uint8_t> frames;
  for (int i = 0; i < 200; ++i) {
    std::vector<uint8_t> content;
    std::string id;
    switch (i % 5) {
      case 0:
      case 1:
        id = kTextIds[i % 16];
        content.push_back(0);  // ISO-8859-1
        Append(content, "Plain text value number " + std::to_string(i));
        break;
      case 2:
        id = kTextIds[(i + 7) % 16];
        content.push_back(1);  // UTF-16 with BOM
        AppendUtf16(content, SampleText(i));
        break;
      case 3:
        id = "TXXX";
        content.push_back(0);
        Append(content, "DESCRIPTION " + std::to_string(i));
        content.push_back(0);
        Append(content, "user-defined value " + std::to_string(i * 7919));
        break;
      default: {
        id = i % 10 == 4 ? "COMM" : "USLT";
        content.push_back(1);
        Append(content, "eng");
        content.push_back(0xFF);  // empty UTF-16 description: byte-order mark and terminator
        content.push_back(0xFE);
        content.push_back(0);
        content.push_back(0);
        std::u16string text = SampleText(i);
        if (id == "USLT") {
          for (int line = 0; line < 12; ++line) text += u"\n" + SampleText(line);
        }
        AppendUtf16(content, text);
        break;
      }
    }
    Append(frames, id);
    AppendBE32(frames, static_cast<uint32_t>(content.size()));
    frames.push_back(0);
    frames.push_back(0);
    frames.insert(frames.end(), content.begin(), content.end());
  }
  frames.resize(frames.size() + 1024, 0);  // padding
  std::vector<uint8_t> tag = {'I', 'D', '3', 3, 0, 0};
  uint8_t size[4];
  id3v2::EncodeSynchsafe(static_cast<uint32_t>(frames.size()), size, 4);
  tag.insert(tag.end(), size, size + 4);
  tag.insert(tag.end(), frames.begin(), frames.end());
  return tag;
}

void BM_Id3v2LoadFromMemory200Frames(benchmark::State& state) {
  const std::vector<uint8_t> tag = Id3v2TagOf200Frames();
  int frames = 0;
  for (auto _ : state) {
    TID3v2Tag parsed;
    parsed.ParseAudioAttributes = false;
    const int result = parsed.LoadFromMemory(tag.data(), tag.size());
    if (result != id3v2result::Success) state.SkipWithError("the tag did not load");
    frames = parsed.FrameCount();
    benchmark::DoNotOptimize(frames);
  }
  state.counters["frames"] = frames;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(tag.size()));
}
BENCHMARK(BM_Id3v2LoadFromMemory200Frames);

// The same tag, then every text frame's value decoded, as the editors do.
void BM_Id3v2LoadAndDecodeText200Frames(benchmark::State& state) {
  const std::vector<uint8_t> tag = Id3v2TagOf200Frames();
  for (auto _ : state) {
    TID3v2Tag parsed;
    parsed.ParseAudioAttributes = false;
    parsed.LoadFromMemory(tag.data(), tag.size());
    size_t chars = 0;
    for (int i = 0; i < parsed.FrameCount(); ++i) {
      if (parsed.Frame(i)->ID[0] == 'T') chars += parsed.GetUnicodeText(i).size();
    }
    benchmark::DoNotOptimize(chars);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(tag.size()));
}
BENCHMARK(BM_Id3v2LoadAndDecodeText200Frames);

// A Vorbis comment block: vendor, `fields` text entries and, with picture
// set, one METADATA_BLOCK_PICTURE entry of a 300 KB picture in base64.
std::vector<uint8_t> VorbisCommentBlock(int fields, bool picture) {
  std::vector<std::string> entries;
  static const char* const kNames[] = {"TITLE", "ARTIST", "ALBUM", "ALBUMARTIST", "COMPOSER", "GENRE",
                                       "DATE", "TRACKNUMBER", "TRACKTOTAL", "COMMENT", "LYRICS", "ISRC"};
  for (int i = 0; i < fields; ++i) {
    entries.push_back(std::string(kNames[i % 12]) + "=Stra\xC3\x9F" "e nach S\xC3\xBC" "den \xE6\x9C\x88 " +
                      std::to_string(i));
  }
  if (picture) entries.push_back("METADATA_BLOCK_PICTURE=" + base64::Encode(RandomBytes(300 * 1024, 7)));
  std::vector<uint8_t> block;
  const std::string vendor = "Lavf59.27.100";
  AppendLE32(block, static_cast<uint32_t>(vendor.size()));
  Append(block, vendor);
  AppendLE32(block, static_cast<uint32_t>(entries.size()));
  for (const auto& e : entries) {
    AppendLE32(block, static_cast<uint32_t>(e.size()));
    Append(block, e);
  }
  return block;
}

void BM_VorbisCommentParse(benchmark::State& state) {
  const std::vector<uint8_t> block = VorbisCommentBlock(static_cast<int>(state.range(0)), state.range(1) != 0);
  TMemoryStream stream(block);
  for (auto _ : state) {
    stream.SetPosition(0);
    vorbiscomment::TParsedBlock parsed;
    if (vorbiscomment::ParseBlock(stream, parsed, vorbiscomment::nlSkip) != vorbiscomment::vcpOk) {
      state.SkipWithError("the block did not parse");
    }
    benchmark::DoNotOptimize(parsed.Entries.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.size()));
}
// 12 fields; 12 fields and a picture; 1000 small fields.
BENCHMARK(BM_VorbisCommentParse)->Args({12, 0})->Args({12, 1})->Args({1000, 0});

void BM_OggCrcFullPage(benchmark::State& state) {
  const std::vector<uint8_t> page = RandomBytes(ogg::kMaxPageHeaderSize + ogg::kMaxPageDataSize, 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ogg::Crc(page));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_OggCrcFullPage);

void BM_Base64Decode1MB(benchmark::State& state) {
  const std::string text = base64::Encode(RandomBytes(1024 * 1024, 5));
  for (auto _ : state) {
    const std::vector<uint8_t> decoded = base64::Decode(std::string_view(text));
    benchmark::DoNotOptimize(decoded.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Base64Decode1MB);

// 1 MB of picture-like bytes after unsynchronisation: random data carries a
// 0xFF every 256 bytes on average, and each one that precedes a zero or a
// byte >= 0xE0 gets a 0x00 inserted.
void BM_Id3v2RemoveUnsynchronisation1MB(benchmark::State& state) {
  const std::vector<uint8_t> unsynchronised = id3v2::ApplyUnsynchronisation(RandomBytes(1024 * 1024, 9));
  for (auto _ : state) {
    const std::vector<uint8_t> plain = id3v2::RemoveUnsynchronisation(unsynchronised);
    benchmark::DoNotOptimize(plain.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(unsynchronised.size()));
}
BENCHMARK(BM_Id3v2RemoveUnsynchronisation1MB);

// A version-2.3 tag of `count` frames after a title, repeating: a year and
// a date (which a save as 2.4 joins into one time stamp), a user text and a
// small picture. Then a few MPEG frames, so that it is a whole MP3 file.
std::vector<uint8_t> Mp3WithManyFrames(int count) {
  std::vector<uint8_t> frames;
  const auto add = [&](std::string_view id, const std::vector<uint8_t>& content) {
    Append(frames, id);
    AppendBE32(frames, static_cast<uint32_t>(content.size()));
    frames.push_back(0);
    frames.push_back(0);
    frames.insert(frames.end(), content.begin(), content.end());
  };
  const auto text = [](std::string_view value) {
    std::vector<uint8_t> content{0};
    Append(content, value);
    return content;
  };
  add("TIT2", text("Title"));
  for (int i = 0; i < count; ++i) {
    switch (i % 4) {
      case 0: add("TYER", text("1999")); break;
      case 1: add("TDAT", text("1503")); break;
      case 2: add("TXXX", text("DESCRIPTION " + std::to_string(i) + std::string(1, '\0') + "value")); break;
      default: {
        std::vector<uint8_t> picture = text("image/png");
        picture.push_back(0);
        picture.push_back(3);
        picture.push_back(0);
        Append(picture, "PNG " + std::to_string(i));
        add("APIC", picture);
      }
    }
  }
  std::vector<uint8_t> file = {'I', 'D', '3', 3, 0, 0};
  uint8_t size[4];
  id3v2::EncodeSynchsafe(static_cast<uint32_t>(frames.size()), size, 4);
  file.insert(file.end(), size, size + 4);
  file.insert(file.end(), frames.begin(), frames.end());
  for (int frame = 0; frame < 20; ++frame) {  // 128 kbit/s, 44.1 kHz: 417 bytes each
    const uint8_t header[] = {0xFF, 0xFB, 0x90, 0x00};
    file.insert(file.end(), header, header + 4);
    file.resize(file.size() + 413, 0);
  }
  return file;
}

// The engine alone: a loaded tag of 200k frames saved as 2.4 into memory.
void BM_Id3v2SaveAs24_200kFrames(benchmark::State& state) {
  const std::vector<uint8_t> file = Mp3WithManyFrames(200000);
  int64_t written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TID3v2Tag tag;
    TMemoryStream source(file);
    tag.LoadFromStream(source, false);
    TMemoryStream target;
    state.ResumeTiming();
    tag.WriteVersion = sfid3v24;
    if (tag.SaveToStream(target, false) != id3v2result::Success) state.SkipWithError("the tag did not save");
    written = target.Size();
  }
  state.counters["bytes_written"] = static_cast<double>(written);
}
BENCHMARK(BM_Id3v2SaveAs24_200kFrames)->Unit(benchmark::kMillisecond);

// Deleting every picture of a tag of 200k frames, half of them pictures
// between the other frames.
void BM_Id3v2DeleteAllCoverArts200kFrames(benchmark::State& state) {
  const std::vector<uint8_t> file = Mp3WithManyFrames(200000);
  for (auto _ : state) {
    state.PauseTiming();
    TID3v2Tag tag;
    TMemoryStream source(file);
    tag.LoadFromStream(source, false);
    state.ResumeTiming();
    tag.DeleteAllCoverArts();
    benchmark::DoNotOptimize(tag.FrameCount());
  }
}
BENCHMARK(BM_Id3v2DeleteAllCoverArts200kFrames)->Unit(benchmark::kMillisecond);

// What 'velloro-tag set FILE --title X' does: the MP3 editor loads the file,
// changes the title and saves it as 2.4 (a rewrite into a new file).
void BM_MP3EditorSave200kFrames(benchmark::State& state) {
  const std::vector<uint8_t> file = Mp3WithManyFrames(200000);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "velloro-micro-tags";
  std::filesystem::create_directories(dir);
  const std::string name = (dir / "many-frames.mp3").string();
  for (auto _ : state) {
    state.PauseTiming();
    {
      std::ofstream out(name, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    state.ResumeTiming();
    TMP3Editor editor;
    if (editor.LoadFromFile(name) != TEncodingProcessStatus::Success) state.SkipWithError("the file did not load");
    editor.SetTitle(u"A new title");
    if (editor.SaveToFile(name) != TEncodingProcessStatus::Success) state.SkipWithError("the file did not save");
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MP3EditorSave200kFrames)->Unit(benchmark::kMillisecond);

// What 'velloro-tag picture list' does with a tag of 200k frames, a quarter of
// them pictures: the type, MIME type, description and size of each, in
// order. Each picture used to be looked up by scanning the frames.
void BM_MP3EditorListPictures200kFrames(benchmark::State& state) {
  const std::vector<uint8_t> file = Mp3WithManyFrames(200000);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "velloro-micro-tags-pictures";
  std::filesystem::create_directories(dir);
  const std::string name = (dir / "many-pictures.mp3").string();
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  TMP3Editor editor;
  if (editor.LoadFromFile(name) != TEncodingProcessStatus::Success) state.SkipWithError("the file did not load");
  for (auto _ : state) {
    uint64_t total = 0;
    const uint32_t count = editor.GetArtworkCount();
    for (uint32_t i = 0; i < count; ++i) {
      TArtworkType type{};
      std::u16string mime;
      std::u16string description;
      uint64_t size = 0;
      if (editor.GetArtworkInfo(static_cast<int32_t>(i), type, mime, description, size)) total += size;
    }
    benchmark::DoNotOptimize(total);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MP3EditorListPictures200kFrames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
