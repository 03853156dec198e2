/*
 * Carries out one parsed command of the tag tool: it reports the tags of audio files, changes
 * their fields or pictures, or lists the known file types. Arguments are parsed first; then a Run
 * function opens a file through an editor chosen by its extension, works on it there and, for a
 * change, saves it to the same path. Failures go through the shared TContext, which wipes the
 * progress line, prints the message and raises the exit code, so a run over many files carries on
 * after one fails. Images and lyrics are read before an audio file is opened.
 */
#include "cli/velloro_tag.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>

#include "cli/command_line.h"
#include "cli/json_writer.h"
#include "editing/generic_encoding_editor.h"
#include "editing/tag_fields.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/memory_stream.h"
#include "platform/text.h"

namespace cli {

namespace {

using platform::AsciiToU16;
using platform::U16ToUtf8String;
using platform::Utf8ToU16;

// The progress line "[3/120] file" on a terminal. It is drawn without a line
// break and wiped before anything else is written, so it never mixes with
// results or messages, even when standard output is the same terminal.
class TProgress {
 public:
  // A run over one file, or a command without files, shows no progress even when it is enabled.
  TProgress(std::ostream& err, bool enabled, size_t total) : FErr(err), FEnabled(enabled && total > 1), FTotal(total) {}
  ~TProgress() { Clear(); }
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;

  // The index counts from zero, so index 2 of 120 shows as [3/120]. The escape sequence returns to
  // the line start and erases to its end, so a short name leaves no rest of a longer one; the
  // flush is needed because no line break follows.
  void Step(size_t index, const std::string& file) {
    if (!FEnabled) return;
    FErr << "\r\x1b[K[" << index + 1 << '/' << FTotal << "] " << file << std::flush;
    FShown = true;
  }
  // Does nothing unless a line is showing, so callers can clear before any output without
  // checking, and an error stream that is no terminal gets no escape codes.
  void Clear() {
    if (!FShown) return;
    FErr << "\r\x1b[K" << std::flush;
    FShown = false;
  }

 private:
  std::ostream& FErr;
  bool FEnabled;
  size_t FTotal;
  bool FShown = false;
};

// Shared state of one run: the streams and whether anything failed.
struct TContext {
  std::ostream& Out;
  std::ostream& Err;
  TProgress& Progress;
  int ExitCode = exitcode::Success;

  // Records the failure but does not stop anything: the caller has to return by itself. The code
  // can rise but not fall, so a 3 stays 3 when a later file fails with 1.
  void Fail(const std::string& file, const std::string& message, int code = exitcode::FileFailed) {
    Progress.Clear();
    Err << "velloro-tag: " << file << ": " << message << '\n';
    // The more serious kind wins: an unusable input file over a failed audio file.
    ExitCode = std::max(ExitCode, code);
  }
};

std::string StatusText(TEncodingProcessStatus status) { return U16ToUtf8String(EncodingStatusToString(status)); }

// Statuses after which the file is usable: a file without a tag, or with an
// empty one, is a normal file whose tag is simply still to be written.
bool Readable(TEncodingProcessStatus status) {
  return status == TEncodingProcessStatus::Success || status == TEncodingProcessStatus::TagNotFound ||
         status == TEncodingProcessStatus::TagEmpty;
}

// The dot must lie in the last path component: "a/b.flac" gives "flac", while "music.d/track"
// gives an empty string because its dot comes before the slash.
std::string Extension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

// An editor with the file loaded, or the reason there is none.
struct TOpenedFile {
  std::unique_ptr<TGenericEncodingEditor> Editor;
  TEncodingProcessStatus Status = TEncodingProcessStatus::Unknown;
  std::string Error;  // empty when the file is usable

