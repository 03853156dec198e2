/*
 * Drives the FXEdit text box with synthetic Qt events and direct calls, then compares its text,
 * caret, selection and notifications with literal expectations. The small helpers deliver key,
 * input method and focus events synchronously, so a check may follow on the very next line. User
 * actions and program assignments are told apart through a counter hooked to the box's two
 * callbacks. Later groups cover the clipboard, the built-in menu, mouse selection, grabbed pixels
 * and the accessibility interfaces. Each test builds its own boxes, but the system clipboard is
 * shared by the whole process, so tests that depend on it set its content first.
 */
#include "lumen/edit_box.h"
#include "lumen/popup_menu.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace lumen;

// Converts to UTF-8 so that results compare directly with plain literals and a failed check prints
// readable text.
std::string S(const QString& text) { return text.toStdString(); }

// Sends the press and then the release straight to the widget, bypassing focus and the
// ShortcutOverride stage that Qt runs for real keyboard input. Tests about shortcuts therefore
// have to send that event themselves.
void Key(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(widget, &down);
  QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(widget, &up);
}

// Types each character as a key press carrying it as text, as the keyboard
// would.
void Type(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    // Qt's letter and digit codes run consecutively, so 'b' becomes Key_A + 1 = Key_B and '7'
    // becomes Key_0 + 7 = Key_7. For letters this lands between A and Z with ASCII input only.
    // Characters such as '-' get Key_unknown and are identified by the text alone.
    const int key = c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - u'A')
                    : c.isDigit() ? Qt::Key_0 + (c.unicode() - u'0')
                                  : Qt::Key_unknown;
    Key(widget, key, Qt::NoModifier, QString(c));
  }
}

