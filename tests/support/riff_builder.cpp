/*
 * Builds RIFF chunks as byte vectors, with InfoList nesting one padded chunk per entry inside a
 * LIST chunk.
 */
#include "tests/support/riff_builder.h"

namespace testsupport::riff {

void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes Chunk(const std::string& id, const Bytes& body) {
  Bytes b(id.begin(), id.end());
  Put32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  // The pad byte is not counted in the size field: "ab" with its zero stores size 3 but takes 12
  // bytes with header and pad.
  if (body.size() & 1) b.push_back(0);
  return b;
}

Bytes InfoList(const std::vector<std::pair<std::string, std::string>>& entries) {
  Bytes body = {'I', 'N', 'F', 'O'};
  for (const auto& [name, value] : entries) {
    Bytes text(value.begin(), value.end());
    text.push_back(0);
    const Bytes c = Chunk(name, text);
    body.insert(body.end(), c.begin(), c.end());
  }
  return Chunk("LIST", body);
}

}  // namespace testsupport::riff
