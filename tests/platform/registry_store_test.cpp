// The registry store: its file format, two stores (and two processes) on one
// file, damaged files, where the files are.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry_store.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::TRegistryRoot;
using platform::TRegistryStore;
using platform::TRegistryTree;
using platform::TRegValue;
using platform::TRegValueType;
using testsupport::TTempDir;
using Names = std::vector<std::string>;

// Exercises the registry store at two levels: TRegistryTree, the in-memory tree with its text
// form, and TRegistryStore, which keeps such text in a file. The tree tests go from values to text
// and back, then feed ParseText broken input. The store tests take their file path from a shared
// fixture and often check a write through a second store object or a plain read of the file, so
// that what reached the disk is what counts. Key paths and value names match regardless of letter
// case. The last test changes process-wide environment variables and has to put them back.
constexpr const char* kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velloro";

std::string ReadText(const std::string& file) {
  const auto bytes = testsupport::ReadFileBytes(file);
  return std::string(bytes.begin(), bytes.end());
}

// Sets the type alone; the caller fills the one field that goes with it (Text, Number, Data or
// Lines) and leaves the others at their defaults, which matters when whole values are compared.
TRegValue Value(TRegValueType type) {
  TRegValue v;
  v.Type = type;
  return v;
}

// Every type, with the texts that need escaping.
std::map<std::string, TRegValue> AllKinds() {
  std::map<std::string, TRegValue> values;
  TRegValue s = Value(TRegValueType::String);
  // The length is passed explicitly because the text holds a NUL, where the const char*
  // constructor would stop.
  s.Text = std::string("quote \" backslash \\ tab \t nl \n cr \r nul \0 del \x7f \xc3\xa9", 46);
  // The empty name is a legal value name, written as "" in the file.
  values[""] = s;
  TRegValue e = Value(TRegValueType::ExpandString);
  e.Text = "%APPDATA%\\Velloro";
  values["Path \"quoted\""] = e;
  TRegValue d = Value(TRegValueType::DWord);
  // The largest number a DWord may hold; one more is refused in RefusesWhatTheFileCannotHold.
  d.Number = 0xFFFFFFFFu;
  values["Count"] = d;
  TRegValue q = Value(TRegValueType::QWord);
  q.Number = 0x0123456789ABCDEFu;
  values["Size"] = q;
  TRegValue b = Value(TRegValueType::Binary);
  b.Data = {0x00, 0xFF, 0x10};
  values["Blob"] = b;
  // A value with no data must come back as an existing empty value, not as a missing one.
  values["Empty blob"] = Value(TRegValueType::Binary);
  TRegValue m = Value(TRegValueType::MultiString);
  m.Lines = {"one", "", "three, \"four\""};
  values["Lines"] = m;
  // No lines at all and one empty line (below) are different values, so the text form has to keep
  // them apart.
  values["No lines"] = Value(TRegValueType::MultiString);
  TRegValue one = Value(TRegValueType::MultiString);
  one.Lines = {""};
  values["One empty line"] = one;
  return values;
}

