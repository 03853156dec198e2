/*
 * Exercises the lyrics editor and the About box along two paths. Tests that call the static
 * Execute first queue an answer in FXDialogAnswers, which Execute consumes in place of a user;
 * they then check its return value, the caller's text and the record of the dialog shown. The
 * other tests build a form directly, read its widgets and click its buttons, so they need no
 * queue. The queue is shared through static calls, so its tests go through a fixture that empties
 * it before and after.
 */
#include <QAccessible>
#include <QApplication>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include "app/form_about.h"
#include "app/form_lyric_edit.h"
#include "lumen/app_manager.h"
#include "lumen/button.h"
#include "lumen/dialogs.h"
#include "lumen/text_lines.h"

namespace {

using lumen::FXDialogAnswers;
using velloro::TFormAbout;
using velloro::TFormLyricEdit;

// Every test starts with an empty answer queue, and a dialog nobody answered
// fails the test instead of waiting for a user.
class LyricsAboutDialogs : public testing::Test {
 protected:
  void SetUp() override {
    FXDialogAnswers::Clear();
    FXDialogAnswers::SetFailWhenEmpty(true);
  }
  void TearDown() override {
    // An answer left over means that fewer dialogs opened than the test expected. Clearing
    // afterwards keeps it from answering a dialog in a later test.
    EXPECT_EQ(FXDialogAnswers::Pending(), 0);
    FXDialogAnswers::Clear();
  }
};

// ------------------------------------------------------------ line breaks --

TEST(LyricsText, LineBreaksBecomeLineFeedsAndTheRowShowsSpaces) {
  struct TCase {
    QString Editor;     // what the text area gives
    QString Lyrics;     // what the file keeps
    QString Flattened;  // what the lyrics row shows
  };
  // Only a carriage return followed by a line feed counts as one break. In the reverse order
  // "\n\r" they are two breaks, so two line feeds and then two spaces result. Flattening keeps
  // empty lines and a final break as spaces too: "a\n\nb\n" becomes "a  b ".
  const TCase cases[] = {
      {QStringLiteral("one\r\ntwo\r\nthree"), QStringLiteral("one\ntwo\nthree"), QStringLiteral("one two three")},
      {QStringLiteral("a\rb\nc\r\nd"), QStringLiteral("a\nb\nc\nd"), QStringLiteral("a b c d")},
      {QStringLiteral("a\r\n\r\nb\n"), QStringLiteral("a\n\nb\n"), QStringLiteral("a  b ")},
      {QStringLiteral("\n\r"), QStringLiteral("\n\n"), QStringLiteral("  ")},
      {QString(), QString(), QString()},
  };
  for (const TCase& test : cases) {
    EXPECT_EQ(velloro::LyricsFromEditorText(test.Editor), test.Lyrics) << test.Editor.toStdString();
    EXPECT_EQ(velloro::FlattenLyrics(test.Lyrics), test.Flattened) << test.Lyrics.toStdString();
  }
}

// ---------------------------------------------------------- lyrics editor --

TEST_F(LyricsAboutDialogs, LyricsSavedWithThreeLinesAreKeptWithLineFeeds) {
  QString lyrics = QStringLiteral("old");
  // The answer has to be queued before Execute runs. Index 1 is the "Save" button, and the second
  // argument stands for the text in the editor when it is pressed.
  FXDialogAnswers::PushButton(1, QStringLiteral("one\r\ntwo\r\nthree"));
  ASSERT_TRUE(TFormLyricEdit::Execute(nullptr, lyrics));
  EXPECT_EQ(lyrics, QStringLiteral("one\ntwo\nthree"));
  EXPECT_EQ(velloro::FlattenLyrics(lyrics), QStringLiteral("one two three"));
  const lumen::FXAnsweredDialog& shown = FXDialogAnswers::Last();
  EXPECT_EQ(shown.TitlebarText, QStringLiteral("Edit Lyrics"));
  EXPECT_EQ(shown.InputText, QStringLiteral("old"));
  // Stops the test here on a wrong count, because the next lines index both entries.
  ASSERT_EQ(shown.Buttons.size(), 2u);
  EXPECT_EQ(shown.Buttons[0].Text, QStringLiteral("Cancel"));
  EXPECT_EQ(shown.Buttons[1].Text, QStringLiteral("Save"));
  EXPECT_TRUE(FXDialogAnswers::Failures().isEmpty());
}

TEST_F(LyricsAboutDialogs, LyricsEditorShowsEachLineBreakAsALine) {
  QString lyrics = QStringLiteral("a\r\nb\rc\nd");
  FXDialogAnswers::PushButton(1);  // "Save" without touching the text
  // Saving an unchanged text is still a save: the caller marks the file as
  // modified on this answer.
  ASSERT_TRUE(TFormLyricEdit::Execute(nullptr, lyrics));
  // The breaks are already converted when the text goes into the editor, so lyrics changes on save
  // even though nothing was typed.
  EXPECT_EQ(FXDialogAnswers::Last().InputText, QStringLiteral("a\nb\nc\nd"));
  EXPECT_EQ(lyrics, QStringLiteral("a\nb\nc\nd"));

  // Every other character comes back as it went in: no-break spaces, tabs,
  // and characters outside the basic plane.
  const QString unusual = QStringLiteral("1\u00A0000\tyen\nla\u00A0vie \U0001F3B5\n");
  lyrics = unusual;
  FXDialogAnswers::PushButton(1);
  ASSERT_TRUE(TFormLyricEdit::Execute(nullptr, lyrics));
  EXPECT_EQ(lyrics, unusual);
}

TEST_F(LyricsAboutDialogs, CancelOrClosingChangesNothing) {
  // The "\r\n" is deliberate: if a cancelled edit still wrote back the converted text, it would
  // become "keep\nthis" and the comparisons below would notice.
  const QString original = QStringLiteral("keep\r\nthis");
  QString lyrics = original;
  FXDialogAnswers::PushButton(0, QStringLiteral("typed but cancelled"));
  EXPECT_FALSE(TFormLyricEdit::Execute(nullptr, lyrics));
  EXPECT_EQ(lyrics, original);
  FXDialogAnswers::PushClose();
  EXPECT_FALSE(TFormLyricEdit::Execute(nullptr, lyrics));
  EXPECT_EQ(lyrics, original);
  FXDialogAnswers::PushResult(lumen::mrCancel);
  EXPECT_FALSE(TFormLyricEdit::Execute(nullptr, lyrics));
  EXPECT_EQ(lyrics, original);
  EXPECT_TRUE(FXDialogAnswers::Failures().isEmpty());
}

TEST(LyricsEditor, WindowLayoutButtonsAndAccessibility) {
  TFormLyricEdit form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Edit Lyrics"));
  EXPECT_EQ(form.size(), QSize(696, 421));
  EXPECT_EQ(form.minimumSize(), QSize(300, 300));
  EXPECT_TRUE(form.IsResizable());

  // The text area fills the window between the title bar and the buttons,
  // also after a resize.
  form.show();
  // Both sides are above the 300 by 300 minimum, so the size is not clamped. The checks below use
  // 500 and 350 as fixed numbers, hence the assertion on the size first.
  form.resize(500, 350);
  ASSERT_EQ(form.size(), QSize(500, 350));
  const QRect text = form.TextArea()->geometry();
  EXPECT_EQ(text.width(), 500);
  EXPECT_EQ(text.top(), form.GetTitlebarHeight());
  // A widget's geometry is relative to its parent. Adding the parent's position brings the button
  // into the same coordinates as the text area, so the two can be compared.
  const QRect save = form.SaveButton()->geometry().translated(form.SaveButton()->parentWidget()->pos());
  const QRect cancel = form.CancelButton()->geometry().translated(form.CancelButton()->parentWidget()->pos());
  EXPECT_GT(save.top(), text.bottom());
  EXPECT_LE(save.bottom(), 350);
  EXPECT_LT(cancel.right(), save.left());
  EXPECT_EQ(form.SaveButton()->ButtonKind(), lumen::FXButtonKind::Accent);
  EXPECT_EQ(form.TextArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(form.TextArea());
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::EditableText);
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Lyrics"));

  // Pressing the buttons of a shown window closes it with their results.
  form.SaveButton()->Click();
  EXPECT_EQ(form.result(), lumen::mrOk);
  EXPECT_FALSE(form.isVisible());
  // The click closed the form without destroying it, so the same object can be shown again and its
  // second result replaces the first.
  form.show();
  form.CancelButton()->Click();
  EXPECT_EQ(form.result(), lumen::mrCancel);
}

// -------------------------------------------------------------- About box --

struct TManager {
  lumen::FXAppManagerClass Manager;
  TManager(const char* version, bool store) {
    Manager.AppVersion = lumen::FXVersion::Parse(version);
    Manager.IsWindowsStoreOverride = store;
  }
};

TEST(AboutBox, ShowsTheVersionAndHidesUpdatesInStoreInstallations) {
  for (const bool store : {false, true}) {
    TManager m("1.0.8.0", store);
    TFormAbout form(nullptr, m.Manager);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(form.size(), QSize(484, 361));
    EXPECT_FALSE(form.IsResizable());
    EXPECT_EQ(form.VersionLine()->Text(), QStringLiteral("Version 1.0.8.0"));
    EXPECT_EQ(form.VersionLine()->ValueName(), QStringLiteral("Version"));
    EXPECT_EQ(form.UpdateHeading()->Text(), QStringLiteral("Server Update"));
    EXPECT_EQ(form.CheckButton()->Text(), QStringLiteral("Check for updates"));
    // The form is never shown here, so isVisible would be false for every child. isHidden tells
    // whether the widget itself was hidden, which must match the store flag.
    EXPECT_EQ(form.UpdateHeading()->isHidden(), store) << "store " << store;
    EXPECT_EQ(form.CheckButton()->isHidden(), store) << "store " << store;
    EXPECT_FALSE(form.CloseButton()->isHidden());
  }
  // A second version shows that the line follows the manager's value and is not fixed text.
  TManager other("2.11.0.3", false);
  EXPECT_EQ(TFormAbout(nullptr, other.Manager).VersionLine()->Text(), QStringLiteral("Version 2.11.0.3"));
}

TEST_F(LyricsAboutDialogs, AboutBoxResults) {
  TManager m("1.0.8.0", false);
  // The three ways out give three different results: button 0 asks for an update check with
  // mrRetry, button 1 gives mrClose, and closing the window gives mrCancel.
  FXDialogAnswers::PushButton(0);
  EXPECT_EQ(TFormAbout::Execute(nullptr, m.Manager), lumen::mrRetry);
  EXPECT_EQ(FXDialogAnswers::Last().TitlebarText, QStringLiteral("About"));
  FXDialogAnswers::PushButton(1);
  EXPECT_EQ(TFormAbout::Execute(nullptr, m.Manager), lumen::mrClose);
  FXDialogAnswers::PushClose();
  EXPECT_EQ(TFormAbout::Execute(nullptr, m.Manager), lumen::mrCancel);
  EXPECT_TRUE(FXDialogAnswers::Failures().isEmpty());

  // A store installation has no "Check for updates" to press.
  TManager store("1.0.8.0", true);
  FXDialogAnswers::PushResult(lumen::mrRetry);
  // The queued result belongs to no available button, so it is recorded as one failure and not
  // returned. It must still leave the queue, or the pending check in TearDown would fail.
  EXPECT_NE(TFormAbout::Execute(nullptr, store.Manager), lumen::mrRetry);
  EXPECT_EQ(FXDialogAnswers::Failures().size(), 1);
}

// Covers the same two results as the queued answers, but through real clicks on a visible form.
TEST(AboutBox, ButtonsCloseTheShownWindow) {
  TManager m("1.0.8.0", false);
  TFormAbout form(nullptr, m.Manager);
  form.show();
  form.CheckButton()->Click();
  EXPECT_EQ(form.result(), lumen::mrRetry);
  form.show();
  form.CloseButton()->Click();
  EXPECT_EQ(form.result(), lumen::mrClose);
}

}  // namespace