  bool Ok() const { return Error.empty(); }
};

// On failure the result is null and the reason is already in result.Error. A missing file also
// sets the status; an extension that the editor factory rejects leaves it at Unknown.
std::unique_ptr<TGenericEncodingEditor> CreateEditor(const std::string& path, TOpenedFile& result) {
  if (!platform::FileExists(path)) {
    result.Status = TEncodingProcessStatus::FileNotFound;
    result.Error = StatusText(result.Status);
    return nullptr;
  }
  try {
    return TGenericEncodingEditor::CreateNew(Utf8ToU16(Extension(path)));
  } catch (const EEditorError& e) {
    result.Error = e.what();
    return nullptr;
  }
}

// A failed load leaves the editor in place beside the error, so callers must test Ok() and not the
// pointer. When Ok() holds, the editor is set.
TOpenedFile OpenFile(const std::string& path) {
  TOpenedFile result;
  result.Editor = CreateEditor(path, result);
  if (!result.Editor) return result;
  result.Status = result.Editor->LoadFromFile(path);
  if (!Readable(result.Status)) result.Error = StatusText(result.Status);
  return result;
}

// Like OpenFile, for a change: the editor must write and support every
// property the change touches. Checked before the load, so nothing is read
// for a change that cannot be made.
TOpenedFile OpenForChange(const std::string& path, TEncoderProperties needed) {
  TOpenedFile result;
  result.Editor = CreateEditor(path, result);
  if (!result.Editor) return result;
  TGenericEncodingEditor& editor = *result.Editor;
  if (!editor.Supports(TEncoderFeature::Writing)) {
    result.Error = std::string("this file type is read-only (") + editor.ClassName() + "): its tags cannot be changed";
    return result;
  }
  // All missing properties are gathered before giving up, so one message names every field that
  // this file type cannot take.
  std::string missing;
  for (unsigned i = 0; i < TEncoderProperties::Width; ++i) {
    const auto prop = static_cast<TEncoderProp>(i);
    if (needed.Contains(prop) && !editor.Supports(prop)) missing += (missing.empty() ? "" : ", ") + PropertyName(prop);
  }
  if (!missing.empty()) {
    result.Error = std::string(editor.ClassName()) + " does not support " + missing;
    return result;
  }
  // From here on the rules are those of OpenFile: a file without a tag passes, since the change
  // may be what gives it one.
  result.Status = editor.LoadFromFile(path);
  if (!Readable(result.Status)) result.Error = StatusText(result.Status);
  return result;
}

// Saves and reports; true on success.
bool Save(TContext& ctx, const std::string& path, TGenericEncodingEditor& editor) {
  const TEncodingProcessStatus status = editor.SaveToFile(path);
  if (status == TEncodingProcessStatus::Success) return true;
  const std::u16string detail = editor.StatusDetail();
  ctx.Fail(path, detail.empty() ? StatusText(status) : StatusText(status) + " (" + U16ToUtf8String(detail) + ")");
  return false;
}

struct TPicture {
  int32_t Index = 0;
  TArtworkType Type = TArtworkType::Unknown;
  std::u16string Mime;
  std::u16string Description;
  uint64_t Size = 0;
  std::unique_ptr<TStream> Data;  // only where the bytes are needed (replace)
};

// Every readable picture of the editor, in order; an unreadable one is left
// out, so its index is missing from the list. The bytes are not needed, only
// their size.
std::vector<TPicture> ReadPictures(TGenericEncodingEditor& editor) {
  std::vector<TPicture> pictures;
  const uint32_t count = editor.GetArtworkCount();
  for (uint32_t i = 0; i < count; ++i) {
    TPicture picture;
    // The index is the editor's own position and not the place in this list: if picture 1 of three
    // is unreadable, the list holds 0 and 2, and those numbers still fit the picture commands.
    picture.Index = static_cast<int32_t>(i);
    if (editor.GetArtworkInfo(picture.Index, picture.Type, picture.Mime, picture.Description, picture.Size)) {
      pictures.push_back(std::move(picture));
    }
  }
  return pictures;
}

// Writes a complete array value, empty brackets when there are no pictures, so inside an object
// the caller must have written the key just before.
void WritePicturesJson(TJsonWriter& json, const std::vector<TPicture>& pictures) {
  json.BeginArray();
  for (const auto& picture : pictures) {
    json.BeginObject()
        .Key("index").Number(picture.Index)
        .Key("type").String(AsciiToU16(ArtworkTypeName(picture.Type)))
        .Key("mime").String(picture.Mime)
        .Key("description").String(picture.Description)
        .Key("size").Number(static_cast<int64_t>(picture.Size))
        .EndObject();
  }
  json.EndArray();
}

void WritePicturesText(std::ostream& out, const std::vector<TPicture>& pictures, const char* indent) {
  for (const auto& picture : pictures) {
    out << indent << '[' << picture.Index << "] " << ArtworkTypeName(picture.Type) << ", "
        << U16ToUtf8String(picture.Mime) << ", " << picture.Size << " bytes";
    if (!picture.Description.empty()) out << ", \"" << U16ToUtf8String(picture.Description) << '"';
    out << '\n';
  }
}

// Leaves the object open, so that the caller can add its own members; the caller must close it
// with EndObject. The error member appears just for a file that is not usable.
void BeginFileJson(TJsonWriter& json, const std::string& path, const TOpenedFile& file) {
  json.BeginObject()
      .Key("file").String(Utf8ToU16(std::string_view(path)))
      .Key("status").String(AsciiToU16(StatusName(file.Status)));
  if (!file.Ok()) json.Key("error").String(Utf8ToU16(std::string_view(file.Error)));
}

// Walks the property set bit by bit, so the names come in the order of the enumeration and not in
// that of the field table.
void WriteSupportedJson(TJsonWriter& json, TEncoderProperties props) {
  json.BeginArray();
  for (unsigned i = 0; i < TEncoderProperties::Width; ++i) {
    const auto prop = static_cast<TEncoderProp>(i);
    if (props.Contains(prop)) json.String(AsciiToU16(PropertyName(prop)));
  }
  json.EndArray();
}

std::string SupportedText(TEncoderProperties props) {
  std::string text;
  for (unsigned i = 0; i < TEncoderProperties::Width; ++i) {
    const auto prop = static_cast<TEncoderProp>(i);
    if (props.Contains(prop)) text += (text.empty() ? "" : ", ") + PropertyName(prop);
  }
  return text.empty() ? "nothing" : text;
}

// A file that could not be opened still gets a record, with its status and error but no editor or
// field members. The editor is dereferenced after the Ok() check because it may be null.
std::string ShowJson(const std::string& path, const TOpenedFile& file) {
  TJsonWriter json;
  BeginFileJson(json, path, file);
  if (file.Ok()) {
    TGenericEncodingEditor& editor = *file.Editor;
    json.Key("editor").String(AsciiToU16(editor.ClassName()));
    json.Key("readOnly").Bool(!editor.Supports(TEncoderFeature::Writing));
    // The key waits in the writer until the next call opens the array; nothing else may be written
    // in between.
    json.Key("supported");
    WriteSupportedJson(json, editor.SupportedProperties());
    // Fields the editor does not support are left out rather than written as empty, so a reader
    // can tell the two apart. A field that is neither text nor numeric is taken to be the picture
    // list.
    for (const TTagField* field : ListedFields()) {
      if (!editor.Supports(field->Prop)) continue;
      json.Key(field->Key);
      if (field->IsText()) {
        json.String(field->GetText(editor));
      } else if (field->IsNumeric()) {
        json.Number(field->GetNumber(editor));
      } else {
        WritePicturesJson(json, ReadPictures(editor));
      }
    }
  }
  json.EndObject();
  return json.Text();
}

// "Label:" padded to one column; later lines of a multi-line value are
// indented to the same column.
void WriteField(std::ostream& out, const std::string& label, const std::string& value) {
  constexpr size_t kColumn = 16;
  std::string head = "  " + label + ":";
  // "Status" makes a head of 9 characters, padded to 16. A head of 16 or more grows by one
  // instead, so that a space still parts it from the value.
  head.resize(std::max(kColumn, head.size() + 1), ' ');
  out << head;
  size_t start = 0;
  // Runs at least once, so an empty value still ends its line. A value that ends in a line break
  // gives one more line, holding just the indent.
  while (true) {
    size_t end = value.find('\n', start);
    std::string line = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Text with CR LF line ends would otherwise send a carriage return to the terminal.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out << line << '\n';
    if (end == std::string::npos) break;
    out << std::string(kColumn, ' ');
    start = end + 1;
  }
}

// Minutes are not carried into hours: 245678 ms gives "4:05.678 (245678 ms)", and one hour gives
// "60:00.000 (3600000 ms)".
std::string PlayTimeText(int64_t ms) {
  const int64_t seconds = ms / 1000;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%lld:%02lld.%03lld (%lld ms)", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60), static_cast<long long>(ms % 1000), static_cast<long long>(ms));
  return buffer;
}

// Call this for a usable file: the editor is dereferenced without a check. The status can still
// differ from Success here, for example when the file has no tag, and then its explanation follows
// in brackets.
void ShowText(std::ostream& out, const std::string& path, const TOpenedFile& file) {
  TGenericEncodingEditor& editor = *file.Editor;
  out << path << '\n';
  WriteField(out, "Status", StatusName(file.Status) + (file.Status == TEncodingProcessStatus::Success
                                                           ? std::string()
                                                           : " (" + StatusText(file.Status) + ")"));
  WriteField(out, "Editor", std::string(editor.ClassName()) +
                                (editor.Supports(TEncoderFeature::Writing) ? "" : " (read-only)"));
  for (const TTagField* field : ListedFields()) {
    if (!editor.Supports(field->Prop)) continue;
    if (field->IsText()) {
      WriteField(out, field->Label, U16ToUtf8String(field->GetText(editor)));
    } else if (field->IsNumeric()) {
      const int64_t value = field->GetNumber(editor);
      if (field->Prop == TEncoderProp::Bitrate) {
        WriteField(out, field->Label, std::to_string(value) + " kbit/s");
      } else if (field->Prop == TEncoderProp::PlayTime) {
        WriteField(out, field->Label, PlayTimeText(value));
      } else {
        WriteField(out, field->Label, std::to_string(value));
      }
    } else {
      // The number shown is that of the readable pictures, so it matches the lines printed below
      // it.
      const auto pictures = ReadPictures(editor);
      WriteField(out, field->Label, std::to_string(pictures.size()));
      WritePicturesText(out, pictures, "    ");
    }
  }
}

// Runs body for each file with progress and failure handling. An exception
// from an editor is that file's failure, not the end of the run.
void ForEachFile(TContext& ctx, const std::vector<std::string>& files,
                 const std::function<void(const std::string&)>& body) {
  // Files are handled one after the other in the order given, and the step is drawn before the
  // work, so the line names the file in progress. Bodies clear the line themselves before they
  // print.
  for (size_t i = 0; i < files.size(); ++i) {
    ctx.Progress.Step(i, files[i]);
    try {
      body(files[i]);
    } catch (const std::exception& e) {
      ctx.Fail(files[i], e.what());
    }
  }
  ctx.Progress.Clear();
}

void RunShow(TContext& ctx, const TCommandLine& line) {
  // Tracks whether a text report was printed yet, so that a blank line stands between reports and
  // none before the first. A failed file prints no report and leaves the flag as it is.
  bool first = true;
  ForEachFile(ctx, line.Files, [&](const std::string& path) {
    const TOpenedFile file = OpenFile(path);
    // Build the whole report before printing, so that a failure half-way
    // never leaves half a record.
    std::string report;
    // With JSON, a failed file yields a record on the output as well as the message and exit code
    // from Fail below. Each record takes one line, so the output can be read line by line.
    if (line.Json) {
      report = ShowJson(path, file) + "\n";
    } else if (file.Ok()) {
      std::ostringstream text;
      if (!first) text << '\n';
      ShowText(text, path, file);
      report = text.str();
      first = false;
    }
    // The line must go before the report is written, since both streams may share one terminal.
    // The flush puts the report ahead of a failure message and of the next progress step.
    ctx.Progress.Clear();
    ctx.Out << report << std::flush;
    if (!file.Ok()) ctx.Fail(path, file.Error);
  });
}

// Reads a whole regular file; false with a message when it cannot.
bool ReadInputFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  if (!platform::FileExists(path)) {
    error = "no such file";
    return false;
  }
  try {
    TFileStream stream(path, TFileOpenMode::fmOpenRead);
    bytes.resize(static_cast<size_t>(stream.Size()));
    stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

std::u16string LyricsFromFile(const std::vector<uint8_t>& bytes) {
  std::u16string text = Utf8ToU16(platform::ByteView(bytes));
  if (!text.empty() && text.front() == u'\uFEFF') text.erase(0, 1);  // editors' byte-order mark
  return text;
}

void RunSet(TContext& ctx, const TCommandLine& line) {
  // A copy, because the text of the lyrics file is added to it. The file is read once, ahead of
  // the loop, so an unreadable one ends the command before any audio file is opened.
  TTagChanges changes = line.Changes;
  if (changes.LyricsFile) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadInputFile(*changes.LyricsFile, bytes, error)) {
      ctx.Fail(*changes.LyricsFile, "cannot read the lyrics: " + error, exitcode::InputFile);
      return;
    }
    // From here the lyrics are an ordinary text change, and the loop below sets them like the
    // other fields.
    changes.Texts[TEncoderProp::Lyrics] = LyricsFromFile(bytes);
  }
  ForEachFile(ctx, line.Files, [&](const std::string& path) {
    TOpenedFile file = OpenForChange(path, changes.Properties());
    if (!file.Ok()) return ctx.Fail(path, file.Error);
    TGenericEncodingEditor& editor = *file.Editor;
    // In the order the fields are listed: a format that creates a frame per
    // new field keeps them in that order.
    for (const TTagField* field : ListedFields()) {
      // Presence decides, not content: an empty text or the number 0 that was given is handed to
      // the setter, while a field that was not named is skipped. A field without a setter is
      // passed over.
      if (const auto text = changes.Text(field->Prop); text && field->SetText != nullptr) field->SetText(editor, *text);
      if (const auto number = changes.Number(field->Prop); number && field->SetNumber != nullptr) {
        field->SetNumber(editor, *number);
      }
    }
    Save(ctx, path, editor);
  });
}

void RunPictureList(TContext& ctx, const TCommandLine& line) {
  ForEachFile(ctx, line.Files, [&](const std::string& path) {
    TOpenedFile file = OpenFile(path);
    // A type without picture support is turned into an error on this file, so both output forms
    // below leave the list out and Fail reports it.
    if (file.Ok() && !file.Editor->Supports(TEncoderProp::Artwork)) {
      file.Error = std::string(file.Editor->ClassName()) + " does not support pictures";
    }
    std::ostringstream report;
    if (line.Json) {
      TJsonWriter json;
      BeginFileJson(json, path, file);
      if (file.Ok()) {
        json.Key("pictures");
        WritePicturesJson(json, ReadPictures(*file.Editor));
      }
      json.EndObject();
      report << json.Text() << '\n';
    } else if (file.Ok()) {
      const auto pictures = ReadPictures(*file.Editor);
      report << path << ": " << pictures.size() << (pictures.size() == 1 ? " picture\n" : " pictures\n");
      WritePicturesText(report, pictures, "  ");
    }
    ctx.Progress.Clear();
    ctx.Out << report.str() << std::flush;
    if (!file.Ok()) ctx.Fail(path, file.Error);
  });
}

std::string NoPictureText(int32_t index, uint32_t count) {
  return "no picture at index " + std::to_string(index) + " (the file has " + std::to_string(count) +
         (count == 1 ? " picture)" : " pictures)");
}

// Works on the first file, so the list must not be empty. No audio file is saved here.
void RunPictureExport(TContext& ctx, const TCommandLine& line) {
  const std::string& path = line.Files.front();
  TOpenedFile file = OpenFile(path);
  if (file.Ok() && !file.Editor->Supports(TEncoderProp::Artwork)) {
    file.Error = std::string(file.Editor->ClassName()) + " does not support pictures";
  }
  if (!file.Ok()) return ctx.Fail(path, file.Error);
  TArtworkType type;
  std::u16string mime;
  std::u16string description;
  const auto data = file.Editor->GetArtworkS(line.PictureIndex, type, mime, description);
  if (!data) return ctx.Fail(path, NoPictureText(line.PictureIndex, file.Editor->GetArtworkCount()));
  std::vector<uint8_t> bytes(static_cast<size_t>(data->Size()));
  // The whole picture is wanted, so reading starts at the beginning wherever the editor left the
  // stream.
  data->SetPosition(0);
  data->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // The bytes go out raw, with no text before or after them, so the output can be piped into a
  // file or a viewer.
  if (line.OutputFile == "-") {
    ctx.Out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ctx.Out.flush();
    return;
  }
  try {
    // The target is created after the picture was found and read, so a wrong index does not leave
    // an empty file or wipe an existing one.
    TFileStream out(line.OutputFile, TFileOpenMode::fmCreate);
    out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  } catch (const std::exception& e) {
    // The message names the output file and not the audio file, and the exit code is the one for
    // an unusable export target.
    ctx.Fail(line.OutputFile, std::string("cannot write the picture: ") + e.what(), exitcode::InputFile);
  }
}

// The image of add and replace, read and checked before the audio file is
// touched.
bool ReadImage(TContext& ctx, const std::string& path, TMemoryStream& image, std::u16string& mime) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadInputFile(path, bytes, error)) {
    ctx.Fail(path, "cannot read the image: " + error, exitcode::InputFile);
    return false;
  }
  // The type comes from the leading bytes, whatever the file is called. It must be found before
  // the bytes are moved into the stream below.
  const auto type = PictureMimeType(bytes);
  if (!type) {
    ctx.Fail(path, "not a PNG, JPEG or BMP image", exitcode::InputFile);
    return false;
  }
  mime = *type;
  image.Assign(std::move(bytes));
  return true;
}

