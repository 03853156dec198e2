/*
 * Checks a scrolling container and its scroll bar by sending them Qt events and advancing a manual
 * clock, so that glides, button repeats and fades run in exact steps without waiting. The layout
 * tests follow one chain: the extent of the children gives a range, the wheel, the focus or a call
 * changes the value within it, and the children move by minus that value. The bar tests cover
 * thumb geometry, clamping, held arrow buttons, dragging and the widening under the mouse. The
 * wheel setting in the registry store and the theme manager's mode outlive a single test, so a
 * test that changes them must not leave its choice to the next.
 */
#include "lumen/scroll_layout.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lumen/animation.h"
#include "lumen/clock.h"
#include "lumen/theme_manager.h"
#include "platform/registry_store.h"

namespace {

using namespace lumen;

std::string Hex(FXColor c) {
  // Seven characters and the terminating zero fill the buffer exactly. The digits are upper case,
  // as in the strings the tests compare with.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", FXRed(c), FXGreen(c), FXBlue(c));
  return text;
}

std::string PixelHex(const QImage& image, int x, int y) { return Hex(FromQColor(image.pixelColor(x, y))); }

// A wheel event at the layout's centre; `angle` in eighths of a degree (120
// per notch), `pixels` as a touchpad reports them. Returns whether the
// layout took it.
bool Wheel(QWidget& target, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QPoint pixels = {}) {
  const QPointF at(target.width() / 2.0, target.height() / 2.0);
  QWheelEvent event(at, target.mapToGlobal(at), pixels, angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&target, &event);
  // A Qt event starts out accepted, so false means that the target explicitly ignored it and left
  // it to its parent.
  return event.isAccepted();
}

// The caller states which buttons are held: a move with the left button down is a drag, one
// without is a hover.
void Mouse(QWidget& target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons = Qt::NoButton) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(at), target.mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(&target, &event);
}

void Enter(QWidget& target) {
  QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QCoreApplication::sendEvent(&target, &event);
}

void Leave(QWidget& target) {
  QEvent event(QEvent::Leave);
  QCoreApplication::sendEvent(&target, &event);
}

// A layout of `w` × `h` with a clock of its own, shown so that its
// children report their moves.
struct TScrollFixture {
  // Declared before the layout, so it is built first and destroyed last; the layout is handed this
  // clock and must not outlive it.
  FXManualClock Clock;
  std::unique_ptr<FXScrollLayout> Layout;

  TScrollFixture(int w, int h) : Layout(std::make_unique<FXScrollLayout>(nullptr, Clock)) { Layout->resize(w, h); }

  QWidget* Add(QRect geometry) {
    auto* child = new QWidget(Layout.get());
    child->setGeometry(geometry);
    // Clears the child's own hidden flag, even while the layout itself is not on screen. Hidden
    // children do not count towards the range.
    child->show();
    return child;
  }
};

// The user's wheel setting, put back when the test ends.
class TWheelLines {
 public:
  // A null pointer writes nothing, which leaves the layout to its default number of lines.
  explicit TWheelLines(const char* lines) {
    if (lines != nullptr) FStore.WriteString(kKey, "WheelScrollLines", lines);
  }
  ~TWheelLines() { FStore.DeleteValue(kKey, "WheelScrollLines"); }

 private:
  static constexpr const char* kKey = "Control Panel\\Desktop";
  platform::TRegistryStore FStore{platform::TRegistryRoot::CurrentUser};
};

// ------------------------------------------------------------------ range --

