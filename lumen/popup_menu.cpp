/*
 * Lays out, places, paints and runs popup menus with nested sub-menus, each level in a window of
 * its own. An opening goes from PopupAtPoint through OpenWindow to TPopupWindow::Open, which
 * measures the items, has the two free layout functions compute rows and a screen rectangle, and
 * then animates the window in. Mouse, keyboard and accessibility input ends in the component's
 * ClickItem and OpenChild, which know nothing of pixels beyond the parent window's edges. Windows
 * are hidden and reused between openings, and they hold only a plain pointer to their component,
 * so Detach must clear it before the component goes. Handlers set by callers may destroy items or
 * the whole menu, which is why shared alive flags are taken before a handler runs and tested after
 * it.
 */
#include "lumen/popup_menu.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "lumen/animation.h"
#include "lumen/control.h"
#include "lumen/icon_font.h"

namespace lumen {

// ------------------------------------------------------------------ rows --

FXPopupRowsResult FXPopupRowLayout(const std::vector<FXPopupRowInput>& rows, int minimumWidth, int arrowWidth) {
  // Every input gets a row, even a separator that is not drawn, so that Rows[i] belongs to
  // rows[i]. The window relies on this when it pairs rows with items.
  FXPopupRowsResult result;
  bool anyIcon = false;
  for (const FXPopupRowInput& row : rows) {
    if (row.Separator) continue;
    result.CheckColumn = result.CheckColumn || row.Checkable;
    anyIcon = anyIcon || row.HasIcon;
  }
  // With a check column the mark occupies x 20 to 40, so icons move to 55; without one the icons
  // start at 20 themselves.
  const int iconX = result.CheckColumn ? 55 : 20;
  int width = std::max(kPopupMinimumWidth, minimumWidth);
  int y = kPopupPadding;
  bool previousSeparator = true;  // a separator at the top is merged away too
  for (const FXPopupRowInput& in : rows) {
    FXPopupRow row;
    row.Top = y;
    row.Separator = in.Separator;
    if (in.Separator) {
      // Of several separators in a row only the first is drawn. The others keep a row of height 0
      // and so move nothing below them.
      row.Drawn = !previousSeparator;
      row.Height = row.Drawn ? 1 : 0;
      previousSeparator = true;
    } else {
      row.Height = kPopupRowHeight;
      row.IconX = iconX;
      // Without a check column all texts line up behind the icons as soon as one row has an icon:
      // 20 + 35 = 55. With a check column a row without an icon starts its text in the icon's
      // place at 55, while a row with one starts at 90.
      row.TextX = (in.HasIcon || (anyIcon && !result.CheckColumn)) ? iconX + 35 : iconX;
      // Each part brings a gap of 20 with it. Text at 55 that is 100 wide needs 175; a shortcut of
      // 40 makes it 235, and an arrow of 16 makes it 271. The widest row sets the width of the
      // window.
      int need = row.TextX + in.TextWidth + 20;
      if (in.ShortcutWidth > 0) need += in.ShortcutWidth + 20;
      if (in.HasChildren) need += arrowWidth + 20;
      width = std::max(width, need);
      previousSeparator = false;
    }
    y += row.Height;
    result.Rows.push_back(row);
  }
  result.Width = width;
  // y already contains the padding above the first row, so only the lower padding is added here.
  result.Height = y + kPopupPadding;
  return result;
}

// ------------------------------------------------------------- placement --

FXPopupPlacementResult FXPopupPlacement(const FXPopupPlacementInput& in) {
  FXPopupPlacementResult result;
  const QRect& work = in.WorkArea;
  // The first y below the work area. QRect::bottom() would be one less, so the edge is computed
  // from the height.
  const int bottom = work.y() + work.height();
  const int spaceBelow = bottom - in.DropPoint.y();
  const int spaceAbove = in.DropPoint.y() - work.y();
  // Opening upward needs both a lack of room below and more room above. A menu of 300 with 200
  // below and 500 above goes up; with equal room it stays below and scrolls.
  result.Upward = in.FullHeight > spaceBelow && spaceAbove > spaceBelow;
  const int space = result.Upward ? spaceAbove : spaceBelow;

  int height = in.FullHeight;
  result.VisibleRows = in.RowCount;
  if (space < in.FullHeight) {
    result.ScrollArrows = true;
    // Counts full-height rows only, so separators are not allowed for. At least one row is kept
    // even where the space is smaller than that, and the checks on y below deal with the overhang.
    result.VisibleRows = std::max(1, (space - 2 * kPopupPadding) / kPopupRowHeight);
    height = std::min(in.FullHeight, result.VisibleRows * kPopupRowHeight + 2 * kPopupPadding);
  }

  int x = in.DropPoint.x();
  // FlipX is where the right edge goes when the menu would pass the right side. With a work area
  // ending at 1000, a drop at 900, a width of 200 and FlipX 700, the menu starts at 500.
  if (x + in.Width > work.x() + work.width()) x = in.FlipX - in.Width;
  // The left edge wins last: a menu wider than the room left of FlipX starts at the work area's
  // edge.
  x = std::max(x, work.x());
  int y = result.Upward ? in.DropPoint.y() - height : in.DropPoint.y();
  // Reached when even the shortened menu passes the lower edge, as the one-row minimum can make it
  // do.
  if (y + height > bottom) y = in.DropPoint.y() - height;
  y = std::max(y, work.y());
  result.Rect = QRect(x, y, in.Width, height);
  // Taken anew from the final place, since the corrections above may have changed the side.
  // ApplyHeight uses it to choose the edge that stays still while the window grows.
  result.Upward = y < in.DropPoint.y();
  return result;
}

// ---------------------------------------------------------------- window --

namespace {

// Used both to reserve width in the row layout and to paint the sub-menu arrow, so the two agree.
constexpr int kArrowSize = 16;
// Height of the strips at the top and bottom edge that carry the scroll arrows.
constexpr int kScrollMark = 17;

// A row as assistive technology sees it. The window paints every row itself;
// these empty children only carry the row's place, name and state.
class TPopupRowAccess : public FXControl {
 public:
  // Takes a lookup function instead of an item pointer, because items can be removed while the row
  // exists. The lookup then gives null, and name and state must cope with that.
  TPopupRowAccess(QWidget* parent, std::function<FXPopupItem*()> item, std::function<void()> press)
      : FXControl(parent), FItem(std::move(item)), FPress(std::move(press)) {
    // Mouse events must reach the window below, which does its own hit testing; a child that took
    // them would stop hover and clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  QAccessible::Role AccessibleRole() const override { return QAccessible::MenuItem; }
  QString AccessibleName() const override {
    const FXPopupItem* item = FItem();
    return item != nullptr ? item->Text : QString();
  }
  QAccessible::State AccessibleState() const override {
    QAccessible::State state;
    if (const FXPopupItem* item = FItem()) {
      // An item checked by code counts as checkable even without AutoCheck, the same rule that
      // Relayout uses for the check column.
      state.checkable = item->AutoCheck || item->Checked();
      state.checked = item->Checked();
      state.hasPopup = item->HasSubMenu();
      state.disabled = !item->Enabled;
    }
    return state;
  }
  QStringList AccessibleActions() const override { return {QAccessibleActionInterface::pressAction()}; }
  void DoAccessibleAction(const QString& name) override {
    if (name == QAccessibleActionInterface::pressAction()) FPress();
  }

 protected:
  void paintEvent(QPaintEvent*) override {}

 private:
  std::function<FXPopupItem*()> FItem;
  std::function<void()> FPress;
};

}  // namespace

// The window of one menu level. FShown and FLayout.Rows run in parallel: entry i of the first is
// the item index drawn in row i of the second. FHover is an item index while FScroll is a row
// index, and the two differ as soon as an item is hidden. The window has no parent widget; its
// component creates it and disposes of it with deleteLater.
class TPopupWindow : public FXControl {
 public:
  TPopupWindow(FXPopupComponent* owner, FXPopupMenu& top)
      : FXControl(nullptr), FOwner(owner), FAnim(std::make_unique<FXIntAnim>(top.Clock())) {
    // A Tool window, unlike a Qt::Popup, is not closed by Qt on a click elsewhere. changeEvent
    // does that when the window loses activation.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
    // Needed for the rounded shape: the corners that paintEvent leaves unpainted stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Popup Menu"));
    // Without tracking, move events would come only while a button is held, and hovering would not
    // work.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    QFont font = this->font();
    font.setFamily(ThemeManager().FormFont);
    // Two thirds of the form font height but at least 8: a height of 24 gives 16, a height of 9
    // gives 8 rather than 6.
    font.setPixelSize(std::max(8, ThemeManager().FormFontHeight * 2 / 3));
    setFont(font);
    resize(kPopupMinimumWidth, 2 * kPopupPadding);
    FAnim->SetKind(FXAnimationKind::ReverseExpo);
    FAnim->SetDuration(0.15);
    FAnim->SetLatencyAdjustments(true);
    FAnim->SetLatencyCanSkipSteps(true);
    FAnim->OnStep = [this](int, int) { AnimationStep(); };
  }

