#include <malloc.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/velloro_tag.h"

int main(int argc, char** argv) {
  // A run over many files allocates and frees a few large buffers per file
  // (pictures of hundreds of kilobytes). By default glibc serves such blocks
  // with fresh mmap(2) regions, or trims the heap after they are freed, so
  // every file pays for faulting its buffers in again: on a music folder that
  // was the larger part of the run time. Freed memory is kept for the next
  // file instead; the peak stays what the largest file needs.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return cli::RunVelloroTag(args, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
