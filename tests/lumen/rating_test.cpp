/*
 * Drives a star rating control with hand-made Qt events and reads back its value, the value it
 * shows under the mouse, and two event counters. The tests go from assignment by the program
 * through clicks, cell geometry, keys, hover and blocked input to the accessibility interface and
 * the conversion to and from a byte. Events go straight to the widget through sendEvent, so no
 * window has to be shown. The counters tell a user's change, which raises both, from the program's
 * own, which raises just the value counter.
 */
#include "lumen/rating.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace {

using namespace lumen;

// One star is 24 × 24 in a 120 × 24 control: star n is centred at
// x = 24 n - 12.
QPoint StarCentre(int n) { return {24 * n - 12, 12}; }

void Mouse(QWidget* widget, QEvent::Type type, QPoint at) {
  // Qt reports the buttons still held after the event, so a release carries none. A move carries
  // none either, which makes it a hover and not a drag.
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

void Click(QWidget* widget, QPoint at) {
  Mouse(widget, QEvent::MouseButtonPress, at);
  Mouse(widget, QEvent::MouseButtonRelease, at);
}

void Key(QWidget* widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
}

// The callbacks capture this, so an instance must stay where it was built: a copy or a move would
// leave them counting in the old object.
struct TCounted {
  FXRating Rating;
  int Changes = 0;       // OnChange
  int ValueChanges = 0;  // OnChangeValue
  TCounted() {
    Rating.resize(120, 24);
    Rating.OnChange = [this] { ++Changes; };
    Rating.OnChangeValue = [this] { ++ValueChanges; };
  }
};

TEST(Rating, ProgramAssignmentClampsAndIsNotAUserChange) {
  TCounted c;
  c.Rating.SetValue(3);
  EXPECT_EQ(c.Rating.Value(), 3);
  c.Rating.SetValue(3);  // no change, no event
  c.Rating.SetValue(9);
  EXPECT_EQ(c.Rating.Value(), 5);
  c.Rating.SetValue(-4);
  EXPECT_EQ(c.Rating.Value(), 0);
  // The three changes are 0 to 3, 3 to 5 (9 is held to the top) and 5 to 0 (-4 is held to the
  // bottom).
  EXPECT_EQ(c.ValueChanges, 3);
  EXPECT_EQ(c.Changes, 0);
}

TEST(Rating, ClicksSetTheStarAndClickingTheRatingClearsIt) {
  TCounted c;
  Click(&c.Rating, StarCentre(3));
  EXPECT_EQ(c.Rating.Value(), 3);
  EXPECT_EQ(c.Changes, 1);
  EXPECT_EQ(c.ValueChanges, 1);

  Click(&c.Rating, StarCentre(5));
  EXPECT_EQ(c.Rating.Value(), 5);
  Click(&c.Rating, StarCentre(5));
  EXPECT_EQ(c.Rating.Value(), 0);
  EXPECT_EQ(c.Changes, 3);

  // Pressed on one star and released on another: no click.
  Mouse(&c.Rating, QEvent::MouseButtonPress, StarCentre(2));
  Mouse(&c.Rating, QEvent::MouseButtonRelease, StarCentre(4));
  EXPECT_EQ(c.Rating.Value(), 0);

  // Right of the five stars in a wider control there is no star.
  c.Rating.resize(300, 24);
  // The height still sets the cell at 24, so the stars end at x = 120 and 250 lies well past them.
  Click(&c.Rating, QPoint(250, 12));
  EXPECT_EQ(c.Rating.Value(), 0);
  EXPECT_EQ(c.Changes, 3);
}

TEST(Rating, StarsFollowTheControlsSize) {
  FXRating rating;
  rating.resize(200, 30);  // five cells of 30, the height decides
  EXPECT_EQ(rating.StarAt(QPoint(5, 15)), 1);
  EXPECT_EQ(rating.StarAt(QPoint(149, 15)), 5);
  EXPECT_EQ(rating.StarAt(QPoint(151, 15)), 0);
  rating.resize(100, 60);  // five cells of 20, the width decides, centred
  EXPECT_EQ(rating.StarAt(QPoint(45, 30)), 3);
  // The 20-pixel row is centred in a height of 60 and so covers y = 20 to 40. The point is in the
  // third column but above the row.
  EXPECT_EQ(rating.StarAt(QPoint(45, 5)), 0);
  EXPECT_TRUE(rating.StarRect(3).contains(QPointF(50, 30)));
}

TEST(Rating, KeysChangeTheValue) {
  struct TCase {
    int Start;
    int Key;
    int Expected;
  };
  // Arrows step by one and stop at 0 and 5, Home and End jump to the ends, and a digit sets that
  // many stars. A digit above 5 or a letter leaves the value alone.
  const TCase cases[] = {
      {2, Qt::Key_Right, 3}, {2, Qt::Key_Up, 3},   {5, Qt::Key_Right, 5}, {2, Qt::Key_Left, 1},
      {2, Qt::Key_Down, 1},  {0, Qt::Key_Left, 0}, {3, Qt::Key_Home, 0},  {1, Qt::Key_End, 5},
      {0, Qt::Key_4, 4},     {4, Qt::Key_0, 0},    {1, Qt::Key_9, 1},     {1, Qt::Key_A, 1},
  };
  for (const TCase& test : cases) {
    TCounted c;
    c.Rating.SetValue(test.Start);
    // Setting a start value other than 0 has already raised this counter; clearing it leaves just
    // what the key causes.
    c.ValueChanges = 0;
    Key(&c.Rating, test.Key);
    EXPECT_EQ(c.Rating.Value(), test.Expected) << "start " << test.Start << " key " << test.Key;
    const int expectedEvents = test.Start == test.Expected ? 0 : 1;
    EXPECT_EQ(c.Changes, expectedEvents) << "start " << test.Start << " key " << test.Key;
    EXPECT_EQ(c.ValueChanges, expectedEvents);
  }
}

TEST(Rating, HoverPreviewsWithoutChanging) {
  TCounted c;
  c.Rating.SetValue(2);
  Mouse(&c.Rating, QEvent::MouseMove, StarCentre(4));
  EXPECT_EQ(c.Rating.ShownValue(), 4);
  EXPECT_EQ(c.Rating.Value(), 2);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&c.Rating, &leave);
  EXPECT_EQ(c.Rating.ShownValue(), 2);
  EXPECT_EQ(c.Changes, 0);
}

