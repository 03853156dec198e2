// Loads arbitrary bytes as a file of one format through its editor, changes a
// few fields, saves into the file and checks what a user relies on:
//  - a save that fails leaves the file byte for byte as it was;
//  - a save that succeeds gives a file that loads again, with the new values
//    and every other value, picture and the play time as before;
//  - the audio (what follows the tag, the WAVE data chunk, or the packets
//    after an Ogg stream's headers with their granule positions) is
//    unchanged.
// Built once per format; VELLORO_FUZZ_EXTENSION names the editor's extension.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editing/generic_encoding_editor.h"

#ifndef VELLORO_FUZZ_EXTENSION
#error "VELLORO_FUZZ_EXTENSION must name the format"
#endif

namespace {

using Bytes = std::vector<uint8_t>;
using Prop = TEncoderProp;
using Status = TEncodingProcessStatus;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

void PutLe64(Bytes& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The audio of a single Ogg stream as a save must keep it: every packet
// after the header packets, each with the granule position of its page when
// it is the last packet completed there. Page boundaries and numbers may
// change around the headers, the packets and their timing may not. nullopt
// for anything but whole pages of one stream back to back.
std::optional<Bytes> OggAudio(const Bytes& file, size_t at) {
  std::vector<Bytes> packets;
  std::vector<std::optional<int64_t>> granules;
  Bytes open;
  uint32_t serial = 0;
  bool firstPage = true;
  while (at < file.size()) {
    if (file.size() - at < 27 || std::memcmp(file.data() + at, "OggS", 4) != 0) return std::nullopt;
    const uint8_t* h = file.data() + at;
    const size_t segments = h[26];
    if (file.size() - at < 27 + segments) return std::nullopt;
    size_t dataSize = 0;
    for (size_t i = 0; i < segments; ++i) dataSize += h[27 + i];
    if (file.size() - at - 27 - segments < dataSize) return std::nullopt;
    // One stream only: a second first page (a chained or multiplexed
    // stream) or another serial is left to the other checks.
    const uint32_t pageSerial = Le32(h + 14);
    if (firstPage) serial = pageSerial;
    if (pageSerial != serial || (!firstPage && (h[5] & 0x02))) return std::nullopt;
    firstPage = false;
    int64_t granule = 0;
    for (int i = 7; i >= 0; --i) granule = granule << 8 | h[6 + i];
    const uint8_t* data = h + 27 + segments;
    bool completed = false;
    for (size_t i = 0, offset = 0; i < segments; offset += h[27 + i], ++i) {
      open.insert(open.end(), data + offset, data + offset + h[27 + i]);
      if (h[27 + i] < 255) {
        packets.push_back(std::move(open));
        open.clear();
        granules.emplace_back();
        completed = true;
      }
    }
    if (completed) granules.back() = granule;
    at += 27 + segments + dataSize;
  }
  // How many packets are headers, by codec.
  if (packets.empty()) return std::nullopt;
  const Bytes& first = packets[0];
  size_t headers = 0;
  const auto starts = [&](const char* magic, size_t n) { return first.size() >= n && std::memcmp(first.data(), magic, n) == 0; };
  if (starts("\x01vorbis", 7) || starts("\x80theora", 7)) {
    headers = 3;
  } else if (starts("OpusHead", 8)) {
    headers = 2;
  } else if (starts("\x7F" "FLAC", 5)) {
    // The metadata blocks follow, one per packet, up to the one flagged last.
    if (first.size() >= 13 + 4 && (first[13] & 0x80)) {
      headers = 1;
    } else {
      for (size_t i = 1; i < packets.size() && headers == 0; ++i)
        if (packets[i].empty() || (packets[i][0] & 0x80)) headers = i + 1;
    }
  }
  if (headers == 0 || headers > packets.size()) return std::nullopt;
  Bytes out;
  for (size_t i = headers; i < packets.size(); ++i) {
    PutLe64(out, granules[i] ? static_cast<uint64_t>(*granules[i]) : ~uint64_t{0});
    PutLe64(out, packets[i].size());
    out.insert(out.end(), packets[i].begin(), packets[i].end());
  }
  PutLe64(out, open.size());
  out.insert(out.end(), open.begin(), open.end());
  return out;
}

// The bytes the save must not touch, by format; nullopt when the file's
// layout is too unusual to tell (the other checks still apply).
std::optional<Bytes> AudioRegion(const Bytes& file) {
  const std::string ext = VELLORO_FUZZ_EXTENSION;
  size_t at = 0;
  // A leading ID3v2 tag (the MP3 tag; a stray one before FLAC data), its
  // footer included.
  if (file.size() >= 10 && std::memcmp(file.data(), "ID3", 3) == 0) {
    at = 10 + ((file[6] & 0x7F) << 21 | (file[7] & 0x7F) << 14 | (file[8] & 0x7F) << 7 | (file[9] & 0x7F));
    if (file[3] == 4 && (file[5] & 0x10)) at += 10;
    if (at > file.size()) return std::nullopt;
  }
  if (ext == "mp3") {
    // What follows the leading tag, without the trailing tags the editor may
    // keep in step (ID3v1, and the Lyrics3 block in front of it).
    size_t end = file.size();
    if (end - at >= 128 && std::memcmp(file.data() + end - 128, "TAG", 3) == 0) {
      end -= 128;
      if (end - at >= 15 && std::memcmp(file.data() + end - 9, "LYRICS200", 9) == 0) {
        size_t block = 0;
        for (size_t i = end - 15; i < end - 9; ++i) block = block * 10 + static_cast<size_t>(file[i] - '0');
        const bool digits = std::all_of(file.begin() + static_cast<ptrdiff_t>(end - 15),
                                        file.begin() + static_cast<ptrdiff_t>(end - 9),
                                        [](uint8_t b) { return b >= '0' && b <= '9'; });
        if (digits && block >= 11 && block + 15 <= end - at &&
            std::memcmp(file.data() + end - 15 - block, "LYRICSBEGIN", 11) == 0) {
          end -= block + 15;
        }
      }
    }
    return Bytes(file.begin() + static_cast<ptrdiff_t>(at), file.begin() + static_cast<ptrdiff_t>(end));
  }
  if (file.size() >= at + 4 && std::memcmp(file.data() + at, "OggS", 4) == 0) return OggAudio(file, at);
  if (ext == "flac") {
    if (file.size() < at + 4 || std::memcmp(file.data() + at, "fLaC", 4) != 0) return std::nullopt;
    at += 4;
    for (bool last = false; !last;) {
      if (file.size() < at + 4) return std::nullopt;
      last = (file[at] & 0x80) != 0;
      at += 4 + (file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3]);
    }
    if (at > file.size()) return std::nullopt;
    return Bytes(file.begin() + static_cast<ptrdiff_t>(at), file.end());
  }
  if (ext == "wav") {
    // The data chunk of a plain RIFF file.
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0) return std::nullopt;
    for (size_t pos = 12; file.size() >= pos + 8;) {
      const uint64_t size = Le32(file.data() + pos + 4);
      if (std::memcmp(file.data() + pos, "data", 4) == 0) {
        if (file.size() < pos + 8 + size) return std::nullopt;
        return Bytes(file.begin() + static_cast<ptrdiff_t>(pos + 8),
                     file.begin() + static_cast<ptrdiff_t>(pos + 8 + size));
      }
      pos += 8 + size + (size & 1);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

struct TPicture {
  TArtworkType Type;
  std::u16string Mime, Description;
  Bytes Data;
  bool operator==(const TPicture&) const = default;
};

struct TValues {
  std::vector<std::u16string> Texts;
  std::vector<uint32_t> Numbers;
  std::vector<TPicture> Pictures;
  uint32_t PlayTime = 0;
};

// Every value the editor shows, except those the fuzz run changes.
TValues Read(TGenericEncodingEditor& e, bool titleChanged, bool yearChanged) {
  TValues v;
  const std::pair<Prop, std::u16string (TGenericEncodingEditor::*)()> texts[] = {
      {Prop::Artist, &TGenericEncodingEditor::GetArtist},     {Prop::Album, &TGenericEncodingEditor::GetAlbum},
      {Prop::AlbumArtist, &TGenericEncodingEditor::GetAlbumArtist},
      {Prop::Composer, &TGenericEncodingEditor::GetComposer}, {Prop::Comment, &TGenericEncodingEditor::GetComment},
      {Prop::Genre, &TGenericEncodingEditor::GetGenre},       {Prop::Lyrics, &TGenericEncodingEditor::GetLyrics}};
  for (const auto& [prop, get] : texts)
    if (e.Supports(prop)) v.Texts.push_back((e.*get)());
  if (e.Supports(Prop::Title) && !titleChanged) v.Texts.push_back(e.GetTitle());
  if (e.Supports(Prop::TrackNo)) v.Numbers.push_back(e.GetTrackNo());
  if (e.Supports(Prop::TrackCount)) v.Numbers.push_back(e.GetTrackCount());
  if (e.Supports(Prop::Year) && !yearChanged) v.Numbers.push_back(e.GetYear());
  if (e.Supports(Prop::Artwork)) {
    const uint32_t n = e.GetArtworkCount();
    for (uint32_t i = 0; i < n; ++i) {
      TPicture p{};
      std::unique_ptr<TStream> s = e.GetArtworkS(static_cast<int32_t>(i), p.Type, p.Mime, p.Description);
      if (s) {
        p.Data.resize(static_cast<size_t>(s->Size()));
        s->SetPosition(0);
        if (!p.Data.empty()) s->ReadBuffer(p.Data.data(), static_cast<int64_t>(p.Data.size()));
      }
      v.Pictures.push_back(std::move(p));
    }
  }
  if (e.Supports(Prop::PlayTime)) v.PlayTime = e.GetPlayTime();
  return v;
}

bool Loaded(Status s) { return s == Status::Success || s == Status::TagNotFound || s == Status::TagEmpty; }

std::string Folder() {
  static const std::string folder = [] {
    char templ[] = "/tmp/velloro-save-fuzz-XXXXXX";
    const char* made = ::mkdtemp(templ);
    if (!made) Broken("no temporary folder");
    return std::string(made);
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = Folder() + "/input." + VELLORO_FUZZ_EXTENSION;
  WriteFile(path, data, size);
  const Bytes input(data, data + size);

  std::unique_ptr<TGenericEncodingEditor> editor = TGenericEncodingEditor::CreateNew(u"" VELLORO_FUZZ_EXTENSION);
  if (!Loaded(editor->LoadFromFile(path)) || !editor->Supports(TEncoderFeature::Writing)) {
    ::unlink(path.c_str());
    return 0;
  }
  // The last byte picks the kind of change: a short or a long title (in
  // place or a rewrite), with or without a new year.
  const uint8_t pick = size ? data[size - 1] : 0;
  const bool changeYear = (pick & 1) != 0 && editor->Supports(Prop::Year);
  const std::u16string title = (pick & 2) ? std::u16string(3000, u'\u00e9') : u"T\u00fctel \U0001F3B5";
  const TValues before = Read(*editor, true, changeYear);
  editor->SetTitle(title);
  if (changeYear) editor->SetYear(1987);

  const Status saved = editor->SaveToFile(path);
  const Bytes after = ReadFile(path);
  if (saved != Status::Success) {
    if (after != input) Broken("a failed save changed the file");
    ::unlink(path.c_str());
    return 0;
  }

  std::unique_ptr<TGenericEncodingEditor> again = TGenericEncodingEditor::CreateNew(u"" VELLORO_FUZZ_EXTENSION);
  if (!Loaded(again->LoadFromFile(path))) Broken("the saved file does not load");
  if (again->GetTitle() != title) Broken("the new title did not come back");
  if (changeYear && again->GetYear() != 1987) Broken("the new year did not come back");
  const TValues now = Read(*again, true, changeYear);
  if (now.Texts != before.Texts || now.Numbers != before.Numbers) Broken("a value nobody changed changed");
  if (now.Pictures != before.Pictures) Broken("the pictures changed");
  if (now.PlayTime != before.PlayTime) Broken("the play time changed");
  const std::optional<Bytes> audioBefore = AudioRegion(input);
  if (audioBefore && AudioRegion(after) != audioBefore) Broken("the audio changed");
  ::unlink(path.c_str());
  return 0;
}
