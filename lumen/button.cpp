/*
 * Turns mouse, keyboard, timer and accessibility input into one click sequence, and draws the
 * button from computed colours and rectangles. Input handlers set the interaction state and call
 * Click, which runs the kind's own action, then hands the modal result to the window and emits
 * clicked last. A state change starts the press animation, whose steps move a 0-255 position that
 * paintEvent uses to blend the previous state's colours into the current one's. Setters that
 * affect size go through Relayout, while those that affect colour go through UpdateColors, which
 * must have filled the cached state colours before a paint. Handlers may destroy the button, so
 * code that runs after one first checks a QPointer.
 */
#include "lumen/button.h"

#include <QDesktopServices>
#include <QDialog>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "lumen/face_painter.h"
#include "lumen/theme_manager.h"

namespace lumen {

// The receiver interface is tried first, so a QDialog that also implements it gets SetModalResult
// and its done is not called from here. A receiver is handed mrNone as well and still counts as
// having taken the result.
bool FXDeliverModalResult(QWidget* window, int result) {
  if (window == nullptr) return false;
  if (auto* receiver = dynamic_cast<IFXModalResultReceiver*>(window)) {
    receiver->SetModalResult(result);
    return true;
  }
  if (auto* dialog = qobject_cast<QDialog*>(window)) {
    // mrNone leaves a window open; QDialog would read 0 as "rejected".
    if (result == mrNone) return false;
    dialog->done(result);
    return true;
  }
  return false;
}

// ------------------------------------------------------------------ colours --

FXButtonKind FXEffectiveButtonKind(FXButtonKind kind, bool checked) {
  // Checked matters for these three kinds alone; a Link, Flat, Normal or Accent button keeps its
  // kind whatever the flag says.
  switch (kind) {
    case FXButtonKind::Toggle:
    case FXButtonKind::Dropdown: return checked ? FXButtonKind::Accent : FXButtonKind::Normal;
    case FXButtonKind::FlatToggle: return checked ? FXButtonKind::Accent : FXButtonKind::Flat;
    default: return kind;
  }
}

// Colours are settled in three passes whose order matters: the kind's own, then the custom state
// colours over them, then greying for a disabled button. Because greying comes last, custom
// colours fade too when the button is disabled.
FXButtonColorResult FXButtonColors(const FXButtonColorInput& input) {
  FXButtonColorResult result;
  result.DrawColors = input.Colors;
  FXCompleteColorSet& draw = result.DrawColors;
  FXColorStateSet& states = result.States;
  states.SetAccent(draw.Accent());

  // Hover moves away from the background's brightness in both modes; a press
  // moves back a little less far.
  const int a = input.Dark ? 10 : -10;
  // For an Accent face in light mode a is -10 and b is 5, so hover passes 10 and press 5 + 10 = 15
  // to ChangeColorLight. In dark mode the same expressions give -10 and -15.
  const int b = input.Dark ? -5 : 5;
  const FXColor accent = draw.Accent();
  const FXColor background = draw.BackGround();
  const FXColor foreground = draw.ForeGround();
  const FXColor interior = draw.BackGroundInterior();
  auto set = [&states](bool foregroundColor, FXColor none, FXColor hover, FXColor press) {
    states.SetColor(foregroundColor, FXControlState::None, none);
    states.SetColor(foregroundColor, FXControlState::Hover, hover);
    states.SetColor(foregroundColor, FXControlState::Press, press);
  };

  const FXButtonKind kind = FXEffectiveButtonKind(input.Kind, input.Checked);
  switch (kind) {
    case FXButtonKind::Accent:
      set(false, accent, ChangeColorLight(accent, -a), ChangeColorLight(accent, b - a));
      set(true, background, background, ColorBlend(background, accent, 100));
      result.BorderWidth = 1;
      result.Cursor = Qt::ArrowCursor;
      break;
    case FXButtonKind::Link:
      set(false, background, ChangeColorLight(background, a), ChangeColorLight(background, b));
      set(true, accent, accent, ChangeColorLight(accent, -a));
      result.BorderWidth = 0;
      result.Cursor = Qt::PointingHandCursor;
      break;
    case FXButtonKind::Flat:
      set(false, background, ChangeColorLight(background, a), ChangeColorLight(interior, -a));
      set(true, foreground, foreground, ColorBlend(foreground, background, 100));
      result.BorderWidth = 0;
      result.Cursor = Qt::ArrowCursor;
      break;
    default: {  // Normal
      // Hover is derived from this shifted resting colour, but press starts again from the
      // unshifted interior. In light mode the resting face passes 5, hover then passes -10 on top
      // of it, and press passes 10 from the interior.
      const FXColor none = ChangeColorLight(interior, b);
      set(false, none, ChangeColorLight(none, a), ChangeColorLight(interior, -a));
      set(true, foreground, foreground, ColorBlend(foreground, none, 100));
      result.BorderWidth = 1;
      result.Cursor = Qt::ArrowCursor;
      break;
    }
  }

  // All six state colours are replaced together, so none of the kind's faces or captions remain.
  // The border width, the cursor and the accent still come from the kind.
  if (input.CustomStates != nullptr) {
    for (bool fore : {false, true}) {
      for (FXControlState state : {FXControlState::None, FXControlState::Hover, FXControlState::Press}) {
        states.SetColor(fore, state, input.CustomStates->GetColor(fore, state));
      }
    }
  }

  if (!input.Enabled) {
    draw.SetAccent(ColorGrey(draw.Accent()));
    draw.SetForeGround(ColorGrey(draw.ForeGround()));
    states.SetAccent(draw.Accent());
    // Both resting colours are read and greyed before either is written back, and the caption is
    // then mixed from the two grey values. The Hover and Press entries stay as they were.
    const FXColor noneBackground = ColorGrey(states.GetColor(false, FXControlState::None));
    const FXColor noneForeground = ColorGrey(states.GetColor(true, FXControlState::None));
    states.SetColor(false, FXControlState::None, noneBackground);
    // The caption fades into the grey background rather than standing out.
    states.SetColor(true, FXControlState::None, ColorBlend(noneBackground, noneForeground, 100));
  }
  return result;
}

// ------------------------------------------------------------------- layout --

namespace {

// Returns the coordinate at which something of the given size starts within a span. Centring 19 in
// 24 gives lround(2.5) = 3 past the start. An item larger than the span is not clamped: centring
// 20 in 10 starts 5 before it, so it sticks out equally on both sides.
int Place(TLayout layout, int start, int length, int size) {
  switch (layout) {
    case TLayout::Beginning: return start;
    case TLayout::Center: return start + static_cast<int>(std::lround((length - size) / 2.0));
    case TLayout::Ending: return start + length - size;
  }
  return start;
}

int HorizontalFlag(TLayout layout) { return static_cast<int>(FXHorizontalAlignment(layout)); }
int VerticalFlag(TLayout layout) { return static_cast<int>(FXVerticalAlignment(layout)); }

}  // namespace

FXButtonLayoutResult FXButtonLayoutRects(const FXButtonLayoutInput& in) {
  FXButtonLayoutResult out;
  // With the default line width of 3 and no margin the inset is 8, so a 140 by 35 button leaves an
  // area of 124 by 19. FXButtonPreferredSize uses the same sum; change both together or the
  // requested size no longer fits the layout.
  const int inset = static_cast<int>(std::lround(in.LineWidth)) + in.Margin + 5;
  QRect area = in.Content.adjusted(inset, inset, -inset, -inset);
  const int h = in.TextHeight;
  if (in.DropdownIndicator) {
    // The arrow's area is taken off the right before anything else is placed. With an area 124
    // wide and text 16 high it takes 30, and the 5 pixel gap leaves 89 for caption and icon.
    const int indicator = std::max(30, h);
    out.Indicator = QRect(area.x() + area.width() - indicator, area.y(), indicator, area.height());
    area.setWidth(area.width() - indicator - 5);
  }
  const int aw = area.width();
  const int ah = area.height();
  const int wrap = in.WordWrap ? Qt::TextWordWrap : Qt::TextSingleLine;

  if (!in.HasIcon) {
    out.Caption = area;
    out.TextFlags = HorizontalFlag(in.Horizontal) | VerticalFlag(in.Vertical) | wrap;
    return out;
  }

  // The icon is a square sized from the font and not from the image: text 16 high at scale 1.25
  // gives a side of 20.
  const int s = static_cast<int>(std::lround(h * in.ImageScale));
  int w = in.TextWidth;
  if (in.ImageLayout == FXDrawLayout::Left || in.ImageLayout == FXDrawLayout::Right) {
    int x;
    // When caption and icon do not fit, the icon keeps its full size and the caption gives way.
    // With 124 available, an icon of 20 and text 120 wide, the caption shrinks to 124 - 20 - 5 =
    // 99 and paintEvent shortens it with an ellipsis. The max keeps the width from going negative
    // on a very narrow button.
    if (w > aw - s) {
      x = area.x();
      w = std::max(0, aw - s - 5);
    } else {
      switch (in.Horizontal) {
        case TLayout::Beginning: x = area.x(); break;
        case TLayout::Center: x = area.x() + static_cast<int>(std::lround((aw - w - s) / 2.0)); break;
        default: x = area.x() + aw - w - s; break;
      }
    }
    const int iconY = Place(in.Vertical, area.y(), ah, s);
    if (in.ImageLayout == FXDrawLayout::Left) {
      out.Icon = QRect(x, iconY, s, s);
      out.Caption = QRect(x + s + 5, area.y(), w, ah);
    } else {
      out.Caption = QRect(x, area.y(), w, ah);
      out.Icon = QRect(x + w + 5, iconY, s, s);
    }
    // The caption's rectangle has already been placed horizontally, so the text is simply left
    // aligned inside it. Beside an icon the caption stays on one line, whatever WordWrap says.
    out.TextFlags = Qt::AlignLeft | VerticalFlag(in.Vertical) | Qt::TextSingleLine;
    return out;
  }

  // Icon above or below: the caption takes as many lines as its width needs.
  const int lines = w <= 0 ? 0 : (aw <= 0 ? 1 : (w + aw - 1) / aw);
  // The line count is the text width divided by the available width, rounded up: 250 in 124 gives
  // (250 + 123) / 124 = 3 lines. It is an estimate from widths and does not look at where words
  // break. No text gives no lines, and no available width counts as one line.
  const int captionHeight = h * lines;
  // Icon, gap and caption are placed as one block. Without a caption the gap goes too, so that the
  // icon alone is aligned.
  const int block = s + (captionHeight > 0 ? 5 + captionHeight : 0);
  const int top = Place(in.Vertical, area.y(), ah, block);
  const int iconX = Place(in.Horizontal, area.x(), aw, s);
  if (in.ImageLayout == FXDrawLayout::Top) {
    out.Icon = QRect(iconX, top, s, s);
    out.Caption = QRect(area.x(), top + s + 5, aw, captionHeight);
  } else {
    out.Caption = QRect(area.x(), top, aw, captionHeight);
    out.Icon = QRect(iconX, top + captionHeight + (captionHeight > 0 ? 5 : 0), s, s);
  }
  // The vertical alignment was already used up in placing the block, so the text starts at the top
  // of its rectangle.
  out.TextFlags = HorizontalFlag(in.Horizontal) | Qt::AlignTop | wrap;
  return out;
}

// Text 60 wide and 16 high with an icon of 20 and default insets asks for 16 + 60 + 20 + 16 + 5 =
// 117 by 16 + 20 = 36. Without the icon it is 92 by 32. The height allows for a single line of
// text, so a caption that wraps does not make the button ask for more.
QSize FXButtonPreferredSize(const FXButtonSizeInput& in) {
  // The same room around the content as FXButtonLayoutRects leaves, and a
  // little more beside a caption so that it does not touch the border.
  constexpr int kCaptionPadding = 8;
  const int inset = static_cast<int>(std::lround(in.LineWidth)) + in.Margin + 5;
  const int icon = in.HasIcon ? static_cast<int>(std::lround(in.TextHeight * in.ImageScale)) : 0;
  int content = in.TextWidth + icon;
  if (in.TextWidth > 0) content += 2 * kCaptionPadding + (icon > 0 ? 5 : 0);
  // This is the same width and gap that FXButtonLayoutRects takes off for the arrow.
  if (in.DropdownIndicator) content += std::max(30, in.TextHeight) + 5;
  return {2 * inset + content, 2 * inset + std::max(in.TextHeight, icon)};
}

// ------------------------------------------------------------------- button --

FXCustomButton::FXCustomButton(QWidget* parent, FXClock& clock)
    : FXControl(parent),
      FClock(clock),
      FPressAnim(std::make_unique<FXIntAnim>(clock)),
      FStateTimer(clock.CreateTimer()),
      FRepeatTimer(clock.CreateTimer()) {
  resize(140, 35);
  setFocusPolicy(Qt::StrongFocus);
  QFont font = this->font();
  font.setFamily(ThemeManager().FormFont);
  setFont(font);

  FPressAnim->SetDuration(0.15);
  FPressAnim->StartValue = 0;
  FPressAnim->EndValue = 255;
  FPressAnim->SetLatencyAdjustments(true);
  FPressAnim->SetLatencyCanSkipSteps(true);
  // The step's own values are ignored; AnimationStep reads the progress from the animation itself.
  // The animation and both timers are owned by the button, which is why their callbacks can
  // capture this directly.
  FPressAnim->OnStep = [this](int, int) { AnimationStep(); };
  FStateTimer->OnTimeout = [this] { StateTimerFired(); };
  FRepeatTimer->OnTimeout = [this] { RepeatTick(); };
  // The On... members are listeners of the signals like any other, the
  // first ones connected.
  connect(this, &FXCustomButton::clicked, this, [this] {
    if (OnClick) OnClick();
  });
  connect(this, &FXCustomButton::toggled, this, [this] {
    if (OnCheck) OnCheck();
  });

  // The first paint needs the cached state colours and border width, so they are filled here.
  // During construction this virtual call runs this class's version and not an override in a
  // derived class.
  UpdateColors();
}

// Qt drops a destroyed filter from the window's list by itself; the window
// may be half destroyed already when it deletes its children.
FXCustomButton::~FXCustomButton() = default;

void FXCustomButton::Relayout() {
  // The caption or icon may have changed what the button asks for.
  updateGeometry();
  update();
}

void FXCustomButton::SetText(const QString& text) {
  if (text == FText) return;
  FText = text;
  Relayout();
}

void FXCustomButton::SetShowText(bool value) {
  FShowText = value;
  Relayout();
}

void FXCustomButton::SetWordWrap(bool value) {
  FWordWrap = value;
  Relayout();
}

void FXCustomButton::SetImage(const FXIconSelect& image) {
  FImage = image;
  Relayout();
}

void FXCustomButton::SetImageScale(double value) {
  FImageScale = value;
  Relayout();
}

void FXCustomButton::SetImageLayout(FXDrawLayout value) {
  FImageLayout = value;
  Relayout();
}

void FXCustomButton::SetLayoutHorizontal(TLayout value) {
  FLayoutHorizontal = value;
  Relayout();
}

void FXCustomButton::SetLayoutVertical(TLayout value) {
  FLayoutVertical = value;
  Relayout();
}

void FXCustomButton::SetButtonKind(FXButtonKind kind) {
  if (kind == FButtonKind) return;
  FButtonKind = kind;
  UpdateColors();
  Relayout();
}

// The size does not depend on the checked flag, so a repaint is enough and the layout is left
// alone. The colours must be recomputed first, because toggles and drop-downs change their
// effective kind with the flag.
void FXCustomButton::SetChecked(bool checked) {
  if (checked == FChecked) return;
  FChecked = checked;
  UpdateColors();
  update();
}

void FXCustomButton::SetAutomaticCursorPointer(bool value) {
  FAutomaticCursorPointer = value;
  ApplyCursor();
}

void FXCustomButton::SetRoundness(int value) {
  FRoundness = value;
  update();
}

void FXCustomButton::SetLineWidth(double value) {
  FLineWidth = value;
  Relayout();
}

void FXCustomButton::SetDetail(FXDetailType value) {
  FDetail = value;
  update();
}

void FXCustomButton::SetLeftAccentPill(bool value) {
  FLeftAccentPill = value;
  update();
}

void FXCustomButton::SetMargin(int value) {
  FMargin = value;
  Relayout();
}

void FXCustomButton::SetStateText(const QString& text) {
  FStateText = text;
  Relayout();
}

void FXCustomButton::SetStateImage(const FXIconSelect& image) {
  FStateImage = image;
  Relayout();
}

// The timer is handled before the unchanged-value check, so enabling a display that is already on
// still extends it. With a duration of 0 no timer is started and the display stays until it is
// switched off.
void FXCustomButton::SetStateEnabled(bool value) {
  if (value) {
    // Turning it on again restarts the time it stays on.
    if (FStateDuration != 0) FStateTimer->Start(FStateDuration);
  } else {
    FStateTimer->Stop();
  }
  if (value == FStateEnabled) return;
  FStateEnabled = value;
  Relayout();
}

// Negative durations count as 0, which stops a running timer and leaves the display on if it was
// on. A new non-zero duration reaches a timer only while it is running; it does not start one for
// a display that is already showing.
void FXCustomButton::SetStateDuration(int ms) {
  FStateDuration = std::max(0, ms);
  if (FStateDuration == 0) {
    FStateTimer->Stop();
  } else if (FStateTimer->Active()) {
    FStateTimer->SetInterval(FStateDuration);
  }
}

// Stopping the timer makes it fire once per activation. The handler runs last, when StateEnabled
// already reads false, so it may turn the display on again without that being undone here.
void FXCustomButton::StateTimerFired() {
  FStateTimer->Stop();
  FStateEnabled = false;
  Relayout();
  if (OnStateTimeEnded) OnStateTimeEnded();
}

void FXCustomButton::SetDefault(bool value) {
  FDefault = value;
  WatchWindow();
}

void FXCustomButton::SetCancel(bool value) {
  FCancel = value;
  WatchWindow();
}

// The factor is relative to the current scale, so successive calls multiply. The margin is rounded
// to a whole pixel each time: 3 scaled by 1.5 becomes 5, while a margin of 1 scaled by 1.25 stays
// 1. UpdateColors has to follow because it derives the border width from FBorderScale.
void FXCustomButton::ChangeScale(double factor) {
  FLineWidth *= factor;
  FBorderScale *= factor;
  FMargin = static_cast<int>(std::lround(FMargin * factor));
  UpdateColors();
  Relayout();
}

void FXCustomButton::UpdateColors() {
  const FXThemeManager& theme = ThemeManager();
  const bool dark = theme.DarkTheme();
  FXButtonColorInput input;
  input.Kind = FButtonKind;
  input.Checked = FChecked;
  input.Enabled = isEnabled();
  input.Dark = dark;
  theme.LoadColorSet(input.Colors);
  if (CustomColors.Enabled()) input.Colors.LoadFrom(CustomColors, dark);
  // Declared outside the condition because the input keeps only a pointer to it, and it must still
  // exist when FXButtonColors reads it.
  FXColorStateSet custom;
  if (CustomButtonColors.Enabled()) {
    custom.LoadFrom(CustomButtonColors, dark);
    input.CustomStates = &custom;
  }
  const FXButtonColorResult result = FXButtonColors(input);
  FDrawColors.SetAccent(result.DrawColors.Accent());
  FDrawColors.SetBackGround(result.DrawColors.BackGround());
  FDrawColors.SetForeGround(result.DrawColors.ForeGround());
  FDrawColors.SetBackGroundInterior(result.DrawColors.BackGroundInterior());
  FStateColors = result.States;
  // A border of 1 at scale 1.5 rounds to 2, while the borderless kinds stay at 0 at every scale.
  FBorderWidth = static_cast<int>(std::lround(result.BorderWidth * FBorderScale));
  FCursor = result.Cursor;
  ApplyCursor();
}

void FXCustomButton::ApplyCursor() {
  // With the automatic cursor off the widget's cursor is not touched, so one set by the program
  // survives later colour updates.
  if (FAutomaticCursorPointer) setCursor(FCursor);
}

// ------------------------------------------------------------ interaction --

void FXCustomButton::InteractionStateChanged() {
  FArrowOffset = 0;
  if (Animation) {
    // A running animation is not restarted. If the state changes halfway, the remaining steps
    // carry on from the position reached, now blending the new pair of states. Without animation
    // the position jumps to 255, which shows the current state in full.
    if (!FPressAnim->Running()) {
      FAnimPosition = 0;
      FPressAnim->Start();
    }
  } else {
    FAnimPosition = 255;
  }
  update();
}

void FXCustomButton::AnimationStep() {
  const double percent = FPressAnim->Percent();
  // Halfway gives 127, since the cast drops the fraction. The clamp keeps the blend position
  // within 0-255 even if the progress runs outside 0 to 1.
  FAnimPosition = std::clamp(static_cast<int>(percent * 255), 0, 255);
  FArrowOffset = 0;
  if (FButtonKind == FXButtonKind::Dropdown) {
    // The arrow dips by an eighth of the font height, so a height of 16 gives 2 pixels. Going from
    // Hover to Press it moves from 0 to 2, and leaving Press it moves back from 2 to 0. Other
    // transitions keep it at rest.
    const double m = QFontMetrics(font()).height() / 8.0;
    if (PreviousInteractionState() == FXControlState::Hover && InteractionState() == FXControlState::Press) {
      FArrowOffset = static_cast<int>(std::lround(percent * m));
    } else if (PreviousInteractionState() == FXControlState::Press) {
      FArrowOffset = static_cast<int>(std::lround(m - percent * m));
    }
  }
  update();
}

void FXCustomButton::Click() {
  const QPointer<FXCustomButton> self(this);
  // Runs an optional handler and reports whether the button still exists. A false result means
  // that no member may be touched again, so Click returns at once.
  auto raise = [&self](const std::function<void()>& handler) {
    if (handler) handler();
    return self != nullptr;
  };

  if (FButtonKind == FXButtonKind::Toggle || FButtonKind == FXButtonKind::FlatToggle) {
    // With AutomaticCheck off the flag stays as it is, but toggled is still emitted with the
    // current value, which leaves the decision to whoever listens.
    if (AutomaticCheck) FChecked = !FChecked;
    UpdateColors();
    update();
    emit toggled(FChecked);
    if (self == nullptr) return;
  }
  if (FButtonKind == FXButtonKind::Dropdown) {
    if (IFXDropDownMenu* menu = DropDown()) {
      menu->SetMinimumWidth(width());
      // The menu opens 5 pixels below the button's bottom edge and is at least as wide as the
      // button. OnDropDown is raised afterwards, with or without a menu.
      menu->PopupAt(mapToGlobal(QPoint(0, height() + 5)));
      if (self == nullptr) return;
    }
    if (!raise(OnDropDown)) return;
  }
  if (FButtonKind == FXButtonKind::Link) {
    if (!HyperLinkURL.isEmpty()) QDesktopServices::openUrl(QUrl(HyperLinkURL));
    if (!raise(OnOpenLink)) return;
  }
  // With a duration each click switches the display on or restarts its time, and the timer turns
  // it off. Without one, successive clicks switch it on and off.
  if (AutoStateToggle) SetStateEnabled(FStateDuration != 0 ? true : !FStateEnabled);
  QWidget* form = window();
  // A button that is itself the top-level window has no form to give a result to, so
  // OnBeforeModalResult is skipped as well.
  if (form != this) {
    bool send = true;
    if (OnBeforeModalResult) {
      OnBeforeModalResult(*this, send);
      if (self == nullptr) return;
    }
    if (send) {
      FXDeliverModalResult(form, ModalResult);
      if (self == nullptr) return;
    }
  }
  emit clicked();
}

int FXCustomButton::GetCheckedTag() const {
  if (const QWidget* parent = parentWidget()) {
    // Only direct children of the parent are searched, and this button is among them. The kind is
    // not considered, just the checked flag, so buttons that form one group need a parent of their
    // own.
    for (const QObject* child : parent->children()) {
      if (const auto* button = qobject_cast<const FXCustomButton*>(child); button != nullptr && button->Checked()) {
        return button->Tag;
      }
    }
  }
  return Tag;
}

void FXCustomButton::RepeatTick() {
  const QPointer<FXCustomButton> self(this);
  Click();
  if (self == nullptr) return;
  // The first tick comes 500 ms after the press and later ones every 50 ms. The conditions are
  // tested after the click, so a handler that clears RepeatWhenPressed ends the repetition
  // straight away.
  FRepeatTimer->SetInterval(50);
  if (!RepeatWhenPressed || InteractionState() != FXControlState::Press) FRepeatTimer->Stop();
  update();
}

void FXCustomButton::enterEvent(QEnterEvent* event) {
  FXControl::enterEvent(event);
  if (OnMouseEnter) OnMouseEnter();
}

void FXCustomButton::leaveEvent(QEvent* event) {
  FXControl::leaveEvent(event);
  if (OnMouseLeave) OnMouseLeave();
}

void FXCustomButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    FXControl::mousePressEvent(event);
    return;
  }
  FMousePressed = true;
  if (InteractionState() == FXControlState::Hover) {
    SetInteractionState(FXControlState::Press);
    if ((focusPolicy() & Qt::ClickFocus) != 0) setFocus(Qt::MouseFocusReason);
  }
  if (RepeatWhenPressed) FRepeatTimer->Start(500);
  event->accept();
}

void FXCustomButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    FXControl::mouseReleaseEvent(event);
    return;
  }
  // The repeat timer stops before Click runs, since a handler may open a dialog with its own event
  // loop and ticks would go on clicking during it.
  FRepeatTimer->Stop();
  // A click needs both a press that began here and a release inside the button, so dragging out
  // before letting go cancels it. The result is kept in a local because the flag is cleared before
  // Click, which comes last as it may destroy the button.
  const bool clicked = FMousePressed && rect().contains(event->position().toPoint());
  FMousePressed = false;
  if (InteractionState() == FXControlState::Press) SetInteractionState(FXControlState::Hover);
  event->accept();
  if (clicked) Click();
}

namespace {

bool IsClickKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space; }

}  // namespace

void FXCustomButton::keyPressEvent(QKeyEvent* event) {
  // Other keys go to the base class. Enter on a focused button is accepted here and so does not
  // travel up to the window, which means that the focused button answers it instead of the default
  // one.
  if (!IsClickKey(event->key())) {
    FXControl::keyPressEvent(event);
    return;
  }
  event->accept();
  SetInteractionState(FXControlState::Press);
  // Keys click on the way down, not on release, so a held key clicks again with each repeated
  // press.
  Click();
}

void FXCustomButton::keyReleaseEvent(QKeyEvent* event) {
  if (!IsClickKey(event->key())) {
    FXControl::keyReleaseEvent(event);
    return;
  }
  event->accept();
  // A held key repeats as release and press pairs; the key is still down.
  if (!event->isAutoRepeat()) SetInteractionState(FXControlState::None);
}

