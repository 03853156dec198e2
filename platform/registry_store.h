// A hierarchical key/value store in one text file per root, standing in for
// the Windows registry: uninstall records, shell folders, per-user settings
// that other programs of ours read too.
//
// The file (UTF-8, LF line ends):
//   velloro-registry-store 1
//   [SOFTWARE\Brennick Software\Velloro]
//   ""=sz:"the default value"
//   "Path"=expand:"%APPDATA%\\Velloro"
//   "Count"=dword:0000002a
//   "Size"=qword:0000000000001000
//   "Blob"=hex:01,ff,00
//   "Lines"=multi:"one","two"
// A key header names the whole path; every key has its own header, parents
// before their children. Quoted texts escape \" \\ \n \r \t and other control
// characters as \xHH. Anything else is a damaged file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform {

enum class TRegistryRoot { CurrentUser, LocalMachine };

// $VELLORO_REGISTRY_USER, else RoamingAppData/velloro/registry.store;
// $VELLORO_REGISTRY_MACHINE, else /var/lib/velloro/registry.store.
std::string RegistryStoreFile(TRegistryRoot root);

enum class TRegValueType { String, ExpandString, DWord, QWord, Binary, MultiString };

struct TRegValue {
  TRegValueType Type = TRegValueType::String;
  std::string Text;                // String, ExpandString
  uint64_t Number = 0;             // DWord, QWord
  std::vector<uint8_t> Data;       // Binary
  std::vector<std::string> Lines;  // MultiString

  friend bool operator==(const TRegValue&, const TRegValue&) = default;
};

// The keys and values of one store file, in memory. Names match without
// regard to ASCII case and keep the spelling they were created with.
class TRegistryTree {
 public:
  TRegistryTree();
  ~TRegistryTree();
  TRegistryTree(const TRegistryTree& other);
  TRegistryTree& operator=(const TRegistryTree& other);
  TRegistryTree(TRegistryTree&&) noexcept;
  TRegistryTree& operator=(TRegistryTree&&) noexcept;

  // Strict: nullopt with a reason (and line number) in *error for anything
  // that is not exactly the format above. Never throws.
  static std::optional<TRegistryTree> ParseText(std::string_view text, std::string* error);
  std::string ToText() const;

  // Key paths use "\" between names; "" is the root. A path with an empty,
  // over-long or control-character name is refused (false / nothing).
  bool KeyExists(std::string_view key) const;
  std::vector<std::string> SubKeys(std::string_view key) const;
  std::vector<std::string> ValueNames(std::string_view key) const;
  std::optional<TRegValue> ReadValue(std::string_view key, std::string_view name) const;
  bool CreateKey(std::string_view key, std::string* error);
  bool WriteValue(std::string_view key, std::string_view name, const TRegValue& value, std::string* error);
  // False when there was nothing to delete.
  bool DeleteValue(std::string_view key, std::string_view name);
  bool DeleteKey(std::string_view key);  // with its sub-keys; never the root

  friend bool operator==(const TRegistryTree& a, const TRegistryTree& b);

  struct TNode;

 private:
  std::unique_ptr<TNode> FRoot;
};

// One store file. Reads see the file as it is on disk at the call (it is
// read again when its identity or time changed); every write reads, changes
// and replaces the whole file under an exclusive lock on "<file>.lock", so
// that two programs do not lose each other's changes. A damaged file reads
// as an empty store and is never overwritten: writes refuse with LastError().
// No public method throws.
class TRegistryStore {
 public:
  explicit TRegistryStore(TRegistryRoot root);
  explicit TRegistryStore(std::string fileName);

  const std::string& FileName() const { return FFileName; }

  bool KeyExists(std::string_view key) const;
  std::vector<std::string> SubKeys(std::string_view key) const;
  std::vector<std::string> ValueNames(std::string_view key) const;
  std::optional<TRegValue> ReadValue(std::string_view key, std::string_view name) const;
  // String or ExpandString, the latter not expanded.
  std::optional<std::string> ReadString(std::string_view key, std::string_view name) const;
  // DWord or QWord.
  std::optional<uint64_t> ReadNumber(std::string_view key, std::string_view name) const;

  bool CreateKey(std::string_view key);
  bool WriteValue(std::string_view key, std::string_view name, const TRegValue& value);
  bool WriteString(std::string_view key, std::string_view name, std::string_view text);
  bool WriteDWord(std::string_view key, std::string_view name, uint32_t value);
  bool DeleteValue(std::string_view key, std::string_view name);
  bool DeleteKey(std::string_view key);

  // Why the last call failed, or why the file reads as empty; "" otherwise.
  const std::string& LastError() const { return FLastError; }
  bool Damaged() const;

 private:
  struct TIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = -1;
    int64_t ModTime = 0;
    int64_t ChangeTime = 0;
    friend bool operator==(const TIdentity&, const TIdentity&) = default;
  };
  // Brings FTree up to date with the file; `force` reads it even when it
  // looks unchanged (writers, under the lock).
  void Refresh(bool force) const;
  // Runs a read on the fresh tree; failures end in LastError() and an empty
  // result.
  template <typename F>
  auto Read(F read) const -> decltype(read());
  template <typename F>
  bool Modify(F change);

  std::string FFileName;
  bool FUserStore = false;
  mutable TRegistryTree FTree;
  mutable std::optional<TIdentity> FLoaded;  // what FTree was read from; nullopt = no file
  mutable bool FHaveLoaded = false;
  mutable bool FDamaged = false;
  mutable std::string FDamage;
  mutable std::string FLastError;
};

}  // namespace platform