TEST(ScrollLayoutRange, FromWhereTheChildrenEnd) {
  // A range is the content's end less the client length plus the extra room, and 0 if the content
  // fits, in which case the extra room is not added either. The first case gives 1000 - 600 + 100
  // = 500, and its bar narrows the client from 400 to 388. With vertical disabled the range is
  // still worked out, 700 - 600 + 100 = 200, but no bar appears.
  struct TCase {
    const char* Name;
    QSize Size;
    std::vector<QRect> Children;
    int ExtendY;
    bool EnableVertical;
    int64_t RangeX, RangeY;
    bool VertShows, HorzShows;
    int ClientWidth, ClientHeight;
  } cases[] = {
      {"rows taller than the layout", {400, 600}, {{0, 0, 300, 500}, {0, 500, 300, 500}}, 100, true, 0, 500, true,
       false, 388, 600},
      {"content that fits", {400, 600}, {{10, 10, 300, 300}}, 100, true, 0, 0, false, false, 400, 600},
      {"ends exactly at the edge", {400, 600}, {{0, 0, 400, 600}}, 100, true, 0, 0, false, false, 400, 600},
      {"wider than the layout", {400, 600}, {{50, 0, 450, 100}}, 100, true, 200, 0, false, true, 400, 588},
      // The horizontal bar takes 12 from the vertical length and the other
      // way round: 1000 - 588 + 100 and 500 - 388 + 100.
      {"both directions", {400, 600}, {{0, 0, 500, 1000}}, 100, true, 212, 512, true, true, 388, 588},
      {"no extra room", {400, 600}, {{0, 0, 100, 700}}, 0, true, 0, 100, true, false, 388, 600},
      {"vertical disabled", {400, 600}, {{0, 0, 100, 700}}, 100, false, 0, 200, false, false, 400, 600},
  };
  for (const TCase& c : cases) {
    TScrollFixture f(c.Size.width(), c.Size.height());
    for (const QRect& r : c.Children) f.Add(r);
    f.Layout->SetScrollExtendY(c.ExtendY);
    f.Layout->SetEnableVertical(c.EnableVertical);
    f.Layout->UpdateScrollState();
    EXPECT_EQ(f.Layout->RangeX(), c.RangeX) << c.Name;
    EXPECT_EQ(f.Layout->RangeY(), c.RangeY) << c.Name;
    // isHidden reads the bar's own flag. isVisible would not do here, since it is false for any
    // child of a layout that is not shown.
    EXPECT_EQ(!f.Layout->VertScroll()->isHidden(), c.VertShows) << c.Name;
    EXPECT_EQ(!f.Layout->HorzScroll()->isHidden(), c.HorzShows) << c.Name;
    EXPECT_EQ(f.Layout->ClientRect().size(), QSize(c.ClientWidth, c.ClientHeight)) << c.Name;
    // Where both bars meet, the corner covers the content.
    EXPECT_EQ(!f.Layout->Corner()->isHidden(), c.VertShows && c.HorzShows) << c.Name;
  }
}

TEST(ScrollLayoutRange, FollowsChildrenAndSkipsHiddenAndFixedOnes) {
  TScrollFixture f(400, 600);
  f.Layout->show();
  QWidget* row = f.Add({0, 0, 300, 100});
  EXPECT_EQ(f.Layout->RangeY(), 0);
  // Growing a child is enough; nobody has to ask for an update.
  row->resize(300, 800);
  // 800 - 600 + 100; at its first height of 100 the row fitted and there was no range.
  EXPECT_EQ(f.Layout->RangeY(), 300);
  EXPECT_FALSE(f.Layout->VertScroll()->isHidden());
  EXPECT_EQ(f.Layout->VertScroll()->geometry(), QRect(388, 0, 12, 600));

  QWidget* hidden = f.Add({0, 0, 300, 2000});
  hidden->hide();
  QWidget* badge = f.Add({0, 0, 50, 3000});
  // A fixed control does not scroll with the content, so its 3000 pixels must not lengthen the
  // range.
  SetControlFixed(badge, true);
  EXPECT_EQ(f.Layout->RangeY(), 300);

  row->resize(300, 100);
  EXPECT_EQ(f.Layout->RangeY(), 0);
  EXPECT_TRUE(f.Layout->VertScroll()->isHidden());
}

