/*
 * Implements the text line widgets: a caption that can wrap and size itself, two variants that
 * derive their caption from a format or a list of items, and a marquee. Caption setters store the
 * value, resize the control if auto-sizing is on, then reset the drawing offset and ask for a
 * repaint; the variants feed their text through SetText and so take the same path. The marquee
 * instead recomputes its rectangles and motion in UpdateRects, which also starts or stops its
 * timer, while Tick moves the position that paintEvent reads. Measuring and painting must use the
 * same font and text flags, or the computed sizes won't match what is drawn.
 */
#include "lumen/text_lines.h"

#include <QAccessible>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>


namespace lumen {

namespace {

int RightEdge(const QRect& r) { return r.x() + r.width(); }

// The caption without its access-key marks, as a screen reader reads it.
QString StripAccelChars(const QString& text) {
  QString result;
  result.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    // Skips the mark and copies the character after it, so "Save && &Exit" becomes "Save & Exit";
    // a lone "&" at the end is dropped.
    if (text[i] == QChar('&') && i + 1 < text.size()) ++i;
    else if (text[i] == QChar('&')) continue;
    result += text[i];
  }
  return result;
}

}  // namespace

// --- FXTextLineControl ---------------------------------------------------

FXTextLineControl::FXTextLineControl(QWidget* parent) : FXControl(parent) {
  setFocusPolicy(Qt::NoFocus);  // text lines are never tab stops
}

void FXTextLineControl::SetAlign(FXAlign value) {
  if (value == FAlign) return;
  FAlign = value;
  AlignChanged();
}

void FXTextLineControl::SetTransparent(bool value) {
  if (value == FTransparent) return;
  FTransparent = value;
  update();
}

void FXTextLineControl::SetHitTest(bool value) {
  if (value == FHitTest) return;
  FHitTest = value;
  // The attribute has the opposite sense: with hit testing off, mouse events go to whatever lies
  // beneath this widget.
  setAttribute(Qt::WA_TransparentForMouseEvents, !value);
}

void FXTextLineControl::SetOpacity(int value) {
  // Clamped before the comparison, so that setting 300 on a fully opaque control counts as no
  // change.
  value = std::clamp(value, 0, 255);
  if (value == FOpacity) return;
  FOpacity = value;
  update();
}

void FXTextLineControl::BeginPaint(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // Set before the background is filled, so that the background fades together with the text. The
  // marquee reads this value back for its edge fades.
  painter.setOpacity(FOpacity / 255.0);
  if (!FTransparent) painter.fillRect(rect(), ToQColor(Background()));
  painter.setFont(font());
}

void FXTextLineControl::AnnounceTextChange() {
  // Spares building the event when no assistive technology is listening.
  if (!QAccessible::isActive()) return;
  QAccessibleEvent nameChanged(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&nameChanged);
}

// A transparent control paints no background of its own, so a fade has to blend into what shows
// through from behind.
FXColor FXTextLineControl::BlendBackground() const { return FTransparent ? BackgroundBehind(this) : Background(); }

// --- FXCustomTextBox -----------------------------------------------------

FXCustomTextBox::FXCustomTextBox(QWidget* parent) : FXTextLineControl(parent), FText(QStringLiteral("Hello World")) {
  resize(180, 30);
  AutoSizeIfAble();
}

void FXCustomTextBox::SetText(const QString& value) {
  if (value == FText) return;
  FText = value;
  // The size is settled first, so the repaint requested by UpdateRects already applies to the new
  // geometry.
  AutoSizeIfAble();
  UpdateRects();
  AnnounceTextChange();
}

void FXCustomTextBox::SetUseAccentAsForeground(bool value) {
  if (value == FUseAccentAsForeground) return;
  FUseAccentAsForeground = value;
  update();
}

void FXCustomTextBox::SetLayoutHorizontal(TLayout value) {
  if (value == FHorzLayout) return;
  FHorzLayout = value;
  // No auto-size here: alignment doesn't change how much room the text needs. It only decides
  // which edge stays put at the next size change.
  UpdateRects();
}

