// The TagLib side of the whole-process comparison: reads, for each file named
// on the command line, the properties `velloro-tag show --json` prints (title,
// artist, album, album artist, composer, genre, comment, lyrics, year, track
// number and count, bit rate, play time, pictures with their sizes) and
// prints one JSON line per file, so it does the same output work.
//
//   taglib-reader [--io] FILE...
//
// --io adds "bytesRead": what read(2) returned while the file was loaded and
// its values taken (rchar of /proc/self/io), the same figure editor-load-io
// gives for Velloro.
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One picture cut down to what main prints. The strings are already UTF-8, and Size is the length
// of the image data; the data itself is not kept.
struct Picture {
  int Type;
  std::string Mime;
  std::string Description;
  unsigned Size;
};

// Walks the "key value" pairs until it meets rchar. Gives -1 when the file cannot be opened or
// holds no such key. Reading the proc file counts as reading too, so the difference between two
// calls includes the few bytes the first call took.
int64_t BytesReadSoFar() {
  FILE* io = std::fopen("/proc/self/io", "r");
  if (!io) return -1;
  char key[64];
  long long value = 0;
  int64_t result = -1;
  // A result of 2 means both a key and its number were read, so the end of the file or a malformed
  // line ends the loop. The width 63 leaves room for the terminator in key.
  while (std::fscanf(io, "%63s %lld", key, &value) == 2) {
    if (std::strcmp(key, "rchar:") == 0) {
      result = value;
      break;
    }
  }
  std::fclose(io);
  return result;
}

// Quotes the text and escapes what JSON forbids inside a string. Bytes from 0x80 up pass
// unchanged, which keeps UTF-8 sequences whole.
void AppendJsonString(std::string& out, const std::string& utf8) {
  out += '"';
  // The unsigned type matters: as a signed char, a UTF-8 byte such as 0xC3 would be negative and
  // land in the control character branch below.
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// The first value stored under key, as UTF-8; further values of the same key are dropped. A
// missing key and an empty value list both give an empty string, because front() needs at least
// one element.
std::string First(const TagLib::PropertyMap& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || it->second.isEmpty()) return {};
  return it->second.front().to8Bit(true);
}

// Serves MPEG and WAVE files alike. A null tag adds nothing.
void Id3v2Pictures(TagLib::ID3v2::Tag* tag, std::vector<Picture>& pictures) {
  if (!tag) return;
  for (auto* frame : tag->frameList("APIC")) {
    // The list holds base class pointers, so a frame that is not of the picture class is skipped
    // instead of being read as one.
    auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
    if (!apic) continue;
    pictures.push_back({static_cast<int>(apic->type()), apic->mimeType().to8Bit(true),
                        apic->description().to8Bit(true), apic->picture().size()});
  }
}

// Serves FLAC, Vorbis and Opus, since TagLib hands out the pictures of all three as FLAC pictures.
// List order is kept and becomes the printed index.
void FlacPictures(const TagLib::List<TagLib::FLAC::Picture*>& list, std::vector<Picture>& pictures) {
  for (auto* p : list) {
    pictures.push_back({static_cast<int>(p->type()), p->mimeType().to8Bit(true), p->description().to8Bit(true),
                        p->data().size()});
  }
}

// Pictures through the format-specific interfaces: FileRef has none.
std::vector<Picture> ReadPictures(TagLib::File* file) {
  std::vector<Picture> pictures;
  // The concrete class of the file decides the branch; a format without one here gives an empty
  // list.
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
    Id3v2Pictures(mpeg->ID3v2Tag(), pictures);
  } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
    FlacPictures(flac->pictureList(), pictures);
  } else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
    if (vorbis->tag()) FlacPictures(vorbis->tag()->pictureList(), pictures);
  } else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
    if (opus->tag()) FlacPictures(opus->tag()->pictureList(), pictures);
  } else if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file)) {
    if (asf->tag()) {
      const auto& map = asf->tag()->attributeListMap();
      auto it = map.find("WM/Picture");
      if (it != map.end()) {
        // Each attribute under this name holds one picture. One that does not parse is left out,
        // so the printed indexes stay without gaps.
        for (const auto& attribute : it->second) {
          const TagLib::ASF::Picture p = attribute.toPicture();
          if (!p.isValid()) continue;
          pictures.push_back({static_cast<int>(p.type()), p.mimeType().to8Bit(true), p.description().to8Bit(true),
                              p.picture().size()});
        }
      }
    }
  } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
    if (wav->hasID3v2Tag()) Id3v2Pictures(wav->ID3v2Tag(), pictures);
  }
  return pictures;
}