  // Cuts the window off from a component that is going away. The window may live on until the
  // event loop deletes it, so its handlers test FOwner for null before using it.
  void Detach() {
    FOwner = nullptr;
    FAnim->Stop();
  }

  QAccessible::Role AccessibleRole() const override { return QAccessible::PopupMenu; }
  QString AccessibleName() const override {
    if (FOwner == nullptr) return {};
    if (!FOwner->Text.isEmpty()) return FOwner->Text;
    // A menu without a caption is known by its object name.
    const auto* menu = dynamic_cast<const QObject*>(FOwner);
    // A component that is no QObject makes the cast give null, and its name is then empty.
    return menu != nullptr ? menu->objectName() : QString();
  }

  FXPopupMenu* Top() const { return FOwner != nullptr ? FOwner->TopMenu() : nullptr; }

  // The point and flipX are screen coordinates. The look is copied from the top menu, so sub-menus
  // share it. The order matters: the layout gives the size, the size gives the placement, and the
  // animation values come from the placement.
  void Open(const QPoint& drop, int flipX) {
    FXPopupMenu* top = Top();
    if (top == nullptr) return;
    FAnimation = top->AnimationType;
    FFlat = top->FlatMenu;
    FRadius = top->EnableRadius;
    FBorder = top->EnableBorder;
    UpdateColors();
    FHover = -1;
    FScroll = 0;
    FPressed = false;
    Relayout(top->MinimumWidth);

    QScreen* screen = QGuiApplication::screenAt(drop);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    FXPopupPlacementInput in;
    // With no screen at all a square of 65536 pixels stands in, large enough that ordinary menus
    // are neither flipped nor shortened.
    in.WorkArea = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1 << 16, 1 << 16);
    in.DropPoint = drop;
    in.FlipX = flipX;
    in.Width = FLayout.Width;
    in.FullHeight = FLayout.Height;
    in.RowCount = static_cast<int>(FShown.size());
    FPlacement = FXPopupPlacement(in);
    FFinal = FPlacement.Rect;

