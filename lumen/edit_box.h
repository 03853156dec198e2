// FXEdit, the one-line text box of every window: the tag fields, the
// numbers-only year and track boxes, the input dialog. It keeps its own text,
// caret, selection and undo history and draws itself.
//
// Two notifications are kept apart on purpose: textChanged follows every
// change of the text, textEdited only the user's own edits (typing, deleting,
// cutting, pasting, undo, and edits made through assistive technology). The
// editor records an edit of the file from textEdited, so filling the boxes
// from a loaded file must not look like an edit. OnChangeValue and OnChange
// are thin adapters over the two signals.
//
// Ctrl+Z takes back the box's own typing, one edit at a time, and Ctrl+Y or
// Ctrl+Shift+Z makes it again; with nothing of its own to take back or make
// again (or once the owner cleared it with ClearUndoHistory) the box leaves
// the key to the window, whose history may go further.
//
// The text rules that need no widget (word boundaries, what a numbers-only
// box accepts, which built-in menu items apply) are free functions so that
// they can be checked on their own.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

#include "lumen/button.h"
#include "lumen/control.h"
#include "lumen/icon_select.h"


namespace lumen {

class FXPopupMenu;

enum class FXCharCase { Both, Uppercase, Lowercase };

// Word-wise movement. The separators are the space and "_". Moving left stops
// just after the nearest separator before the position (or at 0); moving
// right stops just after the next separator (or at the end).
bool FXEditIsWordSeparator(QChar c);
int FXEditWordLeft(const QString& text, int position);
int FXEditWordRight(const QString& text, int position);

// What a numbers-only box may hold after a user edit: digits only, at least
// one, and a value that fits in 32 unsigned bits. The year and track fields
// are stored as 32-bit numbers; a sign or a longer number would be saved as
// its low bits.
bool FXEditAcceptsNumber(const QString& text);

// The built-in context menu's items and whether each is shown and usable.
struct FXEditMenuInput {
  bool HasSelection = false;
  bool Password = false;
  bool ClipboardHasText = false;
  bool HistoryNotEmpty = false;
  bool CanUndo = true;
  bool ReadOnly = false;
};

struct FXEditMenuItemState {
  bool Visible = false;
  bool Enabled = false;
};

struct FXEditMenuState {
  FXEditMenuItemState Cut, Copy, Paste, Undo, SelectAll;
};

FXEditMenuState FXEditMenuStates(const FXEditMenuInput& input);

class FXEditAccessibleText;

class FXEdit : public FXControl {
  Q_OBJECT

 public:
  explicit FXEdit(QWidget* parent = nullptr);
  ~FXEdit() override;

  // Program assignment: empties the undo history and raises OnChangeValue
  // only.
  QString Text() const { return FText; }
  void SetText(const QString& value);
  // The text read as a decimal integer, 0 when empty or not a number.
  int64_t Value() const;
  void SetValue(int64_t value);

  int Position() const { return FPosition; }
  void SetPosition(int value);
  int SelectionLength() const { return FSelectionLength; }
  void SetSelectionLength(int value);
  int SelectionStart() const { return FPosition; }
  int SelectionEnd() const { return FPosition + FSelectionLength; }
  QString Selection() const { return FText.mid(FPosition, FSelectionLength); }
  int TextLength() const { return static_cast<int>(FText.length()); }
  bool HasSelection() const { return FSelectionLength > 0; }
  // The shown text is wider than the text area.
  bool ExtendsBounds() const;

  bool NumbersOnly() const { return FNumbersOnly; }
  void SetNumbersOnly(bool value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);
  // QChar() for none.
  QChar PasswordChar() const { return FPasswordChar; }
  void SetPasswordChar(QChar value);
  FXCharCase CharCase() const { return FCharCase; }
  void SetCharCase(FXCharCase value);
  bool CanUndo = true;
  bool EnableSelection = true;
  bool ClearSelectionOnExit = true;
  bool HandleUpDown = true;
  QString TextHint() const { return FTextHint; }
  void SetTextHint(const QString& value);

  TLayout Layout() const { return FLayout; }
  void SetLayout(TLayout value);
  TLayout LayoutHorizontal() const { return FLayoutHorizontal; }
  void SetLayoutHorizontal(TLayout value);
  int TextMarginX() const { return FTextMarginX; }
  void SetTextMarginX(int value);
  int TextMarginY() const { return FTextMarginY; }
  void SetTextMarginY(int value);
  int LineSize() const { return FLineSize; }
  void SetLineSize(int value);
  int Roundness() const { return FRoundness; }
  void SetRoundness(int value);
  FXDetailType Detail() const { return FDetail; }
  void SetDetail(FXDetailType value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool value);
  // The interior's own palette (background, text, focus line).
  FXColorSets CustomEditColors{this, true};

