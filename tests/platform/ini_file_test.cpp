// TIniFile: edits that leave the rest of the file alone, typed values, the
// file on disk; WriteFileAtomically.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/atomic_write.h"
#include "platform/ini_file.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::TIniFile;
using testsupport::TTempDir;
using Names = std::vector<std::string>;

// Builds the string from the byte range, so zero bytes in the file are kept and compared too.
std::string ReadText(const std::string& file) {
  const auto bytes = testsupport::ReadFileBytes(file);
  return std::string(bytes.begin(), bytes.end());
}

// Deliberately uneven: spaces around one "=", a space at a line end, a comment between two keys
// and a blank line between sections. A parser that tidied the text on the way through would be
// noticed.
constexpr const char* kSettings =
    "; Velloro settings\n"
    "[Update]\n"
    "Last update = 2026-12-01 \n"
    "# checked weekly\n"
    "Last installed version=1.0.8.0\n"
    "\n"
    "[Window]\n"
    "Left=10\n";

TEST(IniFileTest, ReadsKeysWithSpacesWithoutRegardToCase) {
  const TIniFile ini = TIniFile::FromText(kSettings);
  // Spaces around the name and the value are not part of either, so the value comes back without
  // the one at the end of its line.
  EXPECT_EQ(ini.ReadString("update", "LAST UPDATE", "?"), "2026-12-01");
  EXPECT_EQ(ini.ReadString("Update", "Last installed version", "?"), "1.0.8.0");
  EXPECT_EQ(ini.ReadString("Update", "checked weekly", "none"), "none");  // a comment, not a key
  // The key exists, but in [Update]; a lookup does not go on into other sections.
  EXPECT_EQ(ini.ReadString("Window", "Last update", "none"), "none");
  // The parentheses keep the macro from taking the comma inside the braces as the start of another
  // argument. Names come back in file order and in the file's spelling.
  EXPECT_EQ(ini.Sections(), (Names{"Update", "Window"}));
  EXPECT_EQ(ini.Keys("UPDATE"), (Names{"Last update", "Last installed version"}));
  EXPECT_TRUE(ini.SectionExists("window"));
  EXPECT_TRUE(ini.ValueExists("window", "left"));
  EXPECT_FALSE(ini.ValueExists("window", "top"));
}

TEST(IniFileTest, EditsLeaveCommentsBlankLinesAndOrderInPlace) {
  TIniFile ini = TIniFile::FromText(kSettings);
  EXPECT_EQ(ini.ToText(), kSettings);  // nothing changed: byte for byte

  // Only the touched line is written anew, and so it loses the spaces around its "=". Lines that
  // no write touches keep theirs.
  ini.WriteString("UPDATE", "last UPDATE", "2026-12-15");  // keeps the first spelling
  // The new key goes before the blank line that separates the sections, not after it.
  ini.WriteString("Update", "Channel", "stable");          // after the last key of its section
  ini.WriteInteger("Window", "Top", -3);
  // A section that does not exist is added at the end with a blank line before it. The padding is
  // dropped on writing, as a reader would trim it anyway.
  ini.WriteString("New Section", "Key with spaces", "  padded  ");
  EXPECT_EQ(ini.ToText(),
            "; Velloro settings\n"
            "[Update]\n"
            "Last update=2026-12-15\n"
            "# checked weekly\n"
            "Last installed version=1.0.8.0\n"
            "Channel=stable\n"
            "\n"
            "[Window]\n"
            "Left=10\n"
            "Top=-3\n"
            "\n"
            "[New Section]\n"
            "Key with spaces=padded\n");

  const TIniFile again = TIniFile::FromText(ini.ToText());
  EXPECT_EQ(again.ReadString("new section", "KEY WITH SPACES", ""), "padded");
  EXPECT_EQ(again.ReadInteger("window", "top", 0), -3);
  EXPECT_EQ(again.Keys("Update"), (Names{"Last update", "Last installed version", "Channel"}));
}