    // The window is reused, so an opening still running from last time must not step on with the
    // new values.
    FAnim->Stop();
    switch (FAnimation) {
      case FXAnimateSelection::Instant: ApplyHeight(FFinal.height()); break;
      case FXAnimateSelection::Opacity:
        // Made invisible before show(), otherwise the full menu would flash up before the fade
        // starts.
        setWindowOpacity(0);
        ApplyHeight(FFinal.height());
        FAnim->StartValue = 0;
        FAnim->EndValue = 255;
        break;
      case FXAnimateSelection::Linear:
      case FXAnimateSelection::Square:
        // Starts at an eighth of the height, 40 for a menu of 320, and never at 0.
        FAnim->StartValue = std::max(1, FFinal.height() / 8);
        FAnim->EndValue = FFinal.height();
        ApplyHeight(FAnim->StartValue);
        break;
    }
    // The window only turns see-through for the fade; every other opening
    // shows its first frame at once.
    if (FAnimation != FXAnimateSelection::Opacity && windowOpacity() < 1) setWindowOpacity(1);
    show();
    activateWindow();
    setFocus(Qt::PopupFocusReason);
    if (FAnimation != FXAnimateSelection::Instant) FAnim->Start();
  }

  bool Opening() const { return FAnim->Running(); }
  int Hover() const { return FHover; }
  int Scroll() const { return FScroll; }
  const FXPopupPlacementResult& Placement() const { return FPlacement; }

  // The row top of an item on the screen (for its sub-menu).
  int ItemScreenY(int index) const {
    const int row = RowOfItem(index);
    if (row < 0) return geometry().y();
    return geometry().y() + FLayout.Rows[static_cast<size_t>(row)].Top - Offset();
  }

  // Moves the hover to an item; from the mouse its sub-menu opens with it.
  void SetHover(int index, bool fromMouse) {
    // Repeated mouse moves over the same item end here, so OnHover runs once per change and an
    // open sub-menu is not disturbed.
    if (index == FHover || FOwner == nullptr) return;
    FHover = index;
    EnsureVisible(index);
    update();
    // Moving onto nothing only clears the highlight. An open sub-menu stays, so the pointer can
    // cross a separator or a disabled row.
    if (index < 0) return;
    // OnHover may destroy the menu or the item. The shared flags outlive both and can be read
    // afterwards, which the objects themselves could not.
    const std::shared_ptr<bool> alive = FOwnerAlive();
    if (isVisible() && !isActiveWindow()) activateWindow();
    FOwner->CloseWindowsForward(false);
    // Items may have been removed since the rows were laid out, so the index is checked against
    // the list again.
    if (index >= FOwner->Items.Count()) return;
    FXPopupItem& item = FOwner->Items.Item(index);
    const std::shared_ptr<bool> itemAlive = ItemAlive(item);
    if (item.OnHover) item.OnHover();
    if (!*alive || !*itemAlive || FOwner == nullptr) return;
    // The keyboard only moves the highlight; there the Right key opens the sub-menu.
    if (fromMouse && item.HasSubMenu() && !item.IsOpen()) FOwner->OpenChild(index);
  }

  void ScrollBy(int rows) {
    // Counted in rows. A menu that fits has a MaxScroll of 0, so the wheel does nothing in it.
    const int target = std::clamp(FScroll + rows, 0, MaxScroll());
    if (target == FScroll) return;
    FScroll = target;
    UpdateAccessRows();
    update();
  }

  // Selectable: visible, enabled and not a separator.
  std::vector<int> Selectable() const {
    // Built from the rows as laid out, but the item states are read now, so an item disabled or
    // hidden since the opening is left out.
    std::vector<int> result;
    if (FOwner == nullptr) return result;
    for (int index : FShown) {
      if (index >= FOwner->Items.Count()) continue;
      const FXPopupItem& item = FOwner->Items.Item(index);
      if (!item.IsSeparator() && item.Enabled && item.Visible) result.push_back(index);
    }
    return result;
  }

 protected:
  // Custom colours always come from the top menu, so they reach every sub-menu, and they replace
  // the theme's colours only when enabled.
  void UpdateColors() override {
    FXControl::UpdateColors();
    FXPopupMenu* top = Top();
    if (top != nullptr && top->CustomColors.Enabled()) FDrawColors.LoadFrom(top->CustomColors, ThemeManager().DarkTheme());
  }

