// Frame contents as values: the readers and writers of text, comment, lyrics,
// user-defined text, picture, rating, counter, identifier, URL and chapter
// frames. The frame list itself (adding, finding, loading frames) lives in
// id3v2_frame.cpp and id3v2_tag.cpp.
//
// Every accessor catches its own exceptions: a getter then returns what it had
// read so far, a setter returns false. Contents come from files, so every read
// goes through TEncodedTextReader, which never reads past the content.
#include <algorithm>
#include <utility>

#include "platform/strings.h"
#include "platform/text.h"
#include "tags/id3v1_tag.h"
#include "tags/id3v2_tag.h"
#include "tags/id3v2_text.h"

using id3v2text::TBytes;
using id3v2text::TEncodedTextReader;

namespace {

// These are the encoding bytes the setters below write. Big-endian UTF-16 is recognised on
// reading, as in DropTrailingTextTerminator, but no setter here produces it.
constexpr uint8_t kLatin1 = id3v2text::EncodingLatin1;
constexpr uint8_t kUtf16 = id3v2text::EncodingUtf16;
constexpr uint8_t kUtf8 = id3v2text::EncodingUtf8;

// Three spaces stand for "no language read". The content getters and finders assign this before
// anything can fail, so a caller never sees the language of an earlier call.
const TLanguageID kNoLanguage{' ', ' ', ' '};

// The settings are taken from the root tag at each call, so a change to DecodeISO88591AsANSI shows
// in the next get without reloading frames. Only GetUnicodeText passes nativeText. Rating,
// identifier and chapter readers are built without these options and so do not follow the tag's
// setting.
id3v2text::TDecodeOptions DecodeOptions(const TID3v2Tag& root, bool nativeText = false) {
  id3v2text::TDecodeOptions options;
  options.Latin1AsAnsi = root.DecodeISO88591AsANSI;
  options.Utf8AsAnsi = nativeText;
  return options;
}

// Accepts null so that the result of Frame(index) can be passed unchecked. A frame with empty
// content is treated like a missing one, which is why the getters test this before they touch
// Stream.
bool HasContent(TID3v2Frame* frame) { return frame != nullptr && frame->Stream.Size() > 0; }

// Replaces the whole content. The new bytes are plain: flags that described
// the old stored form (compressed, encrypted, unsynchronised) no longer apply
// and would make the frame unreadable once saved.
void ReplaceContent(TID3v2Frame& frame, TBytes&& bytes) {
  // The size has to be taken before the move on the next line, which leaves bytes without a usable
  // size.
  frame.Size = static_cast<uint32_t>(bytes.size());
  frame.Stream.Assign(std::move(bytes));
  // A frame may have part of its content still in the file (see GetUnicodeCoverPictureInfo). The
  // content assigned above is complete, so that remainder no longer belongs to it.
  frame.DropDeferred();
  frame.Compressed = false;
  frame.Encrypted = false;
  frame.Unsynchronised = false;
  frame.DataLengthIndicator = false;
  frame.DataLengthIndicatorValue = 0;
  frame.ContentVersion = 0;
}

// The strings after the current position, joined by CR LF. Another value is
// read only after a terminated one, so a terminator at the very end of the
// content adds no empty value.
std::u16string ReadJoinedValues(TEncodedTextReader& reader, uint8_t encoding) {
  // The content 'A' 00 'B' 00 in a one-byte encoding gives "A", CR LF, "B". After joining, a value
  // that itself contains CR LF cannot be told from two values, which matters to the getters that
  // split the text again.
  std::u16string text = reader.ReadString(encoding);
  while (reader.LastTerminated() && reader.HasMoreText(encoding)) {
    text += u"\r\n";
    text += reader.ReadString(encoding);
  }
  return text;
}

// TXXX-style content: encoding, description, values.
bool ReadDescribedValues(const TID3v2Tag& root, TID3v2Frame* frame, std::u16string& description,
                         std::u16string& text) {
  // Both results are cleared before the first check, so a failing call cannot hand back strings
  // from an earlier frame.
  description.clear();
  text.clear();
  if (!HasContent(frame)) return false;
  TEncodedTextReader reader(frame->Stream.Bytes(), DecodeOptions(root));
  const uint8_t encoding = reader.ReadEncoding();
  description = reader.ReadString(encoding);
  // Without a terminator the whole content was description. The text then stays empty, yet the
  // call still succeeds because the description was read.
  if (reader.LastTerminated() && reader.HasMoreText(encoding)) text = ReadJoinedValues(reader, encoding);
  // Only the value is trimmed. The description stays as stored, and the finders compare it in that
  // form.
  if (root.TrimText) text = platform::Trim(text);
  return true;
}

// The language is a fixed three-byte field with no terminator, directly behind the encoding byte.
// The readers fetch it by length, so nothing may be written between it and the description.
void AppendLanguage(TBytes& out, const TLanguageID& language) {
  for (const char c : language) out.push_back(static_cast<uint8_t>(c));
}

// Reads what a stream holds from its start, however long it claims to be.
void AppendWholeStream(TBytes& out, TStream& stream) {
  // The caller's position is ignored and is not restored; the stream ends up wherever the last
  // read left it.
  stream.SetPosition(0);
  const int64_t size = stream.Size();
  // The reported size only saves reallocations. How much is copied is decided by the loop, which
  // runs until Read returns zero or less.
  if (size > 0) out.reserve(out.size() + static_cast<size_t>(size));
  uint8_t block[65536];
  for (;;) {
    const int64_t n = stream.Read(block, sizeof block);
    if (n <= 0) break;
    out.insert(out.end(), block, block + n);
  }
}

// Turns the three-letter format of an old picture frame into a MIME type, ignoring ASCII case:
// "jpg" gives "image/jpeg". Anything else comes back in upper case, so "tif" gives "TIF", and the
// link marker "-->" passes through unchanged.
std::u16string MimeTypeOfPictureFormat(std::u16string_view format) {
  const std::u16string upper = platform::AsciiUpper(format);
  if (upper == u"JPG") return u"image/jpeg";
  if (upper == u"PNG") return u"image/png";
  if (upper == u"GIF") return u"image/gif";
  if (upper == u"BMP") return u"image/bmp";
  return upper;
}

// Loads embedded frames from bytes until one fails or the bytes end. Chapter
// frames among them are parsed by the frame reader, which also bounds how
// deep chapters may nest inside chapters.
bool LoadSubFrames(TID3v2Frames* subFrames, std::span<const uint8_t> bytes) {
  // A frame without a list has nowhere to put sub-frames, which is a failure. Having no bytes is
  // not, because sub-frames are optional.
  if (subFrames == nullptr) return false;
  if (bytes.empty()) return true;
  // The stream gets its own copy of the bytes, so loading moves no position in the parent frame's
  // content.
  TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  while (stream.Position() < stream.Size()) {
    const int64_t before = stream.Position();
    // A frame that cannot be loaded ends the loop but not the parse: the sub-frames loaded before
    // it are kept and the result is still true.
    if (!subFrames->LoadFrame(stream)) break;
    if (stream.Position() <= before) break;  // no progress: stop rather than spin
  }
  return true;
}

// A missing list counts as success here and adds nothing, whereas LoadSubFrames fails without one.
// When writing fails, out is left as it was and the callers return before replacing the frame's
// content.
bool AppendSubFrames(TBytes& out, TID3v2Frames* subFrames) {
  if (subFrames == nullptr) return true;
  TMemoryStream stream;
  if (subFrames->WriteAllFrames(stream) != id3v2result::Success) return false;
  const auto bytes = stream.Bytes();
  out.insert(out.end(), bytes.begin(), bytes.end());
  return true;
}

}  // namespace

