// velloro-tag run in process: what show prints for an editor that supports
// only part of the properties and cannot write, failed files, progress on a
// terminal, the formats list and the recognition of picture files.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/command_line.h"
#include "cli/velloro_tag.h"
#include "editing/generic_encoding_editor.h"
#include "platform/text.h"
#include "tests/cli/cli_fixtures.h"
#include "tests/cli/json_reader.h"
#include "tests/support/temp_dir.h"

namespace {

using clitest::ParseJson;
using clitest::SplitLines;

// A read-only format with a title and a play time only. The title is the
// file's content; a file holding "corrupt" fails to load.
class TReadOnlyTestEditor : public TGenericEncodingEditor {
 public:
  std::u16string GetTitle() override { return FTitle; }
  // 61250 ms is one minute (60000 ms) plus 1250 ms, which the text form of show prints as
  // 1:01.250.
  uint32_t GetPlayTime() override { return 61250; }
  // Changing this set breaks three expectations: the JSON "supported" array, the text output
  // without Artist and Pictures, and the formats line that ends in "Title, PlayTime".
  TEncoderProperties SupportedProperties() const override { return {TEncoderProp::Title, TEncoderProp::PlayTime}; }
  // With Reading as the only feature, show and formats report the editor as read-only, and set and
  // picture refuse the file.
  TEncoderFeatures SupportedFeatures() const override { return {TEncoderFeature::Reading}; }
  // The tests look for this name as literal text in the output and in the refusal message, so a
  // rename has to reach them too.
  const char* ClassName() const override { return "TReadOnlyTestEditor"; }
  void DeleteAllData() override { FTitle.clear(); }
  // Returns only ErrorCorrupt or Success, so the FileNotFound expected for missing.rot has to be
  // decided outside this method.
  TEncodingProcessStatus LoadFromFile(const std::string& filePath) override {
    const auto bytes = testsupport::ReadFileBytes(filePath);
    const std::string text(bytes.begin(), bytes.end());
    // The whole content must match: a file holding "corrupt" plus a newline would load with that
    // text as its title. FTitle is still untouched at this point.
    if (text == "corrupt") return TEncodingProcessStatus::ErrorCorrupt;
    FTitle = platform::Utf8ToU16(std::string_view(text));
    return TEncodingProcessStatus::Success;
  }
  // The refusal has to come before any save. ADD_FAILURE marks the test as failed without stopping
  // it, so the run still ends with an Error status.
  TEncodingProcessStatus SaveToFile(const std::string&) override {
    ADD_FAILURE() << "a read-only editor was asked to save";
    return TEncodingProcessStatus::Error;
  }

 private:
  std::u16string FTitle;
};

// GoogleTest builds a new fixture object for each test, so the directory and both streams start
// afresh, while the editor registration lasts for the whole process.
class VelloroTagInProcess : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The function-local static runs the registration once per process, even when the suite is set
    // up again, as with --gtest_repeat.
    static const bool registered = [] {
      // The mixed case matters: the tests open files ending in .rot and expect "rot" in the list,
      // so both lookup and listing have to ignore the registered case.
      std::vector<std::u16string> extensions{u"RoT"};
      RegisterEditorClass(&MakeEditor<TReadOnlyTestEditor>, extensions);
      return true;
    }();
    (void)registered;
  }

  int Run(const std::vector<std::string>& args, bool progress = false) {
    // Emptying both streams first means a check sees the output of the latest Run only; anything
    // needed from an earlier one must be taken before the next call.
    Out.str({});
    Err.str({});
    // The arguments start at the command, with no program name in front. String streams are no
    // terminal, so progress has to be asked for explicitly.
    return cli::RunVelloroTag(args, Out, Err, progress);
  }

  testsupport::TTempDir Dir;
  std::ostringstream Out;
  std::ostringstream Err;
};