TEST(ScrollLayoutRange, ShrinkingClampsTheValueAndMovesTheChildrenBack) {
  TScrollFixture f(400, 600);
  f.Layout->show();
  QWidget* row = f.Add({0, 0, 300, 1000});
  f.Layout->SetValueY(10000);
  // The end of the range is 1000 - 600 + 100 = 500, and the request for 10000 is held to it.
  EXPECT_EQ(f.Layout->ValueY(), 500);
  EXPECT_EQ(row->y(), -500);
  // The reported scroll is the distance really moved after clamping, not the one asked for.
  EXPECT_EQ(f.Layout->LastScroll(), QPoint(0, 500));

  // A taller layout needs less range: 1000 - 900 + 100.
  f.Layout->resize(400, 900);
  // The row stands at -500 when the range is worked out again. Its end has to be taken as if
  // unscrolled, -500 + 1000 + 500 = 1000; taken as it stands, the content would seem to fit and
  // the range would drop to 0.
  EXPECT_EQ(f.Layout->RangeY(), 200);
  // The old value of 500 lies outside the new range, so it is pulled back to 200 and the children
  // move with it.
  EXPECT_EQ(f.Layout->ValueY(), 200);
  EXPECT_EQ(row->y(), -200);

  f.Layout->SetValueY(-5);
  EXPECT_EQ(f.Layout->ValueY(), 0);
  EXPECT_EQ(row->y(), 0);
}

// ------------------------------------------------------------------ wheel --

TEST(ScrollLayoutWheel, StepsAndDirections) {
  // A line is 50 pixels, and without a setting a notch of 120 scrolls three of them, 150. An angle
  // of 60 gives half of that, and five lines give 250. Both bars show here, so the client is 388 ×
  // 488 and the vertical range is 1500 - 488 + 100 = 1112, where ten notches stop short of 1500.
  struct TCase {
    const char* Name;
    const char* Lines;  // the user's setting, or none
    std::vector<QPoint> Notches;
    Qt::KeyboardModifiers Modifiers;
    int64_t ValueX, ValueY;
  } cases[] = {
      {"one notch down", nullptr, {{0, -120}}, Qt::NoModifier, 0, 150},
      {"three quick notches add up", nullptr, {{0, -120}, {0, -120}, {0, -120}}, Qt::NoModifier, 0, 450},
      {"down and back up", nullptr, {{0, -120}, {0, -120}, {0, 120}}, Qt::NoModifier, 0, 150},
      {"up at the top stays", nullptr, {{0, 120}}, Qt::NoModifier, 0, 0},
      {"past the end stops at the range", nullptr, std::vector<QPoint>(10, QPoint(0, -120)), Qt::NoModifier, 0,
       1112},
      {"shift scrolls sideways", nullptr, {{0, -120}}, Qt::ShiftModifier, 150, 0},
      {"a tilt wheel scrolls sideways", nullptr, {{-120, 0}}, Qt::NoModifier, 150, 0},
      {"half a notch of a fine wheel", nullptr, {{0, -60}}, Qt::NoModifier, 0, 75},
      {"five lines a notch", "5", {{0, -120}}, Qt::NoModifier, 0, 250},
      // A page is the client height: 500 less the horizontal bar.
      {"a page a notch", "-1", {{0, -120}}, Qt::NoModifier, 0, 488},
  };
  for (const TCase& c : cases) {
    // Built before the layout, so the setting is in place when the first notch arrives and lasts
    // until the layout is gone.
    TWheelLines lines(c.Lines);
    TScrollFixture f(400, 500);
    f.Add({0, 0, 800, 1500});
    for (const QPoint& notch : c.Notches) {
      // The notch is taken even at the top, where it moves nothing: what counts is that there is a
      // range in that direction.
      EXPECT_TRUE(Wheel(*f.Layout, notch, c.Modifiers)) << c.Name;
      // Far shorter than a glide, so the next notch comes while the last is still under way. It
      // must add to the target and not to the place reached so far, or three notches would fall
      // short of 450.
      f.Clock.Advance(20);
    }
    f.Clock.Advance(600);
    EXPECT_EQ(f.Layout->ValueX(), c.ValueX) << c.Name;
    EXPECT_EQ(f.Layout->ValueY(), c.ValueY) << c.Name;
    EXPECT_FALSE(f.Layout->AnimY().Running()) << c.Name;
  }
}