TEST(Rating, ReadOnlyAndDisabledTakeNoInput) {
  TCounted c;
  c.Rating.SetValue(2);
  c.Rating.SetReadOnly(true);
  Click(&c.Rating, StarCentre(4));
  Key(&c.Rating, Qt::Key_End);
  Mouse(&c.Rating, QEvent::MouseMove, StarCentre(5));
  // Without a preview the shown value equals the rating, so this one check covers the click, the
  // key and the hover together.
  EXPECT_EQ(c.Rating.ShownValue(), 2);
  // Read-only is lifted first, so that being disabled is the one thing left to stop the key.
  c.Rating.SetReadOnly(false);
  c.Rating.setEnabled(false);
  Key(&c.Rating, Qt::Key_End);
  EXPECT_EQ(c.Rating.Value(), 2);
  EXPECT_EQ(c.Changes, 0);
}

TEST(Rating, AccessibleAsASliderWithAValue) {
  TCounted c;
  c.Rating.SetValue(3);
  // Qt's accessibility cache owns the interface, so the test must not delete it.
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&c.Rating);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::Slider);
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Rating"));
  EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("3 of 5 stars"));
  c.Rating.setAccessibleName(QStringLiteral("Song rating"));
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Song rating"));

  QAccessibleValueInterface* value = accessible->valueInterface();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->currentValue().toInt(), 3);
  EXPECT_EQ(value->minimumValue().toInt(), 0);
  EXPECT_EQ(value->maximumValue().toInt(), 5);
  value->setCurrentValue(4);
  EXPECT_EQ(c.Rating.Value(), 4);
  EXPECT_EQ(c.Changes, 1);  // assistive technology acts for the user
  value->setCurrentValue(42);
  EXPECT_EQ(c.Rating.Value(), 5);

  QAccessibleActionInterface* actions = accessible->actionInterface();
  ASSERT_NE(actions, nullptr);
  actions->doAction(QAccessibleActionInterface::decreaseAction());
  EXPECT_EQ(c.Rating.Value(), 4);
  EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("4 of 5 stars"));

  c.Rating.SetReadOnly(true);
  EXPECT_TRUE(accessible->state().readOnly);
  // Read-only also holds against assistive technology, and the value stays at 4.
  value->setCurrentValue(1);
  EXPECT_EQ(c.Rating.Value(), 4);
}

TEST(Rating, ConvertsTheFilesByteScale) {
  // One star is worth 255 / 5 = 51, rounded to the nearest: 25 / 51 = 0.49 gives 0, 26 / 51 = 0.51
  // gives 1, and 128 / 51 = 2.51 gives 3. Input outside the scale is held to its ends.
  const std::pair<int, int> fromByte[] = {{0, 0}, {25, 0}, {26, 1}, {51, 1}, {128, 3}, {255, 5}, {300, 5}, {-3, 0}};
  for (const auto& [byte, stars] : fromByte) EXPECT_EQ(FXRating::FromByte(byte), stars) << byte;
  const std::pair<int, int> toByte[] = {{0, 0}, {1, 51}, {3, 153}, {5, 255}, {7, 255}, {-1, 0}};
  for (const auto& [stars, byte] : toByte) EXPECT_EQ(FXRating::ToByte(stars), byte) << stars;
  // Every star count survives a save and a reload.
  for (int stars = 0; stars <= 5; ++stars) EXPECT_EQ(FXRating::FromByte(FXRating::ToByte(stars)), stars);
}

}  // namespace