// The image is checked first, so an unusable one is reported without opening the audio file. The
// new picture goes behind those already there.
void RunPictureAdd(TContext& ctx, const TCommandLine& line) {
  TMemoryStream image;
  std::u16string mime;
  if (!ReadImage(ctx, line.ImageFile, image, mime)) return;
  const std::string& path = line.Files.front();
  TOpenedFile file = OpenForChange(path, {TEncoderProp::Artwork});
  if (!file.Ok()) return ctx.Fail(path, file.Error);
  file.Editor->AddArtworkS(image, line.PictureType, mime, line.Description);
  Save(ctx, path, *file.Editor);
}

void RunPictureDelete(TContext& ctx, const TCommandLine& line) {
  const std::string& path = line.Files.front();
  TOpenedFile file = OpenForChange(path, {TEncoderProp::Artwork});
  if (!file.Ok()) return ctx.Fail(path, file.Error);
  TGenericEncodingEditor& editor = *file.Editor;
  const uint32_t count = editor.GetArtworkCount();
  if (line.AllPictures) {
    if (count == 0) return;  // nothing to delete: the file stays untouched
    editor.DeleteAllArtworks();
  } else {
    // The cast also catches a negative index: -1 becomes 4294967295, which is not below any count.
    if (static_cast<uint32_t>(line.PictureIndex) >= count) return ctx.Fail(path, NoPictureText(line.PictureIndex, count));
    editor.DeleteArtwork(line.PictureIndex);
  }
  Save(ctx, path, editor);
}

