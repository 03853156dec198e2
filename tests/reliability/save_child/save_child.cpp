// The process the reliability tests kill, starve of disk space or watch: one
// load, one change, one save through the editor registry, as velloro-tag
// does it. See save_child.h for the arguments and exit codes.
#include "tests/reliability/save_child/save_child.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "editing/generic_encoding_editor.h"

namespace {

std::u16string Widen(const char* ascii) {
  std::u16string s;
  // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9; where char is signed it would
  // otherwise become 0xFFE9. Bytes are widened one by one, so UTF-8 sequences are not decoded.
  for (const char* p = ascii; *p != '\0'; ++p) s += static_cast<char16_t>(static_cast<unsigned char>(*p));
  return s;
}

bool ParseNumber(const char* text, unsigned long long& value) {
  // strtoull itself skips leading spaces and accepts a sign, turning "-1" into a huge number, so
  // the first character must be a digit. The check of end below rejects trailing text such as
  // "12x".
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return *end == '\0';
}

int Usage(const char* why) {
  std::fprintf(stderr, "velloro_save_child: %s\n", why);
  return savechild::kUsageError;
}

bool Readable(TEncodingProcessStatus status) {
  // A file without a tag, or with an empty one, still counts as loaded, because the save can give
  // it one.
  return status == TEncodingProcessStatus::Success || status == TEncodingProcessStatus::TagNotFound ||
         status == TEncodingProcessStatus::TagEmpty;
}

int Run(int argc, char** argv) {
  if (argc < 3) {
    return Usage("usage: EDITOR_EXT FILE [--title T] [--comment-length N] [--fsize-limit N] [--ready-fd FD]");
  }
  const char* extension = argv[1];
  const std::string path = argv[2];
  const char* title = nullptr;
  unsigned long long commentLength = 0;
  bool comment = false;
  unsigned long long limit = 0;
  bool limited = false;
  unsigned long long readyFd = 0;
  bool ready = false;
  // Options come in pairs of name and value, hence the step of two. A repeated option overrides
  // the earlier one.
  for (int i = 3; i < argc; i += 2) {
    const char* option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (value == nullptr) return Usage("an option lacks its value");
    if (std::strcmp(option, "--title") == 0) {
      title = value;
    } else if (std::strcmp(option, "--comment-length") == 0) {
      comment = ParseNumber(value, commentLength);
      if (!comment) return Usage("bad --comment-length");
    } else if (std::strcmp(option, "--fsize-limit") == 0) {
      limited = ParseNumber(value, limit);
      if (!limited) return Usage("bad --fsize-limit");
    } else if (std::strcmp(option, "--ready-fd") == 0) {
      ready = ParseNumber(value, readyFd);
      if (!ready) return Usage("bad --ready-fd");
    } else {
      return Usage("unknown option");
    }
  }

  auto editor = TGenericEncodingEditor::CreateNew(Widen(extension));
  const TEncodingProcessStatus loaded = editor->LoadFromFile(path);
  // The base keeps a load failure apart from a save status: a load status of 7 exits with 71.
  if (!Readable(loaded)) return savechild::kLoadFailedBase + static_cast<int>(loaded);
  if (title != nullptr) editor->SetTitle(Widen(title));
  if (comment) editor->SetComment(savechild::GrownComment(static_cast<size_t>(commentLength)));

  // The limit comes after loading and editing, so it bears on the save alone. The signal is
  // ignored first, since its default action would end the process at the first write beyond the
  // limit.
  if (limited) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return Usage("setrlimit failed");
  }
  const int fd = static_cast<int>(readyFd);
  if (ready && ::write(fd, "s", 1) != 1) return Usage("cannot write to the ready descriptor");
  const TEncodingProcessStatus saved = editor->SaveToFile(path);
  if (ready && ::write(fd, "d", 1) != 1) return Usage("cannot write to the ready descriptor");
  if (saved != TEncodingProcessStatus::Success) {
    const std::u16string detail = editor->StatusDetail();
    std::fprintf(stderr, "velloro_save_child: save status %d%s\n", static_cast<int>(saved),
                 detail.empty() ? "" : " (with a detail)");
  }
  // Success is not zero in this enum, so a parent must compare the exit code with the status value
  // and not with 0.
  return static_cast<int>(saved);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // An exception that left main would abort the process, and a parent would see a death by
    // signal instead of an exit code.
    return Run(argc, argv);
  } catch (const std::exception& e) {
    return Usage(e.what());
  }
}
