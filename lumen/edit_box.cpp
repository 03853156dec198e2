/*
 * Implements a single-line text box that draws its own text, caret and selection and handles keys,
 * mouse, clipboard, input methods and screen readers itself. User changes go through ReplaceRange,
 * which checks the result and sets the caret, then UserEdit, which records history, stores the
 * text and emits textChanged and textEdited. SetText is the program's way in: it drops the history
 * and emits textChanged without textEdited. The selection is FPosition (its left edge),
 * FSelectionLength and FSelectLeft, which tells at which end the caret sits; Clamp keeps them
 * inside the text. Geometry and drawing measure ShownText, so a masked box measures its mask
 * characters, and FScroll shifts a long text left.
 */
#include "lumen/edit_box.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "lumen/face_painter.h"
#include "lumen/icon_font.h"
#include "lumen/popup_menu.h"
#include "lumen/theme_manager.h"

namespace lumen {

// ---------------------------------------------------------------------------
// Text rules

bool FXEditIsWordSeparator(QChar c) { return c == u' ' || c == u'_'; }

// Returns the start of the word to the left, or 0 if there is none. In "one two" position 7 gives
// 4; position 4, just after the space, gives 0.
int FXEditWordLeft(const QString& text, int position) {
  position = std::clamp(position, 0, static_cast<int>(text.length()));
  // The separator right before the caret belongs to the word being left, so
  // the search starts one further back; otherwise the caret would stay put.
  for (int i = position - 2; i >= 0; --i) {
    if (FXEditIsWordSeparator(text[i])) return i + 1;
  }
  return 0;
}

// Stops just behind the next separator, not in front of it, so "one two" goes from 0 to 4 and then
// to 7. In a run of separators each one is a stop of its own.
int FXEditWordRight(const QString& text, int position) {
  const int length = static_cast<int>(text.length());
  position = std::clamp(position, 0, length);
  for (int i = position; i < length; ++i) {
    if (FXEditIsWordSeparator(text[i])) return i + 1;
  }
  return length;
}

// Accepts digits up to 4294967295; 4294967296, a sign, a space or an empty text is refused.
// Leading zeros pass.
bool FXEditAcceptsNumber(const QString& text) {
  if (text.isEmpty()) return false;
  uint64_t value = 0;
  for (const QChar c : text) {
    // Only the ASCII digits: other scripts' digits would not read back.
    if (c < u'0' || c > u'9') return false;
    // The limit is tested after every digit, so the value is at most 0xFFFFFFFF before it is
    // multiplied by 10 and cannot overflow 64 bits however long the text is.
    value = value * 10 + static_cast<uint64_t>(c.unicode() - u'0');
    if (value > 0xFFFFFFFFull) return false;
  }
  return true;
}

// The first value of a pair asks whether there is something to act on, the second whether a
// read-only box permits it. It works on plain inputs, without a widget or a clipboard.
FXEditMenuState FXEditMenuStates(const FXEditMenuInput& input) {
  FXEditMenuState state;
  // A masked text must not leave through the clipboard; CopyToClipBoard and CutToClipBoard make
  // the same check for the keys.
  const bool clipText = input.HasSelection && !input.Password;
  state.Cut = {clipText, !input.ReadOnly};
  state.Copy = {clipText, true};
  state.Paste = {input.ClipboardHasText, !input.ReadOnly};
  state.Undo = {input.HistoryNotEmpty && input.CanUndo, !input.ReadOnly};
  state.SelectAll = {true, true};
  return state;
}

// ---------------------------------------------------------------------------
// What assistive technology reads and writes: the shown text, the caret and
// the selection; writing goes through the same path as the user's typing.

class FXEditAccessibleText : public QAccessibleTextInterface, public QAccessibleEditableTextInterface {
 public:
  explicit FXEditAccessibleText(FXEdit* edit) : FEdit(edit) {}

  // The box has one selection at most, so index 0 is the sole valid one; other indexes and an
  // empty selection report 0 to 0.
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
    if (selectionIndex == 0 && FEdit->HasSelection()) {
      *startOffset = FEdit->SelectionStart();
      *endOffset = FEdit->SelectionEnd();
    } else {
      *startOffset = *endOffset = 0;
    }
  }
  int selectionCount() const override { return FEdit->HasSelection() ? 1 : 0; }
  // With a single selection there is nothing to add to, so the new range replaces the old one.
  void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
  void removeSelection(int selectionIndex) override {
    if (selectionIndex == 0) FEdit->ClearSelection();
  }
  void setSelection(int selectionIndex, int startOffset, int endOffset) override {
    if (selectionIndex != 0) return;
    // The offsets may come in either order: 7 and 3 select from 3 with length 4. The position goes
    // first because SetSelectionLength cuts the length to what is left behind it.
    const int start = std::min(startOffset, endOffset);
    FEdit->SetPosition(start);
    FEdit->SetSelectionLength(std::abs(endOffset - startOffset));
  }
  int cursorPosition() const override { return FEdit->Position(); }
  void setCursorPosition(int position) override {
    // SetPosition keeps the selection length, so the selection has to be dropped first or it would
    // move along with the caret.
    FEdit->SetSelectionLength(0);
    FEdit->SetPosition(position);
  }
  // Reads the shown text, so a masked box hands out its mask characters. The end is clamped
  // against the start, which makes a reversed range empty.
  QString text(int startOffset, int endOffset) const override {
    const QString shown = FEdit->ShownText();
    startOffset = std::clamp(startOffset, 0, static_cast<int>(shown.length()));
    endOffset = std::clamp(endOffset, startOffset, static_cast<int>(shown.length()));
    return shown.mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return FEdit->TextLength(); }
  QRect characterRect(int offset) const override {
    const QRect local = FEdit->CharacterRect(offset);
    if (local.isEmpty()) return {};
    // Only the corner is mapped, as the size is the same on the screen. Offsets outside the text
    // were turned into an empty rectangle by CharacterRect and have returned above.
    return QRect(FEdit->mapToGlobal(local.topLeft()), local.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    const QPoint local = FEdit->mapFromGlobal(point);
    if (!FEdit->rect().contains(local)) return -1;
    return FEdit->PositionAt(local.x());
  }
  // The view follows the position and cannot be scrolled apart from it, so the position itself
  // moves to the end of the range.
  void scrollToSubstring(int /*startIndex*/, int endIndex) override { FEdit->SetPosition(endIndex); }
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = offset;
    return {};
  }

