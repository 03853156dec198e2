/*
 * Checks how exceptions that escape guarded work or a slot reach the user: as an error dialog or,
 * when that is switched off, as text on standard error. A test first queues scripted answers in
 * FXDialogAnswers, then triggers the error and reads back the recorded dialogs. FXRunGuarded needs
 * processEvents before its dialog appears, while ShowException has its answer by the time it
 * returns. Answers, halt handler and ThemeManager settings are shared by the process, so the
 * fixture resets them; the slot case runs in a helper process.
 */
#include "lumen/application.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <stdexcept>

#include "lumen/dialogs.h"
#include "lumen/theme_manager.h"

namespace {

using namespace lumen;

class ApplicationErrorTest : public testing::Test {
 protected:
  void SetUp() override {
    FXDialogAnswers::Clear();
    FXDialogAnswers::SetFailWhenEmpty(true);
    SetHaltHandler([this] { ++halts; });
  }
  void TearDown() override {
    // The handler captures this, so it has to go before the fixture object is destroyed.
    SetHaltHandler(nullptr);
    // One test switches both settings off, and they outlive it; without the reset, later tests
    // would miss the Halt button and the dialog.
    ThemeManager().ExceptionDisplayHalt = true;
    ThemeManager().HandleApplicationExceptions = true;
    EXPECT_TRUE(FXDialogAnswers::Failures().isEmpty()) << FXDialogAnswers::Failures().join(u'\n').toStdString();
    EXPECT_EQ(FXDialogAnswers::Pending(), 0);
    FXDialogAnswers::Clear();
  }
  int halts = 0;
};

TEST_F(ApplicationErrorTest, GuardedWorkShowsTheDialogFromTheEventLoop) {
  // Answers count buttons from 0 in the order of the captions below: 0 is Close, 1 Copy, 2 Halt.
  FXDialogAnswers::PushButton(0);
  EXPECT_TRUE(FXRunGuarded([] {}));
  EXPECT_FALSE(FXRunGuarded([] { throw std::runtime_error("Disk full"); }));
  // Not inside the failing handler: only once the loop runs again.
  EXPECT_TRUE(FXDialogAnswers::History().empty());
  QCoreApplication::processEvents();
  ASSERT_EQ(FXDialogAnswers::History().size(), 1u);
  const FXAnsweredDialog& shown = FXDialogAnswers::Last();
  EXPECT_EQ(shown.Title, QStringLiteral("Application error"));
  EXPECT_EQ(shown.Text, QStringLiteral("Disk full"));
  EXPECT_EQ(shown.Icon, FXStandardIconType::Error);
  ASSERT_EQ(shown.Buttons.size(), 3u);
  const QStringList captions{"Close", "Copy", "Halt"};
  const QStringList glyphs{QString(), QString(QChar(0xE8C8)), QString(QChar(0xECE4))};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(shown.Buttons[i].Text, captions[static_cast<int>(i)]);
    EXPECT_EQ(shown.Buttons[i].FontIcon, glyphs[static_cast<int>(i)]);
    EXPECT_EQ(shown.Buttons[i].Highlight, i == 0);
  }
}

TEST_F(ApplicationErrorTest, CopyPutsTheTextOnTheClipboard) {
  // Known other text goes in first, so the later check cannot pass on what the clipboard already
  // held.
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  FXDialogAnswers::PushButton(1);
  ShowException(QStringLiteral("Access violation"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Access violation"));
  EXPECT_EQ(halts, 0);
}

TEST_F(ApplicationErrorTest, HaltAsksFirst) {
  FXDialogAnswers::PushButton(2);
  FXDialogAnswers::PushResult(mrNo);
  ShowException(QStringLiteral("x"));
  EXPECT_EQ(halts, 0);
  EXPECT_EQ(FXDialogAnswers::Last().Title, QStringLiteral("Are you sure?"));
  EXPECT_EQ(FXDialogAnswers::Last().Text,
            QStringLiteral("Are you sure you want to halt the application? Data may be lost or corrupted."));
  FXDialogAnswers::PushButton(2);
  FXDialogAnswers::PushResult(mrYes);
  ShowException(QStringLiteral("x"));
  EXPECT_EQ(halts, 1);
}

TEST_F(ApplicationErrorTest, SettingsOfTheThemeManager) {
  ThemeManager().ExceptionDisplayHalt = false;
  FXDialogAnswers::PushButton(0);
  // An int carries no message as std::exception does, so the dialog falls back to a fixed text.
  EXPECT_FALSE(FXRunGuarded([] { throw 42; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(FXDialogAnswers::Last().Buttons.size(), 2u);
  EXPECT_EQ(FXDialogAnswers::Last().Text, QStringLiteral("Unknown exception"));

  // Without the handler the message goes to standard error, no dialog.
  ThemeManager().HandleApplicationExceptions = false;
  // The history still holds the first dialog, so the check is for no growth, not for empty.
  const size_t before = FXDialogAnswers::History().size();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(FXRunGuarded([] { throw std::runtime_error("plain"); }));
  QCoreApplication::processEvents();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("plain"), std::string::npos);
  EXPECT_EQ(FXDialogAnswers::History().size(), before);
}

}  // namespace

namespace {

// An exception leaving a slot of a program on FXApplication: shown in the
// dialog (or written to standard error) and the program goes on.
TEST(FXApplicationNotify, AnExceptionFromASlotDoesNotEndTheProgram) {
  struct Case {
    const char* mode;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {"dialog", "survived dialogs=1 title=Application error text=thrown from a slot failures=0", ""},
      {"plain", "survived dialogs=0", "thrown from a slot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    QProcess helper;
    helper.start(QStringLiteral(VELLORO_LUMEN_APPLICATION_HELPER_EXE), {QString::fromLatin1(c.mode)});
    ASSERT_TRUE(helper.waitForFinished(60000));
    // A crash shows up in the exit status, an orderly end with an error in the exit code, so both
    // are checked.
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0);
    EXPECT_TRUE(helper.readAllStandardOutput().contains(c.out));
    EXPECT_TRUE(helper.readAllStandardError().contains(c.err));
  }
}

}  // namespace
