// Every MP3 of the shared corpus (real files from other libraries' test
// suites, many damaged on purpose) through `velloro-tag show --json` in one
// run: no crash, and one valid JSON object per file, in order, each either a
// full record or a failure with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "tests/cli/cli_fixtures.h"
#include "tests/cli/json_reader.h"

namespace fs = std::filesystem;

TEST(CorpusThroughVelloroTag, EveryMp3GivesOneValidJsonObject) {
  std::vector<std::string> files;
  const fs::path root(VELLORO_CORPUS_DIR);
  if (fs::is_directory(root)) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      std::string ext = entry.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
      if (entry.is_regular_file() && ext == ".mp3") files.push_back(entry.path().string());
    }
  }
  if (files.empty()) GTEST_SKIP() << "no corpus at " << VELLORO_CORPUS_DIR;
  std::sort(files.begin(), files.end());

  std::vector<std::string> args{"show", "--json"};
  args.insert(args.end(), files.begin(), files.end());
  const auto result = clitest::RunTool(args);
  ASSERT_EQ(result.Signal, 0) << result.Err;
  EXPECT_TRUE(result.ExitCode == 0 || result.ExitCode == 1) << result.ExitCode << "\n" << result.Err;
  EXPECT_EQ(result.Err.find("internal error"), std::string::npos) << result.Err;

  const std::set<std::string> statuses = {"Unknown",    "Success",    "Error",        "FileNotFound",
                                          "TagNotFound", "TagEmpty",  "ErrorOpen",    "ErrorRead",
                                          "ErrorWrite", "ErrorCorrupt", "ErrorSevere", "NeedExclusiveAccess"};
  const auto lines = clitest::SplitLines(result.Out);
  ASSERT_EQ(lines.size(), files.size()) << result.Out;
  int failed = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    try {
      const auto json = clitest::ParseJson(lines[i]);
      EXPECT_EQ(json["file"].Str(), files[i]);
      EXPECT_TRUE(statuses.count(json["status"].Str())) << json["status"].Str();
      if (json.Has("error")) {
        ++failed;
        EXPECT_FALSE(json["error"].Str().empty());
        EXPECT_NE(result.Err.find(files[i] + ": " + json["error"].Str()), std::string::npos);
      } else {
        EXPECT_EQ(json["editor"].Str(), "TMP3Editor");
        EXPECT_GE(json["playTime"].Int(), 0);
        for (const auto& picture : json["pictures"].Items) EXPECT_GE(picture["size"].Int(), 0);
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what() << "\n" << lines[i];
    }
  }
  EXPECT_EQ(result.ExitCode, failed > 0 ? 1 : 0);
}