  void paintEvent(QPaintEvent*) override {
    if (FOwner == nullptr) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor background = ToQColor(FFlat ? FDrawColors.BackGround() : FDrawColors.BackGroundInterior());
    const QColor foreground = ToQColor(FDrawColors.ForeGround());
    const QColor grey(0x80, 0x80, 0x80);
    // Inset by half a pixel, so that the one-pixel border runs through pixel centres and is not
    // smeared over two rows of pixels.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, FRadius ? 8 : 0, FRadius ? 8 : 0);
    painter.fillPath(shape, background);
    if (FBorder) {
      QColor line = foreground;
      line.setAlpha(40);
      painter.setPen(line);
      painter.drawPath(shape);
    }
    // Keeps rows that are partly scrolled away out of the padding at the top and bottom.
    painter.setClipRect(rect().adjusted(0, kPopupPadding, 0, -kPopupPadding));

    const int offset = Offset();
    QFont small = font();
    // Must be the same size that Relayout measures shortcuts with, or they would no longer fit the
    // width reserved for them.
    small.setPixelSize(std::max(6, font().pixelSize() * 5 / 6));
    for (size_t i = 0; i < FShown.size(); ++i) {
      // Items taken away while the window shows are skipped until it reopens.
      if (FShown[i] >= FOwner->Items.Count()) continue;
      const FXPopupRow& row = FLayout.Rows[i];
      const FXPopupItem& item = FOwner->Items.Item(FShown[i]);
      const int top = row.Top - offset;
      if (top + row.Height < 0 || top > height()) continue;
      if (row.Separator) {
        if (row.Drawn) {
          QColor line = foreground;
          line.setAlpha(60);
          painter.setPen(line);
          painter.drawLine(QPointF(10, top + 0.5), QPointF(width() - 10, top + 0.5));
        }
        continue;
      }
      const QColor text = item.Enabled ? foreground : grey;
      if (FShown[i] == FHover) {
        QColor highlight = foreground;
        highlight.setAlpha(FPressed ? 45 : 25);
        painter.setPen(Qt::NoPen);
        painter.setBrush(highlight);
        painter.drawRoundedRect(QRectF(10, top + 2, width() - 20, row.Height - 4), 4, 4);
      }
      if (FLayout.CheckColumn && item.Checked()) {
        const QRectF mark(20, top + (row.Height - 20) / 2.0, 20, 20);
        if (item.RadioItem) {
          painter.setPen(Qt::NoPen);
          painter.setBrush(text);
          painter.drawEllipse(mark.center(), 4, 4);
        } else {
          FXDrawGlyph(painter, mark, U'\uE73E', text);
        }
      }
      if (item.Image.Shown()) item.Image.Draw(painter, QRectF(row.IconX, top + (row.Height - 20) / 2.0, 20, 20), text);
      QFont textFont = font();
      textFont.setBold(item.IsDefault);
      painter.setFont(textFont);
      painter.setPen(text);
      // Right end of the shortcut text. In a window 300 wide it is 280; with an arrow, drawn from
      // 264 to 280, it moves to 244.
      int right = width() - 20;
      if (item.HasSubMenu()) {
        FXDrawGlyph(painter, QRectF(right - kArrowSize, top + (row.Height - kArrowSize) / 2.0, kArrowSize, kArrowSize),
                    U'\uE76C', text);
        right -= kArrowSize + 20;
      }
      if (!item.Shortcut.isEmpty()) {
        painter.setFont(small);
        painter.drawText(QRect(row.TextX, top, right - row.TextX, row.Height), Qt::AlignRight | Qt::AlignVCenter,
                         item.Shortcut);
        painter.setFont(textFont);
      }
      painter.drawText(QRect(row.TextX, top, width() - row.TextX - 20, row.Height), Qt::AlignLeft | Qt::AlignVCenter,
                       item.Text);
    }
    // The scroll marks reach to the window's edges, which the clip for the rows leaves out.
    painter.setClipping(false);
    if (FPlacement.ScrollArrows) {
      if (FScroll > 0) {
        // The strip is filled first, so that a row lying under the mark does not show through the
        // arrow.
        painter.fillRect(QRect(0, 0, width(), kScrollMark), background);
        FXDrawGlyph(painter, QRectF(0, 0, width(), kScrollMark), U'\uE70E', foreground);
      }
      if (FScroll < MaxScroll()) {
        painter.fillRect(QRect(0, height() - kScrollMark, width(), kScrollMark), background);
        FXDrawGlyph(painter, QRectF(0, height() - kScrollMark, width(), kScrollMark), U'\uE70D', foreground);
      }
    }
  }

  void mouseMoveEvent(QMouseEvent* event) override { SetHover(ItemAt(event->position().toPoint()), true); }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    // Affects only the strength of the highlight. The click itself is decided on release.
    FPressed = ItemAt(event->position().toPoint()) >= 0;
    update();
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    FPressed = false;
    const int index = ItemAt(event->position().toPoint());
    if (index < 0 || FOwner == nullptr) return;
    // Hovering first covers a release without a move before it. It can run OnHover, which may
    // close or destroy the menu, so owner and hover are both tested again before the click.
    SetHover(index, true);
    if (FOwner != nullptr && FHover == index) FOwner->ClickItem(index);
  }

  void wheelEvent(QWheelEvent* event) override {
    // One notch is 120 units, so 240 scrolls two rows. Smaller steps, as touchpads send, divide to
    // 0 and count as one row in their direction. Turning up is positive and lowers the scroll
    // position.
    const int notches = event->angleDelta().y() / 120;
    ScrollBy(-(notches != 0 ? notches : (event->angleDelta().y() < 0 ? -1 : event->angleDelta().y() > 0 ? 1 : 0)));
  }