TEST_F(VelloroTagInProcess, ShowLeavesOutWhatTheEditorDoesNotSupport) {
  const std::string file = Dir.File("a.rot");
  // The tab and the quotes must be escaped in JSON, and parsing the line has to give back the same
  // characters.
  testsupport::WriteFileText(file, "Tab\there \"quoted\"");
  ASSERT_EQ(Run({"show", "--json", file}), cli::exitcode::Success) << Err.str();
  const auto lines = SplitLines(Out.str());
  ASSERT_EQ(lines.size(), 1u);
  const auto json = ParseJson(lines[0]);
  // The comparison is exact, so an unsupported property shown as an empty value would fail here as
  // an extra key.
  EXPECT_EQ(json.Keys(), (std::vector<std::string>{"file", "status", "editor", "readOnly", "supported", "title",
                                                   "playTime"}));
  EXPECT_EQ(json["file"].Str(), file);
  EXPECT_EQ(json["status"].Str(), "Success");
  EXPECT_EQ(json["editor"].Str(), "TReadOnlyTestEditor");
  EXPECT_TRUE(json["readOnly"].Bool());
  ASSERT_EQ(json["supported"].Size(), 2u);
  EXPECT_EQ(json["supported"][0].Str(), "Title");
  EXPECT_EQ(json["supported"][1].Str(), "PlayTime");
  EXPECT_EQ(json["title"].Str(), "Tab\there \"quoted\"");
  EXPECT_EQ(json["playTime"].Int(), 61250);

  ASSERT_EQ(Run({"show", file}), cli::exitcode::Success);
  EXPECT_NE(Out.str().find("TReadOnlyTestEditor (read-only)"), std::string::npos) << Out.str();
  EXPECT_NE(Out.str().find("1:01.250 (61250 ms)"), std::string::npos) << Out.str();
  EXPECT_EQ(Out.str().find("Artist"), std::string::npos) << Out.str();
  EXPECT_EQ(Out.str().find("Pictures"), std::string::npos) << Out.str();
}

TEST_F(VelloroTagInProcess, ReadOnlyFormatRefusesChanges) {
  const std::string file = Dir.File("a.rot");
  testsupport::WriteFileText(file, "Title");
  const std::string image = Dir.File("p.png");
  testsupport::WriteFileBytes(image, clitest::PngBytes());
  // Each command gets otherwise usable arguments, including real PNG bytes for the add, so the
  // read-only editor is what stops it.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"set", file, "--title", "New"}, {"picture", "add", file, image}, {"picture", "delete", file, "all"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    EXPECT_EQ(Run(args), cli::exitcode::FileFailed);
    EXPECT_NE(Err.str().find(file + ": this file type is read-only (TReadOnlyTestEditor)"), std::string::npos)
        << Err.str();
  }
  EXPECT_EQ(testsupport::ReadFileBytes(file), testsupport::ToBytes("Title"));
}

TEST_F(VelloroTagInProcess, FailedFilesKeepTheirPlaceAndSayWhy) {
  const std::string good = Dir.File("good.rot");
  const std::string corrupt = Dir.File("bad.rot");
  const std::string missing = Dir.File("missing.rot");
  const std::string unknown = Dir.File("notes.txt");
  testsupport::WriteFileText(good, "Fine");
  testsupport::WriteFileText(corrupt, "corrupt");
  // This file exists, so its failure comes from the extension and not from a missing file.
  testsupport::WriteFileText(unknown, "text");
  // The good file stands first and last: later files are still handled after a failure, a file
  // named twice is shown twice, and one failure is enough for FileFailed.
  EXPECT_EQ(Run({"show", "--json", good, corrupt, missing, unknown, good}), cli::exitcode::FileFailed);

  const auto lines = SplitLines(Out.str());
  ASSERT_EQ(lines.size(), 5u) << Out.str();
  struct Expected {
    std::string file, status, error;
  };
  const Expected expected[] = {
      {corrupt, "ErrorCorrupt", "The file is corrupt."},
      {missing, "FileNotFound", "File not found."},
      {unknown, "Unknown", "Could not find registered encoder for file extension!"},
  };
  EXPECT_EQ(ParseJson(lines[0])["title"].Str(), "Fine");
  EXPECT_EQ(ParseJson(lines[4])["title"].Str(), "Fine");
  for (size_t i = 0; i < 3; ++i) {
    const auto json = ParseJson(lines[i + 1]);
    // A failed file has no "editor" key, not even bad.rot, whose extension is registered.
    EXPECT_EQ(json.Keys(), (std::vector<std::string>{"file", "status", "error"}));
    EXPECT_EQ(json["file"].Str(), expected[i].file);
    EXPECT_EQ(json["status"].Str(), expected[i].status);
    EXPECT_EQ(json["error"].Str(), expected[i].error);
    // The same failure on standard error, with the file name.
    EXPECT_NE(Err.str().find("velloro-tag: " + expected[i].file + ": " + expected[i].error), std::string::npos)
        << Err.str();
  }

  // In text form the failed files print nothing on standard output.
  EXPECT_EQ(Run({"show", good, corrupt}), cli::exitcode::FileFailed);
  EXPECT_EQ(Out.str().find("bad.rot"), std::string::npos);
  EXPECT_NE(Err.str().find("bad.rot: The file is corrupt."), std::string::npos);
}