TEST(ScrollLayoutWheel, OneNotchGlidesOverHalfASecond) {
  TScrollFixture f(400, 500);
  QWidget* row = f.Add({0, 0, 300, 1500});
  QWidget* badge = f.Add({10, 10, 50, 20});
  SetControlFixed(badge, true);
  Wheel(*f.Layout, {0, -120});
  EXPECT_EQ(f.Layout->ValueY(), 0);  // nothing moves before the first step
  f.Clock.Advance(250);
  EXPECT_GT(f.Layout->ValueY(), 0);
  // Just the bounds are checked half way through, so the easing curve can change without breaking
  // the test.
  EXPECT_LT(f.Layout->ValueY(), 150);
  EXPECT_TRUE(f.Layout->AnimY().Running());
  // 550 ms in all, past the end of the half-second glide.
  f.Clock.Advance(300);
  EXPECT_EQ(f.Layout->ValueY(), 150);
  EXPECT_FALSE(f.Layout->AnimY().Running());
  EXPECT_EQ(row->pos(), QPoint(0, -150));
  EXPECT_EQ(badge->pos(), QPoint(10, 10));  // fixed controls stay put
  // A finished glide must give up its timer, or the clock would go on waking an idle layout.
  EXPECT_EQ(f.Clock.ActiveTimers(), 0);
}

TEST(ScrollLayoutWheel, LeftToTheParentWhenItCannotScroll) {
  {
    TScrollFixture f(400, 500);
    f.Add({0, 0, 300, 300});
    EXPECT_FALSE(Wheel(*f.Layout, {0, -120})) << "nothing overflows";
  }
  {
    TScrollFixture f(400, 500);
    f.Add({0, 0, 300, 1500});
    EXPECT_FALSE(Wheel(*f.Layout, {0, -120}, Qt::ControlModifier)) << "Ctrl is the zoom";
    EXPECT_FALSE(Wheel(*f.Layout, {0, -120}, Qt::ShiftModifier)) << "no horizontal range";
    f.Layout->SetHandleScrolling(false);
    EXPECT_FALSE(Wheel(*f.Layout, {0, -120})) << "wheel handling off";
    // Time passes so that a glide started by one of the refused events would show.
    f.Clock.Advance(600);
    EXPECT_EQ(f.Layout->ValueY(), 0);
  }
}

TEST(ScrollLayoutWheel, HiddenBarsAnimationOffAndTouchpads) {
  TScrollFixture f(400, 500);
  QWidget* row = f.Add({0, 0, 300, 1500});
  f.Layout->SetShowScrollbars(false);
  EXPECT_TRUE(f.Layout->VertScroll()->isHidden());
  // Bars that are switched off take no room, so the client has the full width again.
  EXPECT_EQ(f.Layout->ClientRect().width(), 400);
  // The bars are hidden but the wheel still scrolls.
  EXPECT_TRUE(Wheel(*f.Layout, {0, -120}));
  f.Clock.Advance(600);
  EXPECT_EQ(f.Layout->ValueY(), 150);

  f.Layout->SetScrollAnimation(false);
  Wheel(*f.Layout, {0, -120});
  EXPECT_EQ(f.Layout->ValueY(), 300);  // at once

  // A touchpad's pixel deltas are followed as they come, in both directions.
  f.Layout->SetScrollAnimation(true);
  // The pixels win over the angle: 300 + 7 = 307, whereas an angle of -24 would come to 24 / 120 ×
  // 150 = 30 pixels.
  EXPECT_TRUE(Wheel(*f.Layout, {0, -24}, Qt::NoModifier, {0, -7}));
  EXPECT_EQ(f.Layout->ValueY(), 307);
  Wheel(*f.Layout, {0, 60}, Qt::NoModifier, {0, 20});
  EXPECT_EQ(f.Layout->ValueY(), 287);
  EXPECT_EQ(row->y(), -287);
  // The animation is on again, yet pixel deltas must not start a glide, which would lag behind the
  // finger.
  EXPECT_FALSE(f.Layout->AnimY().Running());
}

TEST(ScrollLayoutWheel, PressingABarStopsTheGlide) {
  TScrollFixture f(400, 500);
  f.Add({0, 0, 300, 1500});
  Wheel(*f.Layout, {0, -120});
  f.Clock.Advance(200);
  // Some way into the glide; the exact figure depends on the easing, so it is recorded and not
  // spelled out.
  const int64_t reached = f.Layout->ValueY();
  ASSERT_TRUE(f.Layout->AnimY().Running());
  FXScrollbar& bar = *f.Layout->VertScroll();
  // The middle of the track, away from the arrow buttons.
  Mouse(bar, QEvent::MouseButtonPress, {6, bar.height() / 2}, Qt::LeftButton);
  EXPECT_FALSE(f.Layout->AnimY().Running());
  f.Clock.Advance(600);
  // The content rests where the press caught it: the glide neither resumes nor jumps to its target
  // of 150.
  EXPECT_EQ(f.Layout->ValueY(), reached);
  Mouse(bar, QEvent::MouseButtonRelease, {6, bar.height() / 2});
}