TEST(IniFileTest, DeletesKeysAndSections) {
  // The name x occurs three times in two spellings: 1 and 3 in the first [A], and 4 in the second
  // [a].
  TIniFile ini = TIniFile::FromText("[A]\nx=1\ny=2\nX=3\n[b]\nz=1\n[a]\nx=4\n");
  ini.DeleteKey("a", "X");  // every copy, or the one in the second [a] would show through
  EXPECT_FALSE(ini.ValueExists("A", "x"));
  EXPECT_EQ(ini.Keys("a"), (Names{"y"}));
  // Both blocks named A go, along with the y that the delete had left.
  ini.EraseSection("A");
  EXPECT_EQ(ini.Sections(), (Names{"b"}));
  EXPECT_EQ(ini.ToText(), "[b]\nz=1\n");
}

TEST(IniFileTest, WritesFindNamesAsTheFileSpellsThem) {
  // A name with a carriage return inside it (an edited file, a stray byte):
  // a write must change that section, not start a cleaned-up copy of it.
  TIniFile ini = TIniFile::FromText("[odd\rname]\nk=1\n");
  ini.WriteString("odd\rname", "k", "2");
  // The line break in the key is written as a space. Kept as it is, it would split the entry into
  // two lines, and the key could not be read back.
  ini.WriteString("odd\rname", "new\nkey", "3");
  // A second, cleaned-up section would show here as another name.
  EXPECT_EQ(ini.Sections(), Names{"odd\rname"});
  EXPECT_EQ(ini.ReadString("odd\rname", "k", ""), "2");
  EXPECT_EQ(ini.ReadString("odd\rname", "new key", ""), "3");
  ini.WriteString("new\nsection", "k", "4");
  EXPECT_EQ(TIniFile::FromText(ini.ToText()).ReadString("new section", "k", ""), "4");
}

TEST(IniFileTest, TypedValues) {
  TIniFile ini = TIniFile::FromText("[T]\nf=1.5\nbad=1,5\nt=TRUE\nn=0\nseven=7\nword=maybe\nbig=9223372036854775807\n");
  EXPECT_EQ(ini.ReadFloat("T", "f", 0), 1.5);
  EXPECT_EQ(ini.ReadFloat("T", "bad", -1), -1);  // "," is not the decimal mark in this file
  EXPECT_EQ(ini.ReadInteger("T", "bad", -1), -1);
  // The largest 64-bit value must be read exactly; a detour through double would round it.
  EXPECT_EQ(ini.ReadInteger("T", "big", 0), std::numeric_limits<int64_t>::max());
  EXPECT_TRUE(ini.ReadBool("T", "t", false));
  EXPECT_FALSE(ini.ReadBool("T", "n", true));
  // Any number but 0 counts as true. A word that is not recognised gives the caller's default, so
  // "maybe" is read with both defaults.
  EXPECT_TRUE(ini.ReadBool("T", "seven", false));
  EXPECT_TRUE(ini.ReadBool("T", "word", true));
  EXPECT_FALSE(ini.ReadBool("T", "word", false));

  for (double d : {0.1, 1.0 / 3.0, -2.5e-300, 123456789.0, std::numeric_limits<double>::max()}) {
    ini.WriteFloat("T", "d", d);
    // Each value must come back as the very same double. NAN as the default equals nothing, not
    // even itself, so a failed read cannot pass.
    EXPECT_EQ(TIniFile::FromText(ini.ToText()).ReadFloat("T", "d", NAN), d);
  }
  ini.WriteFloat("T", "d", 0.5);
  EXPECT_EQ(ini.ReadString("T", "d", ""), "0.5");
  ini.WriteBool("T", "t", true);
  ini.WriteBool("T", "n", false);
  // Booleans are written as 1 and 0, whatever form the file used: the TRUE from above is now 1.
  EXPECT_EQ(ini.ReadString("T", "t", ""), "1");
  EXPECT_EQ(ini.ReadString("T", "n", ""), "0");
}