TEST(RegistryTreeTest, EveryValueTypeRoundTripsThroughText) {
  TRegistryTree tree;
  // The structured binding copies nothing: the map returned by AllKinds() lives until the loop
  // ends.
  for (const auto& [name, value] : AllKinds()) ASSERT_TRUE(tree.WriteValue(kUninstall, name, value, nullptr));
  ASSERT_TRUE(tree.CreateKey("Empty\\Key", nullptr));
  const std::string text = tree.ToText();
  std::string error;
  // ParseText returns an optional, so the ASSERT below must come before the first dereference.
  const auto parsed = TRegistryTree::ParseText(text, &error);
  ASSERT_TRUE(parsed) << error << "\n" << text;
  EXPECT_TRUE(*parsed == tree);
  for (const auto& [name, value] : AllKinds()) EXPECT_EQ(parsed->ReadValue(kUninstall, name), value) << name;
  // A key without values or subkeys still has to be written out, or it would vanish on the next
  // load.
  EXPECT_TRUE(parsed->KeyExists("empty\\KEY"));
  // Writing the parsed tree again gives the same text, so loading and saving an unchanged store
  // does not alter its content.
  EXPECT_EQ(parsed->ToText(), text);
  // One line per value: no raw line break or control character in the file.
  for (char c : text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

TEST(RegistryTreeTest, ParsingIsStrict) {
  const std::string head = "velloro-registry-store 1\n";
  struct TCase {
    std::string Text;
    // Matched as a part of the error message. Empty text has no line to name, so its case looks
    // for the word "empty" instead.
    const char* Line;  // the line number the error names
  };
  // Each case breaks one rule. Numbers need their full width: "dword:2a" has two digits where
  // eight are required, and the qword has seventeen instead of sixteen. Lists may not end in a
  // comma, a carriage return is not accepted as part of a line end, and a key name of 256
  // characters is too long.
  const TCase bad[] = {
      {"", "empty"},
      {"velloro-registry-store 2\n", "line 1"},
      {"REGEDIT4\n", "line 1"},
      {head + "\"x\"=sz:\"v\"\n", "line 2"},                 // a value outside a key
      {head + "[a]\n[A]\n", "line 3"},                        // the same key twice
      {head + "[a]\n\"v\"=sz:\"1\"\n\"V\"=sz:\"2\"\n", "line 4"},  // the same value twice
      {head + "[a\\\\b]\n", "line 2"},                         // an empty key name
      {head + "[\\a]\n", "line 2"},
      {head + "[a\n", "line 2"},
      {head + "[a]\n\"v\"=sz:\"open\n", "line 3"},
      {head + "[a]\n\"v\"=sz:\"x\" \n", "line 3"},            // text after the value
      {head + "[a]\n\"v\"=sz:\"\\q\"\n", "line 3"},           // an unknown escape
      {head + "[a]\n\"v\"=sz:\"\\x4\"\n", "line 3"},
      {head + "[a]\n\"v\"=sz:\"\t\"\n", "line 3"},            // a raw control character
      {head + "[a]\n\"v\"=dword:2a\n", "line 3"},
      {head + "[a]\n\"v\"=dword:0000002g\n", "line 3"},
      {head + "[a]\n\"v\"=qword:00000000000000001\n", "line 3"},
      {head + "[a]\n\"v\"=hex:01,2\n", "line 3"},
      {head + "[a]\n\"v\"=hex:01,\n", "line 3"},
      {head + "[a]\n\"v\"=multi:\"a\",\n", "line 3"},
      {head + "[a]\n\"v\"=multi:\"a\"\"b\"\n", "line 3"},
      {head + "[a]\n\"v\"=text:\"a\"\n", "line 3"},
      {head + "[a]\nv=sz:\"a\"\n", "line 3"},
      {head + "[a]\r\n", "line 2"},
      {head + "[" + std::string(256, 'k') + "]\n", "line 2"},
  };
  for (const TCase& c : bad) {
    SCOPED_TRACE(c.Text);
    std::string error;
    EXPECT_FALSE(TRegistryTree::ParseText(c.Text, &error));
    EXPECT_NE(error.find(c.Line), std::string::npos) << error;
  }

  // Builds a path of 601 one-letter names. Each name is fine by itself, so it is the path as a
  // whole that is refused. Passing nullptr shows that the error text is optional.
  std::string deep = head + "[k";
  for (int i = 0; i < 600; ++i) deep += "\\k";
  EXPECT_FALSE(TRegistryTree::ParseText(deep + "]\n", nullptr));

  // A child before its parent, blank lines, a missing final line break.
  const auto good = TRegistryTree::ParseText(head + "\n[A\\b]\n\n[a]\n\"\"=dword:0000002A", nullptr);
  ASSERT_TRUE(good);
  // "[A\b]" creates A on the way to b, and the later "[a]" then names that same key without
  // counting as a duplicate. The first spelling, "A", stays.
  EXPECT_EQ(good->SubKeys(""), Names{"A"});
  EXPECT_EQ(good->ReadValue("a", "")->Number, 42u);
  EXPECT_TRUE(TRegistryTree::ParseText(good->ToText(), nullptr) == *good);
}

class RegistryStoreTest : public testing::Test {
 protected:
  // Must be declared before FFile, whose initialiser calls it; members are initialised in
  // declaration order.
  TTempDir FDir;
  std::string FFile = FDir.File("registry.store");
};

TEST_F(RegistryStoreTest, TwoStoresOnOneFileSeeEachOthersWrites) {
  TRegistryStore a(FFile);
  TRegistryStore b(FFile);
  // Nothing has been written yet: a store without content reads as empty and is not reported as
  // damaged.
  EXPECT_FALSE(b.KeyExists(kUninstall));
  EXPECT_FALSE(b.Damaged());

  ASSERT_TRUE(a.WriteString(kUninstall, "DisplayName", "Velloro")) << a.LastError();
  ASSERT_TRUE(a.WriteDWord(kUninstall, "NoModify", 1)) << a.LastError();
  // b has already read the store once, before a wrote, so this fails if b keeps answering from
  // what it saw then.
  EXPECT_EQ(b.ReadString("software\\MICROSOFT\\windows\\CurrentVersion\\Uninstall\\velloro", "displayname"),
            "Velloro");
  EXPECT_EQ(b.ReadNumber(kUninstall, "NOMODIFY"), 1u);
  // Reading with the wrong type gives nullopt instead of converting the number 1 to "1".
  EXPECT_EQ(b.ReadString(kUninstall, "NoModify"), std::nullopt);  // not a text
  EXPECT_EQ(b.ReadNumber(kUninstall, "DisplayName"), std::nullopt);

  // b writes on top of what a wrote, and a sees both.
  ASSERT_TRUE(b.WriteString(kUninstall, "displayNAME", "Velloro 1.0.8")) << b.LastError();
  ASSERT_TRUE(b.CreateKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Other")) << b.LastError();
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(a.ValueNames(kUninstall), (Names{"DisplayName", "NoModify"}));  // first spelling kept
  EXPECT_EQ(a.ReadString(kUninstall, "DisplayName"), "Velloro 1.0.8");
  // "Velloro" was created first yet comes second, so subkeys are not listed in creation order.
  EXPECT_EQ(a.SubKeys("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"), (Names{"Other", "Velloro"}));

  for (const auto& [name, value] : AllKinds()) ASSERT_TRUE(a.WriteValue(kUninstall, name, value)) << name;
  for (const auto& [name, value] : AllKinds()) EXPECT_EQ(b.ReadValue(kUninstall, name), value) << name;

  ASSERT_TRUE(b.DeleteValue(kUninstall, "noMODIFY")) << b.LastError();
  EXPECT_FALSE(a.ReadValue(kUninstall, "NoModify"));
  // Deleting what is not there counts as a failure and sets LastError.
  EXPECT_FALSE(a.DeleteValue(kUninstall, "NoModify"));  // nothing left to delete
  EXPECT_NE(a.LastError(), "");

  // Deletes the whole subtree, including the Uninstall keys below it, but leaves the parent
  // SOFTWARE in place.
  ASSERT_TRUE(a.DeleteKey("software\\microsoft")) << a.LastError();
  EXPECT_FALSE(b.KeyExists(kUninstall));
  EXPECT_FALSE(b.KeyExists("SOFTWARE\\Microsoft"));
  EXPECT_EQ(b.SubKeys(""), Names{"SOFTWARE"});
  EXPECT_FALSE(b.DeleteKey("SOFTWARE\\Microsoft"));
}

TEST_F(RegistryStoreTest, RefusesWhatTheFileCannotHold) {
  TRegistryStore store(FFile);
  TRegValue big = Value(TRegValueType::DWord);
  // 2^32, one above the DWord maximum of 0xFFFFFFFF. Number is wide enough to carry it, so the
  // range has to be checked on writing.
  big.Number = 0x100000000u;
  EXPECT_FALSE(store.WriteValue("k", "v", big));
  EXPECT_NE(store.LastError(), "");
  EXPECT_FALSE(store.CreateKey("a\\\\b"));
  // A line break inside a key name would split its "[...]" line in a format that is read line by
  // line.
  EXPECT_FALSE(store.CreateKey(std::string("a\nb")));
  EXPECT_FALSE(store.WriteString(std::string(256, 'k'), "v", "x"));
  // A refused value write must not leave its key behind: "k" was named in the failed DWord write
  // above.
  EXPECT_FALSE(store.KeyExists("k"));
}

TEST_F(RegistryStoreTest, DamagedFileIsReportedAndNeverOverwritten) {
  const std::string damaged = "velloro-registry-store 1\n[Good]\n\"v\"=sz:\"kept\"\n\"w\"=dword:12\n";
  testsupport::WriteFileText(FFile, damaged);
  TRegistryStore store(FFile);
  EXPECT_FALSE(store.KeyExists("Good"));  // reads as an empty store
  EXPECT_TRUE(store.Damaged());
  EXPECT_NE(store.LastError().find(FFile), std::string::npos) << store.LastError();
  EXPECT_NE(store.LastError().find("line 4"), std::string::npos) << store.LastError();

  // Writing here would replace the file with a nearly empty store and lose the "kept" value, so
  // changes are refused until the file can be read.
  EXPECT_FALSE(store.WriteString("Good", "v", "new"));
  EXPECT_FALSE(store.CreateKey("Other"));
  EXPECT_FALSE(store.DeleteKey("Good"));
  EXPECT_NE(store.LastError().find("line 4"), std::string::npos) << store.LastError();
  // Compared byte for byte: the refused calls did not even reformat the file.
  EXPECT_EQ(ReadText(FFile), damaged);

  // Repaired by hand: the store reads it at once.
  testsupport::WriteFileText(FFile, "velloro-registry-store 1\n[Good]\n\"w\"=dword:00000012\n");
  // The same store object recovers, so damage is judged from the current file and not remembered.
  EXPECT_FALSE(store.Damaged());
  EXPECT_EQ(store.ReadNumber("good", "W"), 0x12u);
  // The earlier error is gone once the store could be read.
  EXPECT_EQ(store.LastError(), "");

  // A store that is a folder, and an empty file (nothing to lose).
  TRegistryStore folder(FDir.Path());
  EXPECT_TRUE(folder.Damaged());
  EXPECT_FALSE(folder.WriteString("k", "v", "x"));
  // ParseText refuses empty text, but the store accepts an empty file and writes a new one over
  // it.
  testsupport::WriteFileText(FFile, "");
  EXPECT_FALSE(store.Damaged());
  EXPECT_TRUE(store.WriteString("k", "v", "x")) << store.LastError();
}

TEST_F(RegistryStoreTest, WritersInTwoProcessesLoseNothing) {
  // Two processes with 25 distinct names each must leave 50 values. If a writer loaded the file,
  // and the other saved before it did, the later save would drop the other's value and the count
  // would fall short.
  constexpr int kPerProcess = 25;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = ::fork();
    ASSERT_NE(children[c], -1);
    if (children[c] == 0) {
      // The child opens its own store after the fork, so the two writers share nothing but the
      // file. It leaves through _exit, which keeps it from running the rest of the test, the
      // fixture's destructor or exit handlers.
      TRegistryStore store(FFile);
      bool ok = true;
      for (int i = 0; i < kPerProcess; ++i) {
        // The write stands left of the && so that it still runs after an earlier one has failed.
        ok = store.WriteDWord("Race", "p" + std::to_string(c) + "_" + std::to_string(i), static_cast<uint32_t>(i)) && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
  }
  // Both children must have ended before the values are counted.
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(TRegistryStore(FFile).ValueNames("Race").size(), 2u * kPerProcess);
}

TEST_F(RegistryStoreTest, UserStoreFolderIsCreatedPrivate) {
  // The test does not create these folders itself; the first write has to succeed without them
  // being prepared.
  const std::string file = FDir.File("config/velloro/registry.store");
  TRegistryStore store(file);
  ASSERT_TRUE(store.WriteString("k", "", "default")) << store.LastError();
  struct stat st {};
  ASSERT_EQ(::stat(FDir.File("config/velloro").c_str(), &st), 0);
  // The mask drops the file type bits from st_mode, leaving the permissions: full access for the
  // owner, none for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(TRegistryStore(file).ReadString("K", ""), "default");
}

TEST_F(RegistryStoreTest, FilesFollowTheEnvironment) {
  struct TSaved {
    const char* Name;
    // Empty when the variable was not set, which is not the same as set to an empty string; the
    // restore loop treats the two differently.
    std::optional<std::string> Old;
  } saved[] = {{"VELLORO_REGISTRY_USER", {}}, {"VELLORO_REGISTRY_MACHINE", {}}, {"XDG_CONFIG_HOME", {}}};
  for (TSaved& s : saved) {
    // Copies the text, since the pointer from getenv may no longer be valid after the setenv calls
    // below.
    if (const char* v = std::getenv(s.Name)) s.Old = v;
  }
  ::setenv("XDG_CONFIG_HOME", FDir.File("cfg").c_str(), 1);
  ::unsetenv("VELLORO_REGISTRY_USER");
  ::unsetenv("VELLORO_REGISTRY_MACHINE");
  EXPECT_EQ(platform::RegistryStoreFile(TRegistryRoot::CurrentUser), FDir.File("cfg/velloro/registry.store"));
  // Just the path is compared; nothing is opened, so the system folder is not touched.
  EXPECT_EQ(platform::RegistryStoreFile(TRegistryRoot::LocalMachine), "/var/lib/velloro/registry.store");

  ::setenv("VELLORO_REGISTRY_USER", FDir.File("u.store").c_str(), 1);
  ::setenv("VELLORO_REGISTRY_MACHINE", FDir.File("m.store").c_str(), 1);
  // These variables give the complete file path, and VELLORO_REGISTRY_USER wins over
  // XDG_CONFIG_HOME, which is still set.
  EXPECT_EQ(platform::RegistryStoreFile(TRegistryRoot::CurrentUser), FDir.File("u.store"));
  EXPECT_EQ(platform::RegistryStoreFile(TRegistryRoot::LocalMachine), FDir.File("m.store"));
  TRegistryStore user(TRegistryRoot::CurrentUser);
  TRegistryStore machine(TRegistryRoot::LocalMachine);
  // Both roots use the same key and value name, so a mix-up of the two files would show as the
  // wrong text below.
  EXPECT_TRUE(user.WriteString("k", "v", "user")) << user.LastError();
  EXPECT_TRUE(machine.WriteString("k", "v", "machine")) << machine.LastError();
  EXPECT_EQ(TRegistryStore(FDir.File("u.store")).ReadString("k", "v"), "user");
  EXPECT_EQ(TRegistryStore(FDir.File("m.store")).ReadString("k", "v"), "machine");

  // Later tests in this process see the same environment. The checks above are EXPECTs, which do
  // not return on failure, so this loop is still reached.
  for (const TSaved& s : saved) {
    if (s.Old) ::setenv(s.Name, s.Old->c_str(), 1);
    else ::unsetenv(s.Name);
  }
}

}  // namespace