// ----------------------------------------------------------- scroll in view --

TEST(ScrollLayoutScrollInView, ScrollsByTheHiddenPartOnly) {
  TScrollFixture f(400, 600);
  f.Layout->show();
  std::vector<QWidget*> rows;
  for (int i = 0; i < 20; ++i) rows.push_back(f.Add({0, i * 100, 300, 100}));
  // Row 5 spans 500 ... 600 and row 6 600 ... 700: half of a row that starts
  // at 550 is hidden.
  QWidget* half = f.Add({0, 550, 300, 100});
  f.Layout->ScrollInView(half);
  // The row ends at 650 and the client at 600, so 50 is the least that shows all of it.
  EXPECT_EQ(f.Layout->ValueY(), 50);
  EXPECT_EQ(half->y(), 500);

  // Already in view: nothing moves.
  f.Layout->ScrollInView(rows[2]);
  EXPECT_EQ(f.Layout->ValueY(), 50);

  // Far below, then back up above the top edge.
  f.Layout->ScrollInView(rows[15]);
  // Row 15 ends at 1600, and 1600 - 600 = 1000 puts its lower edge on the client's. Going down
  // aligns the bottom, going up to row 3 aligns the top.
  EXPECT_EQ(f.Layout->ValueY(), 1000);
  EXPECT_EQ(rows[15]->geometry().bottom() + 1, 600);
  f.Layout->ScrollInView(rows[3]);
  EXPECT_EQ(f.Layout->ValueY(), 300);
  EXPECT_EQ(rows[3]->y(), 0);

  // Not a child: ignored.
  QWidget stranger;
  f.Layout->ScrollInView(&stranger);
  EXPECT_EQ(f.Layout->ValueY(), 300);
}

// A control that takes the keyboard focus comes into view, however deep in
// the content it sits; a focus outside the layout moves nothing.
TEST(ScrollLayoutScrollInView, FollowsTheKeyboardFocus) {
  FXManualClock clock;
  QWidget window;
  window.resize(400, 340);
  auto* layout = new FXScrollLayout(&window, clock);
  layout->setGeometry(0, 0, 400, 300);
  // The single child of the layout. The edits inside it are grandchildren, so the layout has to
  // find them through their ancestors and not just among its own children.
  auto* content = new QWidget(layout);
  content->setGeometry(0, 0, 900, 1200);
  auto* nearTop = new QLineEdit(content);
  nearTop->setGeometry(10, 10, 100, 30);
  auto* farAway = new QLineEdit(content);
  farAway->setGeometry(700, 1000, 100, 30);
  auto* outside = new QLineEdit(&window);
  outside->setGeometry(0, 305, 100, 30);
  window.show();
  // A widget has the keyboard focus only in the active window; without this the hasFocus check
  // below could fail.
  QApplication::setActiveWindow(&window);

  farAway->setFocus();
  ASSERT_TRUE(farAway->hasFocus());
  const QRect client = layout->ClientRect();
  // Both bars show, so the client is 388 × 288. The edit ends at (800, 1030) in the content, which
  // takes a scroll of 800 - 388 = 412 across and 1030 - 288 = 742 down.
  EXPECT_EQ(QRect(farAway->mapTo(layout, QPoint(0, 0)), farAway->size()).bottomRight(),
            QPoint(client.width() - 1, client.height() - 1))
      << "scrolled just far enough";
  nearTop->setFocus();
  // The edit sits at (10, 10) in the content, so scrolling back stops at 10 both ways and not at
  // 0.
  EXPECT_EQ(QRect(nearTop->mapTo(layout, QPoint(0, 0)), nearTop->size()).topLeft(), QPoint(0, 0));
  layout->SetValueY(500);
  outside->setFocus();
  EXPECT_EQ(layout->ValueY(), 500);
}

// ------------------------------------------------------------- scroll bar --

