// Runs `velloro-tag show --json` in process, one file at a time, and adds to
// each JSON line "bytesRead": the bytes read(2) returned while that file was
// opened, loaded through its editor, its properties and pictures taken and the
// line built (rchar of /proc/self/io, cached or not). This is the path the
// command-line tool takes, for every format the editors serve.
//
//   editor-load-io FILE...
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "bench/proc_io.h"
#include "cli/velloro_tag.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " FILE...\n";
    return 2;
  }
  int result = 0;
  for (int i = 1; i < argc; ++i) {
    std::ostringstream out;
    std::ostringstream err;
    const int64_t before = BytesReadSoFar();
    const int code = cli::RunVelloroTag({"show", "--json", "--", argv[i]}, out, err, false);
    const int64_t read = BytesReadSoFar() - before;
    std::string line = out.str();
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '}') line.pop_back();
    std::cout << line << ",\"bytesRead\":" << read << "}\n";
    std::cerr << err.str();
    if (code > result) result = code;
  }
  return result;
}