// The contract appends pictures only, so the pictures behind the replaced one
// are taken out and appended again after the new one: the order stays as the
// user sees it in the list.
void RunPictureReplace(TContext& ctx, const TCommandLine& line) {
  TMemoryStream image;
  std::u16string mime;
  if (!ReadImage(ctx, line.ImageFile, image, mime)) return;
  const std::string& path = line.Files.front();
  TOpenedFile file = OpenForChange(path, {TEncoderProp::Artwork});
  if (!file.Ok()) return ctx.Fail(path, file.Error);
  TGenericEncodingEditor& editor = *file.Editor;
  const uint32_t count = editor.GetArtworkCount();
  const auto index = static_cast<uint32_t>(line.PictureIndex);
  if (index >= count) return ctx.Fail(path, NoPictureText(line.PictureIndex, count));

  std::vector<TPicture> behind;
  for (uint32_t i = index + 1; i < count; ++i) {
    TPicture picture;
    picture.Index = static_cast<int32_t>(i);
    picture.Data = editor.GetArtworkS(picture.Index, picture.Type, picture.Mime, picture.Description);
    // Re-adding needs the bytes; one that cannot be read would be lost.
    if (!picture.Data) return ctx.Fail(path, "picture " + std::to_string(i) + " cannot be read; nothing was changed");
    behind.push_back(std::move(picture));
  }
  // Deletes from the last picture down to the replaced one, because removing a lower one first
  // would shift the indices behind it. The test comes before the decrement: with count 3 and index
  // 1 the body sees 2, then 1.
  for (uint32_t i = count; i-- > index;) editor.DeleteArtwork(static_cast<int32_t>(i));
  editor.AddArtworkS(image, line.PictureType, mime, line.Description);
  for (auto& picture : behind) editor.AddArtworkS(*picture.Data, picture.Type, picture.Mime, picture.Description);
  Save(ctx, path, editor);
}

