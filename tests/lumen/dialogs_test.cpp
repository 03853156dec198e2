/*
 * Runs message, input and icon dialogs, file pickers and forms without a user, and checks their
 * sizes, captions, results and accessibility. A test queues answers in FXDialogAnswers, executes a
 * dialog, which takes the next answer, and then reads from Last() what would have been on screen.
 * The queue, its failure list and its settings are static and shared by the tests, so each user of
 * them clears them. One test leaves the queue empty and goes through the real modal loop, and the
 * task template tests step their animation with a manual clock.
 */
#include "lumen/dialogs.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QAccessible>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "lumen/clock.h"
#include "lumen/standard_icon.h"
#include "lumen/task_templates.h"
#include "lumen/text_lines.h"
#include "lumen/button.h"
#include "lumen/forms.h"

namespace {

using namespace lumen;

// The measuring depends on the font: the tests bring their own.
QString BundledFamily() {
  // Registers the font once per process, on first use. The path comes from __FILE__, so the
  // fixtures folder must still be where the source was compiled. A font that fails to load gives
  // an empty name, which SetUp turns into a failure.
  static const QString family = [] {
    const auto path = std::filesystem::path(__FILE__).parent_path() / "fixtures" / "DejaVuSans.ttf";
    const int id = QFontDatabase::addApplicationFont(QString::fromStdString(path.string()));
    return id < 0 ? QString() : QFontDatabase::applicationFontFamilies(id).value(0);
  }();
  return family;
}

QFont Bundled(int pixels, bool bold = false) {
  QFont font(BundledFamily());
  // A size in pixels keeps the expected numbers independent of the screen's resolution, which a
  // size in points would not.
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

int Wrapped(const QFont& font, const QString& text, int width) {
  // The height of 1 << 20 is as good as unlimited, so only the width decides where the text wraps.
  return QFontMetrics(font).boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text).height();
}

// Gives each test an empty queue and fails it if a dialog went unanswered or an answer was left
// over. Tests that provoke failures on purpose cannot use this fixture, since TearDown would
// reject them.
class DialogsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BundledFamily().isEmpty());
    FXDialogAnswers::Clear();
    // Has to follow Clear, which switches this setting off again. With it on, a dialog without an
    // answer is recorded as a failure and cancelled.
    FXDialogAnswers::SetFailWhenEmpty(true);
  }
  void TearDown() override {
    EXPECT_TRUE(FXDialogAnswers::Failures().isEmpty()) << FXDialogAnswers::Failures().join(u'\n').toStdString();
    EXPECT_EQ(FXDialogAnswers::Pending(), 0);
    // Runs after the checks, because it also wipes the failures and the pending answers they look
    // at.
    FXDialogAnswers::Clear();
  }
};

// Long enough that a width of 400 does not do for it; six copies of it reach the limit of 1000.
const QString kParagraph = QStringLiteral(
    "The file could not be saved because another program holds it open for writing. Close the other program, "
    "or wait until it has finished, and try again. Your changes are kept in this window until you save them or "
    "close the file; nothing has been written to the file yet, so its tags are exactly as they were when it was "
    "opened. If the problem persists, copy the file to another folder and open the copy instead.");