  void keyPressEvent(QKeyEvent* event) override {
    if (FOwner == nullptr) return;
    const std::vector<int> selectable = Selectable();
    // At the end of the list when nothing is hovered or the hovered item can no longer be
    // selected. Down then starts at the first item and Up at the last; neither wraps around.
    const auto current = std::find(selectable.begin(), selectable.end(), FHover);
    switch (event->key()) {
      case Qt::Key_Down:
        if (selectable.empty()) break;
        if (current == selectable.end()) SetHover(selectable.front(), false);
        else if (current + 1 != selectable.end()) SetHover(*(current + 1), false);
        break;
      case Qt::Key_Up:
        if (selectable.empty()) break;
        if (current == selectable.end()) SetHover(selectable.back(), false);
        else if (current != selectable.begin()) SetHover(*(current - 1), false);
        break;
      case Qt::Key_Home:
        if (!selectable.empty()) SetHover(selectable.front(), false);
        break;
      case Qt::Key_End:
        if (!selectable.empty()) SetHover(selectable.back(), false);
        break;
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space:
        if (FHover >= 0) FOwner->ClickItem(FHover);
        break;
      case Qt::Key_Right:
        if (FHover >= 0 && FHover < FOwner->Items.Count() && FOwner->Items.Item(FHover).HasSubMenu()) {
          FXPopupItem& item = FOwner->Items.Item(FHover);
          FOwner->OpenChild(FHover);
          // From the keyboard the sub-menu starts on its first item.
          if (item.IsOpen()) {
            if (auto* window = static_cast<TPopupWindow*>(item.Window())) {
              const std::vector<int> inner = window->Selectable();
              if (!inner.empty()) window->SetHover(inner.front(), false);
            }
          }
        }
        break;
      // Left goes back one level, so it does nothing in the top menu. Escape closes the top menu
      // as well.
      case Qt::Key_Left:
        if (FOwner->Parent() != nullptr) CloseAndReturn();
        break;
      case Qt::Key_Escape: CloseAndReturn(); break;
      // Returns before accept(), leaving the fate of other keys to the base class.
      default: FXControl::keyPressEvent(event); return;
    }
    event->accept();
  }

  void changeEvent(QEvent* event) override {
    FXControl::changeEvent(event);
    // Only an open window that has just lost activation matters. One being hidden is no longer
    // visible and must not close the rest of the chain.
    if (event->type() != QEvent::ActivationChange || isActiveWindow() || !isVisible() || FOwner == nullptr) return;
    FXPopupMenu* top = Top();
    if (top == nullptr) return;
    // Moving between the windows of the same menu is not leaving it, and a
    // menu still opening has not been seen yet.
    for (FXPopupComponent* c = top; c != nullptr; c = c->OpenSubMenu()) {
      if (c->Window() == QApplication::activeWindow() || c->Opening()) return;
    }
    top->CloseWindowsForward(true);
  }

 private:
  // Closes this level and gives the keyboard back to the parent. The parent is read first, because
  // CloseMenu can detach the window and so clear FOwner.
  void CloseAndReturn() {
    FXPopupComponent* parent = FOwner->Parent();
    FOwner->CloseMenu();
    if (parent != nullptr && parent->Window() != nullptr && parent->IsOpen()) parent->Window()->activateWindow();
  }

  std::shared_ptr<bool> FOwnerAlive() const { return FOwner->AliveToken(); }
  static std::shared_ptr<bool> ItemAlive(FXPopupComponent& item) { return item.AliveToken(); }

  // Measures the visible items and rebuilds the rows. Hidden items get no row: with the second of
  // three items hidden, FShown is {0, 2} and row 1 is item 2. FOwner must be set.
  void Relayout(int minimumWidth) {
    FShown.clear();
    std::vector<FXPopupRowInput> inputs;
    const QFontMetricsF metrics(font());
    QFont small = font();
    small.setPixelSize(std::max(6, font().pixelSize() * 5 / 6));
    const QFontMetricsF smallMetrics(small);
    QFont bold = font();
    bold.setBold(true);
    const QFontMetricsF boldMetrics(bold);
    for (int i = 0; i < FOwner->Items.Count(); ++i) {
      const FXPopupItem& item = FOwner->Items.Item(i);
      if (!item.Visible) continue;
      FShown.push_back(i);
      FXPopupRowInput in;
      in.Separator = item.IsSeparator();
      in.HasIcon = item.Image.Shown();
      in.HasChildren = item.HasSubMenu();
      in.Checkable = item.AutoCheck || item.Checked();
      // Measured in bold for the default item, as it is painted, and rounded up so that a fraction
      // of a pixel does not cut the text.
      in.TextWidth =
          static_cast<int>(std::ceil((item.IsDefault ? boldMetrics : metrics).horizontalAdvance(item.Text)));
      in.ShortcutWidth =
          item.Shortcut.isEmpty() ? 0 : static_cast<int>(std::ceil(smallMetrics.horizontalAdvance(item.Shortcut)));
      inputs.push_back(in);
    }
    FLayout = FXPopupRowLayout(inputs, minimumWidth, kArrowSize);
    // One accessible child per shown item that is not a separator.
    for (TPopupRowAccess* row : FAccess) delete row;
    FAccess.clear();
    FAccessIndex.clear();
    for (size_t i = 0; i < FShown.size(); ++i) {
      if (FLayout.Rows[i].Separator) continue;
      const int index = FShown[i];
      // The lambdas may be called after the window has gone or its items have changed, so they
      // hold a guarded pointer and an index, and check both at each call.
      QPointer<TPopupWindow> self(this);
      auto* row = new TPopupRowAccess(
          this,
          [self, index]() -> FXPopupItem* {
            if (self == nullptr || self->FOwner == nullptr || index >= self->FOwner->Items.Count()) return nullptr;
            return &self->FOwner->Items.Item(index);
          },
          [self, index] {
            if (self != nullptr && self->FOwner != nullptr) self->FOwner->ClickItem(index);
          });
      FAccess.push_back(row);
      // Stores the row number, not the item index, since UpdateAccessRows looks up positions in
      // FLayout.Rows.
      FAccessIndex.push_back(static_cast<int>(i));
    }
    // FFinal still belongs to the previous opening here. Open calls ApplyHeight after the
    // placement, which sets the rows again with the right height.
    UpdateAccessRows();
  }

