// Bytes this process has read so far: rchar of /proc/self/io, every byte
// returned by read(2), cached or not. The measuring tools take it before and
// after a load.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

inline int64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}
