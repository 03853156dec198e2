// FXButton, the push button of every window: plain, accent, toggle, flat
// toggle, drop-down, link and flat, with a press animation, auto-repeat, a
// timed "state" display (the editor's "Saved!"), Enter/Escape as default and
// cancel keys, and a modal result for the window it lies on.
//
// The colour and layout rules are pure functions (FXButtonColors,
// FXButtonLayoutRects) so that they can be checked without a window. Every
// timer (press animation, auto-repeat, state display) comes from the clock
// given at construction, so tests move time by hand.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

#include "lumen/animation.h"
#include "lumen/clock.h"
#include "lumen/colors.h"
#include "lumen/control.h"
#include "lumen/icon_select.h"

namespace lumen {

enum class FXButtonKind { Normal, Accent, Toggle, FlatToggle, Dropdown, Link, Flat };
enum class FXDetailType { None, Underline, Outline };

// The result a button hands to its window; the numbers are those a modal
// window returns (QDialog::exec() gives them back as they are).
enum FXModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrClose = 8,
};

// A window that takes a button's modal result itself (the Lumen forms).
// Windows that are plain QDialogs end with done(result) for a non-zero one.
class IFXModalResultReceiver {
 public:
  virtual ~IFXModalResultReceiver() = default;
  virtual void SetModalResult(int result) = 0;
};
// Gives `result` to `window`: its own receiver, else a QDialog ends with it
// when it is not mrNone. Returns whether the window took it.
bool FXDeliverModalResult(QWidget* window, int result);

// What a drop-down button opens. The Lumen pop-up menu implements it; until
// one is set the button only moves its arrow and raises OnDropDown.
class IFXDropDownMenu {
 public:
  IFXDropDownMenu() = default;
  // A copy is another menu with a life of its own.
  IFXDropDownMenu(const IFXDropDownMenu&) {}
  IFXDropDownMenu& operator=(const IFXDropDownMenu&) { return *this; }
  virtual ~IFXDropDownMenu() = default;
  virtual void SetMinimumWidth(int width) = 0;
  virtual void PopupAt(const QPoint& screenPoint) = 0;
  // Expires when the menu is destroyed, so that whoever keeps a pointer to
  // it (a drop-down button) can tell that it is gone.
  std::weak_ptr<const void> LifetimeToken() const { return FLifetime; }

 private:
  std::shared_ptr<const int> FLifetime = std::make_shared<const int>(0);
};

// ---------------------------------------------------------------------------
// Colours

struct FXButtonColorInput {
  FXButtonKind Kind = FXButtonKind::Normal;
  bool Checked = false;
  bool Enabled = true;
  bool Dark = false;
  // The drawing colours the button starts from: the theme's set, or its own
  // CustomColors for the mode.
  FXCompleteColorSet Colors;
  // The button's own state colours for the mode, used instead of the kind's
  // when set.
  const FXColorStateSet* CustomStates = nullptr;
};

struct FXButtonColorResult {
  FXCompleteColorSet DrawColors;  // accent and foreground turn grey when disabled
  FXColorStateSet States;         // background and foreground per state
  int BorderWidth = 1;
  Qt::CursorShape Cursor = Qt::ArrowCursor;
};

// A toggle or drop-down button draws as Accent when checked, else Normal; a
// flat toggle as Accent or Flat.
FXButtonKind FXEffectiveButtonKind(FXButtonKind kind, bool checked);
FXButtonColorResult FXButtonColors(const FXButtonColorInput& input);

// ---------------------------------------------------------------------------
// Layout

struct FXButtonLayoutInput {
  QRect Content;  // the button's client area
  double LineWidth = 3;
  int Margin = 0;
  bool DropdownIndicator = false;
  int TextHeight = 0;  // of the caption font
  int TextWidth = 0;   // of the shown caption; 0 when the caption is hidden
  bool HasIcon = false;
  double ImageScale = 1.25;
  FXDrawLayout ImageLayout = FXDrawLayout::Left;
  TLayout Horizontal = TLayout::Center;
  TLayout Vertical = TLayout::Center;
  bool WordWrap = true;
};