void FXCustomTextBox::SetLayoutVertical(TLayout value) {
  if (value == FVertLayout) return;
  FVertLayout = value;
  UpdateRects();
}

void FXCustomTextBox::SetAutoSize(bool value) {
  if (value == FAutoSize) return;
  FAutoSize = value;
  AutoSizeIfAble();
  UpdateRects();
}

void FXCustomTextBox::SetWordWrap(bool value) {
  if (value == FWordWrap) return;
  FWordWrap = value;
  AutoSizeIfAble();
  UpdateRects();
}

void FXCustomTextBox::SetShowAccelChar(bool value) {
  if (value == FShowAccelChar) return;
  FShowAccelChar = value;
  AutoSizeIfAble();
  UpdateRects();
}

void FXCustomTextBox::SetElipsis(bool value) {
  if (value == FElipsis) return;
  FElipsis = value;
  // Measuring ignores the ellipsis, so the size stays as it is and only the painting changes.
  UpdateRects();
}

void FXCustomTextBox::SetInnerMargin(int value) {
  value = std::max(0, value);
  if (value == FInnerMargin) return;
  FInnerMargin = value;
  AutoSizeIfAble();
  UpdateRects();
}

void FXCustomTextBox::UpdateRects() {
  // Any change to the text or its layout drops a shift of the drawn text, since that shift
  // belonged to the old layout.
  FDrawOffset = QPoint(0, 0);
  update();
}

void FXCustomTextBox::AutoSizeIfAble() {
  if (FAutoSize && CanUpdate()) UpdateAutoSize();
}

QRect FXCustomTextBox::InnerRect() const {
  // Margins wider than the control make this rectangle's size negative; MeasureText guards its
  // width against that.
  return TextRect().adjusted(FInnerMargin, FInnerMargin, -FInnerMargin, -FInnerMargin);
}

// Shared by measuring, eliding and painting. With access keys on, "&" marks the next letter and
// takes no width; with them off it is drawn as an ordinary character, so mixing the flags would
// give wrong widths.
int FXCustomTextBox::TextFlags() const { return Qt::TextSingleLine | (FShowAccelChar ? Qt::TextShowMnemonic : 0); }

QStringList FXCustomTextBox::Lines() const {
  if (!FWordWrap) return {FText};
  const QFontMetrics metrics(font());
  const int flags = TextFlags();
  return FXBreakTextLines(FText, InnerRect().width(),
                          [&](const QString& word) { return metrics.size(flags, word).width(); });
}

QSize FXCustomTextBox::MeasureText() const {
  const QFontMetrics metrics(font());
  QSize text;
  // Three lines of 16 pixels with a margin of 4 need a height of 3 * 16 + 8 = 56.
  if (FWordWrap) {
    // A wrapped text keeps the width it is wrapped in and grows downwards.
    text = QSize(std::max(0, InnerRect().width()), static_cast<int>(Lines().size()) * metrics.height());
  } else {
    text = QSize(metrics.size(TextFlags(), FText).width(), metrics.height());
  }
  // The margins are part of what the text needs, so that sizing a control
  // twice gives the same size and the text is never cut by its own margin.
  return text + QSize(2 * FInnerMargin, 2 * FInnerMargin);
}

// The difference between the outer size and the contents rectangle is the frame. For a wrapped
// text the hint depends on the control's present width, because that decides the number of lines.
QSize FXCustomTextBox::sizeHint() const { return MeasureText() + (size() - contentsRect().size()); }

void FXCustomTextBox::UpdateAutoSize() {
  // setGeometry below can call resizeEvent at once, which leads back here through AutoSizeIfAble;
  // FSizing ends that loop.
  if (!FAutoSize || FSizing) return;
  FSizing = true;
  FXAutoSizeRequest request;
  request.Bounds = geometry();
  request.Content = MeasureText();
  request.Frame = size() - contentsRect().size();
  request.Align = Align();
  request.Horizontal = FHorzLayout;
  request.Vertical = FVertLayout;
  const QRect bounds = FXAutoSizeBounds(request);
  if (bounds != geometry()) setGeometry(bounds);
  FSizing = false;
}

