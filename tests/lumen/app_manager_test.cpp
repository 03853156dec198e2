/*
 * Runs the application manager against settings in a temporary folder, a host that records what
 * the program's windows are asked to do, and a local HTTPS server. FXAppManagerClass holds the
 * identity, the folders and the state of a check; an FXAppManager component configures it, reads
 * the settings in Loaded and saves the window position when it is destroyed. Several tests
 * therefore end the component's scope before they read the files. A user's check goes through the
 * event loop: the overlay opens, the program may refuse, the answer arrives, the overlay closes,
 * and a prompt waits until the display is visible.
 */
#include "lumen/app_manager.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/ini_file.h"
#include "platform/instance_lock.h"
#include "tests/support/https_test_server.h"
#include "tests/support/temp_dir.h"

namespace {

using lumen::FXAppManager;
using lumen::FXAppManagerClass;
using lumen::FXAppTask;
using lumen::FXFormGeometry;
using lumen::FXFormPlacement;

// Sets an environment variable for one test and puts the old value back.
class TScopedEnv {
 public:
  TScopedEnv(const char* name, const std::string& value) : FName(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid once the variable has changed.
    if (const char* old = std::getenv(name)) FOld = old;
    setenv(name, value.c_str(), 1);
  }
  // An unset variable and an empty one are different things, so a variable that did not exist is
  // removed again and not left empty.
  ~TScopedEnv() {
    if (FOld) {
      setenv(FName, FOld->c_str(), 1);
    } else {
      unsetenv(FName);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass string
  // literals.
  const char* FName;
  std::optional<std::string> FOld;
};

// Records what the manager asks of the program's windows.
class TRecordingHost : public lumen::FXAppManagerHost {
 public:
  bool Visible = true;
  std::vector<std::string> Events;
  std::optional<FXFormGeometry> Geometry;
  std::optional<FXFormPlacement> Applied;
  lumen::FXUpdateOffer Offer;
  QRect Area{0, 0, 1920, 1040};

  bool DisplayVisible() const override { return Visible; }
  void QuickMessage(const std::string& title, const std::string& text) override {
    Events.push_back("message: " + title + " / " + text);
  }
  void ShowUpdateWindow(const lumen::FXUpdateOffer& offer) override {
    Offer = offer;
    // Only the link goes into the log; the whole offer is kept in Offer for tests that look
    // closer.
    Events.push_back("update window: " + offer.DownloadURL);
  }
  void ShowUpdateCheckWindow(const std::string& title, const std::string& text, const std::string& progress) override {
    Events.push_back("check window: " + title + " / " + text + " / " + progress);
  }
  void CloseUpdateCheckWindow() override { Events.push_back("close check window"); }
  std::string FormName() const override { return "FormMain"; }
  std::optional<FXFormGeometry> FormGeometry() const override { return Geometry; }
  QRect WorkArea() const override { return Area; }
  void ApplyFormPlacement(const FXFormPlacement& placement) override { Applied = placement; }
  void CloseMainForm() override { Events.push_back("close main form"); }
};

// A sandboxed settings folder and a manager set up as the editor sets it up.
class AppManagerTest : public testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse. The folder comes first because the
  // variables point into it, and the manager follows them, so it is created inside the sandbox and
  // gone before the old values return.
  testsupport::TTempDir FHome;
  TScopedEnv FAppData{"APPDATA", FHome.Path() + "/config"};
  TScopedEnv FRuntime{"XDG_RUNTIME_DIR", FHome.Path()};
  TScopedEnv FNoEndpoint{"VELLORO_UPDATE_ENDPOINT", ""};
  std::unique_ptr<FXAppManagerClass> FManager = std::make_unique<FXAppManagerClass>();
  TRecordingHost FHost;

  // Ends in a slash, so file names can be appended directly. The identifier names the last folder,
  // while the data folder beside Packages takes the application name.
  std::string PackageFolder() const { return FHome.Path() + "/config/Brennick Software/Packages/velloro/"; }

  // The component is configured but not loaded, so a test can still change settings before it
  // calls Loaded. It has to be destroyed before another one is made on the same manager, which
  // accepts one at a time.
  std::unique_ptr<FXAppManager> MakeComponent() {
    auto component = std::make_unique<FXAppManager>(&FHost, *FManager);
    component->SetApplicationIdentifier("velloro");
    component->SetApplicationName("Velloro");
    component->SetPublisherName("Brennick Software");
    component->SetHasAppData(true);
    component->SetAppVersion("1.0.8.0");
    component->SetAPIName("velloro-tagger");
    component->SetUpdateCheckInterval(1);
    component->AutomaticTasks = {FXAppTask::UpdatePrompt, FXAppTask::UpdateShowUserScreen, FXAppTask::WindowSaveForm,
                                 FXAppTask::WindowLoadForm};
    component->Settings = {};
    // Leaves no wait between the overlay and the request, though the request still needs a turn of
    // the event loop.
    component->UserUpdateWaitDelay = 0;
    return component;
  }

  void WriteIni(const std::string& file, const std::string& text) {
    std::filesystem::create_directories(PackageFolder());
    testsupport::WriteFileText(PackageFolder() + file, text);
  }

  // Runs the event loop until the manager has handed a finished check over,
  // or a generous limit passes (then the test fails rather than hangs).
  bool WaitForCheck() {
    // The call must come while a check is running. One that ended earlier has already sent its
    // signal, so the loop is not entered and the result is false.
    QEventLoop loop;
    bool finished = false;
    // With the loop as context object the connection ends when this function returns, so no later
    // signal reaches its local variables.
    QObject::connect(FManager.get(), &FXAppManagerClass::UpdateCheckFinished, &loop, [&] {
      finished = true;
      // Quitting by way of the event loop, and not at once, lets other receivers of the same
      // signal finish first.
      QTimer::singleShot(0, &loop, &QEventLoop::quit);
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    if (FManager->CheckingForUpdates()) loop.exec();
    return finished;
  }
};

const platform::TCommandLine kNoArguments({"velloro"});

// ---------------------------------------------------------------- identity --

TEST_F(AppManagerTest, IdentityRulesAndFolders) {
  // The identifier becomes a folder name, so capitals are lowered, and spaces and characters that
  // file names cannot hold are dropped.
  FManager->SetAppIdentifier("My App");
  EXPECT_EQ(FManager->AppIdentifier(), "myapp");
  FManager->SetAppIdentifier("a/b:c*?\"<>|\\d");
  EXPECT_EQ(FManager->AppIdentifier(), "abcd");
  // The reserved name is compared after that conversion, which is how "pack ages" is caught as
  // well. As a folder name, ".." would lead out of the Packages folder.
  for (const char* refused : {"Packages", "PACKAGES", "pack ages", ".."}) {
    EXPECT_THROW(FManager->SetAppIdentifier(refused), lumen::FXAppManagerError) << refused;
  }
  // The application name becomes a folder next to Packages under the publisher, so it must not
  // take that name in any mix of capitals.
  EXPECT_THROW(FManager->SetApplicationName("PaCkAgEs"), lumen::FXAppManagerError);
  EXPECT_THROW(FManager->FolderPackage(), lumen::FXAppManagerError);

  FXAppManagerClass unnamed;
  try {
    unnamed.Initialize();
    FAIL() << "initialized without an identifier";
  } catch (const lumen::FXAppManagerError& error) {
    EXPECT_STREQ(error.what(), "Application cannot be initialized. Missing app identifier.");
  }

  FManager->SetAppIdentifier("velloro");
  FManager->SetApplicationName("Velloro");
  FManager->SetPublisherName("Brennick Software");
  FManager->SetFlags({lumen::TAppManagerFlag::WantsAppData});
  FManager->Initialize();
  EXPECT_EQ(FManager->FolderPackage(), PackageFolder());
  EXPECT_EQ(FManager->FolderData(), FHome.Path() + "/config/Brennick Software/Velloro/");
  EXPECT_TRUE(std::filesystem::is_directory(FManager->FolderPackage()));
  EXPECT_TRUE(std::filesystem::is_directory(FManager->FolderData()));
  try {
    // The folders were derived from the publisher when the manager was initialized, so a later
    // change would no longer match them.
    FManager->SetPublisherName("Other");
    FAIL() << "publisher changed after initialization";
  } catch (const lumen::FXAppManagerError& error) {
    EXPECT_STREQ(error.what(), "Application manager already initialized.");
  }
  EXPECT_THROW(FManager->Initialize(), lumen::FXAppManagerError);
}

TEST_F(AppManagerTest, OnlyOneComponentPerProgram) {
  auto first = MakeComponent();
  try {
    FXAppManager second(&FHost, *FManager);
    FAIL() << "a second component was accepted";
  } catch (const lumen::FXAppManagerError& error) {
    EXPECT_STREQ(error.what(),
                 "Hey! The Application may only have one App Manager.\r\rPlease place It on the main form.");
  }
  // Destroying the component frees its place in the manager, so the next one is accepted.
  first.reset();
  EXPECT_NO_THROW(FXAppManager(&FHost, *FManager));
}

// ------------------------------------------------------ window placement --

TEST(FormPlacement, RescalesAndKeepsTheWindowOnTheScreen) {
  const QRect area(0, 0, 1920, 1040);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct TCase {
    const char* Name;
    int State;
    QRect Stored;
    // Corner and size are multiplied by CurrentScale / StoredScale: 200 stored at scale 2 becomes
    // 100 at scale 1, and 100 stored at scale 1 becomes 150 at 1.5. A scale that is not above zero
    // counts as 1, which also avoids a division by zero.
    double StoredScale, CurrentScale;
    // Tells that the stored rectangle is the normal one of a maximized window; State 2 without it
    // is not applied.
    bool RestoreData;
    bool Apply, Maximized;
    QRect Expected;
  } cases[] = {
      {"same scale", 0, {100, 50, 800, 600}, 1, 1, false, true, false, {100, 50, 800, 600}},
      {"stored at 200 %, shown at 100 %", 0, {200, 100, 1600, 1200}, 2, 1, false, true, false, {100, 50, 800, 600}},
      {"stored at 100 %, shown at 150 %", 1, {100, 100, 400, 300}, 1, 1.5, false, true, false, {150, 150, 600, 450}},
      {"scale 0 counts as 1", 0, {100, 50, 800, 600}, 0, 1, false, true, false, {100, 50, 800, 600}},
      {"negative scale counts as 1", 0, {100, 50, 800, 600}, -2, 1, false, true, false, {100, 50, 800, 600}},
      {"scale not a number counts as 1", 0, {100, 50, 800, 600}, nan, 1, false, true, false, {100, 50, 800, 600}},
      {"off the left and top", 0, {-500, -300, 800, 600}, 1, 1, false, true, false, {0, 0, 800, 600}},
      {"off the right and bottom", 0, {1500, 900, 800, 600}, 1, 1, false, true, false, {1120, 440, 800, 600}},
      {"bigger than the screen", 0, {-10, -10, 4000, 3000}, 1, 1, false, true, false, {0, 0, 1920, 1040}},
      {"maximized with its normal rectangle", 2, {100, 50, 800, 600}, 1, 1, true, true, true, {100, 50, 800, 600}},
      {"maximized without restore data", 2, {100, 50, 800, 600}, 1, 1, false, false, false, {100, 50, 800, 600}},
  };
  for (const TCase& c : cases) {
    // Fitting comes after scaling: the size is cut to the area, and the corner is moved until the
    // window lies inside. An 800 x 600 window at 1500, 900 ends at 1920 - 800 = 1120 and 1040 -
    // 600 = 440.
    const FXFormPlacement placement =
        lumen::PlaceStoredForm(c.State, c.Stored, c.StoredScale, c.CurrentScale, c.RestoreData, area);
    EXPECT_EQ(placement.Apply, c.Apply) << c.Name;
    EXPECT_EQ(placement.Maximized, c.Maximized) << c.Name;
    EXPECT_EQ(placement.Bounds, c.Expected) << c.Name;
  }
}

TEST_F(AppManagerTest, WindowPositionAndSettingsSurviveARun) {
  // A maximized window whose normal rectangle was stored at twice the scale.
  WriteIni("windows.ini",
           "[FormMain]\nState=2\nLeft=200\nTop=100\nRestore data=1\nWidth=1600\nHeight=1200\nScale=2\n");
  WriteIni("configurations.ini", "; kept\n[Passive]\nLast update=46000.5\nLast installed version=1.0.7.0\n");
  WriteIni("formappmgr.ini", "[Update]\nCheck interval=-1\n");
  FHost.Geometry = FXFormGeometry{0, {10, 10, 640, 480}, {10, 10, 640, 480}, 1};

  {
    auto component = MakeComponent();
    // With this setting the -1 in formappmgr.ini replaces the interval of 1 that MakeComponent
    // set.
    component->Settings = {lumen::FXAppSetting::LoadAutoUpdateInterval};
    ASSERT_EQ(component->Loaded(kNoArguments), lumen::FXOtherInstanceAction::Nothing);
    ASSERT_TRUE(FHost.Applied.has_value());
    EXPECT_TRUE(FHost.Applied->Maximized);
    EXPECT_EQ(FHost.Applied->Bounds, QRect(100, 50, 800, 600));
    EXPECT_EQ(component->UpdateCheckInterval(), -1);
    EXPECT_DOUBLE_EQ(FManager->LastUpdateCheck, 46000.5);
    // The previous version stays readable during the run, although the file names the running
    // version once the component is gone.
    EXPECT_EQ(FManager->LastInstalledVersion.ToString(), "1.0.7.0");

    // The user moved the window and maximized it again.
    FHost.Geometry = FXFormGeometry{2, {0, 0, 1920, 1040}, {30, 40, 700, 500}, 1.25};
  }

  const platform::TIniFile windows(PackageFolder() + "windows.ini");
  // The fallback -9 is none of the expected values, so a missing key cannot pass for a stored one.
  EXPECT_EQ(windows.ReadInteger("FormMain", "State", -9), 2);
  // The saved rectangle is the normal one, 700 x 500 at 30, 40, and not the 1920 x 1040 of the
  // maximized window. It is written unconverted, with its scale of 1.25 beside it.
  EXPECT_EQ(windows.ReadInteger("FormMain", "Left", -9), 30);
  EXPECT_EQ(windows.ReadInteger("FormMain", "Top", -9), 40);
  EXPECT_EQ(windows.ReadInteger("FormMain", "Width", -9), 700);
  EXPECT_EQ(windows.ReadInteger("FormMain", "Height", -9), 500);
  EXPECT_TRUE(windows.ReadBool("FormMain", "Restore data", false));
  EXPECT_DOUBLE_EQ(windows.ReadFloat("FormMain", "Scale", 0), 1.25);

  const platform::TIniFile configurations(PackageFolder() + "configurations.ini");
  EXPECT_EQ(configurations.ReadString("Passive", "Last installed version", ""), "1.0.8.0");
  EXPECT_DOUBLE_EQ(configurations.ReadFloat("Passive", "Last update", 0), 46000.5);
  // Saving must change single keys and keep the rest of the text, comments included.
  EXPECT_NE(configurations.ToText().find("; kept"), std::string::npos);
  EXPECT_EQ(platform::TIniFile(PackageFolder() + "formappmgr.ini").ReadInteger("Update", "Check interval", 0), -1);
}

TEST_F(AppManagerTest, VersionEventsCompareTheRecordedVersion) {
  struct TCase {
    const char* Recorded;
    const char* Expected;
  } cases[] = {
      {"1.0.7.0", "upgraded 1.0.7.0 -> 1.0.8.0"},
      {"1.0.10.0", "downgraded 1.0.10.0 -> 1.0.8.0"},
      {"1.0.8.0", ""},
      {"", ""},          // first run: nothing recorded
      {"1.x", ""},       // damaged: counts as the running version
  };
  for (const TCase& c : cases) {
    // Declared outside the inner scope, so that the manager outlives the component that refers to
    // it.
    FXAppManagerClass manager;
    WriteIni("configurations.ini", std::string("[Passive]\nLast installed version=") + c.Recorded + "\n");
    std::string seen;
    {
      FXAppManager component(&FHost, manager);
      component.SetApplicationIdentifier("velloro");
      component.SetPublisherName("Brennick Software");
      component.SetAppVersion("1.0.8.0");
      component.OnVersionUpgraded = [&](const lumen::FXVersion& previous, const lumen::FXVersion& active) {
        seen = "upgraded " + previous.ToString() + " -> " + active.ToString();
      };
      component.OnVersionDowngraded = [&](const lumen::FXVersion& previous, const lumen::FXVersion& active) {
        seen = "downgraded " + previous.ToString() + " -> " + active.ToString();
      };
      component.Loaded(kNoArguments);
    }
    EXPECT_EQ(seen, c.Expected) << c.Recorded;
  }
}

// -------------------------------------------------------------- the day --

TEST(DayCount, WholeDaysBetweenChecks) {
  const QDateTime now(QDate(2026, 12, 15), QTime(9, 30));
  EXPECT_EQ(lumen::FromDayCount(lumen::ToDayCount(now)), now);
  // The count is in days with the time of day as the fraction; noon is a half, so this moment lies
  // one and a half days after the zero point.
  EXPECT_DOUBLE_EQ(lumen::ToDayCount(QDateTime(QDate(1899, 12, 31), QTime(12, 0))), 1.5);
  struct TCase {
    QDateTime Last;
    // Completed days, cut downwards and without a sign: 86399 seconds are one second short of a
    // day and give 0, while a last check 3 days in the future gives 3.
    int64_t Days;
  } cases[] = {
      {now.addDays(-1), 1},            // yesterday at the same time
      {now.addDays(-1).addSecs(-60), 1},
      {now.addSecs(-3600), 0},         // an hour ago
      {now.addSecs(-86399), 0},
      {now.addDays(-10), 10},
      {now.addDays(3), 3},             // a clock set back does not block checks for ever
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(lumen::DaysBetween(lumen::ToDayCount(c.Last), lumen::ToDayCount(now)), c.Days)
        << c.Last.toString().toStdString();
  }
}

TEST_F(AppManagerTest, AutomaticCheckAtMostOnceADay) {
  const QDateTime now(QDate(2026, 12, 15), QTime(9, 30));
  struct TCase {
    // -1 switches automatic checks off, 0 lets one start however recent the last was, and a
    // positive number is the least count of whole days between two checks.
    int Interval;
    std::optional<QDateTime> Last;
    std::string Endpoint;
    bool Starts;
  } cases[] = {
      {1, now.addDays(-1), "https://127.0.0.1:9/", true},
      {1, now.addSecs(-3600), "https://127.0.0.1:9/", false},
      {1, std::nullopt, "https://127.0.0.1:9/", true},  // never checked
      {0, now.addSecs(-60), "https://127.0.0.1:9/", true},
      {-1, now.addDays(-30), "https://127.0.0.1:9/", false},
      {7, now.addDays(-6), "https://127.0.0.1:9/", false},
      {1, now.addDays(-2), "", false},  // no update server configured
  };
  for (const TCase& c : cases) {
    FXAppManagerClass manager;
    manager.Now = [now] { return now; };
    if (c.Last) {
      // to_string keeps six decimals, and one unit of the last is about 0.09 seconds. The fraction
      // for 9:30 is 0.3958333..., written as 0.395833, so the stored time is slightly early and a
      // check one day ago still counts as a full day.
      WriteIni("configurations.ini", "[Passive]\nLast update=" + std::to_string(lumen::ToDayCount(*c.Last)) + "\n");
    } else {
      std::filesystem::remove(PackageFolder() + "configurations.ini");
    }
    int starts = 0;
    {
      FXAppManager component(&FHost, manager);
      component.SetApplicationIdentifier("velloro");
      component.SetPublisherName("Brennick Software");
      component.SetAPIEndpoint(c.Endpoint);
      component.SetUpdateCheckInterval(c.Interval);
      component.Settings = {};
      // This handler is called when a check is about to start, which is the thing counted;
      // refusing there means the endpoint is not contacted.
      component.OnUpdateStartCheck = [&](bool& canContinue) {
        ++starts;
        canContinue = false;  // no request: only whether a check starts
      };
      component.Loaded(kNoArguments);
    }
    EXPECT_EQ(starts, c.Starts ? 1 : 0) << "interval " << c.Interval << ", endpoint '" << c.Endpoint << "'";
  }
}

// ---------------------------------------------------- the update server --

TEST(UpdateRequest, BodyIsAsciiJson) {
  EXPECT_EQ(lumen::APIRequestBody("velloro-tagger", platform::TVersion{1, 0, 8, 0}),
            R"({"mode":"getversion","app":"velloro-tagger","client-version":"1.0.8.0"})");
  EXPECT_EQ(lumen::APIRequestBody("velloro-tagger", platform::TVersion{}),
            R"({"mode":"getversion","app":"velloro-tagger"})");
  EXPECT_EQ(lumen::JsonAsciiString("a\"b\\c\n\x7f\xc2\x80"), "\"a\\\"b\\\\c\\u000a\x7f\\u0080\"");
  // Characters above U+FFFF need a surrogate pair: U+1F3B5 minus 0x10000 is 0xF3B5, whose upper
  // ten bits give d83c and lower ten bits dfb5.
  EXPECT_EQ(lumen::JsonAsciiString("Caf\xc3\xa9 \xf0\x9f\x8e\xb5"), R"("Caf\u00e9 \ud83c\udfb5")");
}

// Check makes and destroys its own component and server, while FManager and FHost stay, so a test
// can read the outcome from them after the call.
class UpdateCheckTest : public AppManagerTest {
 protected:
  // Runs one user-started check against a local server that answers
  // `answer` with `status`, and returns what the program's windows saw.
  std::vector<std::string> Check(const std::string& answer, int status = 200, bool forced = false) {
    // The answer goes into the server's JSON setup as an escaped string, so answers that hold
    // quotes, or are not JSON at all, still reach the client unchanged.
    testsupport::THttpsTestServer server(R"({"/api/": {"status": )" + std::to_string(status) +
                                         R"(, "body": )" + lumen::JsonAsciiString(answer) + "}}");
    FManager->HttpsOptions.CAFile = server.CAFile();
    FManager->HttpsOptions.TotalTimeout = std::chrono::seconds(10);
    auto component = MakeComponent();
    component->SetAPIEndpoint(server.Url("/api/"));
    // Switches the automatic check off in Loaded, so the one the user starts is the only request.
    component->SetUpdateCheckInterval(-1);
    if (forced) component->AutomaticTasks.Include(FXAppTask::UpdateForce);
    component->OnUpdateChecked = [&] { FHost.Events.push_back("checked"); };
    component->Loaded(kNoArguments);
    FHost.Events.clear();
    component->InitiateUserUpdateCheck();
    EXPECT_TRUE(component->UpdateCheckUserInitiated());
    // The overlay's delay is a timer: the request starts from the event loop.
    QCoreApplication::processEvents();
    // WaitForCheck enters its loop only while a check is running, so it has to follow the
    // processing of events that gets the request going.
    EXPECT_TRUE(WaitForCheck());
    FRequests = server.RecordedRequests();
    return FHost.Events;
  }
  std::vector<std::string> FRequests;
};

TEST_F(UpdateCheckTest, AnswersAndDecisions) {
  const std::string overlay =
      "check window: Checking for updates / Checking the update server for a new version of \"Velloro\". "
      "Please stand by... / Now contacting the update server";
  const std::string failed = "message: An error occured / We could not check for updates";
  struct TCase {
    const char* Name;
    std::string Answer;
    // A good body does not make up for a bad status: the row with 500 fails although its version
    // 9.9 is newer.
    int Status;
    bool Success;
    // Compares the server's version with the running one: 1 is newer, 0 equal and -1 older. A
    // failed check leaves 0 as well, so UpdateCheckSuccess has to be read first.
    int Result;
    std::string Prompt;  // what the user sees after "checked"
  } cases[] = {
      {"newer with link", R"({"version":"1.0.10.0","updateurl":"https://example.test/setup"})", 200, true, 1,
       "update window: https://example.test/setup"},
      {"newer without link", R"({"version":"1.0.9"})", 200, true, 1,
       "message: An error occured / The update link was not found. You will need to update manually."},
      {"link that is no string", R"({"version":"2","updateurl":5})", 200, true, 1,
       "message: An error occured / The update link was not found. You will need to update manually."},
      {"latest", R"({"version":"1.0.8.0","updateurl":"https://example.test/setup"})", 200, true, 0, ""},
      {"older on the server", R"({"version":"1,0,7"})", 200, true, -1, ""},
      {"not an object", R"(["1.0.10.0"])", 200, false, 0, failed},
      {"not JSON", "<html>busy</html>", 200, false, 0, failed},
      {"no version", R"({"updateurl":"https://example.test/setup"})", 200, false, 0, failed},
      {"version piece not a number", R"({"version":"1.x"})", 200, false, 0, failed},
      {"version not a string", R"({"version":2})", 200, false, 0, failed},
      {"server error", R"({"version":"9.9"})", 500, false, 0, failed},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<std::string> events = Check(c.Answer, c.Status);
    EXPECT_EQ(FManager->UpdateCheckSuccess, c.Success);
    EXPECT_EQ(FManager->UpdateCheckResult, c.Result);
    // The overlay closes before OnUpdateChecked runs, and the prompt comes last, so the program's
    // handler acts before the user is asked. An equal or older version brings no prompt.
    std::vector<std::string> expected = {overlay, "close check window", "checked"};
    if (!c.Prompt.empty()) expected.push_back(c.Prompt);
    EXPECT_EQ(events, expected);
    ASSERT_EQ(FRequests.size(), 1u);
    EXPECT_NE(FRequests[0].find(R"(\"mode\":\"getversion\",\"app\":\"velloro-tagger\",\"client-version\":\"1.0.8.0\")"),
              std::string::npos)
        << FRequests[0];
    EXPECT_NE(FRequests[0].find("application/json"), std::string::npos) << FRequests[0];
    // An initialized manager refuses a new publisher name, and the next Check sets one again.
    FManager = std::make_unique<FXAppManagerClass>();  // every case on a fresh manager
  }
}

TEST_F(UpdateCheckTest, ForcedUpdateCannotBeSnoozed) {
  Check(R"({"version":"1.1","updateurl":"https://example.test/setup"})", 200, /*forced=*/false);
  EXPECT_TRUE(FHost.Offer.AllowSnooze);
  EXPECT_EQ(FHost.Offer.AppName, "Velloro");
  EXPECT_EQ(FHost.Offer.InstallParameters, "--auto-delete --start");
  FManager = std::make_unique<FXAppManagerClass>();
  // FHost still holds the first offer, so AllowSnooze can only turn false if this run delivers a
  // new one.
  Check(R"({"version":"1.1","updateurl":"https://example.test/setup"})", 200, /*forced=*/true);
  EXPECT_FALSE(FHost.Offer.AllowSnooze);
}

TEST_F(AppManagerTest, PromptWaitsForAVisibleDisplayAndARefusedCheckClosesItsOverlay) {
  auto component = MakeComponent();
  component->SetUpdateCheckInterval(-1);
  component->Loaded(kNoArguments);
  FHost.Events.clear();

  // Refused by the program (as the editor refuses in store installations).
  component->OnUpdateStartCheck = [](bool& canContinue) { canContinue = false; };
  component->InitiateUserUpdateCheck();
  QCoreApplication::processEvents();
  // The overlay is already open when the program refuses, so the refusal must close it again, and
  // nothing else may be shown.
  ASSERT_EQ(FHost.Events.size(), 2u);
  EXPECT_EQ(FHost.Events[1], "close check window");
  EXPECT_FALSE(FManager->CheckingForUpdates());

  // No update server: the check fails; the prompt waits for a visible window.
  component->OnUpdateStartCheck = nullptr;
  FHost.Visible = false;
  FHost.Events.clear();
  component->InitiateUserUpdateCheck();
  QCoreApplication::processEvents();
  // A check without a server ends through the same signal as one with an answer, so waiting for it
  // works here too.
  ASSERT_TRUE(WaitForCheck());
  EXPECT_FALSE(FManager->UpdateCheckSuccess);
  EXPECT_EQ(FManager->UpdateCheckError, "No update server is configured.");
  EXPECT_EQ(FHost.Events.back(), "close check window");
  FHost.Visible = true;
  component->ProcessPendingDisplayActions();
  EXPECT_EQ(FHost.Events.back(), "message: An error occured / We could not check for updates");
  // Showing the pending prompt uses it up, so a second call must add nothing.
  const size_t shown = FHost.Events.size();
  component->ProcessPendingDisplayActions();
  EXPECT_EQ(FHost.Events.size(), shown);
}

// ------------------------------------------------------ single instance --

TEST_F(AppManagerTest, SecondInstanceIsToldAndMayBeOverridden) {
  // The test itself holds the lock under the component's identifier, which makes it the running
  // first instance for the managers below.
  platform::TSingleInstanceLock running("velloro");
  ASSERT_TRUE(running.Acquired()) << running.Error();
  struct TCase {
    // The setting and the command line switch are both needed to override: then the handler is not
    // asked and the start goes on. The switch alone changes nothing.
    bool Permit;
    std::vector<std::string> Arguments;
    // What the handler puts in place of the preset Close. Loaded returns the choice and leaves it
    // to the caller to act, which is why the test survives KillProcess.
    lumen::FXOtherInstanceAction Chosen;
    bool Told;
    lumen::FXOtherInstanceAction Result;
  } cases[] = {
      {false, {"velloro"}, lumen::FXOtherInstanceAction::Close, true, lumen::FXOtherInstanceAction::Close},
      {false, {"velloro"}, lumen::FXOtherInstanceAction::KillProcess, true, lumen::FXOtherInstanceAction::KillProcess},
      {false, {"velloro"}, lumen::FXOtherInstanceAction::Nothing, true, lumen::FXOtherInstanceAction::Nothing},
      {true, {"velloro", "/override-single-instance"}, lumen::FXOtherInstanceAction::Close, false,
       lumen::FXOtherInstanceAction::Nothing},
      {false, {"velloro", "-override-single-instance"}, lumen::FXOtherInstanceAction::Close, true,
       lumen::FXOtherInstanceAction::Close},
  };
  for (const TCase& c : cases) {
    FXAppManagerClass manager;
    FXAppManager component(&FHost, manager);
    component.SetApplicationIdentifier("velloro");
    component.SingleInstance = true;
    component.Settings = {};
    if (c.Permit) component.Settings.Include(lumen::FXAppSetting::PermitOverrideSingleInstance);
    bool told = false;
    component.OnOtherInstance = [&](lumen::FXOtherInstanceAction& action) {
      told = true;
      EXPECT_EQ(action, lumen::FXOtherInstanceAction::Close);  // the preset
      action = c.Chosen;
    };
    EXPECT_EQ(component.Loaded(platform::TCommandLine(c.Arguments)), c.Result);
    EXPECT_EQ(told, c.Told);
  }
}

}  // namespace

namespace {

TEST(StoreInstallation, ProgramUnderTheStoreFolder) {
  TScopedEnv programFiles("PROGRAMFILES", "/opt/Programs");
  FXAppManagerClass manager;
  struct TCase {
    const char* Path;
    // Lying under the program folder is not enough; the path must lead through WindowsApps there,
    // compared without regard to capitals.
    bool Store;
  } cases[] = {
      {"/opt/Programs/WindowsApps/Velloro_1.0.8.0/velloro", true},
      {"/OPT/programs/windowsapps/velloro", true},
      {"/opt/Programs/Velloro/velloro", false},
      {"/usr/bin/velloro", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(manager.IsWindowsStoreApp(c.Path), c.Store) << c.Path;
  // The override wins over the path, so a program outside that folder counts as a store
  // installation.
  manager.IsWindowsStoreOverride = true;
  EXPECT_TRUE(manager.IsWindowsStoreApp("/usr/bin/velloro"));
}

TEST(VersionPages, PlainAndHtmlVersionTexts) {
  testsupport::THttpsTestServer server(
      R"({"/plain": {"body": "1,2,3"}, "/page": {"body": "  \"2.0.1\"\r\n"}, "/bad": {"body": "1.x"}})");
  platform::THttpsOptions options;
  options.CAFile = server.CAFile();
  lumen::FXVersion version;
  // Commas separate the parts as points do, and a missing fourth part counts as 0.
  version.NetworkLoad(server.Url("/plain"), options);
  EXPECT_EQ(version.ToString(), "1.2.3.0");
  // HtmlLoad also copes with the blanks, quotes and line end around the version.
  version.HtmlLoad(server.Url("/page"), options);
  EXPECT_EQ(version.ToString(), "2.0.1.0");
  // The failures differ in type: a page that arrives but holds no version throws invalid_argument,
  // while one the server does not have throws FXUpdateCheckError.
  EXPECT_THROW(version.HtmlLoad(server.Url("/bad"), options), std::invalid_argument);
  EXPECT_THROW(version.NetworkLoad(server.Url("/missing"), options), lumen::FXUpdateCheckError);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  // HtmlLoad sends a cache-control header and NetworkLoad does not. The indexes follow the order
  // of the calls above, failed ones included.
  EXPECT_EQ(requests[1].Headers.count("cache-control"), 1u);
  EXPECT_EQ(requests[0].Headers.count("cache-control"), 0u);
}

}  // namespace