void FXCustomButton::focusInEvent(QFocusEvent* event) {
  FXControl::focusInEvent(event);
  update();
}

void FXCustomButton::focusOutEvent(QFocusEvent* event) {
  FXControl::focusOutEvent(event);
  update();
}

bool FXCustomButton::event(QEvent* event) {
  // A new parent can mean a different window, and the key filter has to move there with the
  // button.
  if (event->type() == QEvent::ParentChange) WatchWindow();
  return FXControl::event(event);
}

void FXCustomButton::WatchWindow() {
  QWidget* wanted = nullptr;
  if (FDefault || FCancel) {
    QWidget* form = window();
    if (form != this) wanted = form;
  }
  if (wanted == FWatchedWindow) return;
  // FWatchedWindow is a QPointer, so it reads as null once the window is destroyed and no filter
  // is removed from a dead object. The comparison above keeps repeated calls from installing the
  // filter again.
  if (FWatchedWindow != nullptr) FWatchedWindow->removeEventFilter(this);
  FWatchedWindow = wanted;
  if (wanted != nullptr) wanted->installEventFilter(this);
}

// Enter and Escape that nobody in the window took reach the window itself:
// there the default and cancel buttons answer them, unless a modifier is held
// (Shift+Enter and the like belong to whoever asked for them).
bool FXCustomButton::eventFilter(QObject* watched, QEvent* event) {
  if (watched != FWatchedWindow || event->type() != QEvent::KeyPress) return FXControl::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  const bool escape = key->key() == Qt::Key_Escape;
  if (!((enter && FDefault) || (escape && FCancel))) return false;
  // The keypad modifier is not in this mask, so Enter on the numeric keypad works like Return.
  if ((key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != 0) return false;
  if (!isEnabled() || !isVisible()) return false;
  Click();
  // Returning true keeps the key from the window's own handling, such as a QDialog rejecting
  // itself on Escape. No member is used after Click, which may have destroyed the button.
  return true;
}

// ------------------------------------------------------------ accessibility --

QString FXCustomButton::AccessibleName() const { return ShownText(); }

QAccessible::State FXCustomButton::AccessibleState() const {
  QAccessible::State state;
  // A checked drop-down is drawn as an accent button but is not reported as checkable, because a
  // click does not flip it.
  if (FButtonKind == FXButtonKind::Toggle || FButtonKind == FXButtonKind::FlatToggle) {
    state.checkable = true;
    state.checked = FChecked;
  }
  state.pressed = InteractionState() == FXControlState::Press;
  state.defaultButton = FDefault;
  state.hasPopup = FButtonKind == FXButtonKind::Dropdown;
  return state;
}

QStringList FXCustomButton::AccessibleActions() const {
  QStringList actions{QAccessibleActionInterface::pressAction()};
  if (FButtonKind == FXButtonKind::Toggle || FButtonKind == FXButtonKind::FlatToggle) {
    actions << QAccessibleActionInterface::toggleAction();
  }
  return actions;
}

void FXCustomButton::DoAccessibleAction(const QString& name) {
  // Both actions run the full click sequence, so on a toggle they have the same effect. Unknown
  // names are ignored.
  if (name == QAccessibleActionInterface::pressAction() || name == QAccessibleActionInterface::toggleAction()) Click();
}

// ----------------------------------------------------------------- painting --

QFont FXCustomButton::CaptionFont() const { return font(); }

QSize FXCustomButton::sizeHint() const {
  const QFontMetricsF metrics(CaptionFont());
  FXButtonSizeInput input;
  input.TextHeight = QFontMetrics(CaptionFont()).height();
  if (FShowText) {
    const double widest = std::max(metrics.horizontalAdvance(FText),
                                   FStateText.isEmpty() ? 0.0 : metrics.horizontalAdvance(FStateText));
    input.TextWidth = static_cast<int>(std::ceil(widest));
  }
  // An icon in either display reserves the room, so that the size stays the same when the state
  // display switches. LayoutRects, in contrast, looks only at what is shown at the moment.
  input.HasIcon = FImage.Shown() || FStateImage.Shown();
  input.ImageScale = FImageScale;
  input.LineWidth = FLineWidth;
  input.Margin = FMargin;
  input.DropdownIndicator = FButtonKind == FXButtonKind::Dropdown;
  return FXButtonPreferredSize(input);
}

FXButtonLayoutResult FXCustomButton::LayoutRects() const {
  const QFontMetrics metrics(CaptionFont());
  FXButtonLayoutInput input;
  input.Content = rect();
  input.LineWidth = FLineWidth;
  input.Margin = FMargin;
  input.DropdownIndicator = FButtonKind == FXButtonKind::Dropdown;
  input.TextHeight = metrics.height();
  // Rounded up: the whole-pixel advance can be a fraction short of what the
  // text needs, and the caption would then be cut with an ellipsis.
  input.TextWidth =
      FShowText ? static_cast<int>(std::ceil(QFontMetricsF(CaptionFont()).horizontalAdvance(ShownText()))) : 0;
  input.HasIcon = ShownImage().Shown();
  input.ImageScale = FImageScale;
  input.ImageLayout = FImageLayout;
  input.Horizontal = FLayoutHorizontal;
  input.Vertical = FLayoutVertical;
  input.WordWrap = FWordWrap;
  return FXButtonLayoutRects(input);
}

void FXCustomButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // The rounded face does not cover the corners of the rectangle, so they are filled first with
  // the colour that lies behind the button.
  painter.fillRect(rect(), ToQColor(BackgroundBehind(this)));

  const int position = Animation ? FAnimPosition : 255;
  const FXControlState previous = PreviousInteractionState();
  const FXControlState current = InteractionState();
  const FXColor background =
      ColorBlend(FStateColors.GetColor(false, previous), FStateColors.GetColor(false, current), position);
  const FXColor foreground =
      ColorBlend(FStateColors.GetColor(true, previous), FStateColors.GetColor(true, current), position);
  const bool accentFace = FXEffectiveButtonKind(FButtonKind, FChecked) == FXButtonKind::Accent;
  // On an accent face the accent itself would not show.
  const QColor detail = ToQColor(accentFace ? foreground : FDrawColors.Accent());
  const double radius = FRoundness / 2.0;

  const QRectF face = FXFaceRect(QRectF(rect()), FBorderWidth);
  const QPainterPath path = FXPaintFace(
      painter, {QRectF(rect()), radius, ToQColor(background), ToQColor(ColorBlend(background, foreground, 40)),
                static_cast<double>(FBorderWidth)});

  switch (FDetail) {
    case FXDetailType::Underline: {
      painter.save();
      // The clip cuts the ends of the line along the face's rounded corners. It is undone by
      // restore, otherwise everything drawn later would be clipped too.
      painter.setClipPath(path);
      painter.fillRect(QRectF(face.left(), face.bottom() - FLineWidth, face.width(), FLineWidth), detail);
      painter.restore();
      break;
    }
    case FXDetailType::Outline: {
      // A pen is centred on the path it draws, so moving in by half its width, 1.5 for a width of
      // 3, keeps the outline's outer edge on the edge of the face.
      const double inset = FLineWidth / 2.0;
      painter.setPen(QPen(detail, FLineWidth));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(face.adjusted(inset, inset, -inset, -inset), radius, radius);
      break;
    }
    case FXDetailType::None: break;
  }

  if (FLeftAccentPill && FChecked) {
    // The pill is half as high as the face and centred on it: on a face 32 high it is 16 high and
    // starts 8 below the top. The line width serves both as its thickness and as its distance from
    // the left edge.
    const double pillHeight = face.height() / 2;
    const QRectF pill(face.left() + FLineWidth, face.center().y() - pillHeight / 2, FLineWidth, pillHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(detail);
    painter.drawRoundedRect(pill, FLineWidth / 2, FLineWidth / 2);
  }

  const FXButtonLayoutResult layout = LayoutRects();
  const QColor text = ToQColor(foreground);
  ShownImage().Draw(painter, layout.Icon, text);
  if (FShowText && !layout.Caption.isEmpty()) {
    QFont font = CaptionFont();
    if (FButtonKind == FXButtonKind::Link && current != FXControlState::None) font.setUnderline(true);
    painter.setFont(font);
    painter.setPen(text);
    QString caption = ShownText();
    // Only single-line captions are shortened. The measurement uses the font that will be drawn,
    // including a link's underline.
    if ((layout.TextFlags & Qt::TextSingleLine) != 0) {
      caption = QFontMetrics(font).elidedText(caption, Qt::ElideRight, layout.Caption.width());
    }
    painter.drawText(layout.Caption, layout.TextFlags, caption);
  }

  if (!layout.Indicator.isEmpty()) {
    // The arrow is 2k wide and k high, sized by the shorter side of its area. An area of 30 by 19
    // gives k of about 3.2, so the arrow is about 6.3 by 3.2 before the pen's width is added.
    const double k = std::min(layout.Indicator.width(), layout.Indicator.height()) / 6.0;
    const QPointF centre = QRectF(layout.Indicator).center() + QPointF(0, FArrowOffset);
    QPainterPath arrow;
    arrow.moveTo(centre + QPointF(-k, -k / 2));
    arrow.lineTo(centre + QPointF(0, k / 2));
    arrow.lineTo(centre + QPointF(k, -k / 2));
    painter.setPen(QPen(text, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(arrow);
  }
  // Drawn last so that the face, the details and the caption do not cover the focus mark.
  PaintFocusCue(painter, radius);
}

}  // namespace lumen