  // Deleting and inserting are replacements with an empty text or an empty range, so one method
  // carries the rules for all three.
  void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, QString()); }
  void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
  void replaceText(int startOffset, int endOffset, const QString& text) override {
    const int start = std::min(startOffset, endOffset);
    FEdit->ReplaceTextAsUser(start, std::abs(endOffset - startOffset), text);
  }

 private:
  FXEdit* FEdit;
};

// ---------------------------------------------------------------------------

namespace {

// The pair is replaced before the single characters; the other way round "a\r\nb" would get two
// spaces instead of one.
QString OneLine(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  text.replace(u'\r', u' ');
  text.replace(u'\n', u' ');
  return text;
}

}  // namespace

FXEdit::FXEdit(QWidget* parent) : FXControl(parent), FAccessibleText(std::make_unique<FXEditAccessibleText>(this)) {
  resize(150, 35);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::IBeamCursor);
  // Without this attribute Qt does not send the widget input method events, and inputMethodEvent
  // would not run.
  setAttribute(Qt::WA_InputMethodEnabled);
  QFont font = this->font();
  if (!ThemeManager().FormFont.isEmpty()) font.setFamily(ThemeManager().FormFont);
  setFont(font);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // The On... members are the first listeners of the signals.
  connect(this, &FXEdit::textChanged, this, [this] {
    // The member is looked at when the signal fires, so it may be set, changed or emptied at any
    // time after construction.
    if (OnChangeValue) OnChangeValue();
  });
  connect(this, &FXEdit::textEdited, this, [this] {
    if (OnChange) OnChange();
  });
  connect(this, &FXEdit::returnPressed, this, [this] {
    if (OnEnterPressed) OnEnterPressed();
  });
  UpdateColors();
  // The height depends on the font, so this comes after setFont.
  UpdateHeight();
}

// The menu goes with the box; its items only reach the box through a guard.
FXEdit::~FXEdit() = default;

// ------------------------------------------------------------ properties --

QString FXEdit::ApplyCharCase(const QString& text) const {
  switch (FCharCase) {
    case FXCharCase::Uppercase: return text.toUpper();
    case FXCharCase::Lowercase: return text.toLower();
    case FXCharCase::Both: break;
  }
  return text;
}

// Brings caret, selection and drag anchor back inside the text after either has changed. The
// position goes first because it limits the length: with 5 characters, position 4 and length 3
// become 4 and 1. The anchor is cut only from above, so -1, meaning no drag, survives.
void FXEdit::Clamp() {
  const int length = TextLength();
  FPosition = std::clamp(FPosition, 0, length);
  FSelectionLength = std::clamp(FSelectionLength, 0, length - FPosition);
  if (FDragAnchor > length) FDragAnchor = length;
}

// Must run after FText has its new value, since the new text is read from ShownText; the old one
// has to be passed in.
void FXEdit::Announce(const QString& before) {
  if (!QAccessible::isActive()) return;
  const QString shown = ShownText();
  if (FPasswordChar.isNull()) {
    QAccessibleTextUpdateEvent event(this, 0, before, shown);
    QAccessible::updateAccessibility(&event);
  } else {
    // The old text is masked to its own length too, otherwise each change of a password would hand
    // its previous value to assistive technology.
    QAccessibleTextUpdateEvent event(this, 0, QString(before.length(), FPasswordChar), shown);
    QAccessible::updateAccessibility(&event);
  }
}

void FXEdit::SetText(const QString& value) {
  const QString before = FText;
  FText = ApplyCharCase(value);
  // The stored steps belong to the text being replaced; undoing across a program's change would
  // bring back something unrelated.
  FHistory.clear();
  FRedoHistory.clear();
  Clamp();
  ScrollToVisible(MovingEnd());
  update();
  Announce(before);
  // Emitted last, when text, caret and scroll already agree, so a listener reads a consistent box.
  emit textChanged(FText);
}

// Surrounding spaces are ignored. An empty text, one that is no decimal number and one too large
// for 64 bits give 0, the same as a real "0".
int64_t FXEdit::Value() const {
  bool ok = false;
  const qlonglong value = FText.trimmed().toLongLong(&ok, 10);
  return ok ? value : 0;
}

void FXEdit::SetValue(int64_t value) { SetText(QString::number(value)); }

// Keeps the selection length as far as it fits behind the new position, so an existing selection
// moves along. Set the length to 0 first for a plain caret.
void FXEdit::SetPosition(int value) {
  FPosition = value;
  Clamp();
  ScrollToVisible(MovingEnd());
  update();
}

void FXEdit::SetSelectionLength(int value) {
  FSelectionLength = value;
  // A length set by the program runs to the right of FPosition, so the caret end is the right one.
  FSelectLeft = false;
  Clamp();
  update();
}