  void UpdateAccessRows() {
    const int offset = Offset();
    for (size_t k = 0; k < FAccess.size(); ++k) {
      const FXPopupRow& row = FLayout.Rows[static_cast<size_t>(FAccessIndex[k])];
      const int top = row.Top - offset;
      FAccess[k]->setGeometry(0, top, FLayout.Width, row.Height);
      // Shows a row to assistive technology only when it lies wholly between the paddings. The
      // final height is used, so rows do not come and go while the window grows.
      FAccess[k]->setVisible(top >= kPopupPadding && top + row.Height <= std::max(FFinal.height(), 1) - kPopupPadding);
    }
  }

  // Pixels the rows are moved up by the scroll position.
  int Offset() const {
    // Scrolling moves whole rows: with FScroll at 3, row 3 sits directly below the top padding. A
    // position outside the rows counts as unscrolled.
    if (FScroll <= 0 || FScroll >= static_cast<int>(FLayout.Rows.size())) return 0;
    return FLayout.Rows[static_cast<size_t>(FScroll)].Top - kPopupPadding;
  }

  int MaxScroll() const {
    const int rows = static_cast<int>(FLayout.Rows.size());
    const int room = FFinal.height() - 2 * kPopupPadding;
    // Finds the first row from which everything to the end fits. With ten equal rows and room for
    // four, that is row 6. If not even the last row fits, the last row is the limit.
    for (int s = 0; s < rows; ++s) {
      if (FLayout.Height - kPopupPadding - FLayout.Rows[static_cast<size_t>(s)].Top <= room) return s;
    }
    return std::max(0, rows - 1);
  }

  int RowOfItem(int index) const {
    const auto it = std::find(FShown.begin(), FShown.end(), index);
    return it == FShown.end() ? -1 : static_cast<int>(it - FShown.begin());
  }

  void EnsureVisible(int index) {
    const int row = RowOfItem(index);
    if (row < 0 || !FPlacement.ScrollArrows) return;
    const int room = FFinal.height() - 2 * kPopupPadding;
    int scroll = FScroll;
    // Scrolls no further than needed. An item above the view becomes the top row; for one below,
    // rows leave at the top until it fits, so with room for four equal rows row 5 moves the scroll
    // from 0 to 2.
    if (row < scroll) scroll = row;
    const auto& rows = FLayout.Rows;
    while (scroll < row && rows[static_cast<size_t>(row)].Top + rows[static_cast<size_t>(row)].Height -
                                   rows[static_cast<size_t>(scroll)].Top >
                               room) {
      ++scroll;
    }
    if (scroll != FScroll) {
      FScroll = std::min(scroll, MaxScroll());
      UpdateAccessRows();
    }
  }

  // The enabled, visible, non-separator item under a point, -1 for none.
  int ItemAt(const QPoint& point) const {
    if (FOwner == nullptr || !rect().contains(point)) return -1;
    const int offset = Offset();
    const int limit = height() - kPopupPadding;
    for (size_t i = 0; i < FShown.size(); ++i) {
      const FXPopupRow& row = FLayout.Rows[i];
      const int top = row.Top - offset;
      // Only rows wholly inside the paddings can be hit. The current height is used here, so rows
      // the opening has not uncovered yet do not react.
      if (row.Separator || top < kPopupPadding || top + row.Height > limit) continue;
      if (point.y() >= top && point.y() < top + row.Height) {
        if (FShown[i] >= FOwner->Items.Count()) return -1;
        return FOwner->Items.Item(FShown[i]).Enabled ? FShown[i] : -1;
      }
    }
    return -1;
  }

  // Sets the window to one stage of the opening, h pixels high, with FFinal as the finished state.
  // The accessible rows are updated along with it.
  void ApplyHeight(int h) {
    int w = FFinal.width();
    if (FAnimation == FXAnimateSelection::Square && FFinal.height() > 0) {
      // The width grows from 50 in step with the height. For a final 300 by 400, h = 50 gives 31 +
      // 50 = 81, and h = 400 gives the full 300.
      w = static_cast<int>(static_cast<double>(h) / FFinal.height() * (FFinal.width() - 50)) + 50;
    }
    // An upward menu keeps its lower edge still. With a final top of 100 and a height of 400, h =
    // 50 puts the top at 450.
    const int y = FPlacement.Upward ? FFinal.y() + FFinal.height() - h : FFinal.y();
    setGeometry(FFinal.x(), y, w, h);
    UpdateAccessRows();
  }

  void AnimationStep() {
    if (FAnimation == FXAnimateSelection::Opacity) {
      // For the fade the animated value is an opacity from 0 to 255; in the other modes it is a
      // height in pixels.
      setWindowOpacity(FAnim->CurrentValue() / 255.0);
    } else {
      ApplyHeight(FAnim->CurrentValue());
    }
    update();
  }

  // Not owned, and null once the component has detached the window.
  FXPopupComponent* FOwner;
  std::unique_ptr<FXIntAnim> FAnim;
  FXAnimateSelection FAnimation = FXAnimateSelection::Linear;
  bool FFlat = false;
  bool FRadius = true;
  bool FBorder = true;
  std::vector<int> FShown;  // indices of the visible items
  FXPopupRowsResult FLayout;
  FXPopupPlacementResult FPlacement;
  // Full-size rectangle on the screen. geometry() can be smaller while the window opens.
  QRect FFinal;
  int FHover = -1;
  int FScroll = 0;
  bool FPressed = false;
  std::vector<TPopupRowAccess*> FAccess;  // children of this window
  std::vector<int> FAccessIndex;          // their rows