// With access keys off an "&" is part of the visible text, so it is kept in the name as well.
QString FXCustomTextBox::AccessibleName() const { return FShowAccelChar ? StripAccelChars(FText) : FText; }

void FXCustomTextBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  BeginPaint(painter);
  painter.setPen(ToQColor(FUseAccentAsForeground ? DrawColors().Accent() : DrawColors().ForeGround()));

  const QRect area = InnerRect().translated(FDrawOffset);
  const QFontMetrics metrics(font());
  const int flags = TextFlags();
  const Qt::Alignment horizontal = FXHorizontalAlignment(FHorzLayout);
  auto shown = [&](const QString& line, int width) {
    return FElipsis ? metrics.elidedText(line, Qt::ElideRight, width, flags) : line;
  };

  // Qt places an unwrapped text by both alignments in one call. Wrapped lines are placed by hand
  // below, using the same breaks that MeasureText counted.
  if (!FWordWrap) {
    painter.drawText(area, static_cast<int>(horizontal | FXVerticalAlignment(FVertLayout)) | flags,
                     shown(FText, area.width()));
    return;
  }
  const QStringList lines = Lines();
  const int lineHeight = metrics.height();
  // Three lines of 16 in an area of 60 start at 6 when centred and at 12 at the far end. If the
  // lines are taller than the area the offset is negative, and the first lines begin above it.
  int y = area.y() + FXLayoutOffset(FVertLayout, area.height(), static_cast<int>(lines.size()) * lineHeight);
  for (const QString& line : lines) {
    const QRect strip(area.x(), y, area.width(), lineHeight);
    painter.drawText(strip, static_cast<int>(horizontal | Qt::AlignVCenter) | flags, shown(line, area.width()));
    y += lineHeight;
  }
}

void FXCustomTextBox::resizeEvent(QResizeEvent* event) {
  FXTextLineControl::resizeEvent(event);
  // A new width can change the number of wrapped lines, so the height has to be worked out again.
  // A box without a parent keeps the size it was just given, though changes to its text or font
  // still auto-size it.
  if (parentWidget() != nullptr) AutoSizeIfAble();
  UpdateRects();
}

void FXCustomTextBox::changeEvent(QEvent* event) {
  FXTextLineControl::changeEvent(event);
  // Both events alter what MeasureText and the frame are computed from: the glyph sizes or the
  // contents margins.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::ContentsRectChange) {
    AutoSizeIfAble();
    UpdateRects();
  }
}

// --- FXValueTextBox ------------------------------------------------------

FXValueTextBox::FXValueTextBox(QWidget* parent) : FXCustomTextBox(parent) { UpdateValue(); }

void FXValueTextBox::SetValueFormat(const QString& value) {
  if (value == FValueFormat) return;
  FValueFormat = value;
  UpdateValue();
}

void FXValueTextBox::SetValueName(const QString& value) {
  if (value == FValueName) return;
  FValueName = value;
  UpdateValue();
}

void FXValueTextBox::SetValue(const QString& value) {
  if (value == FValue) return;
  FValue = value;
  UpdateValue();
}

void FXValueTextBox::SetFlipOrder(bool value) {
  if (value == FFlipOrder) return;
  FFlipOrder = value;
  UpdateValue();
}

// The caption is derived data: a text set directly lasts only until the next change of format,
// name, value or order that yields a different one. A change the format doesn't show, such as a
// new name with "%1:s", produces the same text and so causes no repaint or announcement.
void FXValueTextBox::UpdateValue() {
  const QString text = FXFormatValue(FValueFormat, FValueName, FValue, FFlipOrder);
  if (text != Text()) SetText(text);
}

// --- FXTextItems ---------------------------------------------------------

void FXTextItems::Changed() {
  // Runs synchronously after the list has been modified, so the handler sees the new items. An
  // unset handler is allowed.
  if (OnChange) OnChange();
}

void FXTextItems::Add(const QString& item) {
  FItems.append(item);
  Changed();
}