// Needs no audio file: each registered editor is created empty and asked what it supports. An
// editor with several extensions gives one line for each.
void RunFormats(TContext& ctx, const TCommandLine& line) {
  for (const auto& record : RegisteredEditors()) {
    const auto editor = record.ClassType();
    for (const auto& extension : record.Extensions) {
      const std::string ext = U16ToUtf8String(extension);
      if (line.Json) {
        TJsonWriter json;
        json.BeginObject()
            .Key("extension").String(extension)
            .Key("editor").String(AsciiToU16(editor->ClassName()))
            .Key("readOnly").Bool(!editor->Supports(TEncoderFeature::Writing))
            .Key("supported");
        WriteSupportedJson(json, editor->SupportedProperties());
        json.EndObject();
        ctx.Out << json.Text() << '\n';
      } else {
        ctx.Out << ext << "  " << editor->ClassName() << "  "
                << (editor->Supports(TEncoderFeature::Writing) ? "read, write" : "read-only") << "  "
                << SupportedText(editor->SupportedProperties()) << '\n';
      }
    }
  }
}

}  // namespace

// Returns nothing for an unknown or too short input; each test checks the length before it looks
// at the bytes.
std::optional<std::u16string> PictureMimeType(std::span<const uint8_t> bytes) {
  static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  static constexpr uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
  auto startsWith = [&](std::span<const uint8_t> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
  };
  if (startsWith(kPng)) return u"image/png";
  if (startsWith(kJpeg)) return u"image/jpeg";
  // "BM" alone is common in text; a bitmap also has its 14-byte file header
  // and the size of the info header that follows (12 or more).
  if (bytes.size() >= 18 && bytes[0] == 'B' && bytes[1] == 'M') {
    // The size is stored with the low byte first: 40, 0, 0, 0 reads as 40 and passes the range
    // below. The top byte is made unsigned before the shift, because a value of 128 or more would
    // not fit a signed int.
    const uint32_t infoSize = bytes[14] | (bytes[15] << 8) | (bytes[16] << 16) | (static_cast<uint32_t>(bytes[17]) << 24);
    if (infoSize >= 12 && infoSize <= 124) return u"image/bmp";
  }
  return std::nullopt;
}