  friend class FXPopupComponent;
};

// ----------------------------------------------------------------- items --

FXPopupItems::~FXPopupItems() = default;

// Compares the exact text, case included. Of several equal captions the first is found.
int FXPopupItems::IndexOf(const QString& text) const {
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i]->Text == text) return static_cast<int>(i);
  }
  return -1;
}

int FXPopupItems::IndexOf(const FXPopupItem* item) const {
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i].get() == item) return static_cast<int>(i);
  }
  return -1;
}

// Takes ownership of the item, which must not be null. The returned reference stays valid as the
// list grows, because the list holds pointers and the item itself does not move.
FXPopupItem& FXPopupItems::Add(std::unique_ptr<FXPopupItem> item) {
  item->FParent = FOwner;
  FItems.push_back(std::move(item));
  return *FItems.back();
}

FXPopupItem& FXPopupItems::AddNew(const QString& text) { return Add(std::make_unique<FXPopupItem>(text)); }

// Hands the item back to the caller, its sub-menu closed and its parent cleared; ignoring the
// result destroys it. An index out of range gives null.
std::unique_ptr<FXPopupItem> FXPopupItems::Delete(int index) {
  if (index < 0 || index >= Count()) return nullptr;
  std::unique_ptr<FXPopupItem> item = std::move(FItems[static_cast<size_t>(index)]);
  FItems.erase(FItems.begin() + index);
  item->CloseMenu();
  item->FParent = nullptr;
  return item;
}

// Destroys the items, and each one's destructor hides and detaches its own window.
void FXPopupItems::Clear() { FItems.clear(); }

// ------------------------------------------------------------- component --

FXPopupComponent::FXPopupComponent() = default;

FXPopupComponent::~FXPopupComponent() {
  *FAlive = false;
  if (FWindow != nullptr) {
    // The window may be inside one of its own handlers right now.
    FWindow->Detach();
    FWindow->hide();
    FWindow->deleteLater();
    FWindow = nullptr;
  }
}

// A radio group is the unbroken run of RadioItems around this one. In radio A, radio B, separator,
// radio C, checking A clears B but not C. Clearing an item leaves the others alone, so a group can
// have nothing checked.
void FXPopupComponent::SetChecked(bool value) {
  FChecked = value;
  if (!value || !RadioItem || FParent == nullptr) return;
  FXPopupItems& siblings = FParent->Items;
  const int self = MenuIndex();
  // Writes FChecked directly, since calling SetChecked on the siblings is not needed to clear
  // them.
  for (int i = self - 1; i >= 0 && siblings.Item(i).RadioItem; --i) siblings.Item(i).FChecked = false;
  for (int i = self + 1; i < siblings.Count() && siblings.Item(i).RadioItem; ++i) siblings.Item(i).FChecked = false;
}

void FXPopupComponent::SetIsSeparator(bool value) {
  // A separator is marked by its text alone, so turning it on replaces the caption. Turning it off
  // on an ordinary item keeps the caption.
  if (value) Text = QStringLiteral("-");
  else if (IsSeparator()) Text.clear();
}

int FXPopupComponent::MenuIndex() const {
  if (FParent == nullptr) return -1;
  return FParent->Items.IndexOf(static_cast<const FXPopupItem*>(this));
}

// Climbs to the root of the tree. The result is null when the root is not a menu, as for an item
// that was never added to one, and callers check for that.
FXPopupMenu* FXPopupComponent::TopMenu() const {
  const FXPopupComponent* c = this;
  while (c->FParent != nullptr) c = c->FParent;
  return dynamic_cast<FXPopupMenu*>(const_cast<FXPopupComponent*>(c));
}

// Children that are all hidden count as no sub-menu, so a click then runs the item itself.
bool FXPopupComponent::HasSubMenu() const {
  for (int i = 0; i < Items.Count(); ++i) {
    if (Items.Item(i).Visible) return true;
  }
  return false;
}

// A closed window is kept for reuse, so having one does not mean it is open. The getters below
// build on this and give neutral values while the menu is closed.
bool FXPopupComponent::IsOpen() const { return FWindow != nullptr && FWindow->isVisible(); }
int FXPopupComponent::HoveredIndex() const { return IsOpen() ? FWindow->Hover() : -1; }
int FXPopupComponent::ScrollOffset() const { return IsOpen() ? FWindow->Scroll() : 0; }
bool FXPopupComponent::ScrollArrows() const { return IsOpen() && FWindow->Placement().ScrollArrows; }
int FXPopupComponent::VisibleRows() const { return IsOpen() ? FWindow->Placement().VisibleRows : 0; }
bool FXPopupComponent::OpensUpward() const { return IsOpen() && FWindow->Placement().Upward; }
bool FXPopupComponent::Opening() const { return IsOpen() && FWindow->Opening(); }
QWidget* FXPopupComponent::Window() const { return FWindow; }

FXPopupComponent* FXPopupComponent::OpenSubMenu() const {
  for (int i = 0; i < Items.Count(); ++i) {
    if (Items.Item(i).IsOpen()) return &Items.Item(i);
  }
  return nullptr;
}

// Closes the sub-menus first, then this level. With freeWindow the window is also detached and
// deleted later, because the call may come from one of its own handlers; otherwise it stays hidden
// for the next opening.
void FXPopupComponent::CloseMenu(bool freeWindow) {
  CloseWindowsForward(false);
  if (FWindow == nullptr) return;
  FWindow->FAnim->Stop();
  FWindow->FHover = -1;
  FWindow->hide();
  if (freeWindow) {
    FWindow->Detach();
    FWindow->deleteLater();
    FWindow = nullptr;
  }
}