void FXTextItems::Insert(int index, const QString& item) {
  // Out-of-range positions are pulled to the nearest end: in a list of three, 99 appends and -5
  // inserts at the front. Delete and Put ignore such an index and send no notification.
  FItems.insert(std::clamp<qsizetype>(index, 0, FItems.size()), item);
  Changed();
}

void FXTextItems::Delete(int index) {
  if (index < 0 || index >= FItems.size()) return;
  FItems.removeAt(index);
  Changed();
}

void FXTextItems::Put(int index, const QString& item) {
  if (index < 0 || index >= FItems.size()) return;
  FItems[index] = item;
  Changed();
}

void FXTextItems::Clear() {
  FItems.clear();
  Changed();
}

void FXTextItems::Assign(const QStringList& items) {
  // Replaces the whole list with a single notification, where clearing and adding would show the
  // states in between.
  FItems = items;
  Changed();
}

// --- FXAnimatedTextBox ---------------------------------------------------

FXAnimatedTextBox::FXAnimatedTextBox(QWidget* parent, FXClock* clock)
    : FXCustomTextBox(parent), FTimer((clock != nullptr ? *clock : DefaultClock()).CreateTimer()) {
  // Both callbacks capture `this`; the destructor stops the timer so that no step is triggered
  // while the object is being torn down.
  FItems.OnChange = [this] { ItemsChanged(); };
  FTimer->OnTimeout = [this] { Step(); };
  ShowItem();
  UpdateTimer();
}

FXAnimatedTextBox::~FXAnimatedTextBox() { FTimer->Stop(); }

void FXAnimatedTextBox::SetItems(const QStringList& items) {
  // Must come before Assign, which calls ItemsChanged at once and displays the item at FPosition.
  FPosition = 0;
  FItems.Assign(items);
}

void FXAnimatedTextBox::SetAnimating(bool value) {
  if (value == FAnimating) return;
  FAnimating = value;
  UpdateTimer();
}

void FXAnimatedTextBox::SetDelay(int value) {
  if (value == FDelay) return;
  FDelay = value;
  UpdateTimer();
}

void FXAnimatedTextBox::SetAdderMode(bool value) {
  if (value == FAdderMode) return;
  FAdderMode = value;
  ShowItem();
}

void FXAnimatedTextBox::SetAdderText(const QString& value) {
  if (value == FAdderText) return;
  FAdderText = value;
  ShowItem();
}

void FXAnimatedTextBox::UpdateTimer() {
  // A step time of zero stops the line, as a timer without an interval does.
  if (FAnimating && FDelay > 0) {
    // A timer already running at the right interval is left alone, so its current wait doesn't
    // start over.
    if (!FTimer->Active() || FTimer->Interval() != FDelay) FTimer->Start(FDelay);
  } else {
    FTimer->Stop();
  }
}

void FXAnimatedTextBox::ItemsChanged() {
  // Deleting items can leave the position past the end; it then starts again at the first. An
  // empty list also ends at 0, where ShowItem puts up "No items".
  if (FPosition >= Count() || Count() == 0) FPosition = 0;
  ShowItem();
}

void FXAnimatedTextBox::ShowItem() { SetText(FXAnimatedItemText(FItems.List(), FPosition, FAdderMode, FAdderText)); }

void FXAnimatedTextBox::Step() {
  // A hidden line keeps its place and goes on from there once shown.
  if (!isVisible()) return;
  // Shows first, then advances, so between ticks FPosition names the item that the next tick will
  // show. With three items at position 2, this tick shows the third and wraps to 0.
  ShowItem();
  ++FPosition;
  if (FPosition >= Count()) FPosition = 0;
}

// --- FXScrollText --------------------------------------------------------