// ---------------------------------------------------------------- text frames

namespace {

// A genre number of the ID3v1 list written in decimal digits; -1 otherwise.
int GenreNumber(std::u16string_view digits) {
  // Five digits keep the number at 99999 or below, so the multiplication cannot overflow. Leading
  // zeros are accepted: "017" gives 17.
  if (digits.empty() || digits.size() > 5) return -1;
  int number = 0;
  for (const char16_t c : digits) {
    if (c < u'0' || c > u'9') return -1;
    number = number * 10 + (c - u'0');
  }
  // The upper bound lets callers use any result that is not negative directly as an index into
  // ID3v1Genres.
  return number < ID3v1GenreCount ? number : -1;
}

}  // namespace

// Resolves one genre value to names. It may be a bare number ("17"), a run of references in
// parentheses ("(51)(39)"), references followed by free text ("(4)Eurodisco"), or plain text. The
// names come in the order of the value. Several values joined by CR LF must be split by the caller
// first, because a line break is ordinary text here.
std::vector<std::u16string> id3v2::GenreNames(std::u16string_view value) {
  std::vector<std::u16string> names;
  const auto add = [&](std::u16string_view name) {
    // Empty names and exact repeats are dropped, so "(17)Rock" yields one entry when the list name
    // for 17 is "Rock". The comparison is case-sensitive: "rock" would be added as a second name.
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  };
  // Only a value that is a number as a whole takes this path. "99999" is outside the list, gets -1
  // and ends up as text below.
  if (const int number = GenreNumber(value); number >= 0) {
    add(ID3v1Genres[static_cast<size_t>(number)]);
    return names;
  }
  size_t pos = 0;
  // For "(17)(RX)Live" the first pass finds the closing parenthesis at 3 and moves pos to 4, the
  // second finds it at 7 and moves pos to 8. The text from 8, "Live", is added after the loop,
  // which makes three names.
  while (pos < value.size() && value[pos] == u'(') {
    // A doubled parenthesis escapes text that begins with one: "((live)" skips one character and
    // yields the name "(live)".
    if (pos + 1 < value.size() && value[pos + 1] == u'(') {
      ++pos;  // the text starts with the second, literal parenthesis
      break;
    }
    const size_t close = value.find(u')', pos + 1);
    // An opening parenthesis that is never closed is no reference, so the text starts at that
    // parenthesis.
    if (close == std::u16string_view::npos) break;
    const std::u16string_view inner = value.substr(pos + 1, close - pos - 1);
    if (inner == u"RX") {
      add(u"Remix");
    } else if (inner == u"CR") {
      add(u"Cover");
    } else if (const int number = GenreNumber(inner); number >= 0) {
      add(ID3v1Genres[static_cast<size_t>(number)]);
    } else {
      // Because pos has not moved, the parenthesis stays part of the name: "(live) set" is added
      // whole.
      break;  // no reference: text from here on
    }
    pos = close + 1;
  }
  // When the references used up the value, pos equals its size. substr then returns an empty view,
  // which add ignores.
  add(value.substr(pos));
  return names;
}

// Removes one terminator from the end of a text, comment or lyrics frame directly in the stored
// bytes, without decoding and encoding the text again. True means that the content became shorter;
// false covers both "nothing to drop" and failure.
bool id3v2::DropTrailingTextTerminator(TID3v2Frame& frame) {
  try {
    // In these stored forms the last bytes are not the end of the text, so a zero found there says
    // nothing about a terminator.
    if (frame.Compressed || frame.Encrypted || frame.Unsynchronised || frame.Stream.Size() == 0) return false;
    // This covers every ID starting with T, TXXX included. TXXX also sets described below, because
    // its value only begins behind a description.
    const bool text = frame.ID[0] == 'T';
    const bool described = frame.IDIs("TXXX");
    const bool content = frame.IDIs("COMM") || frame.IDIs("USLT");
    if (!text && !content) return false;
    const std::span<const uint8_t> bytes = frame.Stream.Bytes();
    TEncodedTextReader reader(bytes);
    const uint8_t encoding = reader.ReadEncoding();
    // Comments and lyrics carry three language bytes before the description. If they are cut
    // short, there is no value to look at.
    if (content && reader.ReadBytes(3).size() != 3) return false;
    if (described || content) {
      // The terminator of the description is no part of the value: without
      // a value behind it there is nothing to drop.
      reader.ReadString(encoding);
      if (!reader.LastTerminated()) return false;
    }
    // Wide terminators are two zero bytes aligned to the value's start.
    const bool wide = encoding == id3v2text::EncodingUtf16 || encoding == id3v2text::EncodingUtf16BE;
    const size_t width = wide ? 2 : 1;
    const size_t value = reader.Remaining();
    // Only the bytes of the value count. With an encoding byte and nothing else, value is 0, and
    // this check keeps the encoding byte from being taken for a terminator. In UTF-16, an odd
    // length such as 41 00 00 means the last two zeros are not a unit of their own: the first is
    // half of the 'A'.
    if (value < width || value % width != 0) return false;
    if (!std::all_of(bytes.end() - static_cast<std::ptrdiff_t>(width), bytes.end(), [](uint8_t b) { return b == 0; }))
      return false;
    // One terminator goes per call, so a value ending in two keeps the first. The bytes view was
    // taken before this change and must not be used after it.
    frame.Stream.SetSize(frame.Stream.Size() - static_cast<int64_t>(width));
    frame.Stream.SetPosition(0);
    // Size has to follow the stream, as it does in ReplaceContent.
    frame.Size = static_cast<uint32_t>(frame.Stream.Size());
    return true;
  } catch (...) {
    return false;
  }
}

// Reads all values of a text frame as one string joined by CR LF. returnNativeText changes how
// UTF-8 content is decoded for this call only. A missing frame, an empty one and an empty text all
// give an empty string, so a caller that needs the difference has to check for the frame itself.
std::u16string TID3v2Frames::GetUnicodeText(int frameIndex, bool returnNativeText) {
  std::u16string text;
  try {
    TID3v2Frame* frame = Frame(frameIndex);
    if (!HasContent(frame)) return {};
    TEncodedTextReader reader(frame->Stream.Bytes(), DecodeOptions(RootTag(), returnNativeText));
    const uint8_t encoding = reader.ReadEncoding();
    text = ReadJoinedValues(reader, encoding);
    if (RootTag().TrimText) text = platform::Trim(text);
  } catch (...) {
  }
  return text;
}

// Looks the frame up with FrameExists and reads that single frame; further frames with the same ID
// are not merged in.
std::u16string TID3v2Frames::GetUnicodeText(std::string_view frameID, bool returnNativeText) {
  try {
    const int index = FrameExists(frameID);
    return index < 0 ? std::u16string() : GetUnicodeText(index, returnNativeText);
  } catch (...) {
    return {};
  }
}