// Delivers just the event: the box need not be shown or hold the real focus, and the application's
// focus widget does not change.
void FocusOut(QWidget* widget) {
  QFocusEvent event(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(widget, &event);
}

// Records how often a box calls its two callbacks and in which order. Order gains "V" for
// OnChangeValue and "C" for OnChange, so "VC" reads as value first, then the edit.
struct TCounter {
  int Change = 0;
  int ChangeValue = 0;
  std::string Order;
  // The callbacks capture a pointer to this counter, so it must stay where it is and be alive
  // whenever the box notifies. Changes made before attaching are not counted, which tests use to
  // keep their setup out of the totals.
  void Attach(FXEdit& edit) {
    edit.OnChange = [this] {
      ++Change;
      Order += "C";
    };
    edit.OnChangeValue = [this] {
      ++ChangeValue;
      Order += "V";
    };
  }
};

// ------------------------------------------------------------ notifications --

TEST(EditBoxEvents, ProgramAssignmentIsNoUserEdit) {
  // A fresh box is not empty: it starts with sample text, which is why many tests below assign an
  // empty string first.
  FXEdit edit;
  EXPECT_EQ(S(edit.Text()), "Hello World!");
  TCounter counter;
  counter.Attach(edit);

  edit.SetText(QStringLiteral("Loaded title"));
  edit.SetValue(1999);
  edit.Clear();
  // Each of the three assignments changes the content and is told once through OnChangeValue,
  // while OnChange stays silent because no user acted.
  EXPECT_EQ(counter.ChangeValue, 3);
  EXPECT_EQ(counter.Change, 0);

  // Typing one character is a user edit: the value first, then the edit.
  Type(&edit, QStringLiteral("x"));
  EXPECT_EQ(S(edit.Text()), "x");
  // The string covers the whole test so far: three V from the assignments, then V and C from the
  // typed character.
  EXPECT_EQ(counter.Order, "VVVVC");
  EXPECT_TRUE(edit.UndoAvailable());

  // Assigning from the program forgets what the user could undo.
  edit.SetText(QStringLiteral("other"));
  EXPECT_FALSE(edit.UndoAvailable());
  EXPECT_EQ(counter.Change, 1);
}

// The counter is attached after the typing, so Order holds what undoing reports and nothing else.
// The key and the Undo() call must behave alike.
TEST(EditBoxEvents, UndoStepsBackThroughTypedText) {
  FXEdit edit;
  edit.SetText(QString());
  Type(&edit, QStringLiteral("ab"));
  TCounter counter;
  counter.Attach(edit);

  Key(&edit, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(S(edit.Text()), "a");
  // Undo restores the caret along with the text: it returns to 1, where it stood before the "b"
  // was typed.
  EXPECT_EQ(edit.Position(), 1);
  edit.Undo();
  EXPECT_EQ(S(edit.Text()), "");
  EXPECT_FALSE(edit.UndoAvailable());
  // With the history empty, a further undo must change nothing and tell nobody. Were it to notify,
  // Order below would be longer than the two pairs "VC" "VC".
  edit.Undo();
  EXPECT_EQ(S(edit.Text()), "");
  // Undo is the user's edit too (the value's change is told first, as for
  // typing).
  EXPECT_EQ(counter.Order, "VCVC");

  // Without CanUndo nothing is recorded; a read-only box does not undo.
  FXEdit plain;
  plain.CanUndo = false;
  plain.SetText(QString());
  Type(&plain, QStringLiteral("q"));
  EXPECT_FALSE(plain.UndoAvailable());
  FXEdit locked;
  locked.SetText(QString());
  Type(&locked, QStringLiteral("q"));
  // The "q" is typed before the box is locked, so Ctrl+Z is pressed on a box that has seen an
  // edit, and the text must still stay.
  locked.SetReadOnly(true);
  Key(&locked, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(S(locked.Text()), "q");
}

TEST(EditBoxEvents, EnterAndControlCharactersInsertNothing) {
  FXEdit edit;
  edit.SetText(QStringLiteral("ab"));
  edit.SetPosition(2);
  int enters = 0;
  edit.OnEnterPressed = [&] { ++enters; };
  TCounter counter;
  counter.Attach(edit);

  // These presses carry text the way a keyboard delivers it: Return, Escape and Ctrl+Q come with
  // control characters, which must not end up in the box. Alt+Q carries a printable "q", so there
  // the modifier has to stop the insertion, not the character.
  Key(&edit, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  Key(&edit, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
  Key(&edit, Qt::Key_Q, Qt::ControlModifier, QStringLiteral("\x11"));
  Key(&edit, Qt::Key_Q, Qt::AltModifier, QStringLiteral("q"));
  EXPECT_EQ(enters, 1);
  EXPECT_EQ(S(edit.Text()), "ab");
  EXPECT_EQ(counter.ChangeValue, 0);

  // Typing replaces the selection; read-only refuses typing and deleting.
  edit.SelectAll();
  Type(&edit, QStringLiteral("z"));
  EXPECT_EQ(S(edit.Text()), "z");
  edit.SetReadOnly(true);
  Type(&edit, QStringLiteral("y"));
  // The caret stands after the "z" just typed, so Backspace has a character in reach and it is the
  // read-only state that keeps it.
  Key(&edit, Qt::Key_Backspace);
  EXPECT_EQ(S(edit.Text()), "z");
}

// Delivers a whole string in one input method event with no preedit text, as dead keys and input
// methods do on completion. Unlike Type(), no key press is involved, so this exercises a separate
// way into the box.
void Commit(QWidget* widget, const QString& text) {
  QInputMethodEvent event(QString(), {});
  event.setCommitString(text);
  QApplication::sendEvent(widget, &event);
}

TEST(EditBoxEvents, ComposedTextIsTyped) {
  FXEdit edit;
  edit.SetText(QStringLiteral("[]"));
  // The caret goes between the brackets, so the result shows that both commits land at the caret
  // and follow one another.
  edit.SetPosition(1);
  TCounter counter;
  counter.Attach(edit);
  Commit(&edit, QStringLiteral(u"\u00E9t\u00E9"));  // "été" from dead keys
  Commit(&edit, QStringLiteral("a\nb"));
  EXPECT_EQ(edit.Text(), QStringLiteral(u"[\u00E9t\u00E9a b]"));
  // Notifications go by commit, not by character: two commits of three characters each give two
  // edits. The line break in the second one became a space.
  EXPECT_EQ(counter.Change, 2);

  FXEdit year;
  year.SetNumbersOnly(true);
  year.SetText(QString());
  // Composed text is filtered like typing, dropping the "x" and keeping both digits. A paste with
  // a letter in it is instead refused as a whole, as the number tests show.
  Commit(&year, QStringLiteral("1x2"));
  EXPECT_EQ(S(year.Text()), "12");
  year.SetReadOnly(true);
  Commit(&year, QStringLiteral("3"));
  EXPECT_EQ(S(year.Text()), "12");
}

TEST(EditBoxEvents, CharCaseAppliesToEveryChange) {
  FXEdit edit;
  // Setting the case converts the text already in the box, not just later input.
  edit.SetCharCase(FXCharCase::Uppercase);
  EXPECT_EQ(S(edit.Text()), "HELLO WORLD!");
  edit.SetText(QString());
  Type(&edit, QStringLiteral("ab"));
  EXPECT_EQ(S(edit.Text()), "AB");
  // The conversion rewrites the stored text, so "AB" really becomes "ab" and the earlier capitals
  // are gone.
  edit.SetCharCase(FXCharCase::Lowercase);
  EXPECT_EQ(S(edit.Text()), "ab");
}

// -------------------------------------------------------------------- keys --

TEST(EditBoxKeys, WordBoundaries) {
  // All numbers are offsets between characters, from 0 to the text length. Left and Right are the
  // results of one step in either direction from From. In "hello big_world" the underscore is
  // character 9, so a step left from 15 stops at 10, just behind it. At either end of the text the
  // step stays put.
  struct TCase {
    const char* Text;
    int From;
    int Left;
    int Right;
  } cases[] = {
      {"one two", 7, 4, 7},          // stops after the space
      {"one two", 4, 0, 7},          // from a word start to the previous one
      {"one two", 0, 0, 4},          // after the next separator
      {"one two", 3, 0, 4},          // just before the space
      {"hello big_world", 15, 10, 15},  // "_" separates too
      {"hello big_world", 10, 6, 15},
      {"a  b", 4, 3, 4},             // runs of spaces go one at a time
      {"a  b", 1, 0, 2},
      {"", 0, 0, 0},
      {"one-two", 7, 0, 7},          // a hyphen is no separator
  };
  for (const TCase& c : cases) {
    const QString text = QString::fromUtf8(c.Text);
    // The word functions are called directly, without a widget. Each check prints the text and
    // offset, since all rows fail on the same line.
    EXPECT_EQ(FXEditWordLeft(text, c.From), c.Left) << c.Text << " from " << c.From;
    EXPECT_EQ(FXEditWordRight(text, c.From), c.Right) << c.Text << " from " << c.From;
  }
}

TEST(EditBoxKeys, KeyTable) {
  const auto ctrl = Qt::ControlModifier;
  const auto shift = Qt::ShiftModifier;
  const auto none = Qt::NoModifier;
  // One key press of a row's sequence; most rows need one, the growing and shrinking selections
  // need several.
  struct TStep {
    int Key;
    Qt::KeyboardModifiers Modifiers;
  };
  // Position is the left end of a selection and Selection its length to the right, whichever way
  // it was made. For "shift+right shrinks a left selection" the fixed end is 3: two steps left
  // select 1 to 3, one step right leaves 2 to 3, hence position 2 and length 1.
  struct TCase {
    const char* Name;
    const char* Text;
    int Position;
    int Selection;
    std::vector<TStep> Steps;
    const char* Result;
    int ResultPosition;
    int ResultSelection;
    // Defaults to false so that just the password rows need to state it. In those the whole text
    // counts as one word, because stopping at the space would reveal where the hidden words begin.
    bool Password = false;
  } cases[] = {
      {"ctrl+backspace deletes a word", "hello big_world", 15, 0, {{Qt::Key_Backspace, ctrl}}, "hello big_", 10, 0},
      {"ctrl+backspace twice", "hello big_world", 15, 0, {{Qt::Key_Backspace, ctrl}, {Qt::Key_Backspace, ctrl}},
       "hello ", 6, 0},
      {"ctrl+delete deletes to after the separator", "one two", 0, 0, {{Qt::Key_Delete, ctrl}}, "two", 0, 0},
      {"backspace", "abc", 2, 0, {{Qt::Key_Backspace, none}}, "ac", 1, 0},
      {"backspace at 0", "abc", 0, 0, {{Qt::Key_Backspace, none}}, "abc", 0, 0},
      {"delete", "abc", 1, 0, {{Qt::Key_Delete, none}}, "ac", 1, 0},
      {"delete at the end", "abc", 3, 0, {{Qt::Key_Delete, none}}, "abc", 3, 0},
      {"backspace removes the selection", "abcd", 1, 2, {{Qt::Key_Backspace, none}}, "ad", 1, 0},
      {"ctrl+left", "one two", 7, 0, {{Qt::Key_Left, ctrl}}, "one two", 4, 0},
      {"ctrl+left twice", "one two", 7, 0, {{Qt::Key_Left, ctrl}, {Qt::Key_Left, ctrl}}, "one two", 0, 0},
      {"ctrl+right", "one two", 0, 0, {{Qt::Key_Right, ctrl}}, "one two", 4, 0},
      {"ctrl+shift+right selects a word", "one two", 0, 0, {{Qt::Key_Right, ctrl | shift}}, "one two", 0, 4},
      {"ctrl+shift+left from the end", "one two", 7, 0, {{Qt::Key_Left, ctrl | shift}}, "one two", 4, 3},
      {"home", "abc", 2, 0, {{Qt::Key_Home, none}}, "abc", 0, 0},
      {"end", "abc", 1, 0, {{Qt::Key_End, none}}, "abc", 3, 0},
      {"shift+home", "abcd", 3, 0, {{Qt::Key_Home, shift}}, "abcd", 0, 3},
      {"shift+end", "abcd", 1, 0, {{Qt::Key_End, shift}}, "abcd", 1, 3},
      {"shift+left grows left", "abcd", 3, 0, {{Qt::Key_Left, shift}, {Qt::Key_Left, shift}}, "abcd", 1, 2},
      {"shift+right shrinks a left selection", "abcd", 3, 0,
       {{Qt::Key_Left, shift}, {Qt::Key_Left, shift}, {Qt::Key_Right, shift}}, "abcd", 2, 1},
      {"shift+right grows right, shift+left shrinks", "abcd", 1, 0,
       {{Qt::Key_Right, shift}, {Qt::Key_Right, shift}, {Qt::Key_Left, shift}}, "abcd", 1, 1},
      {"left collapses to the start", "abcd", 1, 2, {{Qt::Key_Left, none}}, "abcd", 1, 0},
      {"right collapses to the end", "abcd", 1, 2, {{Qt::Key_Right, none}}, "abcd", 3, 0},
      {"left and right move one", "abcd", 2, 0, {{Qt::Key_Left, none}, {Qt::Key_Left, none}, {Qt::Key_Right, none}},
       "abcd", 1, 0},
      {"left stops at 0", "ab", 0, 0, {{Qt::Key_Left, none}}, "ab", 0, 0},
      {"up and down act as left and right", "abcd", 2, 0, {{Qt::Key_Up, none}, {Qt::Key_Up, none},
       {Qt::Key_Down, none}}, "abcd", 1, 0},
      {"ctrl+a", "abcd", 2, 0, {{Qt::Key_A, ctrl}}, "abcd", 0, 4},
      {"password: ctrl+left goes to the start", "one two", 7, 0, {{Qt::Key_Left, ctrl}}, "one two", 0, 0, true},
      {"password: ctrl+backspace clears", "one two", 7, 0, {{Qt::Key_Backspace, ctrl}}, "", 0, 0, true},
  };
  for (const TCase& c : cases) {
    // A fresh box for each row keeps history, selection and mask from leaking into the next one.
    FXEdit edit;
    edit.SetText(QString::fromUtf8(c.Text));
    if (c.Password) edit.SetPasswordChar(u'*');
    // The caret has to be placed before the selection length, because the selection is laid out
    // from the current position.
    edit.SetPosition(c.Position);
    edit.SetSelectionLength(c.Selection);
    for (const TStep& step : c.Steps) Key(&edit, step.Key, step.Modifiers);
    EXPECT_EQ(S(edit.Text()), c.Result) << c.Name;
    EXPECT_EQ(edit.Position(), c.ResultPosition) << c.Name;
    EXPECT_EQ(edit.SelectionLength(), c.ResultSelection) << c.Name;
  }
}

// Qt sends ShortcutOverride before it looks for a matching window shortcut. A widget that accepts
// it gets the key as an ordinary press; otherwise the shortcut may fire. The tests here check
// which keys the box claims, and that the claim on undo and redo follows its own history.
TEST(EditBoxKeys, OwnKeysOverrideWindowShortcuts) {
  FXEdit edit;
  edit.SetText(QString());
  Type(&edit, QStringLiteral("ab"));  // typing the box itself can take back
  struct TCase {
    int Key;
    Qt::KeyboardModifiers Modifiers;
    const char* Text;
    bool Own;
  } cases[] = {
      {Qt::Key_Z, Qt::ControlModifier, "", true},   {Qt::Key_V, Qt::ControlModifier, "", true},
      {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, "", true},
      {Qt::Key_S, Qt::NoModifier, "s", true},       {Qt::Key_S, Qt::ControlModifier, "", false},
      {Qt::Key_O, Qt::ControlModifier, "", false},  {Qt::Key_F4, Qt::AltModifier, "", false},
      // The box has no redo: the window's history keeps these.
      {Qt::Key_Y, Qt::ControlModifier, "", false},
      {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "", false},
  };
  for (const TCase& c : cases) {
    QKeyEvent event(QEvent::ShortcutOverride, c.Key, c.Modifiers, QString::fromUtf8(c.Text));
    // Qt events start out accepted, so the flag is cleared first. Otherwise a key the box does not
    // care about would look claimed.
    event.ignore();
    // The event merely asks who wants the key and carries nothing out: after Ctrl+Z and Ctrl+V
    // have been offered here, the text is still "ab", which the undo below relies on.
    QApplication::sendEvent(&edit, &event);
    EXPECT_EQ(event.isAccepted(), c.Own) << c.Key;
  }

  // Undone typing can be made again from the box: then the redo keys are
  // the box's too, and a new edit forgets them.
  Key(&edit, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(S(edit.Text()), "a");
  // Both elements are spelled out as Qt::KeyboardModifiers because a braced list in a range loop
  // needs a single type, and a lone modifier is a plain enum value.
  for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::ControlModifier),
                                                Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier)}) {
    // Pairs the modifiers with their redo key: Ctrl+Y without Shift, Ctrl+Shift+Z with it.
    const int key = modifiers.testFlag(Qt::ShiftModifier) ? Qt::Key_Z : Qt::Key_Y;
    QKeyEvent redo(QEvent::ShortcutOverride, key, modifiers);
    redo.ignore();
    QApplication::sendEvent(&edit, &redo);
    EXPECT_TRUE(redo.isAccepted()) << key;
  }
  // From "a", Ctrl+Y brings back "ab"; one more undo and Ctrl+Shift+Z show that the second redo
  // key does the same. The last undo leaves "a" with a "b" to redo, so typing "c" has something to
  // discard and gives "ac".
  Key(&edit, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(S(edit.Text()), "ab");
  Key(&edit, Qt::Key_Z, Qt::ControlModifier);
  Key(&edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(S(edit.Text()), "ab");
  Key(&edit, Qt::Key_Z, Qt::ControlModifier);
  Type(&edit, QStringLiteral("c"));
  EXPECT_FALSE(edit.RedoAvailable()) << "a new edit forgets what was undone";

  // With nothing of its own left to take back, Ctrl+Z is the window's: the
  // box lets the shortcut have it, and a key press sent to it goes on to the
  // parent.
  edit.ClearUndoHistory();
  QKeyEvent over(QEvent::ShortcutOverride, Qt::Key_Z, Qt::ControlModifier);
  over.ignore();
  QApplication::sendEvent(&edit, &over);
  EXPECT_FALSE(over.isAccepted());
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
  // Marked accepted beforehand, so a cleared flag afterwards shows that the box passed the key on
  // instead of swallowing it.
  press.accept();
  QApplication::sendEvent(&edit, &press);
  EXPECT_FALSE(press.isAccepted());
  EXPECT_EQ(S(edit.Text()), "ac");
}

TEST(EditBoxKeys, SelectionKeysHonourEnableSelection) {
  FXEdit edit;
  edit.SetText(QStringLiteral("abcd"));
  // With selection off, the Shift keys still move the caret: Shift+Left goes from 2 to 1 and
  // Shift+End on to 4, with nothing selected.
  edit.EnableSelection = false;
  edit.SetPosition(2);
  Key(&edit, Qt::Key_Left, Qt::ShiftModifier);
  Key(&edit, Qt::Key_End, Qt::ShiftModifier);
  EXPECT_FALSE(edit.HasSelection());
  EXPECT_EQ(edit.Position(), 4);

  // Up normally acts as Left. With HandleUpDown off it must leave the caret at 4 instead of moving
  // it to 3.
  edit.HandleUpDown = false;
  Key(&edit, Qt::Key_Up);
  EXPECT_EQ(edit.Position(), 4);
}

// ----------------------------------------------------------------- numbers --

TEST(EditBoxNumbers, TypingAndPasting) {
  // Start is the text before the input, with the caret at its end. Typing is judged character by
  // character, so "12a3" leaves "123", while a paste is taken or refused as a whole. The limit
  // applies to the resulting number, not to the piece added: "5" followed by nine zeros is
  // 5000000000, above 4294967295, although the zeros alone would be harmless.
  struct TCase {
    const char* Name;
    const char* Start;
    bool Paste;  // else typed
    const char* Input;
    const char* Result;
  } cases[] = {
      {"letters are dropped", "", false, "12a3", "123"},
      {"no sign can be typed", "", false, "-+5", "5"},
      {"a paste that is no number is refused", "1", true, "12a3", "1"},
      {"negative paste is refused", "", true, "-5", ""},
      {"signed paste is refused", "", true, "+7", ""},
      {"32-bit maximum pastes", "", true, "4294967295", "4294967295"},
      {"beyond 32 bits is refused", "", true, "4294967296", ""},
      {"far beyond 32 bits is refused", "", true, "99999999999999999999", ""},
      {"a paste making the number too long is refused", "5", true, "000000000", "5"},
      {"digits paste at the caret", "19", true, "99", "1999"},
      {"typing up to the 32-bit maximum", "429496729", false, "5", "4294967295"},
      {"typing past 32 bits is refused", "429496729", false, "6", "429496729"},
      {"typing past 32 bits by length is refused", "4294967295", false, "0", "4294967295"},
      {"lines pasted into a number are refused", "", true, "1\n2", ""},
  };
  for (const TCase& c : cases) {
    FXEdit edit;
    edit.SetNumbersOnly(true);
    // The start text is set before the counter is attached, so the totals below reflect the tested
    // input alone.
    edit.SetText(QString::fromUtf8(c.Start));
    edit.SetPosition(edit.TextLength());
    TCounter counter;
    counter.Attach(edit);
    if (c.Paste) {
      const bool accepted = edit.PasteText(QString::fromUtf8(c.Input));
      // PasteText reports whether it was accepted. In this table an accepted paste changes the
      // text, so comparing with Start gives the expected answer.
      EXPECT_EQ(accepted, S(edit.Text()) != c.Start) << c.Name;
    } else {
      Type(&edit, QString::fromUtf8(c.Input));
    }
    EXPECT_EQ(S(edit.Text()), c.Result) << c.Name;
    // A refused edit tells nobody.
    if (S(edit.Text()) == c.Start) {
      // Both counts are summed, since a refusal must not reach either callback.
      EXPECT_EQ(counter.Change + counter.ChangeValue, 0) << c.Name;
    } else {
      // At least one, not exactly one: a row that types several digits is told about each accepted
      // one.
      EXPECT_GE(counter.Change, 1) << c.Name;
    }
  }
}

// Repeats the number check through Ctrl+V, to show that the key applies the same rules as
// PasteText: "-5" leaves the "7" alone, while "42" lands at caret 1 and gives 742.
TEST(EditBoxNumbers, PasteFromTheClipboardKey) {
  FXEdit edit;
  edit.SetNumbersOnly(true);
  edit.SetText(QStringLiteral("7"));
  edit.SetPosition(1);
  QGuiApplication::clipboard()->setText(QStringLiteral("-5"));
  Key(&edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(S(edit.Text()), "7");
  QGuiApplication::clipboard()->setText(QStringLiteral("42"));
  Key(&edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(S(edit.Text()), "742");
  EXPECT_EQ(edit.Value(), 742);
}

TEST(EditBoxNumbers, EmptyBoxBecomesZeroWhenLeft) {
  FXEdit year;
  year.SetNumbersOnly(true);
  year.SetText(QStringLiteral("7"));
  year.SetPosition(1);
  // Deleting the last digit may leave a number box empty while the user is still in it. The zero
  // appears when focus is lost, not at the deletion.
  Key(&year, Qt::Key_Backspace);
  EXPECT_EQ(S(year.Text()), "");
  TCounter counter;
  // Attached after the Backspace, so the counts below belong to the automatic fill.
  counter.Attach(year);
  FocusOut(&year);
  EXPECT_EQ(S(year.Text()), "0");
  // The box fills itself; the user did not edit anything.
  EXPECT_EQ(counter.Change, 0);
  EXPECT_EQ(counter.ChangeValue, 1);

  // A box that is not restricted to numbers stays empty when left.
  FXEdit title;
  title.SetText(QString());
  FocusOut(&title);
  EXPECT_EQ(S(title.Text()), "");

  // Switching numbers on replaces what is no number.
  FXEdit other;
  // The sample text "Hello World!" is no number, so the switch replaces it with "0"; the digits of
  // the next box survive it.
  other.SetNumbersOnly(true);
  EXPECT_EQ(S(other.Text()), "0");
  FXEdit keeps;
  keeps.SetText(QStringLiteral("2024"));
  keeps.SetNumbersOnly(true);
  EXPECT_EQ(S(keeps.Text()), "2024");
  EXPECT_EQ(keeps.Value(), 2024);
  // Program assignment of something that is no number must not break reading the value, which then
  // comes out as 0.
  keeps.SetText(QStringLiteral("abc"));
  EXPECT_EQ(keeps.Value(), 0);
}

// --------------------------------------------------------------- clipboard --

TEST(EditBoxClipboard, PasteTurnsLinesIntoSpaces) {
  FXEdit edit;
  edit.SetText(QString());
  EXPECT_TRUE(edit.PasteText(QStringLiteral("a\nb")));
  EXPECT_EQ(S(edit.Text()), "a b");
  edit.SetText(QStringLiteral("[]"));
  edit.SetPosition(1);
  // "\r\n" counts as one break and gives one space, as does the lone "\r". Five characters go in
  // at offset 1, so the caret ends at 6, before the closing bracket.
  EXPECT_TRUE(edit.PasteText(QStringLiteral("x\r\ny\rz")));
  EXPECT_EQ(S(edit.Text()), "[x y z]");
  EXPECT_EQ(edit.Position(), 6);
  // One paste is one undo step.
  edit.Undo();
  EXPECT_EQ(S(edit.Text()), "[]");
}

TEST(EditBoxClipboard, CopyCutAndTheirLimits) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  FXEdit edit;
  edit.SetText(QStringLiteral("one two"));
  edit.SetPosition(4);
  edit.SetSelectionLength(3);
  // A marker text makes the outcome visible: it must be gone after a successful copy and still
  // there after a refused one.
  clipboard->setText(QStringLiteral("before"));
  Key(&edit, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(S(clipboard->text()), "two");
  // Copying left the text alone, so the same selection is still there to cut, which leaves "one "
  // with its trailing space.
  Key(&edit, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(S(edit.Text()), "one ");

  // A password never reaches the clipboard.
  FXEdit secret;
  secret.SetText(QStringLiteral("hunter2"));
  secret.SetPasswordChar(u'*');
  secret.SelectAll();
  clipboard->setText(QStringLiteral("before"));
  Key(&secret, Qt::Key_C, Qt::ControlModifier);
  // The refused cut must not delete either. Otherwise the password would be lost without a copy
  // anywhere.
  Key(&secret, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(S(clipboard->text()), "before");
  EXPECT_EQ(S(secret.Text()), "hunter2");
  EXPECT_EQ(S(secret.ShownText()), "*******");

  // Read-only copies but neither cuts nor pastes.
  FXEdit locked;
  locked.SetText(QStringLiteral("fixed"));
  locked.SetReadOnly(true);
  locked.SelectAll();
  Key(&locked, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(S(locked.Text()), "fixed");
  // The marker from the password section is still in place, so a refused cut does not even act as
  // a copy.
  EXPECT_EQ(S(clipboard->text()), "before");
  Key(&locked, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(S(clipboard->text()), "fixed");
  EXPECT_FALSE(locked.PasteText(QStringLiteral("new")));
  EXPECT_EQ(S(locked.Text()), "fixed");
}

// -------------------------------------------------------------------- menu --

TEST(EditBoxMenu, ItemStates) {
  // The six input flags are given by position: selection, password, clipboard text, undo history,
  // CanUndo, read-only. Reordering the fields of FXEditMenuInput would silently change what the
  // rows mean. Visibility follows whether there is something to act on, and the enabled flags
  // expected here go off in the read-only row alone.
  struct TCase {
    const char* Name;
    FXEditMenuInput Input;
    bool CutVisible, CutEnabled, CopyVisible, PasteVisible, PasteEnabled, UndoVisible, UndoEnabled;
  } cases[] = {
      {"nothing to act on", {false, false, false, false, true, false}, false, true, false, false, true, false, true},
      {"selection", {true, false, false, false, true, false}, true, true, true, false, true, false, true},
      {"password hides cut and copy", {true, true, true, true, true, false}, false, true, false, true, true, true,
       true},
      {"clipboard text and history", {false, false, true, true, true, false}, false, true, false, true, true, true,
       true},
      {"history without CanUndo", {false, false, false, true, false, false}, false, true, false, false, true, false,
       true},
      {"read-only disables cut, paste, undo", {true, false, true, true, true, true}, true, false, true, true, false,
       true, false},
  };
  for (const TCase& c : cases) {
    const FXEditMenuState state = FXEditMenuStates(c.Input);
    EXPECT_EQ(state.Cut.Visible, c.CutVisible) << c.Name;
    EXPECT_EQ(state.Cut.Enabled, c.CutEnabled) << c.Name;
    EXPECT_EQ(state.Copy.Visible, c.CopyVisible) << c.Name;
    // Copy and Select All have no enabled column because they stay enabled in every row, read-only
    // included.
    EXPECT_TRUE(state.Copy.Enabled) << c.Name;
    EXPECT_EQ(state.Paste.Visible, c.PasteVisible) << c.Name;
    EXPECT_EQ(state.Paste.Enabled, c.PasteEnabled) << c.Name;
    EXPECT_EQ(state.Undo.Visible, c.UndoVisible) << c.Name;
    EXPECT_EQ(state.Undo.Enabled, c.UndoEnabled) << c.Name;
    EXPECT_TRUE(state.SelectAll.Visible && state.SelectAll.Enabled) << c.Name;
  }
}

TEST(EditBoxMenu, BuiltInMenuFollowsTheBox) {
  QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
  FXEdit edit;
  edit.SetText(QStringLiteral("one two"));
  edit.SetPosition(0);
  edit.SetSelectionLength(3);
  edit.PopupBuiltInMenu(QPoint(10, 10));
  FXPopupMenu* menu = edit.BuiltInMenu();
  // Stops the test here when there is no menu, since the lines below dereference it. The item
  // count is asserted for the same reason, before indexing.
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->IsOpen());
  ASSERT_EQ(menu->Items.Count(), 5);
  // The three arrays run parallel to the menu's items, and the clicks by index below depend on
  // that order. Undo is expected hidden because the text came from SetText, which leaves no
  // history.
  const char* texts[] = {"Cut", "Copy", "Paste", "Undo", "Select All"};
  const char* keys[] = {"Ctrl+X", "Ctrl+C", "Ctrl+V", "Ctrl+Z", "Ctrl+A"};
  const bool visible[] = {true, true, true, false, true};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(S(menu->Items[i].Text), texts[i]);
    EXPECT_EQ(S(menu->Items[i].Shortcut), keys[i]);
    EXPECT_EQ(menu->Items[i].Visible, visible[i]) << texts[i];
  }
  // The menu's items act on the box, and the menu closes after a click.
  menu->ClickItem(2);
  EXPECT_EQ(S(edit.Text()), "pasted two");
  EXPECT_FALSE(menu->IsOpen());

  edit.SetPasswordChar(u'*');
  edit.SelectAll();
  edit.PopupBuiltInMenu(QPoint(10, 10));
  // Fetched again so that the checks look at the menu belonging to the second popup.
  menu = edit.BuiltInMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(menu->Items[0].Visible);
  EXPECT_FALSE(menu->Items[1].Visible);
  EXPECT_TRUE(menu->Items[3].Visible);  // the paste can be undone
  menu->ClickItem(4);
  EXPECT_EQ(edit.SelectionLength(), edit.TextLength());
  menu->CloseMenu();
}

// ------------------------------------------------------------------- mouse --

TEST(EditBoxMouse, ClickDragAndDoubleClick) {
  FXEdit edit;
  edit.resize(300, 35);
  edit.SetText(QStringLiteral("one two_three"));
  // Turns a text offset into a point in the box, using the box's own character rectangles, so the
  // test does not depend on the font's widths.
  auto at = [&](int offset) {
    // The left edge of a character, or the right edge of the last one.
    const QRect box = edit.CharacterRect(offset < edit.TextLength() ? offset : offset - 1);
    // QRect::right() is the last pixel inside the rectangle, so one more is needed to reach the
    // edge itself. That case serves offset 13, the end of the text, where no character follows.
    return QPointF(offset < edit.TextLength() ? box.left() : box.right() + 1, box.center().y());
  };
  // Button is the one that changed and buttons are those held down. A drag therefore moves with no
  // changed button but the left one held, and a release reports none held.
  auto mouse = [&](QEvent::Type type, QPointF point, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, point, edit.mapToGlobal(point), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&edit, &event);
  };
  // Checks the offset-to-point conversion against the box's own point-to-offset lookup first, so a
  // later failure points at the mouse handling.
  for (int offset : {0, 2, 4, 13}) EXPECT_EQ(edit.PositionAt(qRound(at(offset).x())), offset);

  mouse(QEvent::MouseButtonPress, at(2), Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(edit.Position(), 2);
  EXPECT_FALSE(edit.HasSelection());
  // The press at 2 fixed the anchor; dragging to 6 moves the other end and selects 2 to 6.
  mouse(QEvent::MouseMove, at(6), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(edit.SelectionStart(), 2);
  EXPECT_EQ(edit.SelectionEnd(), 6);
  // Dragging back past the anchor selects to its left.
  mouse(QEvent::MouseMove, at(0), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(edit.SelectionStart(), 0);
  EXPECT_EQ(edit.SelectionEnd(), 2);
  mouse(QEvent::MouseButtonRelease, at(0), Qt::LeftButton, Qt::NoButton);

  // Offset 6 lies inside "two", and the double click selects from the word's start at 4 to 8,
  // after the separator. The underscore is included, matching where the word keys stop.
  mouse(QEvent::MouseButtonDblClick, at(6), Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(S(edit.Selection()), "two_");
  // Focus leaves: the selection goes.
  FocusOut(&edit);
  EXPECT_FALSE(edit.HasSelection());
}

// ----------------------------------------------------------------- drawing --

TEST(EditBoxDrawing, HintShowsOnlyWhileEmpty) {
  FXEdit edit;
  edit.resize(200, 35);
  edit.SetText(QString());
  // grab() renders the widget without a visible window, so images can be compared even though
  // nothing is shown.
  const QImage empty = edit.grab().toImage();
  edit.SetTextHint(QStringLiteral("Artist name"));
  const QImage hinted = edit.grab().toImage();
  EXPECT_NE(empty, hinted);
  edit.SetText(QStringLiteral("A"));
  edit.SetText(QString());
  EXPECT_EQ(edit.grab().toImage(), hinted);

  // A password is drawn as its mask, whatever the characters.
  FXEdit a;
  FXEdit b;
  // Both boxes get the same size and mask and then texts of equal length, so any difference in the
  // images could come just from the hidden characters.
  for (FXEdit* e : {&a, &b}) {
    e->resize(200, 35);
    e->SetPasswordChar(QChar(0x2022));
  }
  a.SetText(QStringLiteral("abcdef"));
  b.SetText(QStringLiteral("zyxwvu"));
  EXPECT_EQ(a.grab().toImage(), b.grab().toImage());
  EXPECT_EQ(a.ShownText(), QString(6, QChar(0x2022)));
}

TEST(EditBoxDrawing, ColoursAndFocusLine) {
  QWidget window;
  window.resize(240, 60);
  // The window owns the box as its parent and deletes it, so the test must not.
  auto* edit = new FXEdit(&window);
  edit->setGeometry(10, 10, 200, 35);
  edit->SetText(QStringLiteral("x"));
  edit->SetLayoutHorizontal(TLayout::Beginning);
  // The sample points are tied to the 200 by 35 geometry above: y 34 is the last pixel row, and
  // the accent line is sampled three rows higher. Changing the box's size means choosing them
  // anew.
  const QPoint interior(180, 12);  // away from the text and the corners
  const QPoint bottom(100, 31);     // inside the focus line, above the focus ring
  const QPoint ring(100, 34);       // the focus ring along the bottom edge

  // The theme's interior colour, unless the box has its own.
  QImage image = edit->grab().toImage();
  EXPECT_EQ(image.pixelColor(interior), ToQColor(edit->DrawColors().BackGroundInterior()));
  // Light and dark get the same colour, so the expected pixel does not depend on which theme is
  // active.
  edit->CustomEditColors.SetLightBackGround(FXHex(0x102030));
  edit->CustomEditColors.SetDarkBackGround(FXHex(0x102030));
  edit->CustomEditColors.SetEnabled(true);
  edit->UpdateTheme(false);
  image = edit->grab().toImage();
  EXPECT_EQ(image.pixelColor(interior), QColor(0x10, 0x20, 0x30));

  // Focus draws the accent line along the bottom.
  const QColor unfocused = edit->grab().toImage().pixelColor(bottom);
  window.show();
  window.activateWindow();
  edit->setFocus();
  QApplication::processEvents();
  // Focus arrives through the event loop and some platforms refuse it. Skipping ends the test
  // here, while the colour checks above have already run.
  if (!edit->hasFocus()) GTEST_SKIP() << "the platform gave no focus";
  EXPECT_NE(edit->grab().toImage().pixelColor(bottom), unfocused);
  EXPECT_EQ(edit->grab().toImage().pixelColor(bottom), ToQColor(edit->CustomEditColors.Accent()));
  EXPECT_EQ(edit->grab().toImage().pixelColor(ring), ToQColor(ThemeManager().SystemColor.ForeGround()));
}

// ----------------------------------------------------------- accessibility --

TEST(EditBoxAccessible, ReadsTextAndValue) {
  FXEdit edit;
  edit.setAccessibleName(QStringLiteral("Title"));
  edit.SetText(QStringLiteral("Blue in Green"));
  edit.SetPosition(4);
  // Qt keeps the interface and hands it out again, so the test does not delete it. It reads the
  // live box: the same pointer serves after the mask and read-only changes below.
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&edit);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::EditableText);
  EXPECT_EQ(S(accessible->text(QAccessible::Name)), "Title");
  EXPECT_EQ(S(accessible->text(QAccessible::Value)), "Blue in Green");
  EXPECT_TRUE(accessible->state().editable);

  QAccessibleTextInterface* text = accessible->textInterface();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->characterCount(), 13);
  EXPECT_EQ(S(text->text(0, 4)), "Blue");
  EXPECT_EQ(text->cursorPosition(), 4);
  // The first argument is the index of the selection and the end offset is exclusive, so 5 to 7
  // covers the two letters of "in".
  text->setSelection(0, 5, 7);
  EXPECT_EQ(S(edit.Selection()), "in");
  // Starts from values that are no valid offsets, so a call that fails to fill them in is noticed.
  int start = -1;
  int end = -1;
  text->selection(0, &start, &end);
  EXPECT_EQ(start, 5);
  EXPECT_EQ(end, 7);

  edit.SetPasswordChar(u'*');
  // Assistive technology gets the mask, one sign for each of the 13 characters, both through the
  // value and through the text interface.
  EXPECT_EQ(S(accessible->text(QAccessible::Value)), "*************");
  EXPECT_EQ(S(text->text(0, 4)), "****");
  EXPECT_TRUE(accessible->state().passwordEdit);
  edit.SetReadOnly(true);
  EXPECT_TRUE(accessible->state().readOnly);
  EXPECT_FALSE(accessible->state().editable);
}

TEST(EditBoxAccessible, SettingTheTextIsAUserEdit) {
  FXEdit edit;
  edit.SetText(QStringLiteral("Old title"));
  TCounter counter;
  counter.Attach(edit);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&edit);
  ASSERT_NE(accessible, nullptr);
  QAccessibleEditableTextInterface* editable = accessible->editableTextInterface();
  ASSERT_NE(editable, nullptr);

  // What the AT-SPI "set text contents" call does.
  editable->replaceText(0, accessible->textInterface()->characterCount(), QStringLiteral("New title"));
  EXPECT_EQ(S(edit.Text()), "New title");
  EXPECT_EQ(counter.Order, "VC");
  editable->insertText(3, QStringLiteral("er"));
  EXPECT_EQ(S(edit.Text()), "Newer title");
  // Removes offsets 0 to 6, "Newer " with its space. The undo after it brings back exactly this
  // step.
  editable->deleteText(0, 6);
  EXPECT_EQ(S(edit.Text()), "title");
  edit.Undo();
  EXPECT_EQ(S(edit.Text()), "Newer title");

  // The same limits as the keyboard.
  FXEdit year;
  year.SetNumbersOnly(true);
  year.SetText(QStringLiteral("1999"));
  QAccessibleInterface* yearAccessible = QAccessible::queryAccessibleInterface(&year);
  // The refused replacement must leave "1999" whole: checking the new text after deleting the old
  // would lose the number.
  yearAccessible->editableTextInterface()->replaceText(0, 4, QStringLiteral("-5"));
  EXPECT_EQ(S(year.Text()), "1999");
  yearAccessible->editableTextInterface()->replaceText(0, 4, QStringLiteral("2001"));
  EXPECT_EQ(S(year.Text()), "2001");
  year.SetReadOnly(true);
  // Read-only refuses even a valid number, so "2001" stays.
  yearAccessible->editableTextInterface()->replaceText(0, 4, QStringLiteral("2002"));
  EXPECT_EQ(S(year.Text()), "2001");
}

}  // namespace