TEST(ScrollbarLayout, ThumbPlacesAndLengths) {
  // A 12 × 225 bar: the thumb area is inset by 3, and its usable length is
  // 219 - 6 - 24 (the two 12-pixel buttons) = 189.
  struct TCase {
    // The thumb starts at 3 + 12 = 15 and its last end is 15 + 189 = 204. Half way, a thumb of 40
    // has 149 to travel, and 74.5 is cut to 74, which gives 89. Half a page is 189 / 2, cut to 94,
    // and starts at 204 - 94 = 110. A tenth would be 18, so the minimum of 20 applies. A custom
    // length overrides the page, and without buttons the track is 213 long from 3.
    const char* Name;
    int64_t Value, Max;
    int PageSize, Custom;
    bool Buttons;
    QRect Slider;
  } cases[] = {
      {"at the start", 0, 100, 1, 0, true, {3, 15, 6, 40}},
      {"at the end", 100, 100, 1, 0, true, {3, 164, 6, 40}},
      {"half way", 50, 100, 1, 0, true, {3, 89, 6, 40}},
      {"a small page is at least 20", 0, 100, 10, 0, true, {3, 15, 6, 20}},
      {"half a page", 100, 100, 50, 0, true, {3, 110, 6, 94}},
      {"a fixed length", 100, 100, 50, 30, true, {3, 174, 6, 30}},
      {"without buttons", 100, 100, 1, 0, false, {3, 176, 6, 40}},
      {"no range", 0, 0, 1, 0, true, {3, 15, 6, 40}},
  };
  for (const TCase& c : cases) {
    FXManualClock clock;
    FXScrollbar bar(nullptr, clock);
    EXPECT_EQ(bar.size(), QSize(12, 225));
    bar.SetEnableButtons(c.Buttons);
    bar.SetMax(c.Max);
    bar.SetPageSize(c.PageSize);
    bar.SetCustomScrollbarSize(c.Custom);
    // Set last, because the value is clamped to the range in force at that moment.
    bar.SetValue(c.Value);
    EXPECT_EQ(bar.SliderRect(), c.Slider) << c.Name;
    // The button rectangles are reported even where the buttons are switched off; just the thumb
    // gains their room.
    EXPECT_EQ(bar.Button1(), QRect(0, 0, 12, 12)) << c.Name;
    EXPECT_EQ(bar.Button2(), QRect(0, 213, 12, 12)) << c.Name;
  }

  // Lying down, the same with the axes exchanged.
  FXManualClock clock;
  FXScrollbar bar(nullptr, clock);
  bar.SetOrientation(FXOrientation::Horizontal);
  bar.resize(225, 12);
  bar.SetValue(100);
  EXPECT_EQ(bar.SliderRect(), QRect(164, 3, 40, 6));
  EXPECT_EQ(bar.Button2(), QRect(213, 0, 12, 12));
}

TEST(ScrollbarValue, ClampedAndReported) {
  FXManualClock clock;
  FXScrollbar bar(nullptr, clock);
  int changes = 0;
  int userChanges = 0;
  bar.OnChangeValue = [&] { ++changes; };
  bar.OnChange = [&] { ++userChanges; };
  bar.SetValue(150);
  EXPECT_EQ(bar.Value(), 100);
  bar.SetValue(100);
  bar.SetValue(-3);
  EXPECT_EQ(bar.Value(), 0);
  // 150 is held to 100 and -3 to 0, which makes two changes; assigning 100 again reports nothing.
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(userChanges, 0);  // the program's own changes are not the user's

  bar.SetMin(20);
  EXPECT_EQ(bar.Value(), 20);
  // A minimum above the maximum is not refused: it pushes the maximum up and the value with it, so
  // the minimum never exceeds the maximum.
  bar.SetMin(300);
  EXPECT_EQ(bar.Max(), 300);
  EXPECT_EQ(bar.Value(), 300);
  bar.SetMax(50);  // below the minimum: the minimum follows
  EXPECT_EQ(bar.Min(), 50);
  EXPECT_EQ(bar.Value(), 50);
  // Back to 0 ... 100, so that 25 is a quarter of the range in the check below.
  bar.SetMin(0);
  bar.SetMax(100);

  EXPECT_DOUBLE_EQ(bar.GetPercentageCustom(25), 0.25);
  EXPECT_DOUBLE_EQ(bar.GetPercentageCustom(-1), 0);
  bar.SetSmallChange(0);  // refused
  bar.SetSmallChange(5);
  EXPECT_EQ(bar.SmallChange(), 5);
  bar.SetValue(50);
  for (const char* key : {"+", "+", "-"}) {
    QKeyEvent press(QEvent::KeyPress, key[0] == '+' ? Qt::Key_Plus : Qt::Key_Minus, Qt::NoModifier,
                    QString::fromLatin1(key));
    QCoreApplication::sendEvent(&bar, &press);
  }
  // 50 + 5 + 5 - 5; each press moves by the small change and counts as the user's.
  EXPECT_EQ(bar.Value(), 55);
  EXPECT_EQ(userChanges, 3);
}