void FXEdit::SetNumbersOnly(bool value) {
  FNumbersOnly = value;
  if (value) {
    bool ok = false;
    FText.toLongLong(&ok, 10);
    // An empty text does not convert either and becomes "0" here. SetText also drops the undo
    // history, while a text that reads as a number keeps it.
    if (!ok) SetText(QStringLiteral("0"));
  }
}

void FXEdit::SetReadOnly(bool value) {
  FReadOnly = value;
  update();
}

void FXEdit::SetPasswordChar(QChar value) {
  // A null character turns masking off. The history stays, as it holds the real texts and not the
  // shown ones.
  FPasswordChar = value;
  // The mask characters have other widths than the text, so the old offset means nothing and the
  // scroll is worked out afresh.
  FScroll = 0;
  ScrollToVisible(MovingEnd());
  update();
}

void FXEdit::SetCharCase(FXCharCase value) {
  FCharCase = value;
  // Rewriting the present text goes through SetText, so it clears the history and emits
  // textChanged. Both leaves the text as it is; letters already converted do not return.
  if (value != FXCharCase::Both) SetText(FText);
}

void FXEdit::SetTextHint(const QString& value) {
  FTextHint = value;
  update();
}

void FXEdit::SetLayout(TLayout value) {
  FLayout = value;
  update();
}

void FXEdit::SetLayoutHorizontal(TLayout value) {
  FLayoutHorizontal = value;
  update();
}

void FXEdit::SetTextMarginX(int value) {
  FTextMarginX = std::max(0, value);
  update();
}

void FXEdit::SetTextMarginY(int value) {
  FTextMarginY = std::max(0, value);
  // The vertical margin and the line size are part of the automatic height, so a change of either
  // has to work it out again.
  UpdateHeight();
  update();
}

void FXEdit::SetLineSize(int value) {
  FLineSize = std::max(0, value);
  UpdateHeight();
  update();
}

void FXEdit::SetRoundness(int value) {
  FRoundness = std::max(0, value);
  update();
}

void FXEdit::SetDetail(FXDetailType value) {
  FDetail = value;
  update();
}

void FXEdit::SetAutoSize(bool value) {
  FAutoSize = value;
  // With automatic height a layout must not stretch the box vertically. Switching it off leaves
  // the present height until something else resizes the box.
  setSizePolicy(QSizePolicy::Preferred, value ? QSizePolicy::Fixed : QSizePolicy::Preferred);
  UpdateHeight();
}

QString FXEdit::ShownText() const {
  if (FPasswordChar.isNull()) return FText;
  // The mask has exactly the length of the text, so positions mean the same in both and geometry
  // can use either.
  return QString(FText.length(), FPasswordChar);
}

// ------------------------------------------------------------- editing --

void FXEdit::UserEdit(const QString& text) {
  // The caller has set FPosition and the selection for the new text already; from here they are
  // only clamped and scrolled to.
  const QString before = FText;
  // Each step is the whole text before the edit. A new edit empties the redo list in any case,
  // because its texts no longer follow from the present one.
  if (CanUndo) FHistory.append(FText);
  FRedoHistory.clear();
  FText = ApplyCharCase(text);
  Clamp();
  ScrollToVisible(MovingEnd());
  update();
  Announce(before);
  // A listener of textChanged may delete the box; the guard keeps textEdited from being emitted on
  // a dead object.
  const QPointer<FXEdit> self(this);
  emit textChanged(FText);
  if (self == nullptr) return;
  emit textEdited(FText);
}

// The one way user edits reach the text. Returns false, with text, caret and history untouched, if
// the change is refused or would do nothing. The range is cut to the text: start 3 and length 10
// in "12345" replace the last 2 characters.
bool FXEdit::ReplaceRange(int start, int length, const QString& text) {
  start = std::clamp(start, 0, TextLength());
  length = std::clamp(length, 0, TextLength() - start);
  // The change is made on a copy so that the result can be checked before anything in the box is
  // altered.
  const QString result = QString(FText).replace(start, length, text);
  // Deleting is always allowed (an emptied box turns into 0 when left); what
  // is put in must keep the box a plain number the tag can hold.
  if (FNumbersOnly && !text.isEmpty() && !FXEditAcceptsNumber(result)) return false;
  // Replacing nothing with nothing would otherwise leave an undo step without effect and emit both
  // signals.
  if (length == 0 && text.isEmpty()) return false;
  // The caret lands behind the inserted text. It has to be set before UserEdit, which scrolls to
  // it and emits the signals.
  FPosition = start + static_cast<int>(text.length());
  FSelectionLength = 0;
  FSelectLeft = false;
  UserEdit(result);
  return true;
}

void FXEdit::TypeCharacter(QChar c) {
  if (FReadOnly) return;
  if (FNumbersOnly && (c < u'0' || c > u'9')) return;
  // Puts the character in place of the selection, or inserts it if the length is 0. A digit can
  // still be refused here: "429496729" followed by 6 would exceed the limit.
  ReplaceRange(FPosition, FSelectionLength, QString(c));
}

void FXEdit::ClearSelection() {
  if (FSelectionLength == 0) return;
  // The caret stays where the user sees it, at the moving end. It is read before length and
  // direction are reset, because it is worked out from them.
  FPosition = MovingEnd();
  FSelectionLength = 0;
  FSelectLeft = false;
  update();
}

void FXEdit::DeleteSelection() {
  if (FReadOnly || !HasSelection()) return;
  ReplaceRange(FPosition, FSelectionLength, QString());
}

void FXEdit::SelectAll() {
  FPosition = 0;
  FSelectionLength = TextLength();
  FSelectLeft = false;
  ScrollToVisible(MovingEnd());
  update();
}

void FXEdit::Clear() { SetText(QString()); }