FXScrollText::FXScrollText(QWidget* parent, FXClock* clock)
    : FXTextLineControl(parent),
      FText(QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit.")),
      FAnimateTimer((clock != nullptr ? *clock : DefaultClock()).CreateTimer()) {
  // The handler is in place before UpdateRects, which may start the timer straight away if the
  // text doesn't fit.
  FAnimateTimer->OnTimeout = [this] { Tick(); };
  resize(180, 30);
  UpdateRects();
  ResetPosition();
}

FXScrollText::~FXScrollText() { FAnimateTimer->Stop(); }

bool FXScrollText::Scrolling() const { return FAnimateTimer->Active(); }

void FXScrollText::SetText(const QString& value) {
  if (value == FText) return;
  FText = value;
  UpdateRects();
  // The old offsets were measured against the previous text's width, so the new text begins with a
  // full rest.
  ResetPosition();
  update();
  AnnounceTextChange();
}

void FXScrollText::SetTextSpacing(int value) {
  if (value == FTextSpacing) return;
  FTextSpacing = value;
  UpdateRects();
  ResetPosition();
  update();
}

void FXScrollText::SetSpacePercent(int value) {
  if (value == FSpacePercent) return;
  FSpacePercent = value;
  // The cycle isn't restarted: the next moving tick computes the second copy's offset from the new
  // gap.
  UpdateRects();
  update();
}

void FXScrollText::SetFadeSize(int value) {
  if (value == FFadeSize) return;
  FFadeSize = value;
  // The fade has no influence on the rectangles, so the motion is updated directly without a new
  // layout.
  FMotion.FadeSize = value;
  update();
}

void FXScrollText::SetImage(const FXIconSelect& value) {
  if (value == FImage) return;
  FImage = value;
  UpdateRects();
  update();
}

void FXScrollText::SetImageScale(double value) {
  if (value == FImageScale) return;
  FImageScale = value;
  UpdateRects();
  update();
}

void FXScrollText::SetAnimationDelay(int value) {
  if (value == FAnimationDelay) return;
  FAnimationDelay = value;
  FMotion.AnimationDelay = value;
  // A resting line starts its rest again with the new length; a moving one finishes its cycle and
  // uses the delay at the next rest.
  if (FPosition.AnimateValue < 0) FPosition.AnimateValue = -value;
}

void FXScrollText::SetAnimationSpeed(int value) {
  if (value == FAnimationSpeed) return;
  FAnimationSpeed = value;
  FMotion.AnimationSpeed = value;
}

void FXScrollText::SetLayoutHorizontal(TLayout value) {
  if (value == FHorzLayout) return;
  FHorzLayout = value;
  UpdateRects();
  update();
}

void FXScrollText::SetLayoutVertical(TLayout value) {
  if (value == FVertLayout) return;
  FVertLayout = value;
  UpdateRects();
  update();
}

void FXScrollText::ScaleChanged(double factor) {
  // The factor applies to the current spacing, so successive changes accumulate: 6 becomes 9 at
  // 1.5. Halves go to the even neighbour, so 5 at 0.5 becomes 2.
  SetTextSpacing(static_cast<int>(std::nearbyint(FTextSpacing * factor)));
}

// Measures the text and icon, stores the resulting rectangles and refreshes every field of
// FMotion, so the next tick works with matching lengths. It neither touches FPosition nor requests
// a repaint; callers add those where they need them.
void FXScrollText::UpdateRects() {
  const QFontMetrics metrics(font());
  FXScrollTextLayoutRequest request;
  request.DrawRect = contentsRect();
  request.TextHeight = metrics.size(Qt::TextSingleLine, QStringLiteral("ABC...")).height();
  request.TextWidth = metrics.horizontalAdvance(FText);
  request.ShowImage = FImage.Shown();
  request.ImageScale = FImageScale;
  request.TextSpacing = FTextSpacing;
  request.SpacePercent = FSpacePercent;
  request.Horizontal = FHorzLayout;
  request.Vertical = FVertLayout;
  const FXScrollTextLayout layout = FXLayoutScrollText(request);

  FDrawRect = request.DrawRect;
  FImageRect = layout.ImageRect;
  FTextRect = layout.TextRect;
  FImageSize = layout.ImageSize;
  FMotion.AnimateWidth = layout.AnimateWidth;
  FMotion.AnimateSpace = layout.AnimateSpace;
  FMotion.AnimateMax = layout.AnimateMax;
  FMotion.FadeSize = FFadeSize;
  FMotion.AnimationSpeed = FAnimationSpeed;
  FMotion.AnimationDelay = FAnimationDelay;
  FFadeRight = layout.Scrolls;
  // The timer runs only while the text doesn't fit. One that is already active isn't restarted, so
  // repeated layout changes don't hold up the next tick.
  if (!layout.Scrolls) {
    FAnimateTimer->Stop();
  } else if (!FAnimateTimer->Active()) {
    FAnimateTimer->Start(kTickMs);
  }
}

void FXScrollText::ResetPosition() { FPosition = FXScrollRest(FAnimationDelay); }

void FXScrollText::Tick() {
  // Ticks during the rest change nothing visible and return false, which saves repainting a still
  // line.
  if (FXScrollTick(FPosition, FMotion)) update();
}

void FXScrollText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  BeginPaint(painter);
  const QColor foreground = ToQColor(DrawColors().ForeGround());
  const bool showImage = FImage.Shown();

  auto drawCopy = [&](int offset) {
    const QRect text = FTextRect.translated(offset, 0);
    // A copy whose text has passed the left edge is skipped along with its icon, which lies
    // further left still.
    if (RightEdge(text) < 0) return;
    painter.setPen(foreground);
    painter.drawText(text, static_cast<int>(Qt::AlignLeft | FXVerticalAlignment(FVertLayout)) | Qt::TextSingleLine,
                     FText);
    if (!showImage || FImageSize <= 0) return;
    const QRect area = FImageRect.translated(offset, 0);
    // Centres the square icon in its slot: 16 pixels in a slot 28 wide and 30 high leave 6 at each
    // side and 7 above and below.
    const QRectF icon(area.x() + (area.width() - FImageSize) / 2.0, area.y() + (area.height() - FImageSize) / 2.0,
                      FImageSize, FImageSize);
    FImage.Draw(painter, icon, foreground);
  };
  drawCopy(FPosition.Offset);
  // At rest both copies sit in the same place: draw it once.
  if (FPosition.OffsetEnd != FPosition.Offset) drawCopy(FPosition.OffsetEnd);

  // Fades: the background drawn over single columns, nearly opaque at the
  // edge and clear FadeSize columns in.
  const double opacity = painter.opacity();
  const QColor background = ToQColor(BlendBackground());
  auto fadeColumn = [&](int x, int alpha) {
    // Computed from the opacity saved above, not the painter's current one; otherwise the factors
    // would multiply from column to column. The painter is left with the last column's opacity, so
    // the fades have to be drawn after everything else.
    painter.setOpacity(opacity * alpha / 255.0);
    painter.fillRect(QRect(x, FDrawRect.y(), 1, FDrawRect.height()), background);
  };
  if (FPosition.FadeLeft) {
    // The left fade widens with the scrolling instead of appearing at full width: at 10 pixels
    // scrolled it covers 10 columns, and from FFadeSize on it keeps that width.
    const int n = std::min(FFadeSize, FPosition.AnimateValue);
    for (int e = 1; e <= n; ++e) fadeColumn(e - 1, FXFadeOpacity(e, n));
  }
  if (FFadeRight) {
    // Counts inwards from the widget's last column, width() - 1. A fade size of zero or less draws
    // no columns.
    for (int e = 1; e <= FFadeSize; ++e) fadeColumn(width() - e, FXFadeOpacity(e, FFadeSize));
  }
}

void FXScrollText::resizeEvent(QResizeEvent* event) {
  FXTextLineControl::resizeEvent(event);
  UpdateRects();
  // The new width may change where the text sits and whether it scrolls at all, so the cycle
  // begins again from its rest.
  ResetPosition();
}

void FXScrollText::changeEvent(QEvent* event) {
  FXTextLineControl::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::ContentsRectChange) {
    // Text width, icon size and the content area all come from the font or the contents margins,
    // so either change calls for a new layout and may start or stop the timer.
    UpdateRects();
    update();
  }
}

}  // namespace lumen