TEST_F(VelloroTagInProcess, ProgressOnlyOnATerminalAndOnlyForSeveralFiles) {
  std::vector<std::string> files;
  for (const char* name : {"one.rot", "two.rot", "three.rot"}) {
    files.push_back(Dir.File(name));
    testsupport::WriteFileText(files.back(), name);
  }
  std::vector<std::string> args{"show", "--json"};
  args.insert(args.end(), files.begin(), files.end());

  ASSERT_EQ(Run(args, true), cli::exitcode::Success);
  for (size_t i = 0; i < files.size(); ++i) {
    // Steps count from 1, so the second file gives "[2/3] " followed by its path.
    const std::string step = "[" + std::to_string(i + 1) + "/3] " + files[i];
    EXPECT_NE(Err.str().find(step), std::string::npos) << Err.str();
  }
  // The line is wiped at the end and never reaches standard output.
  EXPECT_TRUE(Err.str().ends_with("\r\x1b[K")) << Err.str();
  EXPECT_EQ(SplitLines(Out.str()).size(), 3u);
  EXPECT_EQ(Out.str().find_first_of("\r\x1b"), std::string::npos);
  EXPECT_EQ(Out.str().find("/3]"), std::string::npos);

  ASSERT_EQ(Run(args, false), cli::exitcode::Success);
  EXPECT_EQ(Err.str(), "");
  // A single file shows no progress even with progress on; the empty Err also rules out a stray
  // wipe sequence.
  ASSERT_EQ(Run({"show", files[0]}, true), cli::exitcode::Success);
  EXPECT_EQ(Err.str(), "");
}

TEST_F(VelloroTagInProcess, FormatsListsEveryRegisteredExtension) {
  ASSERT_EQ(Run({"formats", "--json"}), cli::exitcode::Success);
  // The checks in the loop run only for a matching extension, so without these flags a list
  // lacking mp3 or rot would pass.
  bool sawMp3 = false;
  bool sawTest = false;
  for (const auto& line : SplitLines(Out.str())) {
    const auto json = ParseJson(line);
    if (json["extension"].Str() == "mp3") {
      sawMp3 = true;
      EXPECT_EQ(json["editor"].Str(), "TMP3Editor");
      EXPECT_FALSE(json["readOnly"].Bool());
      EXPECT_EQ(json["supported"].Size(), 14u);  // every property but Rating
    }
    if (json["extension"].Str() == "rot") {  // registered as "RoT": lower-cased
      sawTest = true;
      EXPECT_TRUE(json["readOnly"].Bool());
      EXPECT_EQ(json["supported"].Size(), 2u);
    }
  }
  EXPECT_TRUE(sawMp3 && sawTest) << Out.str();

  ASSERT_EQ(Run({"formats"}), cli::exitcode::Success);
  // The newline pins the end of the property list, while the mp3 check below covers only the start
  // of its longer list.
  EXPECT_NE(Out.str().find("rot  TReadOnlyTestEditor  read-only  Title, PlayTime\n"), std::string::npos) << Out.str();
  EXPECT_NE(Out.str().find("mp3  TMP3Editor  read, write  Title, Album"), std::string::npos) << Out.str();
}

TEST_F(VelloroTagInProcess, UsageErrorsAndHelp) {
  EXPECT_EQ(Run({}), cli::exitcode::Usage);
  EXPECT_NE(Err.str().find("usage: velloro-tag COMMAND"), std::string::npos);
  EXPECT_EQ(Out.str(), "");

  // x.mp3 is never created, so the bad year has to be reported as a usage error ahead of any file
  // error.
  EXPECT_EQ(Run({"set", "x.mp3", "--year", "MMIV"}), cli::exitcode::Usage);
  EXPECT_NE(Err.str().find("'--year'"), std::string::npos);

  // Requested help counts as success and goes to standard output, unlike the usage text for an
  // empty command line, which goes to standard error.
  EXPECT_EQ(Run({"picture", "--help"}), cli::exitcode::Success);
  EXPECT_EQ(Out.str(), cli::UsageText(cli::TCommand::Picture));
  EXPECT_EQ(Err.str(), "");
}

TEST(PictureMimeType, RecognisesPngJpegAndBmpByTheirBytes) {
  using testsupport::Bytes;
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<std::u16string> mime;
  };
  // The near misses set the limits: seven of the eight PNG signature bytes, a JPEG start marker
  // with nothing after it, and text that shares only "BM" with a bitmap are all left unrecognised.
  const Case cases[] = {
      {"png", clitest::PngBytes(), u"image/png"},
      {"jpeg", clitest::JpegBytes(), u"image/jpeg"},
      {"bmp", clitest::BmpBytes(), u"image/bmp"},
      {"empty", {}, std::nullopt},
      {"png cut short", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, std::nullopt},
      {"jpeg cut short", Bytes{0xFF, 0xD8}, std::nullopt},
      {"text starting with BM", testsupport::ToBytes("BMW owners club newsletter"), std::nullopt},
      {"gif", testsupport::ToBytes("GIF89a\x01\x00\x01\x00"), std::nullopt},
      {"mp3", clitest::SyntheticMP3(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli::PictureMimeType(c.bytes), c.mime) << c.name;
  }
}

}  // namespace