// Errors in the arguments end here with the usage code before any file is opened. An empty command
// line gets the whole usage text, other mistakes a short hint.
int RunVelloroTag(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress) {
  TCommandLine line;
  try {
    line = ParseCommandLine(args);
  } catch (const EUsageError& e) {
    err << "velloro-tag: " << e.what() << '\n';
    if (args.empty()) {
      err << UsageText(TCommand::None);
    } else {
      err << "Try 'velloro-tag --help'.\n";
    }
    return exitcode::Usage;
  }
  // Help that was asked for is a normal result, so it goes to the output stream with a success
  // code, unlike the usage text after an error.
  if (line.Help) {
    out << UsageText(line.Command);
    return exitcode::Success;
  }

  // The bar has to exist before the context, which keeps a reference to it, and has to outlive it.
  TProgress bar(err, progress, line.Files.size());
  TContext ctx{out, err, bar};
  try {
    switch (line.Command) {
      case TCommand::Show: RunShow(ctx, line); break;
      case TCommand::Set: RunSet(ctx, line); break;
      case TCommand::Formats: RunFormats(ctx, line); break;
      case TCommand::Picture:
        switch (line.PictureAction) {
          case TPictureAction::List: RunPictureList(ctx, line); break;
          case TPictureAction::Export: RunPictureExport(ctx, line); break;
          case TPictureAction::Add: RunPictureAdd(ctx, line); break;
          case TPictureAction::Delete: RunPictureDelete(ctx, line); break;
          case TPictureAction::Replace: RunPictureReplace(ctx, line); break;
        }
        break;
      case TCommand::None: break;
    }
  } catch (const std::exception& e) {
    bar.Clear();
    err << "velloro-tag: internal error: " << e.what() << '\n';
    return exitcode::Internal;
  }
  // Still Success unless some Fail call raised it, in which case it holds the highest code seen.
  return ctx.ExitCode;
}

}  // namespace cli