// Looks for the count after a slash first, then in the two total properties, and gives 0 when none
// has it. A non-null info means that main fell back to the INFO list.
unsigned TrackCount(const TagLib::PropertyMap& map, TagLib::RIFF::Info::Tag* info) {
  // The INFO list's property map holds the track number alone; the count
  // stands in the field itself ("3/12").
  std::string track = First(map, "TRACKNUMBER");
  if (info) {
    // This replaces the value from the property map even when the field is empty; the second field
    // is asked only then.
    track = info->fieldText("ITRK").to8Bit(true);
    if (track.empty()) track = info->fieldText("IPRT").to8Bit(true);
  }
  const size_t slash = track.find('/');
  // For "7/20" the slash is at 1, parsing starts at 2 and gives 20. A slash with no digits after
  // it gives 0 at once, without a look at the total properties.
  if (slash != std::string::npos) return static_cast<unsigned>(std::strtoul(track.c_str() + slash + 1, nullptr, 10));
  for (const char* key : {"TRACKTOTAL", "TOTALTRACKS"}) {
    const std::string total = First(map, key);
    if (!total.empty()) return static_cast<unsigned>(std::strtoul(total.c_str(), nullptr, 10));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool io = false;
  int first = 1;
  // The switch counts only as the first argument; anywhere else it is taken for a file name.
  if (argc > 1 && std::strcmp(argv[1], "--io") == 0) {
    io = true;
    first = 2;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: %s [--io] FILE...\n", argv[0]);
    return 2;
  }
  int failures = 0;
  std::string line;
  for (int i = first; i < argc; ++i) {
    // Taken before FileRef opens the file, so that the opening and parsing are part of the figure.
    const int64_t before = io ? BytesReadSoFar() : 0;
    line.clear();
    line += "{\"file\":";
    AppendJsonString(line, argv[i]);
    TagLib::FileRef ref(argv[i], true, TagLib::AudioProperties::Average);
    // A failed file still gets its own complete JSON line, without bytesRead, and the loop goes
    // on; the failure shows in the exit code.
    if (ref.isNull() || !ref.tag()) {
      line += ",\"status\":\"Error\"}\n";
      std::fputs(line.c_str(), stdout);
      ++failures;
      continue;
    }
    TagLib::Tag* tag = ref.tag();
    // A WAVE file's tag() is its ID3v2 tag alone; without one, the INFO list
    // is what the file carries.
    auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(ref.file());
    TagLib::RIFF::Info::Tag* info = nullptr;
    // Both pointers are set: tag supplies the common fields below, and info tells TrackCount to
    // read the raw field.
    if (wav && !wav->hasID3v2Tag() && wav->hasInfoTag()) tag = info = wav->InfoTag();
    // Needed for the values the generic tag interface has no getter for, such as album artist,
    // composer and lyrics.
    const TagLib::PropertyMap map = ref.file()->properties();
    line += ",\"status\":\"Success\"";
    const struct {
      const char* Key;
      std::string Value;
    } texts[] = {
        {"title", tag->title().to8Bit(true)},    {"artist", tag->artist().to8Bit(true)},
        {"album", tag->album().to8Bit(true)},    {"albumArtist", First(map, "ALBUMARTIST")},
        {"composer", First(map, "COMPOSER")},    {"genre", tag->genre().to8Bit(true)},
        {"comment", tag->comment().to8Bit(true)}, {"lyrics", First(map, "LYRICS")},
    };
    for (const auto& t : texts) {
      line += ",\"";
      line += t.Key;
      line += "\":";
      AppendJsonString(line, t.Value);
    }
    // May be null when the file has no audio properties; bit rate and play time are then printed
    // as 0.
    TagLib::AudioProperties* audio = ref.audioProperties();
    line += ",\"year\":" + std::to_string(tag->year());
    line += ",\"trackNo\":" + std::to_string(tag->track());
    line += ",\"trackCount\":" + std::to_string(TrackCount(map, info));
    line += ",\"bitrate\":" + std::to_string(audio ? audio->bitrate() : 0);
    line += ",\"playTime\":" + std::to_string(audio ? audio->lengthInMilliseconds() : 0);
    line += ",\"pictures\":[";
    const std::vector<Picture> pictures = ReadPictures(ref.file());
    for (size_t p = 0; p < pictures.size(); ++p) {
      if (p) line += ',';
      line += "{\"index\":" + std::to_string(p) + ",\"type\":" + std::to_string(pictures[p].Type) + ",\"mime\":";
      AppendJsonString(line, pictures[p].Mime);
      line += ",\"description\":";
      AppendJsonString(line, pictures[p].Description);
      line += ",\"size\":" + std::to_string(pictures[p].Size) + "}";
    }
    line += "]";
    // Comes after the properties and pictures were fetched, so that bytes read on demand for them
    // are counted as well.
    if (io) line += ",\"bytesRead\":" + std::to_string(BytesReadSoFar() - before);
    line += "}\n";
    std::fputs(line.c_str(), stdout);
  }
  return failures ? 1 : 0;
}