void FXEdit::Undo() {
  if (FReadOnly || !UndoAvailable()) return;
  // Undo and Redo pass the present text to the opposite list before stepping. After typing "a" and
  // then "b", undoing puts "ab" on the redo list and shows "a".
  FRedoHistory.append(FText);
  StepTo(FHistory.takeLast());
}

void FXEdit::Redo() {
  if (FReadOnly || !RedoAvailable()) return;
  FHistory.append(FText);
  StepTo(FRedoHistory.takeLast());
}

// Like UserEdit but without touching the two lists, which the caller has already moved on; going
// through UserEdit would empty the redo list. The steps hold no caret, so it stays at FPosition as
// far as the text reaches.
void FXEdit::StepTo(const QString& text) {
  const QString before = FText;
  FText = ApplyCharCase(text);
  FSelectionLength = 0;
  Clamp();
  ScrollToVisible(MovingEnd());
  update();
  Announce(before);
  const QPointer<FXEdit> self(this);
  emit textChanged(FText);
  if (self == nullptr) return;
  emit textEdited(FText);
}

void FXEdit::ClearUndoHistory() {
  FHistory.clear();
  FRedoHistory.clear();
}

void FXEdit::CopyToClipBoard() {
  if (!FPasswordChar.isNull() || !HasSelection()) return;
  QGuiApplication::clipboard()->setText(Selection());
}

void FXEdit::CutToClipBoard() {
  if (!FPasswordChar.isNull() || FReadOnly || !HasSelection()) return;
  // The copy comes first, since deleting ends the selection it reads.
  CopyToClipBoard();
  DeleteSelection();
}

bool FXEdit::PasteFromClipBoard() { return PasteText(QGuiApplication::clipboard()->text()); }

bool FXEdit::PasteText(const QString& text) {
  if (FReadOnly) return false;
  const QString line = OneLine(text);
  if (line.isEmpty()) return false;
  // In a numbers-only box the pasted text must be a number by itself, and ReplaceRange then checks
  // the whole result. "12" with a line break becomes "12 " and is refused, not trimmed.
  if (FNumbersOnly && !FXEditAcceptsNumber(line)) return false;
  return ReplaceRange(FPosition, FSelectionLength, line);
}

bool FXEdit::ReplaceTextAsUser(int start, int length, const QString& text) {
  if (FReadOnly) return false;
  const QString line = OneLine(text);
  // Unlike a paste, an empty text is allowed here, because this is also how assistive technology
  // deletes a range.
  if (FNumbersOnly && !line.isEmpty() && !FXEditAcceptsNumber(line)) return false;
  return ReplaceRange(start, length, line);
}

// ------------------------------------------------------ caret and keys --

int FXEdit::MovingEnd() const {
  // The end that follows the arrow keys and the mouse, and where the caret is drawn; AnchorEnd is
  // the one that stays. Without a selection both are FPosition.
  if (!HasSelection()) return FPosition;
  return FSelectLeft ? SelectionStart() : SelectionEnd();
}

int FXEdit::AnchorEnd() const {
  if (!HasSelection()) return FPosition;
  return FSelectLeft ? SelectionEnd() : SelectionStart();
}

// Turns a fixed and a moving end into the stored form: anchor 5 and moving 2 give position 2,
// length 3 and FSelectLeft true. Ends outside the text are clamped, so callers may pass one step
// too far.
void FXEdit::SelectBetween(int anchor, int moving) {
  const int length = TextLength();
  anchor = std::clamp(anchor, 0, length);
  moving = std::clamp(moving, 0, length);
  FPosition = std::min(anchor, moving);
  FSelectionLength = std::abs(moving - anchor);
  FSelectLeft = moving < anchor;
  ScrollToVisible(moving);
  update();
}

void FXEdit::MoveCaret(int position, bool extend) {
  // Extending keeps the anchor of the present selection and replaces its moving end, so turning
  // back shrinks the selection and can cross over to the other side.
  if (extend) {
    SelectBetween(AnchorEnd(), position);
    return;
  }
  FPosition = std::clamp(position, 0, TextLength());
  FSelectionLength = 0;
  FSelectLeft = false;
  ScrollToVisible(FPosition);
  update();
}