void FXPopupComponent::CloseWindowsBackwards(bool includeSelf) {
  if (includeSelf) CloseMenu();
  for (FXPopupComponent* p = FParent; p != nullptr; p = p->FParent) p->CloseMenu();
}

// Works from the deepest level up. With includeSelf false this level stays open and only what
// hangs below it closes.
void FXPopupComponent::CloseWindowsForward(bool includeSelf) {
  for (int i = 0; i < Items.Count(); ++i) Items.Item(i).CloseWindowsForward(true);
  if (includeSelf && FWindow != nullptr) {
    FWindow->FAnim->Stop();
    FWindow->FHover = -1;
    FWindow->hide();
  }
}

void FXPopupComponent::OpenWindow(const QPoint& dropPoint, int flipX) {
  FXPopupMenu* top = TopMenu();
  if (top == nullptr) return;
  // Created at the first opening and reused afterwards. Open lays everything out again, so changed
  // items show up.
  if (FWindow == nullptr) FWindow = new TPopupWindow(this, *top);
  FWindow->Open(dropPoint, flipX);
}

void FXPopupComponent::OpenChild(int index) {
  if (index < 0 || index >= Items.Count() || FWindow == nullptr) return;
  FXPopupItem& item = Items.Item(index);
  if (!item.HasSubMenu() || item.IsOpen()) return;
  // Closing the other branches keeps a single chain of open sub-menus, which OpenSubMenu follows
  // when it returns the first open one it finds.
  for (int i = 0; i < Items.Count(); ++i) {
    if (i != index) Items.Item(i).CloseWindowsForward(true);
  }
  const QRect parent = FWindow->geometry();
  // The sub-menu overlaps its parent by 10 pixels on either side. A parent at x 100 and 300 wide
  // opens it at 390, or, when there is no room to the right, with its right edge at 110.
  item.OpenWindow(QPoint(parent.x() + parent.width() - 10, FWindow->ItemScreenY(index)), parent.x() + 10);
}

// Runs an item: check state and OnCheck first, then closing, OnItemClick and at last OnClick. An
// item with a sub-menu only opens it, and hidden, disabled and separator items do nothing.
void FXPopupComponent::ClickItem(int index) {
  if (index < 0 || index >= Items.Count()) return;
  FXPopupItem& item = Items.Item(index);
  if (!item.Visible || !item.Enabled || item.IsSeparator()) return;
  if (item.HasSubMenu()) {
    OpenChild(index);
    return;
  }
  const std::shared_ptr<bool> itemAlive = item.AliveToken();
  FXPopupMenu* top = TopMenu();
  // Without a top menu a flag that is already false takes its place, so the test below works in
  // both cases.
  const std::shared_ptr<bool> topAlive = top != nullptr ? top->AliveToken() : std::make_shared<bool>(false);
  if (item.AutoCheck) {
    if (item.RadioItem) {
      // A checked radio item stays checked when clicked again, but OnCheck still runs.
      if (!item.Checked()) item.SetChecked(true);
    } else {
      item.SetChecked(!item.Checked());
    }
    if (item.OnCheck) item.OnCheck();
    if (!*itemAlive) return;
  }
  if (top != nullptr && *topAlive) {
    // One of three settings decides. An OnClick handler comes first, so an AutoCheck item that has
    // one follows CloseOnExecute, not CloseOnCheck. The menu closes before the handlers run; if it
    // stays open, it is repainted to show a changed mark.
    const bool close = item.OnClick ? top->CloseOnExecute : item.AutoCheck ? top->CloseOnCheck : top->CloseOnNoExecuteClick;
    if (close) top->CloseWindowsForward(true);
    else if (item.FParent != nullptr && item.FParent->FWindow != nullptr) item.FParent->FWindow->update();
    if (top->OnItemClick) top->OnItemClick(*top, item, index);
  }
  // OnItemClick may have removed the item, so its flag is read again.
  if (*itemAlive && item.OnClick) item.OnClick();
}

// ------------------------------------------------------------------ menu --

FXPopupMenu::FXPopupMenu(QObject* parent, FXClock& clock) : QObject(parent), FClock(clock) {}

FXPopupMenu::~FXPopupMenu() = default;

void FXPopupMenu::PopupAtCursor() { PopupAtPoint(QCursor::pos()); }

void FXPopupMenu::PopupAtPoint(const QPoint& screenPoint) {
  // OnBeforePopup may refuse the opening or destroy the menu, and OnPopup must not run on a
  // destroyed one either.
  const std::shared_ptr<bool> alive = AliveToken();
  bool allow = true;
  if (OnBeforePopup) OnBeforePopup(*this, allow, screenPoint);
  if (!*alive || !allow) return;
  // An open menu is closed with its sub-menus first, so that popping up again starts afresh at the
  // new point.
  CloseWindowsForward(true);
  // Passing the same x for both sides makes the menu end at the point when it does not fit to its
  // right.
  OpenWindow(screenPoint, screenPoint.x());
  if (*alive && OnPopup) OnPopup();
}

void FXPopupMenu::UpdateTheme() {
  // Only the open chain needs a repaint in new colours. Closed windows read theirs again in Open.
  for (FXPopupComponent* c = this; c != nullptr; c = c->OpenSubMenu()) {
    if (auto* window = static_cast<TPopupWindow*>(c->Window())) window->UpdateTheme(true);
  }
}

}  // namespace lumen