TEST(ScrollbarInput, ArrowButtonRepeatsWhileHeld) {
  FXManualClock clock;
  FXScrollbar bar(nullptr, clock);
  int userChanges = 0;
  bar.OnChange = [&] { ++userChanges; };
  // The pointer is moved over the lower button, y = 213 to 224, before the press, as a real mouse
  // would be.
  Mouse(bar, QEvent::MouseMove, {6, 220});
  EXPECT_TRUE(bar.Contains2());
  Mouse(bar, QEvent::MouseButtonPress, {6, 220}, Qt::LeftButton);
  EXPECT_EQ(bar.Value(), 1);  // one step at once
  clock.Advance(499);
  EXPECT_EQ(bar.Value(), 1);
  clock.Advance(1);
  EXPECT_EQ(bar.Value(), 2);  // again after half a second
  clock.Advance(49);
  EXPECT_EQ(bar.Value(), 2);
  clock.Advance(1);
  EXPECT_EQ(bar.Value(), 3);  // then every 50 ms
  clock.Advance(100);
  // Two more repeats, at 600 and 650 ms after the press.
  EXPECT_EQ(bar.Value(), 5);
  Mouse(bar, QEvent::MouseButtonRelease, {6, 220});
  clock.Advance(1000);
  EXPECT_EQ(bar.Value(), 5);
  // One report for each step, the first and the four repeats.
  EXPECT_EQ(userChanges, 5);
  EXPECT_EQ(clock.ActiveTimers(), 0);

  // The top button goes the other way.
  Mouse(bar, QEvent::MouseMove, {6, 4});
  Mouse(bar, QEvent::MouseButtonPress, {6, 4}, Qt::LeftButton);
  clock.Advance(600);
  Mouse(bar, QEvent::MouseButtonRelease, {6, 4});
  EXPECT_EQ(bar.Value(), 1);  // one at once, then at 500, 550 and 600 ms
}

TEST(ScrollbarInput, DraggingTheThumbFromTheTrack) {
  FXManualClock clock;
  FXScrollbar bar(nullptr, clock);
  int userChanges = 0;
  bar.OnChange = [&] { ++userChanges; };
  // A press on the track starts the drag; the value follows the next move.
  Mouse(bar, QEvent::MouseButtonPress, {6, 100}, Qt::LeftButton);
  EXPECT_EQ(bar.Value(), 0);
  // The value is (y - 20) / 185 of the range, rounded and held to its ends, so 49.7 becomes 50.
  struct TMove {
    int Y;
    int64_t Value;
  } moves[] = {
      {112, 50},   // (112 - 20) / 185 = 0.497 of the range
      {20, 0},     // the thumb's centre at its first place
      {-40, 0},    // above the bar: clamped
      {205, 100},  // the thumb's centre at its last place
      {400, 100},
  };
  for (const TMove& m : moves) {
    Mouse(bar, QEvent::MouseMove, {6, m.Y}, Qt::LeftButton);
    EXPECT_EQ(bar.Value(), m.Value) << m.Y;
  }
  // Let go far below the bar: the drag must end there too, or the move that follows would set the
  // value to 50.
  Mouse(bar, QEvent::MouseButtonRelease, {6, 400});
  Mouse(bar, QEvent::MouseMove, {6, 112});
  EXPECT_EQ(bar.Value(), 100);  // the drag ended
  // From 0 to 50, to 0 and to 100. The two moves that were clamped to the value already held
  // report nothing.
  EXPECT_EQ(userChanges, 3);
}

