// Feeds arbitrary bytes to the registry store parser; whatever it accepts
// must write out as text that parses to the same keys and values, and write
// out the same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto tree = platform::TRegistryTree::ParseText(text, &error);
  if (!tree) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  const std::string written = tree->ToText();
  const auto again = platform::TRegistryTree::ParseText(written, &error);
  if (!again || !(*again == *tree) || again->ToText() != written) std::abort();

  // Walk what was read the way callers do.
  for (const std::string& key : tree->SubKeys("")) {
    for (const std::string& name : tree->ValueNames(key)) {
      if (!tree->ReadValue(key, name)) std::abort();
    }
    tree->SubKeys(key);
  }
  return 0;
}