struct FXButtonLayoutResult {
  QRect Caption;
  QRect Icon;       // empty without an icon
  QRect Indicator;  // the drop-down arrow's area; empty for other kinds
  int TextFlags = 0;  // Qt alignment and wrapping flags for the caption
};

FXButtonLayoutResult FXButtonLayoutRects(const FXButtonLayoutInput& input);

// The size a button asks for: its widest caption (the normal one or the
// state display's) and icon side by side with the room FXButtonLayoutRects
// leaves around them, and the caption's height with the same room above and
// below; never smaller than a plain icon button (TextWidth 0).
struct FXButtonSizeInput {
  int TextHeight = 0;
  int TextWidth = 0;  // the widest caption shown; 0 when captions are hidden
  bool HasIcon = false;
  double ImageScale = 1.25;
  double LineWidth = 3;
  int Margin = 0;
  bool DropdownIndicator = false;
};
QSize FXButtonPreferredSize(const FXButtonSizeInput& input);

// ---------------------------------------------------------------------------

class FXCustomButton : public FXControl {
  Q_OBJECT

 public:
  explicit FXCustomButton(QWidget* parent = nullptr, FXClock& clock = DefaultClock());
  ~FXCustomButton() override;

  QString Text() const { return FText; }
  void SetText(const QString& text);
  bool ShowText() const { return FShowText; }
  void SetShowText(bool value);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool value);
  const FXIconSelect& Image() const { return FImage; }
  void SetImage(const FXIconSelect& image);
  double ImageScale() const { return FImageScale; }
  void SetImageScale(double value);
  FXDrawLayout ImageLayout() const { return FImageLayout; }
  void SetImageLayout(FXDrawLayout value);
  TLayout LayoutHorizontal() const { return FLayoutHorizontal; }
  void SetLayoutHorizontal(TLayout value);
  TLayout LayoutVertical() const { return FLayoutVertical; }
  void SetLayoutVertical(TLayout value);

  FXButtonKind ButtonKind() const { return FButtonKind; }
  void SetButtonKind(FXButtonKind kind);
  bool Checked() const { return FChecked; }
  void SetChecked(bool checked);
  bool AutomaticCheck = true;
  bool AutomaticCursorPointer() const { return FAutomaticCursorPointer; }
  void SetAutomaticCursorPointer(bool value);

  int Roundness() const { return FRoundness; }
  void SetRoundness(int value);
  double LineWidth() const { return FLineWidth; }
  void SetLineWidth(double value);
  FXDetailType Detail() const { return FDetail; }
  void SetDetail(FXDetailType value);
  bool LeftAccentPill() const { return FLeftAccentPill; }
  void SetLeftAccentPill(bool value);
  int Margin() const { return FMargin; }
  void SetMargin(int value);
  bool Animation = true;

  QString HyperLinkURL;
  // Not owned. A menu destroyed while set reads back as none.
  IFXDropDownMenu* DropDown() const { return FDropDownLife.expired() ? nullptr : FDropDown; }
  void SetDropDown(IFXDropDownMenu* menu) {
    FDropDown = menu;
    FDropDownLife = menu != nullptr ? menu->LifetimeToken() : std::weak_ptr<const void>();
  }
  bool RepeatWhenPressed = false;

  QString StateText() const { return FStateText; }
  void SetStateText(const QString& text);
  const FXIconSelect& StateImage() const { return FStateImage; }
  void SetStateImage(const FXIconSelect& image);
  bool StateEnabled() const { return FStateEnabled; }
  void SetStateEnabled(bool value);
  int StateDuration() const { return FStateDuration; }
  void SetStateDuration(int ms);
  bool AutoStateToggle = false;

  bool Default() const { return FDefault; }
  void SetDefault(bool value);
  bool Cancel() const { return FCancel; }
  void SetCancel(bool value);
  int ModalResult = mrNone;

  // The button's own state colours, used for the mode while enabled.
  FXColorStateSets CustomButtonColors{this};

  // Thin adapters over clicked() and toggled(), kept for the windows that
  // set one handler; anything else connects to the signals.
  std::function<void()> OnClick;
  std::function<void()> OnCheck;
  std::function<void()> OnDropDown;
  std::function<void()> OnOpenLink;
  std::function<void()> OnStateTimeEnded;
  // May clear `send` to keep the window open.
  std::function<void(FXCustomButton& sender, bool& send)> OnBeforeModalResult;
  std::function<void()> OnMouseEnter;
  std::function<void()> OnMouseLeave;

  // What a click does, in this order: a toggle flips, a drop-down opens its
  // menu, a link opens its address, the state display toggles, the window
  // gets the modal result, OnClick.
  void Click();
  // The Tag of the first checked button among the parent's children, else
  // this button's own Tag.
  int GetCheckedTag() const;

  // The caption and icon on show (the state display's while it is on).
  QString ShownText() const { return FStateEnabled ? FStateText : FText; }
  const FXIconSelect& ShownImage() const { return FStateEnabled ? FStateImage : FImage; }

  // Colours of the current kind and mode (recomputed on every change).
  const FXColorStateSet& StateColors() const { return FStateColors; }
  int BorderWidth() const { return FBorderWidth; }
  // 0-255 through the press animation: how far the drawing has moved from
  // the previous state's colours to the current ones.
  int AnimationPosition() const { return FAnimPosition; }
  int ArrowOffset() const { return FArrowOffset; }
  // The current layout of caption, icon and drop-down indicator.
  FXButtonLayoutResult LayoutRects() const;

  // A change of the screen scale by `factor`: line and border widths and the
  // margin grow with it.
  void ChangeScale(double factor);

  // Wide enough for the caption and icon on show (the state display's
  // too, so that "Saved!" does not resize the button), as tall as the
  // caption needs; see FXButtonPreferredSize.
  QSize sizeHint() const override;

  QAccessible::Role AccessibleRole() const override { return QAccessible::Button; }
  QString AccessibleName() const override;
  QAccessible::State AccessibleState() const override;
  QStringList AccessibleActions() const override;
  void DoAccessibleAction(const QString& name) override;

 signals:
  // Every click: mouse, Enter or Space, assistive technology, Click() from
  // the program. Raised last, after the modal result went to the window.
  void clicked();
  // A click toggled a toggle button (a change by program raises nothing).
  void toggled(bool checked);

 protected:
  void UpdateColors() override;
  void InteractionStateChanged() override;

  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AnimationStep();
  void RepeatTick();
  void StateTimerFired();
  void ApplyCursor();
  void WatchWindow();
  void Relayout();
  QFont CaptionFont() const;

  FXClock& FClock;
  QString FText = QStringLiteral("Button");
  bool FShowText = true;
  bool FWordWrap = true;
  FXIconSelect FImage;
  double FImageScale = 1.25;
  FXDrawLayout FImageLayout = FXDrawLayout::Left;
  TLayout FLayoutHorizontal = TLayout::Center;
  TLayout FLayoutVertical = TLayout::Center;
  FXButtonKind FButtonKind = FXButtonKind::Normal;
  bool FChecked = false;
  bool FAutomaticCursorPointer = true;
  int FRoundness = 12;
  double FLineWidth = 3;
  FXDetailType FDetail = FXDetailType::None;
  bool FLeftAccentPill = false;
  int FMargin = 0;
  IFXDropDownMenu* FDropDown = nullptr;
  std::weak_ptr<const void> FDropDownLife;
  QString FStateText;
  FXIconSelect FStateImage;
  bool FStateEnabled = false;
  int FStateDuration = 1000;
  bool FDefault = false;
  bool FCancel = false;

  FXColorStateSet FStateColors;
  int FBorderWidth = 1;
  double FBorderScale = 1;
  Qt::CursorShape FCursor = Qt::ArrowCursor;

  std::unique_ptr<FXIntAnim> FPressAnim;
  int FAnimPosition = 255;
  int FArrowOffset = 0;
  std::unique_ptr<FXTimer> FStateTimer;
  std::unique_ptr<FXTimer> FRepeatTimer;
  bool FMousePressed = false;
  QPointer<QWidget> FWatchedWindow;
};

class FXButton : public FXCustomButton {
  Q_OBJECT

 public:
  using FXCustomButton::FXCustomButton;
};

}  // namespace lumen