bool TID3v2Frames::GetUnicodeTextMultiple(int frameIndex, std::vector<std::u16string>& list) {
  try {
    // The values are recovered by splitting the joined text at line breaks. A value that contains
    // line breaks of its own therefore arrives as several entries.
    list = platform::SplitLines(GetUnicodeText(frameIndex));
    return !list.empty();
  } catch (...) {
    return false;
  }
}

bool TID3v2Frames::GetUnicodeTextMultiple(std::string_view frameID, std::vector<std::u16string>& list) {
  try {
    // The list is cleared here because the index overload, which would assign it, is never reached
    // when the ID is missing.
    list.clear();
    const int index = FrameExists(frameID);
    return index >= 0 && GetUnicodeTextMultiple(index, list);
  } catch (...) {
    return false;
  }
}

namespace {

// The by-ID setters: the first frame with the ID, or a new one at the end.
template <class Setter>
bool SetFirstOrNew(TID3v2Frames& frames, std::string_view frameID, Setter&& set) {
  try {
    int index = frames.FrameExists(frameID);
    // A negative index from AddFrame means that no frame could be added. The setter is then not
    // called and the result is false.
    if (index < 0) index = frames.AddFrame(frameID);
    return index >= 0 && set(index);
  } catch (...) {
    return false;
  }
}

// The shared body of the setters. The content is built in a separate buffer and swapped in only
// when write has finished, so an exception on the way leaves the old content and flags as they
// were. Null is accepted, which lets callers pass Frame(index) directly.
template <class Writer>
bool WriteContent(TID3v2Frame* frame, Writer&& write) {
  if (frame == nullptr) return false;
  try {
    TBytes bytes;
    write(bytes);
    ReplaceContent(*frame, std::move(bytes));
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

// Writes an encoding byte, a byte order mark, the text and a two-byte terminator: "A" becomes 01
// FF FE 41 00 00 00. The whole text is one value, even if it holds line breaks; separate values
// need SetUnicodeTextMultiple.
bool TID3v2Frames::SetUnicodeText(int frameIndex, std::u16string_view text) {
  return WriteContent(Frame(frameIndex), [&](TBytes& out) {
    out.push_back(kUtf16);
    id3v2text::AppendUtf16LEWithBom(out, text);
    id3v2text::AppendTerminator(out, kUtf16);
  });
}

bool TID3v2Frames::SetUnicodeText(std::string_view frameID, std::u16string_view text) {
  return SetFirstOrNew(*this, frameID, [&](int i) { return SetUnicodeText(i, text); });
}

// The encoding byte says ISO-8859-1 while the characters are written in the ANSI code page. Beyond
// ASCII the two can differ, so reading the text back unchanged may depend on DecodeISO88591AsANSI.
// Characters the code page lacks cannot be stored this way.
bool TID3v2Frames::SetText(int frameIndex, std::u16string_view text) {
  return WriteContent(Frame(frameIndex), [&](TBytes& out) {
    out.push_back(kLatin1);
    id3v2text::AppendAnsi(out, text);
    id3v2text::AppendTerminator(out, kLatin1);
  });
}

bool TID3v2Frames::SetText(std::string_view frameID, std::u16string_view text) {
  return SetFirstOrNew(*this, frameID, [&](int i) { return SetText(i, text); });
}

// Does the same as SetText, encoding byte and terminator included.
bool TID3v2Frames::SetRawText(int frameIndex, std::u16string_view text) { return SetText(frameIndex, text); }

bool TID3v2Frames::SetRawText(std::string_view frameID, std::u16string_view text) { return SetText(frameID, text); }

// Stores the text as UTF-8 with a one-byte terminator: "é" becomes 03 C3 A9 00. This encoding byte
// was introduced with ID3v2.4, so readers of older tag versions may not know it.
bool TID3v2Frames::SetUTF8Text(int frameIndex, std::u16string_view text) {
  return WriteContent(Frame(frameIndex), [&](TBytes& out) {
    out.push_back(kUtf8);
    id3v2text::AppendUtf8(out, text);
    id3v2text::AppendTerminator(out, kUtf8);
  });
}

bool TID3v2Frames::SetUTF8Text(std::string_view frameID, std::u16string_view text) {
  return SetFirstOrNew(*this, frameID, [&](int i) { return SetUTF8Text(i, text); });
}

// Stores each value with its own terminator, so "A" and "B" become 01 FF FE 41 00 00 00 42 00 00
// 00. The terminator after the last value creates no extra empty one on reading. An empty list
// still succeeds and leaves just the encoding byte and the mark.
bool TID3v2Frames::SetUnicodeTextMultiple(int frameIndex, const std::vector<std::u16string>& list) {
  return WriteContent(Frame(frameIndex), [&](TBytes& out) {
    out.push_back(kUtf16);
    // One mark for the whole frame: the later values inherit its byte order.
    out.push_back(0xFF);
    out.push_back(0xFE);
    for (const auto& value : list) {
      const auto bytes = platform::U16ToUtf16LE(value);
      out.insert(out.end(), bytes.begin(), bytes.end());
      id3v2text::AppendTerminator(out, kUtf16);
    }
  });
}

bool TID3v2Frames::SetUnicodeTextMultiple(std::string_view frameID, const std::vector<std::u16string>& list) {
  return SetFirstOrNew(*this, frameID, [&](int i) { return SetUnicodeTextMultiple(i, list); });
}

// The UTF-8 form needs no byte order mark, so the values follow the encoding byte directly, each
// with a one-byte terminator. An empty list leaves a content of one byte.
bool TID3v2Frames::SetUTF8TextMultiple(int frameIndex, const std::vector<std::u16string>& list) {
  return WriteContent(Frame(frameIndex), [&](TBytes& out) {
    out.push_back(kUtf8);
    for (const auto& value : list) {
      id3v2text::AppendUtf8(out, value);
      id3v2text::AppendTerminator(out, kUtf8);
    }
  });
}

bool TID3v2Frames::SetUTF8TextMultiple(std::string_view frameID, const std::vector<std::u16string>& list) {
  return SetFirstOrNew(*this, frameID, [&](int i) { return SetUTF8TextMultiple(i, list); });
}

// ------------------------------------------------------ comment and lyrics

std::u16string TID3v2Frames::GetUnicodeContent(int frameIndex, TLanguageID& languageID,
                                               std::u16string& description) {
  // Both outputs are reset before the frame is looked up, so they are blank on every early return.
  languageID = kNoLanguage;
  description.clear();
  try {
    TID3v2Frame* frame = Frame(frameIndex);
    if (!HasContent(frame)) return {};
    TEncodedTextReader reader(frame->Stream.Bytes(), DecodeOptions(RootTag()));
    const uint8_t encoding = reader.ReadEncoding();
    const auto language = reader.ReadBytes(languageID.size());
    // Copies only as many bytes as were read; positions not covered keep the space from
    // kNoLanguage.
    std::copy(language.begin(), language.end(), languageID.begin());
    description = reader.ReadString(encoding);
    // An unterminated description means there is no text behind it. The description and language
    // read so far still reach the caller, together with an empty text.
    if (!reader.LastTerminated()) return {};
    // Only the first string after the description, untrimmed: lyrics and
    // comments keep their line breaks and indentation as the user wrote them.
    return reader.ReadString(encoding);
  } catch (...) {
    return {};
  }
}

std::u16string TID3v2Frames::GetUnicodeContent(std::string_view frameID, TLanguageID& languageID,
                                               std::u16string& description) {
  // The outputs are reset here as well, because with a missing ID the index overload never runs.
  languageID = kNoLanguage;
  description.clear();
  try {
    const int index = FrameExists(frameID);
    return index < 0 ? std::u16string() : GetUnicodeContent(index, languageID, description);
  } catch (...) {
    return {};
  }
}

// Comments and lyrics share one layout, so both families of getters forward to GetUnicodeContent.
// The ID of the frame is not checked: the caller has to pass the index of a frame with that
// layout.
std::u16string TID3v2Frames::GetUnicodeComment(int frameIndex, TLanguageID& languageID,
                                               std::u16string& description) {
  return GetUnicodeContent(frameIndex, languageID, description);
}

std::u16string TID3v2Frames::GetUnicodeComment(std::string_view frameID, TLanguageID& languageID,
                                               std::u16string& description) {
  return GetUnicodeContent(frameID, languageID, description);
}

std::u16string TID3v2Frames::GetUnicodeLyrics(int frameIndex, TLanguageID& languageID,
                                              std::u16string& description) {
  return GetUnicodeContent(frameIndex, languageID, description);
}

std::u16string TID3v2Frames::GetUnicodeLyrics(std::string_view frameID, TLanguageID& languageID,
                                              std::u16string& description) {
  return GetUnicodeContent(frameID, languageID, description);
}

namespace {

// Comment and lyrics layout: encoding, language, description, text; the
// strings in the given encoding (0 stands for the ANSI code page here).
bool WriteLanguageContent(TID3v2Frame* frame, uint8_t encoding, std::u16string_view text,
                          const TLanguageID& languageID, std::u16string_view description) {
  // With language "eng", an empty description and the text "Hi", the one-byte form is 00 65 6E 67
  // 00 48 69 00. The zero in the middle ends the empty description and has to be there even when
  // there is nothing to describe.
  return WriteContent(frame, [&](TBytes& out) {
    out.push_back(encoding);
    AppendLanguage(out, languageID);
    // The description must come first, since the reader takes the first string as description and
    // the second as text.
    for (std::u16string_view s : {description, text}) {
      if (encoding == kUtf16) {
        // Each string gets its own byte order mark here, unlike the values in
        // SetUnicodeTextMultiple, which share one.
        id3v2text::AppendUtf16LEWithBom(out, s);
      } else if (encoding == kUtf8) {
        id3v2text::AppendUtf8(out, s);
      } else {
        id3v2text::AppendAnsi(out, s);
      }
      // The width of the terminator follows the encoding. A single zero after UTF-16 text would
      // shift everything behind it by half a character.
      id3v2text::AppendTerminator(out, encoding);
    }
  });
}

}  // namespace

bool TID3v2Frames::SetUnicodeContent(int frameIndex, std::u16string_view text, const TLanguageID& languageID,
                                     std::u16string_view description) {
  return WriteLanguageContent(Frame(frameIndex), kUtf16, text, languageID, description);
}

// Overwrites the first frame with this ID, whatever its language and description are. To keep
// comments with other descriptions, go through SetUnicodeCommentByDescription.
bool TID3v2Frames::SetUnicodeContent(std::string_view frameID, std::u16string_view text,
                                     const TLanguageID& languageID, std::u16string_view description) {
  return SetFirstOrNew(*this, frameID, [&](int i) { return SetUnicodeContent(i, text, languageID, description); });
}

bool TID3v2Frames::SetUnicodeComment(int frameIndex, std::u16string_view text, const TLanguageID& languageID,
                                     std::u16string_view description) {
  return SetUnicodeContent(frameIndex, text, languageID, description);
}

bool TID3v2Frames::SetUnicodeComment(std::string_view frameID, std::u16string_view text,
                                     const TLanguageID& languageID, std::u16string_view description) {
  return SetUnicodeContent(frameID, text, languageID, description);
}

bool TID3v2Frames::SetUnicodeLyrics(int frameIndex, std::u16string_view text, const TLanguageID& languageID,
                                    std::u16string_view description) {
  return SetUnicodeContent(frameIndex, text, languageID, description);
}

bool TID3v2Frames::SetUnicodeLyrics(std::string_view frameID, std::u16string_view text,
                                    const TLanguageID& languageID, std::u16string_view description) {
  return SetUnicodeContent(frameID, text, languageID, description);
}

// Same layout with the strings in the ANSI code page, so the limits described at SetText apply to
// both description and text.
bool TID3v2Frames::SetContent(int frameIndex, std::u16string_view text, const TLanguageID& languageID,
                              std::u16string_view description) {
  return WriteLanguageContent(Frame(frameIndex), kLatin1, text, languageID, description);
}

bool TID3v2Frames::SetContent(std::string_view frameID, std::u16string_view text, const TLanguageID& languageID,
                              std::u16string_view description) {
  return SetFirstOrNew(*this, frameID, [&](int i) { return SetContent(i, text, languageID, description); });
}

bool TID3v2Frames::SetUTF8Content(int frameIndex, std::u16string_view text, const TLanguageID& languageID,
                                  std::u16string_view description) {
  return WriteLanguageContent(Frame(frameIndex), kUtf8, text, languageID, description);
}

bool TID3v2Frames::SetUTF8Content(std::string_view frameID, std::u16string_view text,
                                  const TLanguageID& languageID, std::u16string_view description) {
  return SetFirstOrNew(*this, frameID, [&](int i) { return SetUTF8Content(i, text, languageID, description); });
}

// Returns the index of the first COMM frame whose description matches, or -1 with blank outputs.
// The language takes no part in the search: of two comments with the same description in different
// languages, the first is found. A comment without readable content has an empty description and
// so matches a search for an empty one.
int TID3v2Frames::FindUnicodeCommentByDescription(std::u16string_view description, TLanguageID& languageID,
                                                  std::u16string& comment) {
  languageID = kNoLanguage;
  comment.clear();
  try {
    for (int i = 0; i < FrameCount(); ++i) {
      if (!Frames[i]->IDIs("COMM")) continue;
      TLanguageID language;
      std::u16string frameDescription;
      std::u16string text = GetUnicodeContent(i, language, frameDescription);
      if (platform::SameTextAscii(frameDescription, description)) {
        languageID = language;
        comment = std::move(text);
        return i;
      }
    }
  } catch (...) {
  }
  return -1;
}

// Changes the matching comment or adds a new one. The found language is not compared, so an
// existing comment takes on the language passed in, along with the caller's spelling of the
// description.
bool TID3v2Frames::SetUnicodeCommentByDescription(std::u16string_view description, const TLanguageID& languageID,
                                                  std::u16string_view comment) {
  try {
    TLanguageID foundLanguage;
    std::u16string foundComment;
    int index = FindUnicodeCommentByDescription(description, foundLanguage, foundComment);
    if (index < 0) index = AddFrame("COMM");
    return index >= 0 && SetUnicodeContent(index, comment, languageID, description);
  } catch (...) {
    return false;
  }
}

// --------------------------------------------------------- user-defined text

std::u16string TID3v2Frames::GetUnicodeUserDefinedTextInformation(int frameIndex, std::u16string& description) {
  std::u16string text;
  try {
    // The result is ignored on purpose of the interface: a missing or empty frame simply shows as
    // an empty text and an empty description.
    ReadDescribedValues(RootTag(), Frame(frameIndex), description, text);
  } catch (...) {
  }
  return text;
}

// False means that the value gave no lines. The description may be filled even then, for example
// when the frame holds nothing but a description.
bool TID3v2Frames::GetUnicodeUserDefinedTextInformationMultiple(int frameIndex, std::u16string& description,
                                                                std::vector<std::u16string>& list) {
  try {
    list = platform::SplitLines(GetUnicodeUserDefinedTextInformation(frameIndex, description));
    return !list.empty();
  } catch (...) {
    return false;
  }
}

int TID3v2Frames::FindTXXXByDescription(std::u16string_view description, std::u16string& text) {
  text.clear();
  try {
    for (int i = 0; i < FrameCount(); ++i) {
      if (!Frames[i]->IDIs("TXXX")) continue;
      std::u16string frameDescription;
      std::u16string value;
      // The result has to be tested as well: a frame without content leaves an empty description,
      // which would otherwise match a search for an empty one.
      if (ReadDescribedValues(RootTag(), Frames[i].get(), frameDescription, value) &&
          platform::SameTextAscii(frameDescription, description)) {
        text = std::move(value);
        return i;
      }
    }
  } catch (...) {
  }
  return -1;
}

// The index tells whether the frame exists; the list can be empty although the index is valid,
// when the frame has no value.
int TID3v2Frames::FindTXXXByDescriptionMultiple(std::u16string_view description, std::vector<std::u16string>& list) {
  list.clear();
  try {
    std::u16string text;
    const int index = FindTXXXByDescription(description, text);
    if (index >= 0) list = platform::SplitLines(text);
    return index;
  } catch (...) {
    return -1;
  }
}

// The existing value is read only to locate the frame. The frame is then rewritten completely,
// with the description in the caller's spelling.
bool TID3v2Frames::SetUnicodeTXXXByDescription(std::u16string_view description, std::u16string_view text) {
  try {
    std::u16string existing;
    int index = FindTXXXByDescription(description, existing);
    if (index < 0) index = AddFrame("TXXX");
    return index >= 0 && SetUnicodeTXXX(index, description, text);
  } catch (...) {
    return false;
  }
}

// Description and text each carry a byte order mark and a terminator. The one after the
// description is what lets ReadDescribedValues find the value. The text is stored as a single
// value, so CR LF inside it stays in the text.
bool TID3v2Frames::SetUnicodeTXXX(int frameIndex, std::u16string_view description, std::u16string_view text) {
  return WriteContent(Frame(frameIndex), [&](TBytes& out) {
    out.push_back(kUtf16);
    id3v2text::AppendUtf16LEWithBom(out, description);
    id3v2text::AppendTerminator(out, kUtf16);
    id3v2text::AppendUtf16LEWithBom(out, text);
    id3v2text::AppendTerminator(out, kUtf16);
  });
}

// Works for any ID whose content is an encoding byte, a description and values. Unlike
// FindTXXXByDescription, it demands an exactly equal description instead of using
// platform::SameTextAscii.
int TID3v2Frames::FindCustomFrame(std::string_view frameID, std::u16string_view description) {
  try {
    for (int i = 0; i < FrameCount(); ++i) {
      if (!Frames[i]->IDIs(frameID)) continue;
      std::u16string frameDescription;
      std::u16string value;
      if (ReadDescribedValues(RootTag(), Frames[i].get(), frameDescription, value) &&
          frameDescription == description)
        return i;
    }
  } catch (...) {
  }
  return -1;
}

// ------------------------------------------------------------------ pictures

namespace {

// The fields in front of a picture; the reader is left at its first byte.
// False when the content has none or they are cut short (then nobody can
// tell where the picture starts).
bool ReadPictureFields(TEncodedTextReader& reader, std::u16string& mimeType, std::u16string& description,
                       uint8_t& coverType) {
  // The encoding applies to the description only; the MIME type is a single-byte string in any
  // case. In 00 "image/png" 00 03 00 the description is empty and the picture starts at offset 13:
  // 1 for the encoding, 10 for the terminated MIME type, 1 for the cover type and 1 for the
  // terminator.
  const uint8_t encoding = reader.ReadEncoding();
  mimeType = reader.ReadLatin1String();
  if (!reader.LastTerminated() || !reader.ReadByte(coverType)) return false;
  description = reader.ReadString(encoding);
  return reader.LastTerminated();
}

}  // namespace

// Tells whether the given bytes contain all the fields in front of the picture, so it can be asked
// about just the beginning of a content. The values read are thrown away. False does not say
// whether more bytes would help or the fields are malformed.
bool id3v2::PictureFieldsEndIn(std::span<const uint8_t> content) {
  try {
    TEncodedTextReader reader(content);
    std::u16string mimeType, description;
    uint8_t coverType = 0;
    return ReadPictureFields(reader, mimeType, description, coverType);
  } catch (...) {
    return false;
  }
}

bool TID3v2Frames::GetUnicodeCoverPictureStream(int frameIndex, TStream& pictureStream, std::u16string& mimeType,
                                                std::u16string& description, uint8_t& coverType) {
  mimeType.clear();
  description.clear();
  coverType = 0;
  try {
    TID3v2Frame* frame = Frame(frameIndex);
    // LoadDeferred has to run before Bytes() is taken, since part of the picture may still be in
    // the file. A failed load is reported rather than returning a truncated picture.
    if (!HasContent(frame) || !frame->LoadDeferred()) return false;
    TEncodedTextReader reader(frame->Stream.Bytes(), DecodeOptions(RootTag()));
    // The fields are checked before the output stream is touched, so an unreadable frame leaves
    // the caller's stream as it was. The text outputs may already hold what was read.
    if (!ReadPictureFields(reader, mimeType, description, coverType)) return false;
    // The picture replaces whatever the stream held.
    const auto picture = reader.ReadRest();
    pictureStream.SetSize(0);
    pictureStream.SetPosition(0);
    if (!picture.empty()) pictureStream.WriteBuffer(picture.data(), static_cast<int64_t>(picture.size()));
    // The caller gets the stream at its start, ready for reading. An empty picture is a success
    // with an empty stream.
    pictureStream.SetPosition(0);
    return true;
  } catch (...) {
    return false;
  }
}

// Answers without loading a picture left in the file, so it needs the fields in front of it to be
// in the stream already. With a content of 100000 bytes, 4096 of them loaded and 13 used by the
// fields, the size is 4083 + 95904 = 99987.
bool TID3v2Frames::GetUnicodeCoverPictureInfo(int frameIndex, std::u16string& mimeType, std::u16string& description,
                                              uint8_t& coverType, uint64_t& pictureSize) {
  mimeType.clear();
  description.clear();
  coverType = 0;
  pictureSize = 0;
  try {
    TID3v2Frame* frame = Frame(frameIndex);
    if (!HasContent(frame)) return false;
    TEncodedTextReader reader(frame->Stream.Bytes(), DecodeOptions(RootTag()));
    if (!ReadPictureFields(reader, mimeType, description, coverType)) return false;
    // A picture left in the file: the rest of its content is the picture's.
    pictureSize = reader.Remaining() + (frame->ContentSize() - static_cast<uint64_t>(frame->Stream.Size()));
    return true;
  } catch (...) {
    return false;
  }
}

bool TID3v2Frames::GetUnicodeCoverPictureStream(std::string_view frameID, TStream& pictureStream,
                                                std::u16string& mimeType, std::u16string& description,
                                                uint8_t& coverType) {
  // These are cleared here for the case of a missing ID. The picture stream is left alone then.
  mimeType.clear();
  description.clear();
  coverType = 0;
  try {
    const int index = FrameExists(frameID);
    return index >= 0 && GetUnicodeCoverPictureStream(index, pictureStream, mimeType, description, coverType);
  } catch (...) {
    return false;
  }
}

bool TID3v2Frames::SetUnicodeCoverPictureFromStream(int frameIndex, std::u16string_view description,
                                                    TStream& pictureStream, std::u16string_view mimeType,
                                                    uint8_t coverType) {
  // The root tag's setting decides how the description is encoded. The order of the fields is the
  // same in all three cases and must match ReadPictureFields.
  const TAPICTextEncoding encoding = RootTag().APICTextEncodingToWrite;
  return WriteContent(Frame(frameIndex), [&](TBytes& out) {
    switch (encoding) {
      case ateUTF8:
        out.push_back(kUtf8);
        id3v2text::AppendAnsi(out, mimeType);
        // One zero ends the MIME type under every encoding, UTF-16 included, because it is read as
        // a single-byte string.
        out.push_back(0);
        out.push_back(coverType);
        id3v2text::AppendUtf8(out, description);
        id3v2text::AppendTerminator(out, kUtf8);
        break;
      case ateANSI:
        out.push_back(kLatin1);
        id3v2text::AppendAnsi(out, mimeType);
        out.push_back(0);
        out.push_back(coverType);
        id3v2text::AppendAnsi(out, description);
        id3v2text::AppendTerminator(out, kLatin1);
        break;
      // UTF-16 also serves as the fallback for a setting outside the named values.
      case ateUnicode:
      default:
        out.push_back(kUtf16);
        id3v2text::AppendAnsi(out, mimeType);
        out.push_back(0);
        out.push_back(coverType);
        id3v2text::AppendUtf16LEWithBom(out, description);
        id3v2text::AppendTerminator(out, kUtf16);
        break;
    }
    // The picture is taken from the start of the stream, wherever its position was. It needs no
    // terminator or length, as it runs to the end of the content.
    AppendWholeStream(out, pictureStream);
  });
}

// Overwrites the first frame with this ID even if it holds a different cover type. Adding a
// further picture takes a new frame and the index overload.
bool TID3v2Frames::SetUnicodeCoverPictureFromStream(std::string_view frameID, std::u16string_view description,
                                                    TStream& pictureStream, std::u16string_view mimeType,
                                                    uint8_t coverType) {
  return SetFirstOrNew(*this, frameID, [&](int i) {
    return SetUnicodeCoverPictureFromStream(i, description, pictureStream, mimeType, coverType);
  });
}

// Rewrites the content of an old picture frame in the newer layout: the three-byte format becomes
// a terminated MIME type. Only the content changes here; the frame's ID is left to the caller. The
// description is stored in the encoding set by APICTextEncodingToWrite, not in the one it had.
bool TID3v2Frames::Convertv2PICtoAPIC(int frameIndex) {
  try {
    TID3v2Frame* frame = Frame(frameIndex);
    if (!HasContent(frame)) return false;
    TEncodedTextReader reader(frame->Stream.Bytes(), DecodeOptions(RootTag()));
    const uint8_t encoding = reader.ReadEncoding();
    std::u16string format;
    // The format is a fixed field of three bytes without a terminator; zero bytes used as filling
    // are left out of the name.
    for (const uint8_t b : reader.ReadBytes(3))
      if (b != 0) format += static_cast<char16_t>(b);
    uint8_t pictureType = 0;
    // A content too short for its fixed fields is left as it was.
    if (!reader.ReadByte(pictureType)) return false;
    const std::u16string description = reader.ReadString(encoding);
    const auto picture = reader.ReadRest();
    // The picture gets its own copy, so it does not depend on the frame content that the setter is
    // about to replace.
    TMemoryStream pictureStream(std::vector<uint8_t>(picture.begin(), picture.end()));
    return SetUnicodeCoverPictureFromStream(frameIndex, description, pictureStream,
                                            MimeTypeOfPictureFormat(format), pictureType);
  } catch (...) {
    return false;
  }
}

// Stores each readable APIC frame again, which brings its description to the encoding currently
// set in APICTextEncodingToWrite and its content to plain form. The result says whether there was
// an APIC frame at all, not whether one was rewritten.
bool TID3v2Tag::RewriteCoverArts() {
  bool found = false;
  try {
    for (int i = 0; i < FrameCount(); ++i) {
      if (!Frames[i]->IDIs("APIC")) continue;
      found = true;
      TMemoryStream picture;
      std::u16string mimeType;
      std::u16string description;
      uint8_t coverType = 0;
      // A frame that cannot be read is kept as it is rather than rewritten
      // from partial values.
      if (GetUnicodeCoverPictureStream(i, picture, mimeType, description, coverType))
        SetUnicodeCoverPictureFromStream(i, description, picture, mimeType, coverType);
    }
  } catch (...) {
  }
  return found;
}

// ----------------------------------------- rating, counters, identifiers, URLs

bool TID3v2Frames::GetPopularimeter(int frameIndex, std::u16string& email, uint8_t& rating, int32_t& playCounter) {
  email.clear();
  rating = 0;
  playCounter = 0;
  try {
    TID3v2Frame* frame = Frame(frameIndex);
    if (!HasContent(frame)) return false;
    TEncodedTextReader reader(frame->Stream.Bytes());
    email = reader.ReadLatin1String();
    if (!reader.LastTerminated() || !reader.ReadByte(rating)) {
      // The value -1 marks a content that ends before the rating. A missing or empty frame leaves
      // the counter at 0, although the call returns false in both cases.
      playCounter = -1;
      return false;
    }
    // The counter may have any number of bytes; a longer one keeps its low
    // 32 bits (unsigned arithmetic: no overflow).
    uint32_t counter = 0;
    // The bytes are big-endian: 00 00 01 2C gives 300. If the counter was left out, the loop does
    // not run and the count is 0.
    for (const uint8_t b : reader.ReadRest()) counter = (counter << 8) | b;
    // Counts from 2147483648 up come out negative, and FF FF FF FF gives -1 just like the marker
    // above. The returned bool tells the two apart.
    playCounter = static_cast<int32_t>(counter);
    return true;
  } catch (...) {
    return false;
  }
}

// Finds the first POPM frame with exactly this email. On -1, rating and counter are both 0, which
// is also what an unrated, unplayed entry gives, so the index has to be checked.
int TID3v2Frames::FindPopularimeter(std::u16string_view email, uint8_t& rating, int32_t& playCounter) {
  rating = 0;
  playCounter = 0;
  try {
    for (int i = 0; i < FrameCount(); ++i) {
      if (!Frames[i]->IDIs("POPM")) continue;
      std::u16string frameEmail;
      uint8_t frameRating = 0;
      int32_t frameCounter = 0;
      // The result is not tested, so a frame whose content ends after the email can still be
      // found; it then reports rating 0 and counter -1.
      GetPopularimeter(i, frameEmail, frameRating, frameCounter);
      if (frameEmail == email) {
        rating = frameRating;
        playCounter = frameCounter;
        return i;
      }
    }
  } catch (...) {
  }
  return -1;
}

bool TID3v2Frames::SetPopularimeter(int frameIndex, std::u16string_view email, uint8_t rating, int32_t playCounter) {
  return WriteContent(Frame(frameIndex), [&](TBytes& out) {
    id3v2text::AppendLowBytes(out, email);
    out.push_back(0);
    out.push_back(rating);
    // A zero counter is left out altogether, and GetPopularimeter reads the missing bytes as 0
    // again. Other values take four bytes.
    if (playCounter != 0) id3v2text::AppendUInt32BE(out, static_cast<uint32_t>(playCounter));
  });
}

// Replaces rating and counter together for this email. Nothing is added up: to raise the count,
// the caller reads the old one with FindPopularimeter and passes the new total.
bool TID3v2Frames::SetPopularimeterByEmail(std::u16string_view email, uint8_t rating, int32_t playCounter) {
  try {
    uint8_t foundRating = 0;
    int32_t foundCounter = 0;
    int index = FindPopularimeter(email, foundRating, foundCounter);
    if (index < 0) index = AddFrame("POPM");
    return index >= 0 && SetPopularimeter(index, email, rating, playCounter);
  } catch (...) {
    return false;
  }
}

uint32_t TID3v2Frames::GetPlayCount(int frameIndex) {
  try {
    TID3v2Frame* frame = Frame(frameIndex);
    if (!HasContent(frame)) return 0;
    uint32_t counter = 0;
    // The whole content is the counter, most significant byte first. With more than four bytes the
    // upper ones are shifted out: 01 00 00 00 05 gives 5.
    for (const uint8_t b : frame->Stream.Bytes()) counter = (counter << 8) | b;
    return counter;
  } catch (...) {
    return 0;
  }
}

uint32_t TID3v2Frames::GetPlayCount(std::string_view frameID) {
  try {
    const int index = FrameExists(frameID);
    return index < 0 ? 0 : GetPlayCount(index);
  } catch (...) {
    return 0;
  }
}

// Four bytes are written even for 0, unlike the optional counter in SetPopularimeter, so the frame
// never becomes empty: 300 is stored as 00 00 01 2C.
bool TID3v2Frames::SetPlayCount(int frameIndex, uint32_t count) {
  return WriteContent(Frame(frameIndex), [&](TBytes& out) { id3v2text::AppendUInt32BE(out, count); });
}

bool TID3v2Frames::SetPlayCount(std::string_view frameID, uint32_t count) {
  return SetFirstOrNew(*this, frameID, [&](int i) { return SetPlayCount(i, count); });
}

bool TID3v2Frames::GetUFIDBytes(int frameIndex, std::u16string& ownerIdentifier, std::vector<uint8_t>& identifier) {
  ownerIdentifier.clear();
  identifier.clear();
  try {
    TID3v2Frame* frame = Frame(frameIndex);
    if (!HasContent(frame)) return false;
    TEncodedTextReader reader(frame->Stream.Bytes());
    ownerIdentifier = reader.ReadLatin1String();
    // Without the terminator nobody can tell where the identifier begins. The owner read so far
    // stays in the output although the call fails.
    if (!reader.LastTerminated()) return false;
    // The identifier is binary and runs to the end of the content, so zero bytes inside it are
    // part of the value.
    const auto rest = reader.ReadRest();
    identifier.assign(rest.begin(), rest.end());
    return true;
  } catch (...) {
    return false;
  }
}

// The string form maps each identifier byte to one character, so binary identifiers pass through
// it too. GetUFIDBytes gives the same data without the conversion.
bool TID3v2Frames::GetUFID(int frameIndex, std::u16string& ownerIdentifier, std::u16string& identifier) {
  identifier.clear();
  try {
    std::vector<uint8_t> bytes;
    const bool ok = GetUFIDBytes(frameIndex, ownerIdentifier, bytes);
    identifier = platform::Latin1ToU16(bytes);
    return ok;
  } catch (...) {
    return false;
  }
}

// Only the owner is terminated. A zero after the identifier would become part of it, because the
// reader takes everything up to the end.
bool TID3v2Frames::SetUFID(int frameIndex, std::u16string_view ownerIdentifier, std::u16string_view identifier) {
  return WriteContent(Frame(frameIndex), [&](TBytes& out) {
    id3v2text::AppendLowBytes(out, ownerIdentifier);
    out.push_back(0);
    id3v2text::AppendLowBytes(out, identifier);
  });
}

int TID3v2Frames::FindUFIDByOwnerIdentifier(std::u16string_view ownerIdentifier, std::u16string& identifier) {
  identifier.clear();
  try {
    for (int i = 0; i < FrameCount(); ++i) {
      if (!Frames[i]->IDIs("UFID")) continue;
      std::u16string owner;
      std::u16string value;
      // Requires a successful read and an exactly equal owner. Without the first condition, an
      // empty UFID frame would match a search for an empty owner.
      if (GetUFID(i, owner, value) && owner == ownerIdentifier) {
        identifier = std::move(value);
        return i;
      }
    }
  } catch (...) {
  }
  return -1;
}

// Keeps one frame per owner: the first match is rewritten, and a new frame is added only if there
// is none.
bool TID3v2Frames::SetUFIDByOwnerIdentifier(std::u16string_view ownerIdentifier, std::u16string_view identifier) {
  try {
    std::u16string existing;
    int index = FindUFIDByOwnerIdentifier(ownerIdentifier, existing);
    if (index < 0) index = AddFrame("UFID");
    return index >= 0 && SetUFID(index, ownerIdentifier, identifier);
  } catch (...) {
    return false;
  }
}

// A URL frame has no encoding byte; its first character is above 3, so the
// text reader takes the whole content as ISO-8859-1.
std::u16string TID3v2Frames::GetURL(int frameIndex) { return GetUnicodeText(frameIndex); }

std::u16string TID3v2Frames::GetURL(std::string_view frameID) { return GetUnicodeText(frameID); }

// Writes neither encoding byte nor terminator, which is the form GetURL relies on. An empty URL
// leaves an empty content, which the getters treat like a missing frame.
bool TID3v2Frames::SetURL(int frameIndex, std::u16string_view url) {
  return WriteContent(Frame(frameIndex), [&](TBytes& out) { id3v2text::AppendLowBytes(out, url); });
}

bool TID3v2Frames::SetURL(std::string_view frameID, std::u16string_view url) {
  return SetFirstOrNew(*this, frameID, [&](int i) { return SetURL(i, url); });
}

// The encoding byte covers the description only; the URL behind it is read as ISO-8859-1 whatever
// that byte says. Without a terminated description there is no URL to return, but the description
// read is kept.
std::u16string TID3v2Frames::GetUnicodeUserDefinedURLLink(int frameIndex, std::u16string& description) {
  description.clear();
  try {
    TID3v2Frame* frame = Frame(frameIndex);
    if (!HasContent(frame)) return {};
    TEncodedTextReader reader(frame->Stream.Bytes(), DecodeOptions(RootTag()));
    const uint8_t encoding = reader.ReadEncoding();
    description = reader.ReadString(encoding);
    if (!reader.LastTerminated()) return {};
    // The URL runs to the end; a terminator some writers add is not part of it.
    return reader.ReadLatin1String();
  } catch (...) {
    return {};
  }
}

// ------------------------------------------------------------ chapter frames

bool TID3v2FrameCHAP::Parse() {
  try {
    // Everything is reset first, because a frame can be parsed more than once and sub-frames from
    // an earlier run would otherwise pile up.
    ElementID.clear();
    StartTime = EndTime = StartOffset = EndOffset = 0;
    if (SubFrames) SubFrames->DeleteAllFrames();
    TEncodedTextReader reader(Stream.Bytes());
    ElementID = reader.ReadLatin1String();
    if (!reader.LastTerminated()) return false;
    // The four numbers are read in the order they are stored, and the first one that is cut short
    // stops the chain. Fields read before that keep their values although the result is false.
    if (!reader.ReadUInt32BE(StartTime) || !reader.ReadUInt32BE(EndTime) || !reader.ReadUInt32BE(StartOffset) ||
        !reader.ReadUInt32BE(EndOffset))
      return false;
    return LoadSubFrames(SubFrames.get(), reader.ReadRest());
  } catch (...) {
    return false;
  }
}

// Builds the content from the fields in the order Parse reads them. Changes to the fields or
// sub-frames do not reach the stored content until this is called.
bool TID3v2FrameCHAP::SetData() {
  try {
    TBytes out;
    id3v2text::AppendAnsi(out, ElementID);
    out.push_back(0);
    id3v2text::AppendUInt32BE(out, StartTime);
    id3v2text::AppendUInt32BE(out, EndTime);
    id3v2text::AppendUInt32BE(out, StartOffset);
    id3v2text::AppendUInt32BE(out, EndOffset);
    // This must succeed before the content is replaced, so that a failure leaves the old content
    // in place.
    if (!AppendSubFrames(out, SubFrames.get())) return false;
    ReplaceContent(*this, std::move(out));
    return true;
  } catch (...) {
    return false;
  }
}

// The base class copies its part first. The chapter fields follow only if the source is a chapter
// too; with another kind of frame they keep their present values.
void TID3v2FrameCHAP::Assign(const TID3v2Frame& source) {
  TID3v2FrameWithSubFrames::Assign(source);
  if (const auto* chapter = dynamic_cast<const TID3v2FrameCHAP*>(&source)) {
    ElementID = chapter->ElementID;
    StartTime = chapter->StartTime;
    EndTime = chapter->EndTime;
    StartOffset = chapter->StartOffset;
    EndOffset = chapter->EndOffset;
  }
}

// Reads the element ID, the flags, a one-byte entry count, that many child IDs and then the
// sub-frames. As in the chapter frame, all fields are reset first so that a repeated parse does
// not add to old entries.
bool TID3v2FrameCTOC::Parse() {
  try {
    ElementID.clear();
    CTOCFlags = 0;
    ChildElementIDs.clear();
    if (SubFrames) SubFrames->DeleteAllFrames();
    TEncodedTextReader reader(Stream.Bytes());
    ElementID = reader.ReadLatin1String();
    if (!reader.LastTerminated()) return false;
    uint8_t entryCount = 0;
    if (!reader.ReadByte(CTOCFlags) || !reader.ReadByte(entryCount)) return false;
    // The count is only a claim: the entries must be there, terminated.
    for (int i = 0; i < entryCount; ++i) {
      if (reader.AtEnd()) return false;
      // With a count of 3 and two entries present, both are stored before the third pass fails, so
      // ChildElementIDs can be partly filled after a false result.
      ChildElementIDs.push_back(reader.ReadLatin1String());
      if (!reader.LastTerminated()) return false;
    }
    return LoadSubFrames(SubFrames.get(), reader.ReadRest());
  } catch (...) {
    return false;
  }
}

bool TID3v2FrameCTOC::SetData() {
  try {
    TBytes out;
    id3v2text::AppendAnsi(out, ElementID);
    out.push_back(0);
    out.push_back(CTOCFlags);
    // The entry count is a single byte; entries beyond 255 cannot be stored.
    const size_t count = std::min<size_t>(ChildElementIDs.size(), 255);
    // The count has to equal the number of strings that follow. If it were larger, Parse would
    // read the start of the sub-frames as child IDs. ChildElementIDs itself is not shortened.
    out.push_back(static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) {
      id3v2text::AppendAnsi(out, ChildElementIDs[i]);
      out.push_back(0);
    }
    if (!AppendSubFrames(out, SubFrames.get())) return false;
    ReplaceContent(*this, std::move(out));
    return true;
  } catch (...) {
    return false;
  }
}

// Follows the same rule as the chapter frame: the table's own fields are copied only from another
// table of contents.
void TID3v2FrameCTOC::Assign(const TID3v2Frame& source) {
  TID3v2FrameWithSubFrames::Assign(source);
  if (const auto* toc = dynamic_cast<const TID3v2FrameCTOC*>(&source)) {
    ElementID = toc->ElementID;
    CTOCFlags = toc->CTOCFlags;
    ChildElementIDs = toc->ChildElementIDs;
  }
}

void TID3v2FrameCTOC::SetFlagBits(bool topLevelBit, bool orderedBit) {
  // Clears the two bits this method owns and keeps the other six. From 0x05, with topLevelBit set
  // and orderedBit not, the value goes to 0x04 and then 0x06.
  CTOCFlags = static_cast<uint8_t>(CTOCFlags & ~0x03);
  if (topLevelBit) CTOCFlags |= 0x02;
  if (orderedBit) CTOCFlags |= 0x01;
}

// Appends without looking for duplicates or for a chapter with this ID. The order of the calls is
// the order of the entries, and SetData has to follow for the change to be stored.
void TID3v2FrameCTOC::AddChapter(std::u16string_view elementID) { ChildElementIDs.emplace_back(elementID); }

// Removes each entry that equals the ID exactly, repeats included, and returns whether there was
// one. Only the entry in this table goes; the chapter frame it refers to is not touched.
bool TID3v2FrameCTOC::DeleteChapter(std::u16string_view elementID) {
  const auto removed = std::erase_if(ChildElementIDs, [&](const std::u16string& id) { return id == elementID; });
  return removed > 0;
}