void FXEdit::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
  const bool shift = modifiers.testFlag(Qt::ShiftModifier);
  const bool alt = modifiers.testFlag(Qt::AltModifier);
  // With EnableSelection off, Shift is ignored and the key just moves the caret.
  const bool select = shift && EnableSelection;
  const bool masked = !FPasswordChar.isNull();
  // A masked text must not give away where its words are.
  auto wordLeft = [&](int p) { return masked ? 0 : FXEditWordLeft(FText, p); };
  auto wordRight = [&](int p) { return masked ? TextLength() : FXEditWordRight(FText, p); };

  // Up and Down are renamed before the switch, so they obey the same Ctrl and Shift rules as Left
  // and Right.
  int key = event->key();
  if (HandleUpDown) {
    if (key == Qt::Key_Up) key = Qt::Key_Left;
    if (key == Qt::Key_Down) key = Qt::Key_Right;
  }

  switch (key) {
    case Qt::Key_Backspace:
      if (!FReadOnly) {
        if (HasSelection()) {
          DeleteSelection();
        } else if (FPosition > 0) {
          // With Ctrl the whole word goes: in "one two" with the caret at 7 the word starts at 4,
          // so 3 characters are deleted.
          const int from = ctrl ? wordLeft(FPosition) : FPosition - 1;
          ReplaceRange(from, FPosition - from, QString());
        }
      }
      // Accepted even if nothing was deleted, as in a read-only box, so the key does not travel on
      // to the parent.
      event->accept();
      return;
    case Qt::Key_Delete:
      if (!FReadOnly) {
        if (HasSelection()) {
          DeleteSelection();
        } else if (FPosition < TextLength()) {
          const int to = ctrl ? wordRight(FPosition) : FPosition + 1;
          ReplaceRange(FPosition, to - FPosition, QString());
        }
      }
      event->accept();
      return;
    case Qt::Key_Home:
      MoveCaret(0, select);
      event->accept();
      return;
    case Qt::Key_End:
      MoveCaret(TextLength(), select);
      event->accept();
      return;
    case Qt::Key_Left:
      if (ctrl) {
        MoveCaret(wordLeft(MovingEnd()), select);
      } else if (select) {
        SelectBetween(AnchorEnd(), MovingEnd() - 1);
      } else if (HasSelection()) {
        // Without Shift the arrow first collapses the selection to the side it points to and does
        // not move further.
        MoveCaret(SelectionStart(), false);
      } else {
        MoveCaret(FPosition - 1, false);
      }
      event->accept();
      return;
    case Qt::Key_Right:
      if (ctrl) {
        MoveCaret(wordRight(MovingEnd()), select);
      } else if (select) {
        SelectBetween(AnchorEnd(), MovingEnd() + 1);
      } else if (HasSelection()) {
        MoveCaret(SelectionEnd(), false);
      } else {
        MoveCaret(FPosition + 1, false);
      }
      event->accept();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Accepted before the signal, and nothing of the box is used afterwards, so a listener may
      // close the window it is in.
      event->accept();
      emit returnPressed();
      return;
    default: break;
  }

  if (ctrl && !alt) {
    switch (key) {
      case Qt::Key_A: SelectAll(); break;
      case Qt::Key_C: CopyToClipBoard(); break;
      // A refused paste is no error the user has to hear about.
      case Qt::Key_V: PasteFromClipBoard(); break;
      case Qt::Key_X: CutToClipBoard(); break;
      case Qt::Key_Z:
      case Qt::Key_Y: {
        // Ctrl+Z undoes, Ctrl+Y and Ctrl+Shift+Z redo. With nothing of its
        // own to take back or make again the key goes on to the window's
        // history.
        const bool redo = key == Qt::Key_Y || shift;
        // Ctrl+Shift+Y is bound to neither action and is passed on as well. The same conditions
        // stand in event(), and the two must stay in step.
        if (FReadOnly || !(redo ? RedoAvailable() : UndoAvailable()) || (key == Qt::Key_Y && shift)) {
          FXControl::keyPressEvent(event);
          return;
        }
        if (redo) {
          Redo();
        } else {
          Undo();
        }
        break;
      }
      default: FXControl::keyPressEvent(event); return;
    }
    event->accept();
    return;
  }

  const QString text = event->text();
  bool typed = false;
  if (!ctrl && !alt) {
    for (const QChar c : text) {
      // Tab, line feed, Escape and the other control characters insert
      // nothing.
      if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control) continue;
      TypeCharacter(c);
      // Set even if TypeCharacter refused the character, so a letter in a read-only or
      // numbers-only box is swallowed and does not act on the parent.
      typed = true;
    }
  }
  if (typed) {
    event->accept();
  } else {
    FXControl::keyPressEvent(event);
  }
}

// Text composed by an input method (accents through dead keys, other
// scripts) arrives whole; it is typed like keys, under the same rules.
void FXEdit::inputMethodEvent(QInputMethodEvent* event) {
  if (!FReadOnly && !event->commitString().isEmpty()) {
    QString accepted;
    for (const QChar c : OneLine(event->commitString())) {
      if (!c.isPrint() && c != u' ') continue;
      if (FNumbersOnly && (c < u'0' || c > u'9')) continue;
      accepted += c;
    }
    // The filtered text goes in as one replacement, so a composed word is a single undo step and
    // the selection is replaced once.
    if (!accepted.isEmpty()) ReplaceRange(FPosition, FSelectionLength, accepted);
  }
  event->accept();
}

QVariant FXEdit::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled: return !FReadOnly;
    case Qt::ImCursorRectangle: {
      const int x = TextX(MovingEnd());
      return QRect(x, LineTop(), 1, static_cast<int>(std::ceil(QFontMetricsF(font()).height())));
    }
    case Qt::ImCursorPosition: return MovingEnd();
    case Qt::ImAnchorPosition: return AnchorEnd();
    // Positions are still reported for a masked box, but the text itself is withheld from the
    // input method, here and for the selection.
    case Qt::ImSurroundingText: return FPasswordChar.isNull() ? FText : QString();
    case Qt::ImCurrentSelection: return FPasswordChar.isNull() ? Selection() : QString();
    case Qt::ImHints: {
      Qt::InputMethodHints hints = Qt::ImhNoPredictiveText;
      if (!FPasswordChar.isNull()) hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase;
      if (FNumbersOnly) hints |= Qt::ImhDigitsOnly;
      return static_cast<int>(hints);
    }
    default: return FXControl::inputMethodQuery(query);
  }
}