TEST(IniFileTest, ReadsCrLfAndByteOrderMarkAndWritesThemBack) {
  TIniFile ini = TIniFile::FromText("\xEF\xBB\xBF[S]\r\nkey = value \r\n");
  // The byte order mark must not count as part of the first line, or [S] would not be seen as a
  // section.
  EXPECT_EQ(ini.Sections(), (Names{"S"}));
  EXPECT_EQ(ini.ReadString("S", "key", ""), "value");
  ini.WriteString("S", "other", "x");
  // The added line takes the file's CR LF ending, and the mark and the untouched line, with its
  // spaces, stay as they were.
  EXPECT_EQ(ini.ToText(), "\xEF\xBB\xBF[S]\r\nkey = value \r\nother=x\r\n");

  // Stray CRs in a file with LF line ends: writing and reading again settles
  // at once rather than changing the text on every save.
  const std::string once = TIniFile::FromText("[S]\nk=1\r\r\n\r\n").ToText();
  EXPECT_EQ(TIniFile::FromText(once).ToText(), once);
}

TEST(IniFileTest, RoundTripsThroughTheFile) {
  TTempDir dir;
  const std::string file = dir.File("settings.ini");
  TIniFile missing(file);
  // A file that does not exist yet is an empty one, not an error.
  EXPECT_EQ(missing.LoadError(), "");
  EXPECT_TRUE(missing.Sections().empty());
  missing.WriteString("Update", "Last update", "today");
  std::string error;
  ASSERT_TRUE(missing.UpdateFile(&error)) << error;
  EXPECT_EQ(ReadText(file), "[Update]\nLast update=today\n");

  TIniFile reread(file);
  EXPECT_EQ(reread.ReadString("update", "last update", ""), "today");
  reread.WriteString("update", "last update", "tomorrow");
  ASSERT_TRUE(reread.UpdateFile());
  // A new object reads from the disk, so this does not see values held in memory.
  EXPECT_EQ(TIniFile(file).ReadString("Update", "Last update", ""), "tomorrow");

  // Only the file itself in the folder: no temporary left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(IniFileTest, UnreadableFileIsReportedNotThrown) {
  TTempDir dir;
  TIniFile folder(dir.Path());  // a folder where a file should be
  EXPECT_NE(folder.LoadError(), "");
  EXPECT_TRUE(folder.Sections().empty());

  TIniFile inMissingFolder(dir.File("no/such/settings.ini"));
  // A missing folder looks like a missing file when loading and is reported only on saving, since
  // UpdateFile does not create folders.
  EXPECT_EQ(inMissingFolder.LoadError(), "");
  inMissingFolder.WriteBool("S", "k", true);
  std::string error;
  EXPECT_FALSE(inMissingFolder.UpdateFile(&error));
  EXPECT_NE(error, "");
  EXPECT_FALSE(TIniFile::FromText("[S]\n").UpdateFile(&error));  // no file name
}

TEST(AtomicWriteTest, ReplacesContentKeepsModeAndLeavesNothingBehind) {
  TTempDir dir;
  const std::string file = dir.File("small.store");
  std::string error;
  ASSERT_TRUE(platform::WriteFileAtomically(file, "first", &error)) << error;
  // A mode that differs from the usual ones for a new file, so finding it again shows that it was
  // carried over to the replacement.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  // The length is given because the text holds a zero byte; without it only "sec" would be
  // written.
  ASSERT_TRUE(platform::WriteFileAtomically(file, std::string_view("sec\0nd", 6), &error)) << error;
  EXPECT_EQ(ReadText(file), std::string("sec\0nd", 6));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);

  EXPECT_FALSE(platform::WriteFileAtomically(dir.File("missing/x"), "x", &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  // The error pointer may be null even when the write fails.
  EXPECT_FALSE(platform::WriteFileAtomically(dir.Path(), "x", nullptr));  // a folder is not replaced
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path()));
}

}  // namespace