TEST_F(DialogsTest, TextMeasureWidensInStepsOfFiftyUntilAThirdOfTheWidth) {
  const QFont title = Bundled(19, true);
  const QFont text = Bundled(15);
  struct Case {
    const char* name;
    QString body;
  };
  const Case cases[] = {
      {"few words", QStringLiteral("Saved!")},
      {"paragraph", kParagraph},
      {"very long", (kParagraph + u' ').repeated(6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QSize size = FXMeasureHeaderedContent(400, QStringLiteral("Note"), title, c.body, text);
    const int w = size.width();
    // The candidate widths are 400, 450, 500 and so on up to 1000. A text 133 high still fits 400,
    // as 133 * 3 is 399; one of 134 needs 402 and moves on to 450. At 1000 the search ends,
    // however tall the text is.
    EXPECT_EQ((w - 400) % 50, 0);
    EXPECT_GE(w, 400);
    EXPECT_LE(w, 1000);
    const int h = Wrapped(text, c.body, w);
    // Stops at the first width where the text is no taller than a third of it.
    if (w < 1000) {
      EXPECT_LE(h * 3, w);
    }
    // One step narrower must have been too tall, which proves that the search took the first
    // fitting width and did not overshoot.
    if (w > 400) {
      EXPECT_GT(Wrapped(text, c.body, w - 50) * 3, w - 50);
    }
    // The title counts as the height of the sample "Abc.", not of its own letters, so dialogs with
    // different titles keep the same heading height. The 8 and the 25 are fixed additions around
    // the text.
    EXPECT_EQ(size.height(), QFontMetrics(title).boundingRect(QStringLiteral("Abc.")).height() + 8 + h + 25);
  }
  EXPECT_EQ(FXMeasureHeaderedContent(400, QStringLiteral("Note"), title, QStringLiteral("Saved!"), text).width(), 400);
  // An empty title must not stop the text from widening the dialog.
  EXPECT_GT(FXMeasureHeaderedContent(400, {}, title, kParagraph, text).width(), 400);
  EXPECT_EQ(FXMeasureHeaderedContent(400, {}, title, (kParagraph + u' ').repeated(6), text).width(), 1000);
}

TEST_F(DialogsTest, TitleWidensTheDialogUpToTheLimit) {
  const QFont title = Bundled(19, true);
  const QFont text = Bundled(15);
  const QString wide = QStringLiteral("A title that is certainly wider than four hundred pixels");
  const int titleWidth = QFontMetrics(title).horizontalAdvance(wide);
  // These two guard the test itself: the title has to lie between the minimum and the limit, or
  // the expectations below would prove nothing.
  ASSERT_GT(titleWidth, 400);
  ASSERT_LT(titleWidth, 1000);
  // A title sets the width to its exact advance, without rounding up to a step of 50.
  EXPECT_EQ(FXMeasureHeaderedContent(400, wide, title, QStringLiteral("ok"), text).width(), titleWidth);
  // Three copies are more than 1200 wide, since one is more than 400, so the limit of 1000
  // applies.
  EXPECT_EQ(FXMeasureHeaderedContent(400, wide.repeated(3), title, QStringLiteral("ok"), text).width(), 1000);
}

TEST_F(DialogsTest, ButtonRowWidth) {
  const QFont font = Bundled(15);
  std::vector<FXDialogButtonInfo> buttons(4);
  buttons[0].Text = QStringLiteral("Yes");
  // With the last flag false the captions play no part: each button takes 110 and a gap of 10, and
  // one more gap closes the row, which gives 490.
  EXPECT_EQ(FXMeasureButtonRow(buttons, {10, 110, 35, false}, font), (110 + 10) * 4 + 10);
  // Dynamic: never narrower than the button width; a long caption or a glyph widens.
  buttons = {{QStringLiteral("Ok"), {}, false, 0},
             {QStringLiteral("A much longer caption than the others"), {}, false, 0},
             {QStringLiteral("Copy"), QString(QChar(0xE8C8)), false, 0}};
  const QFontMetrics m(font);
  // A caption on its own gets 20 extra pixels; here that exceeds the minimum of 110.
  const int longWidth = m.horizontalAdvance(buttons[1].Text) + 20;
  // A glyph adds 25 pixels and one and a quarter line heights to the caption, and 110 remains the
  // lower bound.
  const int glyphWidth = std::max(110, m.horizontalAdvance(QStringLiteral("Copy")) + 25 + qRound(1.25 * m.height()));
  EXPECT_EQ(FXMeasureButtonWidth(buttons[0], {10, 110, 35, true}, font), 110);
  EXPECT_EQ(FXMeasureButtonWidth(buttons[1], {10, 110, 35, true}, font), longWidth);
  // The dynamic row adds one gap per button, 30 for three, without the closing gap that the fixed
  // row has.
  EXPECT_EQ(FXMeasureButtonRow(buttons, {10, 110, 35, true}, font), 110 + longWidth + glyphWidth + 30);
}

TEST_F(DialogsTest, ClientSizeOfAModalDialog) {
  FXModalDialog dialog;
  dialog.TitleFont = Bundled(19, true);
  dialog.TextFont = Bundled(15);
  dialog.Title = QStringLiteral("Saved");
  dialog.Text = QStringLiteral("A few words.");
  dialog.Buttons = FXButtons({FXStandardButton::Yes, FXStandardButton::No, FXStandardButton::Cancel,
                              FXStandardButton::Retry});
  // The answer names a result, not a position; the queue looks up the button that carries it, here
  // index 1.
  FXDialogAnswers::PushResult(mrNo);
  EXPECT_EQ(dialog.Execute(), mrNo);
  const FXAnsweredDialog& shown = FXDialogAnswers::Last();
  // The text wraps at the width of the button row, because 490 is more than the 400 the short text
  // needs. The paddings of 20 on either side come on top, for a client width of 530.
  const int textHeight = Wrapped(dialog.TextFont, dialog.Text, 490);
  const int titleHeight = QFontMetrics(dialog.TitleFont).boundingRect(QStringLiteral("Abc.")).height();
  // Four buttons make the row 490 wide; paddings 20 and 5, title bar 35.
  EXPECT_EQ(shown.ClientSize, QSize(490 + 40, (20 + 35) + titleHeight + 8 + textHeight + 25 + 10 + 35));
  ASSERT_EQ(shown.Buttons.size(), 4u);
  EXPECT_EQ(shown.Buttons[1].Text, QStringLiteral("No"));
  EXPECT_EQ(shown.Clicked, 1);
}

TEST_F(DialogsTest, QuickDialogCaptionsHighlightAndResults) {
  struct Case {
    const char* name;
    FXStandardButtons buttons;
    QStringList captions;
    int highlighted;
    FXDialogAnswer answer;
    int result;
  };
  // An answer by position leaves the result at mrNone; the cases that answer by result put -1 in
  // the position instead.
  const auto button = [](int i) { return FXDialogAnswer{i, mrNone, false, {}, {}, {}}; };
  // Without an explicit choice, Yes, Retry and OK are highlighted here, while No to All, Help and
  // Close are not; -1 stands for no highlight. The "ok closed" case shows that closing the window
  // gives mrCancel even though the dialog has no cancel button.
  const Case cases[] = {
      {"yes no", FXButtons({FXStandardButton::Yes, FXStandardButton::No}), {"Yes", "No"}, 0,
       FXDialogAnswer{-1, mrYes, false, {}, {}, {}}, mrYes},
      {"retry cancel", FXButtons({FXStandardButton::Cancel, FXStandardButton::Retry}), {"Cancel", "Retry"}, 1,
       button(0), mrCancel},
      {"no to all", FXButtons({FXStandardButton::NoToAll}), {"No to All"}, -1, button(0), mrNoToAll},
      {"ok closed", FXButtons({FXStandardButton::OK}), {"Ok"}, 0, FXDialogAnswer{-1, mrNone, true, {}, {}, {}}, mrCancel},
      {"help close", FXButtons({FXStandardButton::Help, FXStandardButton::Close}), {"Help", "Close"}, -1,
       FXDialogAnswer{-1, mrClose, false, {}, {}, {}}, mrClose},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FXDialogAnswers::Push(c.answer);
    EXPECT_EQ(QuickDialog(QStringLiteral("Question text"), c.buttons), c.result);
    const FXAnsweredDialog& shown = FXDialogAnswers::Last();
    EXPECT_EQ(shown.Title, QStringLiteral("Dialog"));
    ASSERT_EQ(static_cast<int>(shown.Buttons.size()), c.captions.size());
    for (int i = 0; i < c.captions.size(); ++i) {
      EXPECT_EQ(shown.Buttons[static_cast<size_t>(i)].Text, c.captions[i]);
      // With -1 expected, this comparison is false for every button, so a highlight anywhere fails
      // the case.
      EXPECT_EQ(shown.Buttons[static_cast<size_t>(i)].Highlight, i == c.highlighted) << i;
    }
  }
}

TEST_F(DialogsTest, ExplicitHighlightAndTranslatedCaptions) {
  // DefaultButtonLabels hands out a reference to shared captions, so the change would reach later
  // tests too. Restoring them before Execute also shows that the dialog uses the copy it took when
  // it was made.
  const TButtonLabelsArray saved = DefaultButtonLabels();
  DefaultButtonLabels()[0] = QStringLiteral("Ja");
  FXModalDialog dialog;  // takes its copy of the captions now
  DefaultButtonLabels() = saved;
  dialog.Buttons = FXButtons({FXStandardButton::Yes, FXStandardButton::No});
  // An explicit set replaces the default choice: Yes, highlighted in the test above, loses it to
  // No.
  dialog.ButtonsHighlighted = FXButtons({FXStandardButton::No});
  FXDialogAnswers::PushButton(0);
  EXPECT_EQ(dialog.Execute(), mrYes);
  const FXAnsweredDialog& shown = FXDialogAnswers::Last();
  EXPECT_EQ(shown.Buttons[0].Text, QStringLiteral("Ja"));
  EXPECT_FALSE(shown.Buttons[0].Highlight);
  EXPECT_TRUE(shown.Buttons[1].Highlight);
}

TEST_F(DialogsTest, MessageBoxHasOneHighlightedOkButton) {
  FXDialogAnswers::PushResult(mrOk);
  QuickMessage(QStringLiteral("Saved!"));
  const FXAnsweredDialog& shown = FXDialogAnswers::Last();
  EXPECT_EQ(shown.Title, QStringLiteral("Message"));
  EXPECT_EQ(shown.Text, QStringLiteral("Saved!"));
  ASSERT_EQ(shown.Buttons.size(), 1u);
  EXPECT_EQ(shown.Buttons[0].Text, QStringLiteral("Ok"));
  EXPECT_TRUE(shown.Buttons[0].Highlight);
  EXPECT_EQ(shown.ButtonDefault, 0);
  // The minimum of 400 plus 20 of padding on both sides.
  EXPECT_EQ(shown.ClientSize.width(), 440);
}

TEST_F(DialogsTest, InputBoxKeepsTheValueOnCancel) {
  QString value = QStringLiteral("Original");
  // Cancelling with a text already typed: the value must stay as it was. InputText holds what the
  // box showed when it opened, hence "Original" and not "typed".
  FXDialogAnswers::PushResult(mrCancel, QStringLiteral("typed"));
  EXPECT_FALSE(QuickInput(QStringLiteral("Rename"), QStringLiteral("New name"), value));
  EXPECT_EQ(value, QStringLiteral("Original"));
  EXPECT_EQ(FXDialogAnswers::Last().InputText, QStringLiteral("Original"));

  FXDialogAnswers::PushClose();  // closing the window is the cancel button
  EXPECT_FALSE(QuickInput(QStringLiteral("Rename"), QStringLiteral("New name"), value));
  EXPECT_EQ(FXDialogAnswers::Last().Clicked, 1);

  FXDialogAnswers::PushButton(0, QStringLiteral("typed"));
  EXPECT_TRUE(QuickInput(QStringLiteral("Rename"), QStringLiteral("New name"), value));
  EXPECT_EQ(value, QStringLiteral("typed"));
  const FXAnsweredDialog& shown = FXDialogAnswers::Last();
  ASSERT_EQ(shown.Buttons.size(), 2u);
  EXPECT_EQ(shown.Buttons[0].Text, QStringLiteral("Ok"));
  EXPECT_TRUE(shown.Buttons[0].Highlight);
  EXPECT_EQ(shown.ButtonDefault, 0);
  EXPECT_EQ(shown.ButtonCancel, 1);

  FXInputBox box;
  // Leaves only the Ok button. Closing the window still counts as a refusal, so Execute returns
  // false and not the result of the one button.
  box.CanCancel = false;
  FXDialogAnswers::PushClose();
  EXPECT_FALSE(box.Execute());
  EXPECT_EQ(FXDialogAnswers::Last().Buttons.size(), 1u);
}

TEST_F(DialogsTest, InputNumber) {
  struct Case {
    const char* name;
    QString typed;
    int expected;
  };
  const Case cases[] = {{"empty gives the default", QString(), 7}, {"a number", QStringLiteral("42"), 42}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int number = 3;
    // The box opens with the current number, 3. An empty answer gives the default, 7, and does not
    // fall back to that 3.
    FXDialogAnswers::PushButton(0, c.typed);
    EXPECT_TRUE(QuickInputNumber(QStringLiteral("Track"), QStringLiteral("Number"), number, 7));
    EXPECT_EQ(number, c.expected);
    EXPECT_EQ(FXDialogAnswers::Last().InputText, QStringLiteral("3"));
    EXPECT_TRUE(FXDialogAnswers::Last().NumbersOnly);
  }
  int number = 3;
  // Button 1 is Cancel, so the typed 99 is dropped.
  FXDialogAnswers::PushButton(1, QStringLiteral("99"));
  EXPECT_FALSE(QuickInputNumber(QStringLiteral("Track"), QStringLiteral("Number"), number, 7));
  EXPECT_EQ(number, 3);
  // A queued text reaches the conversion although the box is marked as numbers only. The
  // conversion throws before it assigns, so number keeps its 3.
  FXDialogAnswers::PushButton(0, QStringLiteral("x1"));
  EXPECT_THROW(QuickInputNumber(QStringLiteral("Track"), QStringLiteral("Number"), number, 7), std::invalid_argument);
  EXPECT_EQ(number, 3);
}

TEST_F(DialogsTest, IconDialogMeasureAndIcon) {
  FXIconDialog dialog;
  dialog.TitleFont = Bundled(19, true);
  dialog.TextFont = Bundled(15);
  dialog.Title = QStringLiteral("Done");
  dialog.Text = QStringLiteral("All good.");
  dialog.Kind = FXDialogKind::Success;
  // The last argument is a tag of the caller's choice. ClickedTag returns it, while Execute
  // returns the position of the button: 6 and 1 for the second one.
  dialog.AddButton(QStringLiteral("Close"), {}, true, 5);
  dialog.AddButton(QStringLiteral("More"), {}, false, 6);
  FXDialogAnswers::PushButton(1);
  EXPECT_EQ(dialog.Execute(), 1);
  EXPECT_EQ(dialog.ClickedTag(), 6);
  const FXAnsweredDialog& shown = FXDialogAnswers::Last();
  EXPECT_EQ(shown.Icon, FXStandardIconType::Checkmark);
  // 500 in all, 60 more than the plain message box: 400 for the text, 50 and 10 for the icon
  // beside it, and 40 of padding.
  EXPECT_EQ(shown.ClientSize.width(), 400 + 50 + 10 + 40);
}

TEST(DialogAnswers, AnUnexpectedDialogIsRecordedAndCancelled) {
  FXDialogAnswers::Clear();
  FXDialogAnswers::SetFailWhenEmpty(true);
  QStringList seen;
  // The handler keeps a reference to the local list, so it has to be removed before this test
  // returns; otherwise a later failure would write to a dead object.
  FXDialogAnswers::OnUnexpected = [&seen](const QString& what) { seen.append(what); };
  EXPECT_EQ(QuickDialog(QStringLiteral("Sure?"), QStringLiteral("Really?"),
                        FXButtons({FXStandardButton::Yes, FXStandardButton::No})),
            mrCancel);
  // An answer that fits no button is a failure too.
  FXDialogAnswers::PushButton(5);
  // A message box has one button, so position 5 matches none. The answer is used up all the same
  // and becomes the second failure.
  QuickMessage(QStringLiteral("Hello"));
  FXDialogAnswers::OnUnexpected = nullptr;
  ASSERT_EQ(FXDialogAnswers::Failures().size(), 2);
  EXPECT_EQ(seen, FXDialogAnswers::Failures());
  EXPECT_TRUE(FXDialogAnswers::Failures()[0].contains(QStringLiteral("Sure?")));
  FXDialogAnswers::Clear();
  // Clear resets the setting as well as the queue, so a test that wants failures recorded must
  // switch it on afterwards.
  EXPECT_FALSE(FXDialogAnswers::FailWhenEmpty());
}

// The same queue answers the file pickers and the program's own forms: a
// picker takes a path or a close, a form an action on its window before its
// button is pressed; the dialogs an action opens take the answers after it.
TEST(DialogAnswers, FilePickersAndFormsAnswerFromTheSameQueue) {
  FXDialogAnswers::Clear();
  FXDialogAnswers::SetFailWhenEmpty(true);

  FXDialogAnswers::PushFile(QStringLiteral("/tmp/a.png"));
  EXPECT_EQ(FXAskOpenFile(nullptr, QStringLiteral("Open"), QStringLiteral("Pictures (*.png)")),
            QStringLiteral("/tmp/a.png"));
  EXPECT_EQ(FXDialogAnswers::Last().TitlebarText, QStringLiteral("Open"));
  EXPECT_EQ(FXDialogAnswers::Last().FileFilter, QStringLiteral("Pictures (*.png)"));
  EXPECT_FALSE(FXDialogAnswers::Last().SavesFile);

  FXDialogAnswers::PushClose();  // the user cancelled
  // A cancelled picker gives nullopt, which keeps it apart from an empty path.
  EXPECT_EQ(FXAskSaveFile(nullptr, QString(), QStringLiteral("All (*)"), QStringLiteral("Song.png"),
                          QStringLiteral("png")),
            std::nullopt);
  EXPECT_TRUE(FXDialogAnswers::Last().SavesFile);
  EXPECT_EQ(FXDialogAnswers::Last().ProposedName, QStringLiteral("Song.png"));
  EXPECT_EQ(FXDialogAnswers::Last().DefaultSuffix, QStringLiteral("png"));
  EXPECT_TRUE(FXDialogAnswers::Failures().isEmpty());

  // A form: the action sees the built window and may answer a dialog of its
  // own from the queue; then the button of the answer's result is pressed.
  FXDialogForm form;
  form.setWindowTitle(QStringLiteral("Form"));
  // The form is the parent and deletes both buttons, so it must outlive the runner, which refers
  // to them.
  auto* cancel = new FXButton(&form);
  cancel->ModalResult = mrCancel;
  auto* done = new FXButton(&form);
  done->ModalResult = mrOk;
  // Starts disabled, and only the action enables it. The form can therefore end with mrOk only if
  // the action runs before the button is pressed.
  done->setEnabled(false);
  QString picked;
  // The order of the queue matters. The form takes this action, the picker inside the action takes
  // the next entry, /tmp/b.png, and only then is the button for mrOk pressed.
  FXDialogAnswers::PushAction(
      [&](QWidget& window) {
        EXPECT_EQ(&window, &form);
        picked = FXAskOpenFile(&window, QString(), QString()).value_or(QString());
        done->setEnabled(true);
      },
      mrOk);
  FXDialogAnswers::PushFile(QStringLiteral("/tmp/b.png"));
  FXFormRunner runner(form, {{cancel, mrCancel, false}, {done, mrOk, true}});
  runner.Execute();
  EXPECT_EQ(picked, QStringLiteral("/tmp/b.png"));
  EXPECT_EQ(form.result(), mrOk);
  EXPECT_EQ(FXDialogAnswers::Pending(), 0);
  EXPECT_TRUE(FXDialogAnswers::Failures().isEmpty());

  // Answers that do not fit, and a picker nobody answered, are failures; the
  // picker then gives no file.
  FXDialogAnswers::PushButton(0);
  // A picker has no buttons, so this answer is consumed, recorded as a failure and gives no file;
  // the action below fares the same.
  EXPECT_EQ(FXAskOpenFile(nullptr, QString(), QString()), std::nullopt);
  FXDialogAnswers::PushAction([](QWidget&) {}, mrOk);
  EXPECT_EQ(FXAskOpenFile(nullptr, QString(), QString()), std::nullopt);
  // Here the queue is empty, which gives the third failure, the one whose text starts with
  // "unexpected".
  EXPECT_EQ(FXAskSaveFile(nullptr, QStringLiteral("Save"), QString(), QString(), QString()), std::nullopt);
  ASSERT_EQ(FXDialogAnswers::Failures().size(), 3);
  EXPECT_TRUE(FXDialogAnswers::Failures()[2].startsWith(QStringLiteral("unexpected")));
  FXDialogAnswers::Clear();
}

// ------------------------------------------------------------ task template --

TEST(TaskTemplate, IconNoneMovesTheTextsLeft) {
  FXManualClock clock;
  FXForm form(nullptr, clock);
  form.resize(800, 500);
  // The form owns the template. It is placed below the title bar without a layout call here and
  // follows later resizes of the form.
  auto* task = new FXTaskExecutingTemplate(&form, clock);
  form.show();
  task->SetTitle(QStringLiteral("Searching"));
  task->SetText(QStringLiteral("Looking the song up in the catalogue"));
  EXPECT_EQ(task->geometry(), QRect(0, kFXTitlebarHeight, 800, 500 - kFXTitlebarHeight));
  // The icon covers 5 to 55, so the texts start 20 further right. Without an icon they move to 5,
  // the place the icon had.
  EXPECT_EQ(task->TitleBox()->x(), 75);
  EXPECT_EQ(task->TitleBox()->y(), 50);
  EXPECT_TRUE(!task->Icon()->isHidden());
  EXPECT_EQ(task->Icon()->geometry(), QRect(5, 50, 50, 50));
  task->SetSelectedIcon(FXStandardIconType::None);
  EXPECT_EQ(task->TitleBox()->x(), 5);
  EXPECT_EQ(task->TextBox()->x(), 5);
  EXPECT_TRUE(task->Icon()->isHidden());
  form.resize(900, 600);
  EXPECT_EQ(task->width(), 900);
}

TEST(TaskTemplate, CancelAndProgressText) {
  FXManualClock clock;
  FXForm form(nullptr, clock);
  form.resize(800, 500);
  auto* task = new FXTaskExecutingTemplate(&form, clock);
  form.show();
  int cancels = 0;
  task->OnCancel = [&cancels] { ++cancels; };
  EXPECT_TRUE(task->ShowCancel());
  EXPECT_EQ(task->CancelButton()->width(), 200);
  EXPECT_EQ(task->CancelButton()->Text(), QStringLiteral("Cancel"));
  // Click runs the handler at once, so the flag and the count can be read without pumping events.
  task->CancelButton()->Click();
  EXPECT_TRUE(task->Canceled());
  EXPECT_EQ(cancels, 1);
  task->SetShowCancel(false);
  EXPECT_FALSE(task->ShowCancel());

  QStringList shown;
  // Takes the text first and then moves on by one delay, so the starting text is among the five
  // samples. The checks below ask only whether a text occurred, not at which step.
  for (int i = 0; i < 5; ++i) {
    shown.append(task->ProgressLine()->Text());
    clock.Advance(task->ProgressLine()->Delay());
  }
  EXPECT_TRUE(shown.contains(QStringLiteral("Loading")));
  EXPECT_TRUE(shown.contains(QStringLiteral("Loading.")));
  EXPECT_TRUE(shown.contains(QStringLiteral("Loading...")));
  task->SetProgressText(QStringLiteral("Saving"));
  clock.Advance(task->ProgressLine()->Delay());
  // Dots may already follow the new text, so only its beginning is compared.
  EXPECT_TRUE(task->ProgressLine()->Text().startsWith(QStringLiteral("Saving")));
  task->Close();
  // The template is still read after Close, so closing hides it and must not delete it on the
  // spot.
  EXPECT_TRUE(task->isHidden());
}

}  // namespace

namespace {

// The controls of a built dialog, looked at through QAccessible.
class TInspectedInputBox : public FXInputBox {
 public:
  QList<QPair<QAccessible::Role, QString>> Seen;
  QString WindowName;
  QString WindowDescription;

 protected:
  // The inherited version has to run first, as it creates the controls. They are inspected here
  // because the window exists only while Execute runs; this hook is reached even when the queue
  // answers the dialog.
  void BuildContent() override {
    FXInputBox::BuildContent();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(Window());
    WindowName = window->text(QAccessible::Name);
    WindowDescription = window->text(QAccessible::Description);
    // The list follows the order of the window's children, which is not the order on screen: the
    // buttons come before the texts. Code that creates the controls in another order changes the
    // expected list.
    for (QWidget* child : Window()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (child == Window()->TitleBar() || child->objectName() == QStringLiteral("Smoke")) continue;
      QAccessibleInterface* item = QAccessible::queryAccessibleInterface(child);
      // ASSERT leaves only this method; the dialog goes on, and the test then fails on the shorter
      // list too.
      ASSERT_NE(item, nullptr) << child->objectName().toStdString();
      Seen.append({item->role(), item->text(QAccessible::Name)});
    }
  }
};

TEST_F(DialogsTest, EveryControlOfADialogIsAccessible) {
  TInspectedInputBox box;
  box.Title = QStringLiteral("Artist");
  box.Text = QStringLiteral("The name of the artist");
  FXDialogAnswers::PushResult(mrCancel);
  box.Execute();
  // The edit field has no caption of its own and takes the dialog's title as its name, so "Artist"
  // appears twice.
  const QList<QPair<QAccessible::Role, QString>> expected{
      {QAccessible::Button, QStringLiteral("Ok")},
      {QAccessible::Button, QStringLiteral("Cancel")},
      {QAccessible::StaticText, QStringLiteral("Artist")},
      {QAccessible::StaticText, QStringLiteral("The name of the artist")},
      {QAccessible::EditableText, QStringLiteral("Artist")},
  };
  EXPECT_EQ(box.Seen, expected);
  // No caption in the title bar: the heading names the window.
  EXPECT_EQ(box.WindowName, QStringLiteral("Artist"));
  EXPECT_EQ(box.WindowDescription, QStringLiteral("The name of the artist"));
}

// The real modal path, without the answer queue: the parent is dimmed while
// the dialog runs, the dialog sits over its centre, a click ends it.
TEST(DialogModal, ShownOverADimmedParent) {
  // Clear also turns off the setting that makes unanswered dialogs fail; with it on, Execute would
  // cancel the box without showing it.
  FXDialogAnswers::Clear();
  FXManualClock clock;
  FXForm parent(nullptr, clock);
  parent.setGeometry(50, 60, 900, 700);
  parent.show();
  FXMessageBox box;
  box.Parent = &parent;
  box.Title = QStringLiteral("Saved!");
  box.Text = QStringLiteral("The tags were written.");
  bool checked = false;
  // Execute blocks in its own event loop, so the checks are queued beforehand and run from inside
  // that loop. The click at their end is what lets Execute return.
  QTimer::singleShot(0, &parent, [&] {
    FXDialogForm* window = box.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry().center().x() / 10, parent.geometry().center().x() / 10);
    EXPECT_TRUE(parent.SmokeEffect());
    // The dimming runs on the parent's manual clock and stands still until it is moved; 100 ms
    // bring it to its full strength.
    clock.Advance(100);
    EXPECT_EQ(parent.SmokeAlpha(), kFXSmokeAlpha);
    // Equal limits mean that the parent cannot be resized while the dialog is open.
    EXPECT_EQ(parent.minimumSize(), parent.maximumSize());
    auto* ok = window->findChild<FXButton*>(QStringLiteral("DialogButton0"));
    ASSERT_NE(ok, nullptr);
    checked = true;
    ok->Click();
  });
  box.Execute();
  // Shows that the checks above ran to their end; without it a callback that never ran would pass
  // unnoticed.
  EXPECT_TRUE(checked);
  EXPECT_EQ(box.ClickedButton(), 0);
  // The window is gone once Execute returns, so a pointer taken from Window() must not be kept
  // beyond it.
  EXPECT_EQ(box.Window(), nullptr);
  EXPECT_FALSE(parent.SmokeEffect());
  // SmokeEffect is off as soon as the dialog ends, but the overlay may still be fading; it has to
  // be gone after 300 ms.
  clock.Advance(300);
  EXPECT_FALSE(parent.SmokeVisible());
  EXPECT_NE(parent.minimumSize(), parent.maximumSize());
}

}  // namespace