  void ClearSelection();
  void DeleteSelection();
  void SelectAll();
  void Clear();
  void Undo();
  bool UndoAvailable() const { return CanUndo && !FHistory.isEmpty(); }
  // Makes undone typing again; any new edit forgets what could be redone.
  void Redo();
  bool RedoAvailable() const { return CanUndo && !FRedoHistory.isEmpty(); }
  // Forgets the typing that Undo and Redo could reach (a window that keeps
  // a history of its own takes the typing over when the focus leaves).
  void ClearUndoHistory();
  void CopyToClipBoard();
  void CutToClipBoard();
  // False when the paste was refused (read-only, nothing to paste, or a
  // numbers-only box given something that is not a plain 32-bit number).
  bool PasteFromClipBoard();
  // The paste itself, from any text (the clipboard's, or a test's).
  bool PasteText(const QString& text);

  // A user edit that replaces `length` characters at `start` with `text`, as
  // assistive technology asks for it; refused like a paste in a read-only or
  // numbers-only box.
  bool ReplaceTextAsUser(int start, int length, const QString& text);

  // The built-in menu's item states for the box as it is now.
  FXEditMenuState BuiltInMenuState() const;
  // Opens the built-in menu at a screen point (it runs by itself and frees
  // itself when closed). The most recent one, for tests.
  void PopupBuiltInMenu(const QPoint& screenPoint);
  FXPopupMenu* BuiltInMenu() const;

  // What is drawn: the text, or the password character once per character.
  QString ShownText() const;
  // The character boundary nearest to x (in widget coordinates).
  int PositionAt(int x) const;
  // The box of one character of the shown text (widget coordinates).
  QRect CharacterRect(int offset) const;

  std::function<void()> OnChange;       // textEdited
  std::function<void()> OnChangeValue;  // textChanged
  std::function<void()> OnEnterPressed; // returnPressed

  QAccessible::Role AccessibleRole() const override { return QAccessible::EditableText; }
  QString AccessibleValue() const override;
  QAccessible::State AccessibleState() const override;
  void* AccessibleInterfaceCast(QAccessible::InterfaceType type) override;

  QSize sizeHint() const override;

 signals:
  // Every change of the text, by the user or the program.
  void textChanged(const QString& text);
  // A change made by the user (typing, deleting, cutting, pasting, undo,
  // assistive technology); raised after textChanged.
  void textEdited(const QString& text);
  void returnPressed();
  // The box lost the keyboard focus.
  void editingFinished();

 protected:
  void UpdateColors() override;
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QString ApplyCharCase(const QString& text) const;
  void Clamp();
  // Stores a user edit: history, text, case, clamp, redraw, OnChangeValue,
  // OnChange.
  void UserEdit(const QString& text);
  // An undo or redo: the text becomes `text` as a user edit.
  void StepTo(const QString& text);
  // Replaces [start, start + length) as one user edit, caret after the new
  // text; refused (false) when a numbers-only box would not hold a number.
  bool ReplaceRange(int start, int length, const QString& text);
  void TypeCharacter(QChar c);
  // The end of the selection that keys move, and the fixed one.
  int MovingEnd() const;
  int AnchorEnd() const;
  void SelectBetween(int anchor, int moving);
  void MoveCaret(int position, bool extend);
  void ScrollToVisible(int position);
  QRect TextRect() const;
  int TextX(int position) const;
  int LineTop() const;
  void UpdateHeight();
  void Announce(const QString& before);

  QString FText = QStringLiteral("Hello World!");
  int FPosition = 0;
  int FSelectionLength = 0;
  bool FNumbersOnly = false;
  bool FReadOnly = false;
  QChar FPasswordChar;
  FXCharCase FCharCase = FXCharCase::Both;
  QString FTextHint;
  TLayout FLayout = TLayout::Center;
  TLayout FLayoutHorizontal = TLayout::Beginning;
  int FTextMarginX = 5;
  int FTextMarginY = 5;
  int FLineSize = 2;
  int FRoundness = 10;
  FXDetailType FDetail = FXDetailType::Underline;
  bool FAutoSize = true;

  // Earlier texts, newest last, and the texts undone, the last undone last.
  QStringList FHistory;
  QStringList FRedoHistory;
  int FDragAnchor = -1;
  bool FSelectLeft = false;
  int FScroll = 0;
  FXColorSet FEditColors;
  std::unique_ptr<FXEditAccessibleText> FAccessibleText;
  std::unique_ptr<FXPopupMenu> FMenu;
};

}  // namespace lumen