// The box's own keys win over a window's shortcuts for the same keys: a
// window's Ctrl+Z must not undo something else while there is typing in this
// box to take back, nor its Ctrl+Y redo something else while the box has
// undone typing to make again. Once the box has none, the keys are the
// window's again.
bool FXEdit::event(QEvent* event) {
  // Qt asks with this event before it looks for a shortcut; accepting it makes the key arrive as
  // an ordinary key press instead.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool shift = key->modifiers().testFlag(Qt::ShiftModifier);
    // Shift is judged per key below, and keypad keys carry a flag of their own; both are removed
    // so that the comparisons see just Ctrl, Alt and the like.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    bool own = false;
    switch (key->key()) {
      case Qt::Key_Backspace:
      case Qt::Key_Delete:
      case Qt::Key_Home:
      case Qt::Key_End:
      case Qt::Key_Left:
      case Qt::Key_Right: own = modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier; break;
      case Qt::Key_A:
      case Qt::Key_C:
      case Qt::Key_V:
      case Qt::Key_X: own = modifiers == Qt::ControlModifier; break;
      case Qt::Key_Z:
        own = modifiers == Qt::ControlModifier && !FReadOnly && (shift ? RedoAvailable() : UndoAvailable());
        break;
      case Qt::Key_Y: own = modifiers == Qt::ControlModifier && !shift && !FReadOnly && RedoAvailable(); break;
      default:
        // Printable characters without Ctrl or Alt are typing, so a window's single-letter
        // shortcut does not take them.
        own = modifiers == Qt::NoModifier && !key->text().isEmpty() && key->text()[0].isPrint();
        break;
    }
    if (own) {
      event->accept();
      return true;
    }
  }
  return FXControl::event(event);
}

// --------------------------------------------------------------- mouse --

void FXEdit::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    setFocus(Qt::MouseFocusReason);
    FPosition = PositionAt(qRound(event->position().x()));
    FSelectionLength = 0;
    FSelectLeft = false;
    // The anchor is the place of the press; mouseMoveEvent selects from here until the release
    // sets it back to -1.
    FDragAnchor = FPosition;
    update();
    event->accept();
    return;
  }
  FXControl::mousePressEvent(event);
}

void FXEdit::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons().testFlag(Qt::LeftButton) && FDragAnchor >= 0 && EnableSelection) {
    // A pointer beyond the text gives the nearest position, and SelectBetween scrolls to it, so
    // dragging past the edge also moves a long text.
    SelectBetween(FDragAnchor, PositionAt(qRound(event->position().x())));
    event->accept();
    return;
  }
  FXControl::mouseMoveEvent(event);
}

void FXEdit::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) FDragAnchor = -1;
  FXControl::mouseReleaseEvent(event);
}

void FXEdit::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    FXControl::mouseDoubleClickEvent(event);
    return;
  }
  const int p = PositionAt(qRound(event->position().x()));
  // These limits cover the whole text and stay that way for a masked one, whose word boundaries
  // must not show.
  int left = 0;
  int right = TextLength();
  if (FPasswordChar.isNull()) {
    // Starts right before the position, unlike FXEditWordLeft, so a click at the beginning of a
    // word keeps that word. In "one two" position 5 selects 4 to 7; position 1 selects 0 to 4,
    // with the space.
    for (int i = p - 1; i >= 0; --i) {
      if (FXEditIsWordSeparator(FText[i])) {
        left = i + 1;
        break;
      }
    }
    right = FXEditWordRight(FText, p);
  }
  if (EnableSelection) SelectBetween(left, right);
  // The button is still down after a double click; without this a small movement would replace the
  // word selection with a drag.
  FDragAnchor = -1;
  event->accept();
}

void FXEdit::contextMenuEvent(QContextMenuEvent* event) {
  PopupBuiltInMenu(event->globalPos());
  event->accept();
}

// ---------------------------------------------------------------- menu --

FXEditMenuState FXEdit::BuiltInMenuState() const {
  FXEditMenuInput input;
  input.HasSelection = HasSelection();
  input.Password = !FPasswordChar.isNull();
  input.ClipboardHasText = !QGuiApplication::clipboard()->text().isEmpty();
  input.HistoryNotEmpty = !FHistory.isEmpty();
  input.CanUndo = CanUndo;
  input.ReadOnly = FReadOnly;
  return FXEditMenuStates(input);
}

FXPopupMenu* FXEdit::BuiltInMenu() const { return FMenu.get(); }

void FXEdit::PopupBuiltInMenu(const QPoint& screenPoint) {
  // Built at the first use and kept; the items are made anew each time because their states depend
  // on the selection, clipboard and history of the moment.
  if (FMenu == nullptr) {
    FMenu = std::make_unique<FXPopupMenu>();
    FMenu->setObjectName(QStringLiteral("Edit"));
  }
  FXPopupMenu& menu = *FMenu;
  menu.CloseMenu();
  menu.Items.Clear();
  ThemeManager().ProcessSystemMenu(&menu);
  const FXEditMenuState state = BuiltInMenuState();
  QPointer<FXEdit> self(this);
  // The action is a plain function pointer, so the lambdas passed in cannot capture; the box
  // reaches them as an argument, after the guard has been checked.
  auto add = [&](char32_t glyph, const QString& text, const QString& shortcut, const FXEditMenuItemState& item,
                 void (*run)(FXEdit&)) {
    // The shortcut column only names the keys; they are the box's own.
    FXPopupItem& entry = menu.Items.AddNew(text);
    entry.Image = FXIconSelect::Segoe(glyph);
    entry.Shortcut = shortcut;
    entry.Visible = item.Visible;
    entry.Enabled = item.Enabled;
    entry.OnClick = [self, run] {
      if (self != nullptr) run(*self);
    };
  };
  add(U'\uE8C6', QStringLiteral("Cut"), QStringLiteral("Ctrl+X"), state.Cut, [](FXEdit& e) { e.CutToClipBoard(); });
  add(U'\uE8C8', QStringLiteral("Copy"), QStringLiteral("Ctrl+C"), state.Copy,
      [](FXEdit& e) { e.CopyToClipBoard(); });
  add(U'\uE77F', QStringLiteral("Paste"), QStringLiteral("Ctrl+V"), state.Paste,
      [](FXEdit& e) { e.PasteFromClipBoard(); });
  add(U'\uE7A7', QStringLiteral("Undo"), QStringLiteral("Ctrl+Z"), state.Undo, [](FXEdit& e) { e.Undo(); });
  add(U'\uE8B3', QStringLiteral("Select All"), QStringLiteral("Ctrl+A"), state.SelectAll,
      [](FXEdit& e) { e.SelectAll(); });
  menu.PopupAtPoint(screenPoint);
}