TEST(ScrollbarWidening, ThinUntilTheMouseComes) {
  // The theme manager is shared by the whole process. A forced mode makes the colours independent
  // of the system's setting.
  ThemeManager().SetDarkThemeMode(FXDarkSetting::ForceLight);
  FXManualClock clock;
  FXScrollbar bar(nullptr, clock);
  bar.SetValue(0);
  // Light mode: the thumb is the interior #FBFBFB darkened by 75.
  EXPECT_EQ(Hex(bar.DrawColors().ForeGround()), "#B0B0B0");
  const std::string background = Hex(bar.DrawColors().BackGround());
  const std::string interior = Hex(bar.DrawColors().BackGroundInterior());

  EXPECT_TRUE(bar.Minimised());
  EXPECT_EQ(bar.DrawnSliderRect(), QRect(6, 15, 3, 40));  // half as thick, on the right
  QImage thin = bar.grab().toImage();
  // The thin thumb covers x = 6 to 8 and the wide one x = 3 to 8, so x = 4 tells them apart. At y
  // = 30 both are within the thumb's length.
  EXPECT_EQ(PixelHex(thin, 4, 30), background);  // left of the thin thumb
  EXPECT_EQ(PixelHex(thin, 7, 30), "#B0B0B0");

  Enter(bar);
  EXPECT_FALSE(bar.Minimised());
  // The thumb takes its full thickness at once; just the widening value runs with the clock.
  EXPECT_EQ(bar.DrawnSliderRect(), QRect(3, 15, 6, 40));
  clock.Advance(400);
  EXPECT_GT(bar.WideningValue(), 0);
  EXPECT_LT(bar.WideningValue(), 255);
  clock.Advance(700);
  EXPECT_EQ(bar.WideningValue(), 255);
  QImage wide = bar.grab().toImage();
  EXPECT_EQ(PixelHex(wide, 4, 30), "#B0B0B0");
  // y = 120 is well below the thumb, which ends at 55, so this pixel shows the track.
  EXPECT_EQ(PixelHex(wide, 6, 120), interior);  // the track has faded in

  Leave(bar);
  EXPECT_TRUE(bar.Minimised());
  clock.Advance(1100);
  EXPECT_EQ(bar.WideningValue(), 0);

  // Without the animation the change is all but immediate.
  bar.SetAnimation(false);
  Enter(bar);
  clock.Advance(5);
  EXPECT_EQ(bar.WideningValue(), 255);
  Leave(bar);

  // Without AutoMinimise the bar stays wide.
  bar.SetAutoMinimise(false);
  EXPECT_FALSE(bar.Minimised());
  Leave(bar);
  EXPECT_FALSE(bar.Minimised());

  ThemeManager().SetDarkThemeMode(FXDarkSetting::ForceDark);
  // A new bar, built after the switch to dark, so that its colours come from that mode: 0x2B + 75
  // = 118 is 0x76.
  FXScrollbar dark(nullptr, clock);
  EXPECT_EQ(Hex(dark.DrawColors().ForeGround()), "#767676");  // #2B2B2B lightened by 75
  // Later tests share the manager and must not inherit the forced dark mode.
  ThemeManager().SetDarkThemeMode(FXDarkSetting::Auto);
}

TEST(ScrollAccessibility, BarsAndLayout) {
  FXManualClock clock;
  FXScrollLayout layout(nullptr, clock);
  QAccessibleInterface* pane = QAccessible::queryAccessibleInterface(&layout);
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->role(), QAccessible::Pane);

  FXScrollbar bar(nullptr, clock);
  bar.setAccessibleName(QStringLiteral("Volume"));
  bar.SetValue(42);
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&bar);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->role(), QAccessible::ScrollBar);
  EXPECT_EQ(face->text(QAccessible::Value), QStringLiteral("42"));
  EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Volume"));
  // The layout's own bar has a name without the test setting one, so a screen reader can tell it
  // from the horizontal bar.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(layout.VertScroll())->text(QAccessible::Name),
            QStringLiteral("Vertical scroll bar"));
}

}  // namespace
