/*
 * Drives popup menus from plain geometry up to a whole gallery window. Row layout and placement
 * are tested first as functions of numbers, then real menus are opened and fed key, mouse and
 * wheel events sent straight to their windows. Those events are handled before the send returns,
 * so a test can look at the menu at once; accessible actions and deferred deletion need the event
 * queue. Opening animations follow a manual clock, and the fixture picks the instant one unless a
 * test is about animation.
 */
#include "lumen/popup_menu.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumen/button.h"
#include "lumen/clock.h"
#include "lumen/gallery/gallery_window.h"
#include "lumen/theme_manager.h"

namespace {

using namespace lumen;

QRect WorkArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// The event goes to the window directly, so the tests need no keyboard focus; a press without a
// release is enough for the menu.
void SendKey(QWidget* window, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(window, &press);
}

void SendMouse(QWidget* window, QEvent::Type type, QPoint local) {
  // buttons() tells what is held after the event, so a release, like a move, reports none, while a
  // press reports the left button.
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton
                                                                                                 : Qt::LeftButton;
  QMouseEvent event(type, local, window->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                    held, Qt::NoModifier);
  QApplication::sendEvent(window, &event);
}

// The middle of the row of the n-th shown row when every row above is a
// plain 35-pixel item.
QPoint RowCenter(int row) { return {60, kPopupPadding + row * kPopupRowHeight + kPopupRowHeight / 2}; }

void Click(QWidget* window, QPoint local) {
  SendMouse(window, QEvent::MouseMove, local);
  SendMouse(window, QEvent::MouseButtonPress, local);
  SendMouse(window, QEvent::MouseButtonRelease, local);
}

// ------------------------------------------------------------------ rows --

TEST(PopupRowLayout, HeightsWidthsAndColumns) {
  using R = FXPopupRowInput;
  // The row values read separator, icon, sub-menu arrow, check, text width, shortcut width. Text
  // starts at 20. Without a check column one icon moves the text of both rows to 55; with one, the
  // row without an icon stands at 55 and the row with an icon at 90. Short menus are held at a
  // width of 215.
  struct TCase {
    const char* Name;
    std::vector<R> Rows;
    int MinimumWidth;
    int Width;
    int Height;
    bool CheckColumn;
    std::vector<int> TextX;  // per row; -1 for separators
  } cases[] = {
      {"three short items", {R{}, R{}, R{}}, 0, 215, 5 + 3 * 35 + 5, false, {20, 20, 20}},
      {"button's width wins", {R{}}, 300, 300, 45, false, {20}},
      {"long text", {R{false, false, false, false, 400, 0}}, 0, 20 + 400 + 20, 45, false, {20}},
      {"shortcut and arrow", {R{false, false, true, false, 200, 50}}, 0, 20 + 200 + 20 + 50 + 20 + 16 + 20, 45, false,
       {20}},
      {"icon on one row aligns every text", {R{false, true, false, false, 10, 0}, R{}}, 0, 215, 80, false, {55, 55}},
      {"check column", {R{false, false, false, true, 10, 0}, R{false, true, false, false, 10, 0}}, 0, 215, 80, true,
       {55, 90}},
      {"empty", {}, 0, 215, 10, false, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const FXPopupRowsResult result = FXPopupRowLayout(c.Rows, c.MinimumWidth, 16);
    EXPECT_EQ(result.Width, c.Width);
    EXPECT_EQ(result.Height, c.Height);
    EXPECT_EQ(result.CheckColumn, c.CheckColumn);
    ASSERT_EQ(result.Rows.size(), c.TextX.size());
    for (size_t i = 0; i < c.TextX.size(); ++i) {
      EXPECT_EQ(result.Rows[i].TextX, c.TextX[i]) << i;
      EXPECT_EQ(result.Rows[i].Top, kPopupPadding + static_cast<int>(i) * 35) << i;
    }
  }
}

TEST(PopupRowLayout, SeparatorsMergeAndHideAtTheTop) {
  // 'S' separator, 'I' item; the drawn flags and the heights per row.
  struct TCase {
    // A separator is drawn when the row just above it is an item. In SSISSSI the first two have no
    // item above, the third follows one and is drawn, and the next two merge into it. One at the
    // very end, as in IS, is still drawn.
    std::string Rows;
    std::string Drawn;  // 'y' drawn separator, 'n' hidden separator, '.' item
    int Height;
  } cases[] = {
      {"ISI", ".y.", 5 + 35 + 1 + 35 + 5},
      {"SI", "n.", 5 + 35 + 5},
      {"ISSI", ".yn.", 5 + 35 + 1 + 35 + 5},
      {"SSISSSI", "nn.ynn.", 5 + 35 + 1 + 35 + 5},
      {"IS", ".y", 5 + 35 + 1 + 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Rows);
    std::vector<FXPopupRowInput> rows;
    for (char k : c.Rows) {
      FXPopupRowInput in;
      in.Separator = k == 'S';
      rows.push_back(in);
    }
    const FXPopupRowsResult result = FXPopupRowLayout(rows, 0, 16);
    EXPECT_EQ(result.Height, c.Height);
    std::string drawn;
    for (const FXPopupRow& row : result.Rows) {
      drawn += !row.Separator ? '.' : row.Drawn ? 'y' : 'n';
      EXPECT_EQ(row.Height, !row.Separator ? 35 : row.Drawn ? 1 : 0);
    }
    EXPECT_EQ(drawn, c.Drawn);
  }
}

// ------------------------------------------------------------- placement --

TEST(PopupPlacement, EdgesAndScrolling) {
  // The menu is 215 wide and 35 per row plus 10 high. At x 900 it would end at 1115, past 1000, so
  // it moves left of FlipX: 900 - 215 = 685, or 610 - 215 = 395 for the sub-menu. At y 750 it
  // would end at 865, past 800, so it opens upwards from 635.
  struct TCase {
    const char* Name;
    QPoint Drop;
    int FlipX;
    int Rows;
    QRect Rect;
    bool Upward;
    bool Arrows;
    int Visible;
    // The last field has a default, so a case names a work area just when it needs another one. In
    // the upward case 600 above beats 200 below: (600 - 10) / 35 = 16 rows, 570 high, from y 30.
    QRect Work = QRect(0, 0, 1000, 800);
  } cases[] = {
      {"room below and right", {100, 100}, 100, 3, {100, 100, 215, 115}, false, false, 3},
      {"near the right edge: to the left", {900, 100}, 900, 3, {685, 100, 215, 115}, false, false, 3},
      {"sub-menu flips to the parent's left", {900, 100}, 610, 3, {395, 100, 215, 115}, false, false, 3},
      {"near the bottom: upwards", {100, 750}, 100, 3, {100, 635, 215, 115}, true, false, 3},
      // 20 rows, 300 above the bottom and less room above: (300 - 10) / 35.
      {"too tall: scroll arrows", {100, 500}, 100, 20, {100, 500, 215, 8 * 35 + 10}, false, true, 8, {0, 250, 1000, 550}},
      {"too tall both ways: the larger side, upwards", {100, 600}, 100, 20, {100, 30, 215, 16 * 35 + 10}, true, true,
       16},
      {"left of the desktop is held inside", {-50, 100}, -50, 1, {0, 100, 215, 45}, false, false, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FXPopupPlacementInput in;
    in.WorkArea = c.Work;
    in.DropPoint = c.Drop;
    in.FlipX = c.FlipX;
    in.Width = 215;
    in.FullHeight = c.Rows * 35 + 10;
    in.RowCount = c.Rows;
    const FXPopupPlacementResult result = FXPopupPlacement(in);
    EXPECT_EQ(result.Rect, c.Rect);
    EXPECT_EQ(result.Upward, c.Upward);
    EXPECT_EQ(result.ScrollArrows, c.Arrows);
    EXPECT_EQ(result.VisibleRows, c.Visible);
  }
}

// ------------------------------------------------------------ the window --

class PopupMenuTest : public ::testing::Test {
 protected:
  // The scoped default serves controls created without a clock, while the menu is given the same
  // one directly. Instant opening shows the full window without moving the clock.
  PopupMenuTest() : FScope(Clock) { Menu.AnimationType = FXAnimateSelection::Instant; }
  QPoint Drop() const { return WorkArea().topLeft() + QPoint(40, 40); }
  // Declared first because the two members below take it in their construction; it is therefore
  // also destroyed last.
  FXManualClock Clock;
  FXScopedDefaultClock FScope;
  FXPopupMenu Menu{nullptr, Clock};
};

TEST_F(PopupMenuTest, OpensWithRowsAndTheAnimationGrowsIt) {
  for (const char* text : {"One", "Two", "-", "Three"}) Menu.Items.AddNew(QString::fromUtf8(text));
  Menu.Items.AddNew(QStringLiteral("Hidden")).Visible = false;
  int popups = 0;
  Menu.OnPopup = [&] { ++popups; };
  Menu.AnimationType = FXAnimateSelection::Linear;
  Menu.PopupAtPoint(Drop());
  ASSERT_TRUE(Menu.IsOpen());
  EXPECT_EQ(popups, 1);
  QWidget* window = Menu.Window();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Popup Menu"));
  const int full = 5 + 3 * 35 + 1 + 5;
  EXPECT_EQ(window->height(), full / 8);
  EXPECT_TRUE(Menu.Opening());
  Clock.Advance(60);
  EXPECT_GT(window->height(), full / 8);
  Clock.Advance(500);
  EXPECT_FALSE(Menu.Opening());
  EXPECT_EQ(window->geometry(), QRect(Drop(), QSize(215, full)));
  EXPECT_EQ(Menu.VisibleRows(), 4);
  EXPECT_FALSE(Menu.ScrollArrows());

  // Square: the width grows with the height, from 50.
  Menu.CloseMenu();
  Menu.AnimationType = FXAnimateSelection::Square;
  Menu.PopupAtPoint(Drop());
  // At height 14 this is 14 * 165 / 116 + 50 = 19 + 50 = 69, and at the full height 165 + 50 =
  // 215. The window pointer from the first opening is still used, so closing must keep the window.
  EXPECT_EQ(window->width(), (full / 8) * 165 / full + 50);
  Clock.Advance(500);
  EXPECT_EQ(window->width(), 215);

  // Opacity: full size at once, fading in.
  Menu.CloseMenu();
  Menu.AnimationType = FXAnimateSelection::Opacity;
  Menu.PopupAtPoint(Drop());
  EXPECT_EQ(window->height(), full);
  EXPECT_LT(window->windowOpacity(), 0.5);
  Clock.Advance(500);
  EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);
  EXPECT_EQ(Clock.ActiveTimers(), 0);
}

TEST_F(PopupMenuTest, TallMenuScrollsNearTheBottom) {
  for (int i = 0; i < 40; ++i) Menu.Items.AddNew(QStringLiteral("Item %1").arg(i));
  const QRect work = WorkArea();
  Menu.PopupAtPoint(QPoint(work.left() + 10, work.top() + 30));
  ASSERT_TRUE(Menu.IsOpen());
  // The 30 pixels above the drop point and 10 of padding are lost. With a work area 800 high, 760
  // / 35 gives 21 rows; from 1440 up all 40 would fit, which the assertion below rules out.
  const int rows = (work.height() - 30 - 10) / 35;
  ASSERT_LT(rows, 40);
  EXPECT_TRUE(Menu.ScrollArrows());
  EXPECT_EQ(Menu.VisibleRows(), rows);
  EXPECT_EQ(Menu.Window()->height(), rows * 35 + 10);
  // End scrolls the last item into view; the wheel scrolls back.
  SendKey(Menu.Window(), Qt::Key_End);
  EXPECT_EQ(Menu.HoveredIndex(), 39);
  // The offset is the index of the first row on show: with 21 rows, 40 - 21 = 19 puts item 39
  // last. One wheel step of 120 brings it back to 18.
  EXPECT_EQ(Menu.ScrollOffset(), 40 - rows);
  QWheelEvent wheel(QPointF(50, 50), Menu.Window()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(Menu.Window(), &wheel);
  EXPECT_EQ(Menu.ScrollOffset(), 40 - rows - 1);
  // The mouse reaches only the rows on show: the first shown row is item 40 - rows - 1.
  SendMouse(Menu.Window(), QEvent::MouseMove, RowCenter(0));
  EXPECT_EQ(Menu.HoveredIndex(), 40 - rows - 1);
}

TEST_F(PopupMenuTest, KeysSkipSeparatorsDisabledAndHiddenItems) {
  Menu.Items.AddNew(QStringLiteral("A"));
  Menu.Items.AddNew(QStringLiteral("-"));
  Menu.Items.AddNew(QStringLiteral("B")).Enabled = false;
  Menu.Items.AddNew(QStringLiteral("C")).Visible = false;
  Menu.Items.AddNew(QStringLiteral("D"));
  Menu.Items.AddNew(QStringLiteral("E"));
  std::vector<int> clicked;
  Menu.OnItemClick = [&](FXPopupMenu&, FXPopupItem&, int index) { clicked.push_back(index); };
  Menu.PopupAtPoint(Drop());
  QWidget* w = Menu.Window();
  // Hover is the index in the item list, counting the separator, the disabled and the hidden item:
  // A is 0, D is 4, E is 5. Down from A therefore jumps over three, and at either end the hover
  // stays instead of wrapping round.
  struct TStep {
    int Key;
    int Hover;
  } steps[] = {{Qt::Key_Down, 0}, {Qt::Key_Down, 4}, {Qt::Key_Down, 5}, {Qt::Key_Down, 5}, {Qt::Key_Up, 4},
               {Qt::Key_Up, 0},   {Qt::Key_Up, 0},   {Qt::Key_End, 5},  {Qt::Key_Home, 0}, {Qt::Key_Down, 4}};
  for (const TStep& s : steps) {
    SendKey(w, s.Key);
    EXPECT_EQ(Menu.HoveredIndex(), s.Hover) << s.Key;
  }
  SendKey(w, Qt::Key_Return);
  EXPECT_EQ(clicked, std::vector<int>{4});
  EXPECT_FALSE(Menu.IsOpen());  // no OnClick: CloseOnNoExecuteClick

  Menu.PopupAtPoint(Drop());
  EXPECT_EQ(Menu.HoveredIndex(), -1);
  SendKey(Menu.Window(), Qt::Key_Left);  // nothing in the top menu
  EXPECT_TRUE(Menu.IsOpen());
  SendKey(Menu.Window(), Qt::Key_Escape);
  EXPECT_FALSE(Menu.IsOpen());
}

TEST_F(PopupMenuTest, ClosingRulesPerKindOfItem) {
  // One flag decides per kind: CloseOnExecute for an item with a handler, CloseOnCheck for an
  // auto-check item without one, CloseOnNoExecuteClick for the plain item. In these cases the
  // other flags have no effect, as in the second, where CloseOnNoExecuteClick is on and the menu
  // stays open.
  struct TCase {
    const char* Name;
    bool HasOnClick;
    bool AutoCheck;
    bool CloseOnExecute, CloseOnCheck, CloseOnNoExecuteClick;
    bool StaysOpen;
  } cases[] = {
      {"handler, defaults", true, false, true, false, true, false},
      {"handler, CloseOnExecute off", true, false, false, false, true, true},
      {"auto-check, defaults", false, true, true, false, true, true},
      {"auto-check, CloseOnCheck on", false, true, true, true, true, false},
      {"plain, defaults", false, false, true, false, true, false},
      {"plain, CloseOnNoExecuteClick off", false, false, true, false, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Menu.Items.Clear();
    // This item stands above the tested one so that the reported index is 1 and cannot be mistaken
    // for a default of 0.
    FXPopupItem& first = Menu.Items.AddNew(QStringLiteral("First"));
    FXPopupItem& item = Menu.Items.AddNew(QStringLiteral("Item"));
    (void)first;
    std::vector<std::string> log;
    item.AutoCheck = c.AutoCheck;
    if (c.HasOnClick) item.OnClick = [&] { log.push_back("click"); };
    item.OnCheck = [&] { log.push_back("check"); };
    Menu.OnItemClick = [&](FXPopupMenu& sender, FXPopupItem& clicked, int index) {
      EXPECT_EQ(&sender, &Menu);
      EXPECT_EQ(&clicked, &item);
      log.push_back("item " + std::to_string(index));
    };
    Menu.CloseOnExecute = c.CloseOnExecute;
    Menu.CloseOnCheck = c.CloseOnCheck;
    Menu.CloseOnNoExecuteClick = c.CloseOnNoExecuteClick;
    Menu.PopupAtPoint(Drop());
    Click(Menu.Window(), RowCenter(1));
    EXPECT_EQ(Menu.IsOpen(), c.StaysOpen);
    std::vector<std::string> expected;
    if (c.AutoCheck) expected.push_back("check");
    expected.push_back("item 1");
    if (c.HasOnClick) expected.push_back("click");
    EXPECT_EQ(log, expected);
    EXPECT_EQ(item.Checked(), c.AutoCheck);
    // Closes the menu where the case left it open, so that the next pass clears the items of a
    // closed menu.
    Menu.CloseMenu();
  }
}

TEST_F(PopupMenuTest, CheckAndRadioItems) {
  // The reference is used long after further AddNew calls, so items must keep their address while
  // the list grows.
  FXPopupItem& check = Menu.Items.AddNew(QStringLiteral("Check"));
  check.AutoCheck = true;
  Menu.Items.AddNew(QStringLiteral("R0")).RadioItem = true;
  Menu.Items.AddNew(QStringLiteral("R1")).RadioItem = true;
  Menu.Items.AddNew(QStringLiteral("R2")).RadioItem = true;
  Menu.Items.AddNew(QStringLiteral("Plain"));
  // A radio group is a run of neighbouring radio items. Plain ends the group of R0 to R2, so this
  // one can stay checked next to R1 or R2.
  Menu.Items.AddNew(QStringLiteral("Other radio")).RadioItem = true;
  for (int i = 1; i <= 5; ++i) Menu.Items.Item(i).AutoCheck = true;
  Menu.Items.Item(1).SetChecked(true);
  Menu.Items.Item(2).SetChecked(true);
  Menu.Items.Item(5).SetChecked(true);
  EXPECT_FALSE(Menu.Items.Item(1).Checked());  // checking R1 unchecked R0

  Menu.PopupAtPoint(Drop());
  QWidget* w = Menu.Window();
  Click(w, RowCenter(0));
  EXPECT_TRUE(check.Checked());
  EXPECT_TRUE(Menu.IsOpen());
  Click(w, RowCenter(0));
  EXPECT_FALSE(check.Checked());

  int checks = 0;
  Menu.Items.Item(3).OnCheck = [&] { ++checks; };
  Click(w, RowCenter(3));
  EXPECT_EQ(checks, 1);
  const bool expected[] = {false, false, false, true, false, true};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Menu.Items.Item(i).Checked(), expected[i]) << i;
  Click(w, RowCenter(3));  // a checked radio item stays checked
  EXPECT_TRUE(Menu.Items.Item(3).Checked());
  // OnCheck reports the click even though the state did not change.
  EXPECT_EQ(checks, 2);

  // The check column moves the text in; the menu is readable as such.
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::PopupMenu);
  ASSERT_EQ(a->childCount(), 6);
  QAccessibleInterface* r2 = a->child(3);
  EXPECT_EQ(r2->role(), QAccessible::MenuItem);
  EXPECT_EQ(r2->text(QAccessible::Name), QStringLiteral("R2"));
  EXPECT_TRUE(r2->state().checked);
  EXPECT_TRUE(r2->state().checkable);
  QAccessibleInterface* r0 = a->child(1);
  EXPECT_FALSE(r0->state().checked);
  ASSERT_NE(r0->actionInterface(), nullptr);
  r0->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  // Presses and toggles run from the event loop, after the call returns.
  QCoreApplication::processEvents();
  EXPECT_TRUE(Menu.Items.Item(1).Checked());
  EXPECT_FALSE(Menu.Items.Item(3).Checked());
}

// Painting is ours to choose; what matters is where things are: the merged
// separator at the top leaves no line, the one between the rows does, and the
// hovered row is highlighted within its own row only.
TEST_F(PopupMenuTest, PaintsSeparatorsAndTheHoveredRowInPlace) {
  Menu.Items.AddNew(QStringLiteral("-"));
  Menu.Items.AddNew(QStringLiteral("A"));
  Menu.Items.AddNew(QStringLiteral("-"));
  Menu.Items.AddNew(QStringLiteral("B"));
  Menu.EnableRadius = false;
  Menu.PopupAtPoint(Drop());
  QWidget* w = Menu.Window();
  ASSERT_EQ(w->height(), 5 + 35 + 1 + 35 + 5);
  const QImage plain = w->grab().toImage();
  const QRgb background = plain.pixel(w->width() / 2, 3);
  EXPECT_EQ(plain.pixel(w->width() / 2, 5), background);      // no line at the top
  EXPECT_NE(plain.pixel(w->width() / 2, 5 + 35), background);  // the line between A and B
  EXPECT_EQ(plain.pixel(5, 5 + 35), background);               // it starts at x 10

  // Row B begins at 5 + 35 + 1 = 41, so this is 10 pixels into it, at y 51, and near the right
  // edge where its short text does not reach. Index 3 counts both separators.
  SendMouse(w, QEvent::MouseMove, QPoint(w->width() - 15, 5 + 35 + 1 + 10));
  ASSERT_EQ(Menu.HoveredIndex(), 3);
  const QImage hovered = w->grab().toImage();
  EXPECT_NE(hovered.pixel(w->width() - 15, 5 + 36 + 10), plain.pixel(w->width() - 15, 5 + 36 + 10));
  EXPECT_EQ(hovered.pixel(w->width() - 15, 20), plain.pixel(w->width() - 15, 20));  // row A untouched
}

TEST_F(PopupMenuTest, BeforePopupCanVeto) {
  Menu.Items.AddNew(QStringLiteral("A"));
  bool allow = false;
  QPoint seen;
  int popups = 0;
  Menu.OnBeforePopup = [&](FXPopupMenu&, bool& permission, const QPoint& point) {
    // The flag arrives as true on each call, also after the earlier veto; setting it to false
    // stops the menu before it opens and before OnPopup runs.
    EXPECT_TRUE(permission);
    permission = allow;
    seen = point;
  };
  Menu.OnPopup = [&] { ++popups; };
  Menu.PopupAtPoint(Drop());
  EXPECT_EQ(seen, Drop());
  EXPECT_FALSE(Menu.IsOpen());
  EXPECT_EQ(popups, 0);
  allow = true;
  Menu.PopupAtPoint(Drop());
  EXPECT_TRUE(Menu.IsOpen());
  EXPECT_EQ(popups, 1);
}

TEST_F(PopupMenuTest, SubMenusByKeyboardAndMouse) {
  Menu.Items.AddNew(QStringLiteral("Plain"));
  FXPopupItem& more = Menu.Items.AddNew(QStringLiteral("More"));
  more.Items.AddNew(QStringLiteral("Inner A"));
  more.Items.AddNew(QStringLiteral("Inner B"));
  std::vector<int> clicked;
  Menu.OnItemClick = [&](FXPopupMenu&, FXPopupItem& item, int index) {
    // The top menu's handler also hears clicks in the sub-menu, with the index counted inside that
    // sub-menu.
    EXPECT_EQ(item.Parent(), &more);
    clicked.push_back(index);
  };
  Menu.PopupAtPoint(Drop());
  QWidget* top = Menu.Window();
  SendKey(top, Qt::Key_Down);
  SendKey(top, Qt::Key_Down);
  EXPECT_FALSE(more.IsOpen());  // the keyboard opens it with Right only
  SendKey(top, Qt::Key_Return);  // an item with children opens rather than clicks
  EXPECT_TRUE(more.IsOpen());
  more.CloseMenu();
  SendKey(top, Qt::Key_Right);
  ASSERT_TRUE(more.IsOpen());
  EXPECT_EQ(Menu.OpenSubMenu(), &more);
  EXPECT_EQ(more.HoveredIndex(), 0);
  // QRect::right() is the last pixel inside, so + 1 gives the edge; the sub-menu overlaps it by
  // 10. Its top is level with the parent's row 1, 5 + 35 = 40 below the parent's top.
  EXPECT_EQ(more.Window()->geometry().topLeft(),
            QPoint(top->geometry().right() + 1 - 10, top->geometry().top() + kPopupPadding + kPopupRowHeight));
  SendKey(more.Window(), Qt::Key_Left);
  EXPECT_FALSE(more.IsOpen());
  EXPECT_TRUE(Menu.IsOpen());

  // The mouse opens it by hovering and closes it by hovering elsewhere.
  SendMouse(top, QEvent::MouseMove, RowCenter(0));
  EXPECT_FALSE(more.IsOpen());
  SendMouse(top, QEvent::MouseMove, RowCenter(1));
  EXPECT_TRUE(more.IsOpen());
  SendMouse(top, QEvent::MouseMove, RowCenter(0));
  EXPECT_FALSE(more.IsOpen());
  SendMouse(top, QEvent::MouseMove, RowCenter(1));
  ASSERT_TRUE(more.IsOpen());
  Click(more.Window(), RowCenter(1));
  EXPECT_EQ(clicked, std::vector<int>{1});
  EXPECT_FALSE(more.IsOpen());
  EXPECT_FALSE(Menu.IsOpen());
}

TEST_F(PopupMenuTest, HandlersMayDestroyTheMenu) {
  // Allocated on the heap because the handler deletes it in the middle of a click. After
  // OnItemClick returns, the menu must notice this and touch neither itself nor the item, whose
  // OnClick then never runs.
  auto* menu = new FXPopupMenu(nullptr, Clock);
  menu->AnimationType = FXAnimateSelection::Instant;
  FXPopupItem& item = menu->Items.AddNew(QStringLiteral("Delete me"));
  int clicks = 0;
  item.OnClick = [&] { ++clicks; };
  menu->OnItemClick = [&](FXPopupMenu& sender, FXPopupItem&, int) { delete &sender; };
  menu->PopupAtPoint(Drop());
  QPointer<QWidget> window = menu->Window();
  Click(window, RowCenter(0));
  EXPECT_EQ(clicks, 0);  // the item went with its menu
  // The window outlives the event it is handling and is deleted later. Outside a running event
  // loop Qt delivers such deletions when asked for by type, and the QPointer then turns null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
}

TEST_F(PopupMenuTest, ThemeManagerStylesMenus) {
  FXThemeManager& theme = ThemeManager();
  // The theme manager is shared by the whole program, so what is changed here is put back at the
  // end for the tests that follow.
  const FXAnimateSelection animation = theme.SystemMenuAnimation;
  theme.SystemMenuAnimation = FXAnimateSelection::Square;
  theme.SystemMenuFlat = true;
  theme.SystemMenuEnableRadius = false;
  theme.SystemMenuEnableBorder = false;
  theme.ProcessSystemMenu(&Menu);
  EXPECT_EQ(Menu.AnimationType, FXAnimateSelection::Square);
  EXPECT_TRUE(Menu.FlatMenu);
  EXPECT_FALSE(Menu.EnableRadius);
  EXPECT_FALSE(Menu.EnableBorder);
  QObject other;
  theme.ProcessSystemMenu(&other);  // not a menu: nothing happens
  theme.ProcessSystemMenu(nullptr);
  theme.SystemMenuAnimation = animation;
  theme.SystemMenuFlat = false;
  theme.SystemMenuEnableRadius = true;
  theme.SystemMenuEnableBorder = true;
}

TEST_F(PopupMenuTest, LosingActivationClosesUnlessStillOpening) {
  Menu.Items.AddNew(QStringLiteral("A"));
  FXPopupItem& more = Menu.Items.AddNew(QStringLiteral("More"));
  more.Items.AddNew(QStringLiteral("Inner"));
  Menu.AnimationType = FXAnimateSelection::Linear;
  Menu.PopupAtPoint(Drop());
  ASSERT_TRUE(Menu.Opening());
  // The event says just that activation changed; the window has to ask isActiveWindow() itself,
  // which is false here. During the opening animation this is ignored, since a menu may not be
  // active yet while it appears.
  QEvent deactivated(QEvent::ActivationChange);
  ASSERT_FALSE(Menu.Window()->isActiveWindow());  // nothing is active on this platform until events run
  QApplication::sendEvent(Menu.Window(), &deactivated);
  EXPECT_TRUE(Menu.IsOpen());
  Clock.Advance(500);
  SendMouse(Menu.Window(), QEvent::MouseMove, RowCenter(1));
  ASSERT_TRUE(more.IsOpen());
  Clock.Advance(500);
  QApplication::sendEvent(Menu.Window(), &deactivated);
  EXPECT_FALSE(Menu.IsOpen());
  EXPECT_FALSE(more.IsOpen());
}

// ------------------------------------------------------- drop-down button --

TEST_F(PopupMenuTest, DropdownButtonOpensItsMenuAndSurvivesItsDeletion) {
  QWidget form;
  form.resize(400, 200);
  form.move(WorkArea().topLeft() + QPoint(20, 20));
  auto* button = new FXButton(&form, Clock);
  button->SetButtonKind(FXButtonKind::Dropdown);
  button->resize(260, 35);
  button->move(10, 10);
  form.show();
  auto* menu = new FXPopupMenu(nullptr, Clock);
  menu->AnimationType = FXAnimateSelection::Instant;
  menu->Items.AddNew(QStringLiteral("Short"));
  // The button does not own the menu: the test deletes it below, and the button must then drop its
  // pointer.
  button->SetDropDown(menu);
  int dropped = 0;
  button->OnDropDown = [&] { ++dropped; };
  button->Click();
  ASSERT_TRUE(menu->IsOpen());
  // The menu opens 5 below the 35 high button, at y 40, and takes the button's width of 260
  // because it exceeds 215. One row makes 5 + 35 + 5 = 45.
  EXPECT_EQ(menu->Window()->geometry(), QRect(button->mapToGlobal(QPoint(0, 40)), QSize(260, 45)));
  EXPECT_EQ(dropped, 1);
  menu->CloseMenu();

  delete menu;
  EXPECT_EQ(button->DropDown(), nullptr);
  button->Click();  // must not reach the dead menu
  EXPECT_EQ(dropped, 2);
}

// The gallery's sample: a drop-down button with a menu it owns, styled by the
// theme manager as it opens.
TEST(PopupMenuGallery, DropdownButtonOpensTheSampleMenu) {
  FXManualClock clock;
  // The gallery creates its controls without being given a clock, so the default must be in place
  // before the window is built, and it lasts until the window is gone.
  FXScopedDefaultClock scope(clock);
  auto window = CreateGalleryWindow();
  window->show();
  auto* button = window->findChild<FXButton*>(QStringLiteral("MenuDropdown"));
  ASSERT_NE(button, nullptr);
  // Found below the button, which is how the ownership shows: deleting the button deletes this
  // menu too.
  auto* menu = button->findChild<FXPopupMenu*>(QStringLiteral("GalleryMenu"));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(button->DropDown(), menu);
  button->Click();
  ASSERT_TRUE(menu->IsOpen());
  clock.Advance(500);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(menu->Window());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("View"));
  QStringList names;
  for (int i = 0; i < a->childCount(); ++i) names << a->child(i)->text(QAccessible::Name);
  EXPECT_EQ(names, (QStringList{"Word wrap", "Status bar", "Small", "Medium", "Large", "Edit", "About"}));
  EXPECT_TRUE(a->child(0)->state().checked);
  EXPECT_TRUE(a->child(5)->state().hasPopup);
  EXPECT_GE(menu->Window()->width(), button->width());
  menu->CloseMenu();
}

}  // namespace