// --------------------------------------------------------------- focus --

void FXEdit::focusInEvent(QFocusEvent* event) {
  update();
  FXControl::focusInEvent(event);
}

void FXEdit::focusOutEvent(QFocusEvent* event) {
  // A year or track box must not be left without a number.
  if (FNumbersOnly && FText.isEmpty()) SetText(QStringLiteral("0"));
  // Comes after the number has been filled in, and editingFinished comes last, so its listeners
  // see the final text.
  if (ClearSelectionOnExit) ClearSelection();
  update();
  FXControl::focusOutEvent(event);
  emit editingFinished();
}

// --------------------------------------------------------- accessibility --

QString FXEdit::AccessibleValue() const { return ShownText(); }

QAccessible::State FXEdit::AccessibleState() const {
  QAccessible::State state;
  state.editable = !FReadOnly;
  state.readOnly = FReadOnly;
  state.passwordEdit = !FPasswordChar.isNull();
  state.focusable = true;
  return state;
}

void* FXEdit::AccessibleInterfaceCast(QAccessible::InterfaceType type) {
  switch (type) {
    // The caller receives a bare void*, so the conversion to the right base class has to happen
    // here: the two bases lie at different addresses in the object. The box keeps ownership.
    case QAccessible::TextInterface: return static_cast<QAccessibleTextInterface*>(FAccessibleText.get());
    case QAccessible::EditableTextInterface:
      return static_cast<QAccessibleEditableTextInterface*>(FAccessibleText.get());
    default: return nullptr;
  }
}

// ------------------------------------------------------------ geometry --

QRect FXEdit::TextRect() const {
  // Half of the line size, rounded down, is also taken from the bottom to keep the text off the
  // underline; a line size of 3 takes 1 pixel.
  return rect().adjusted(FTextMarginX, FTextMarginY, -FTextMarginX, -FTextMarginY - FLineSize / 2);
}

// Where the text starts when it fits; a longer text starts at the left and
// scrolls.
int FXEdit::TextX(int position) const {
  // The x of the boundary before the given character, measured as the width of the text up to
  // there. In an area 100 wide, a text 40 wide starts at 30 when centred and at 60 with Ending.
  const QRect area = TextRect();
  const QFontMetricsF metrics(font());
  const QString shown = ShownText();
  const double full = metrics.horizontalAdvance(shown);
  double start = 0;
  if (full <= area.width()) {
    if (FLayoutHorizontal == TLayout::Center) start = (area.width() - full) / 2;
    if (FLayoutHorizontal == TLayout::Ending) start = area.width() - full;
  }
  return area.left() + qRound(start + metrics.horizontalAdvance(shown.left(position))) - FScroll;
}

int FXEdit::LineTop() const {
  const QRect area = TextRect();
  const int lineHeight = static_cast<int>(std::ceil(QFontMetricsF(font()).height()));
  if (FLayout == TLayout::Beginning) return area.top();
  // QRect::bottom() is the last row inside the rectangle, hence the 1: top 10 and height 20 give
  // 29, and a line of 16 starts at 14.
  if (FLayout == TLayout::Ending) return area.bottom() + 1 - lineHeight;
  return area.top() + (area.height() - lineHeight) / 2;
}

QRect FXEdit::CharacterRect(int offset) const {
  if (offset < 0 || offset >= TextLength()) return {};
  const int lineHeight = static_cast<int>(std::ceil(QFontMetricsF(font()).height()));
  const int x0 = TextX(offset);
  // At least 1 wide, because a character without a width of its own would give an empty rectangle,
  // which callers take for an offset outside the text.
  return QRect(x0, LineTop(), std::max(1, TextX(offset + 1) - x0), lineHeight);
}

// Picks the boundary nearest to x, so a click on the right half of a character lands behind it. On
// a tie the left one stays: boundaries at 10 and 18 with x 14 give the first.
int FXEdit::PositionAt(int x) const {
  int best = 0;
  int bestDistance = std::abs(TextX(0) - x);
  for (int i = 1; i <= TextLength(); ++i) {
    const int distance = std::abs(TextX(i) - x);
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

bool FXEdit::ExtendsBounds() const {
  return QFontMetricsF(font()).horizontalAdvance(ShownText()) > TextRect().width();
}

// Scrolls as little as needed to bring the position into view. With 100 pixels of room and a text
// of 250, a caret at 180 scrolls to 80; going back to 30 scrolls to 30.
void FXEdit::ScrollToVisible(int position) {
  const QRect area = TextRect();
  const QFontMetricsF metrics(font());
  const QString shown = ShownText();
  const int full = static_cast<int>(std::ceil(metrics.horizontalAdvance(shown)));
  const int x = qRound(metrics.horizontalAdvance(shown.left(std::clamp(position, 0, TextLength()))));
  const int width = std::max(1, area.width() - 1);  // room for the caret
  if (x - FScroll < 0) FScroll = x;
  if (x - FScroll > width) FScroll = x - width;
  // After a deletion or a widening the text may need less scrolling than before; the limit pulls
  // it back, and down to 0 once it fits.
  FScroll = std::clamp(FScroll, 0, std::max(0, full - width));
}

void FXEdit::UpdateHeight() {
  if (!FAutoSize) return;
  // The same formula stands in sizeHint and must stay equal, or a layout would work against this
  // resize. A font of 17 with margin 4 and line size 2 needs 27 and gets the minimum of 35.
  const int height = static_cast<int>(std::ceil(QFontMetricsF(font()).height())) + 2 * FTextMarginY + FLineSize;
  resize(width(), std::max(height, 35));
}

QSize FXEdit::sizeHint() const {
  if (!FAutoSize) return {150, 35};
  const int height = static_cast<int>(std::ceil(QFontMetricsF(font()).height())) + 2 * FTextMarginY + FLineSize;
  return {150, std::max(height, 35)};
}

void FXEdit::resizeEvent(QResizeEvent* event) {
  // The width decides how far a text has to scroll, so the caret could be left outside the view
  // after a change.
  ScrollToVisible(MovingEnd());
  FXControl::resizeEvent(event);
}

void FXEdit::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) UpdateHeight();
  FXControl::changeEvent(event);
}

