// RIFF pieces for WAVE fixtures: little-endian numbers, chunks with their pad
// byte, and LIST/INFO lists of text entries.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testsupport::riff {

void Put32(Bytes& b, uint32_t v);
// Id, size, body, and a zero pad byte behind an odd-sized body.
Bytes Chunk(const std::string& id, const Bytes& body);
// A LIST chunk of type INFO holding one zero-terminated text per entry.
Bytes InfoList(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace testsupport::riff