// ------------------------------------------------------------ painting --

void FXEdit::UpdateColors() {
  FXControl::UpdateColors();
  const bool dark = ThemeManager().DarkTheme();
  // A disabled box skips the custom colours, takes the general ones and then gets the grey text
  // set below.
  if (isEnabled() && CustomEditColors.Enabled()) {
    FEditColors.LoadFrom(CustomEditColors, dark);
  } else {
    FEditColors.SetAccent(FDrawColors.Accent());
    FEditColors.SetBackGround(FDrawColors.BackGroundInterior());
    FEditColors.SetForeGround(FDrawColors.ForeGround());
  }
  if (!isEnabled()) FEditColors.SetForeGround(FXHex(0x808080));
}

void FXEdit::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // The rounded face leaves the corners free, so they are filled first with what lies behind the
  // box.
  painter.fillRect(rect(), ToQColor(BackgroundBehind(this)));

  const FXColor background = FEditColors.BackGround();
  const FXColor foreground = FEditColors.ForeGround();
  const bool focused = hasFocus();
  const QColor line = ToQColor(focused ? FEditColors.Accent() : ColorBlend(background, foreground, 110));
  const double radius = FRoundness / 2.0;
  const QRectF face = FXFaceRect(QRectF(rect()), 1);
  const QPainterPath path =
      FXPaintFace(painter, {QRectF(rect()), radius, ToQColor(background), ToQColor(ColorBlend(background, foreground, 35)), 1});

  switch (FDetail) {
    case FXDetailType::Underline: {
      // A thin line at rest; the focused box shows its full focus line, just
      // inside the focus ring that runs along the edge.
      const double thickness = focused ? std::max(1, FLineSize) : 1.0;
      const double above = focused ? kFXFocusCueWidth - 0.5 : 0.0;
      painter.save();
      // The face's outline is the clip, so the ends of the straight line follow the rounded
      // corners.
      painter.setClipPath(path);
      painter.fillRect(QRectF(face.left(), face.bottom() - above - thickness, face.width(), thickness), line);
      painter.restore();
      break;
    }
    case FXDetailType::Outline: {
      const double thickness = focused ? std::max(1, FLineSize) : 1.0;
      // A pen draws half its width on either side of the path, so the frame moves in by that half
      // to stay inside the face.
      const double inset = thickness / 2.0 + (focused ? kFXFocusCueWidth - 0.5 : 0.0);
      painter.setPen(QPen(line, thickness));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(face.adjusted(inset, inset, -inset, -inset), radius, radius);
      break;
    }
    case FXDetailType::None: break;
  }

  const QRect area = TextRect();
  const QFontMetricsF metrics(font());
  const int lineHeight = static_cast<int>(std::ceil(metrics.height()));
  const int top = LineTop();
  const QRect lineRect(area.left(), top, area.width(), lineHeight);

  painter.save();
  // One pixel more on each side, because with Ending the caret behind the last character stands at
  // the area's left plus its width, just outside.
  painter.setClipRect(area.adjusted(-1, 0, 1, 0));
  const QString shown = ShownText();
  if (shown.isEmpty() && !FTextHint.isEmpty()) {
    painter.setPen(ToQColor(ColorBlend(foreground, background, 120)));
    const int flags = FLayoutHorizontal == TLayout::Center   ? Qt::AlignHCenter
                      : FLayoutHorizontal == TLayout::Ending ? Qt::AlignRight
                                                             : Qt::AlignLeft;
    painter.drawText(lineRect, flags | Qt::AlignVCenter | Qt::TextSingleLine, FTextHint);
  }
  // Painted before the text, so the letters stay on top of the highlight; it is paler while the
  // box has no focus.
  if (HasSelection()) {
    QColor highlight = ToQColor(FEditColors.Accent());
    highlight.setAlpha(focused ? 110 : 60);
    const int x0 = TextX(SelectionStart());
    const int x1 = TextX(SelectionEnd());
    painter.fillRect(QRect(x0, top, x1 - x0, lineHeight), highlight);
  }
  painter.setPen(ToQColor(foreground));
  // The whole text is drawn from its start, which is left of the area when scrolled; the clip cuts
  // off what does not show.
  painter.drawText(QRectF(TextX(0), top, metrics.horizontalAdvance(shown) + 2, lineHeight),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  if (focused && !FReadOnly) {
    const int x = TextX(MovingEnd());
    painter.fillRect(QRect(x, top, 1, lineHeight), ToQColor(foreground));
  }
  // Lifts the clip before the focus ring, which runs along the edge of the box and outside the
  // text area.
  painter.restore();
  PaintFocusCue(painter, radius);
}

}  // namespace lumen
