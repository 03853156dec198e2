/*
 * Puts FXRadioButton and FXCheckBox through mouse and key events, direct calls and accessibility
 * actions, and checks the state, callbacks, layout and colours that follow. Read-only and disabled
 * controls refuse the user but still obey code. Radio buttons with the same parent form a group in
 * which checking one unchecks the others; a check box stands alone and animates its mark on the
 * FXManualClock it is given. Click and Key take effect before they return, whereas accessibility
 * actions are queued and need processEvents before the result is read.
 */
#include "lumen/radio_check.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lumen/clock.h"
#include "lumen/theme_manager.h"

namespace {

using namespace lumen;

// Both events go straight to the widget, which need not be shown. The release passes NoButton as
// its held buttons because Qt leaves the released button out of that set. (10, 10) must lie inside
// the control.
void Click(QWidget* widget) {
  const QPointF local(10, 10);
  QMouseEvent down(QEvent::MouseButtonPress, local, widget->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(widget, &down);
  QMouseEvent up(QEvent::MouseButtonRelease, local, widget->mapToGlobal(local), Qt::LeftButton, Qt::NoButton,
                 Qt::NoModifier);
  QApplication::sendEvent(widget, &up);
}

// Both halves of the keystroke are sent, so it works whichever one the control acts on. The widget
// needs no focus, since sendEvent names the receiver directly.
void Key(QWidget* widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

// ----------------------------------------------------------- radio button --

TEST(RadioButton, OneCheckedPerParent) {
  QWidget panel;
  QWidget otherPanel;
  FXRadioButton* buttons[3];
  int checks[3] = {};
  for (int i = 0; i < 3; ++i) {
    buttons[i] = new FXRadioButton(&panel);
    buttons[i]->Tag = 10 + i;
    buttons[i]->OnCheck = [&checks, i] { ++checks[i]; };
  }
  auto* elsewhere = new FXRadioButton(&otherPanel);
  elsewhere->Tag = 99;
  elsewhere->SetChecked(true);

  // None checked yet: each answers its own tag.
  EXPECT_EQ(buttons[1]->GetCheckedTag(), 11);

  buttons[0]->SetChecked(true);
  buttons[2]->SetChecked(true);
  EXPECT_FALSE(buttons[0]->Checked());
  EXPECT_FALSE(buttons[1]->Checked());
  EXPECT_TRUE(buttons[2]->Checked());
  EXPECT_TRUE(elsewhere->Checked());
  // Every member of the group, checked or not, answers for the whole group: the checked button has
  // index 2, so the tag is 10 + 2 = 12.
  for (FXRadioButton* button : buttons) EXPECT_EQ(button->GetCheckedTag(), 12);
  EXPECT_EQ(elsewhere->GetCheckedTag(), 99);
  // Checking raised OnCheck once each; being unchecked raised nothing.
  EXPECT_EQ(checks[0], 1);
  EXPECT_EQ(checks[1], 0);
  EXPECT_EQ(checks[2], 1);

  // Setting the same value again is no change.
  buttons[2]->SetChecked(true);
  EXPECT_EQ(checks[2], 1);

  FXRadioButton alone;
  alone.Tag = 5;
  alone.SetChecked(true);
  EXPECT_EQ(alone.GetCheckedTag(), 5);
}

TEST(RadioButton, ClicksAndKeysCheckOnlyAnUncheckedButton) {
  QWidget panel;
  auto* first = new FXRadioButton(&panel);
  auto* second = new FXRadioButton(&panel);
  int firstChecks = 0;
  int secondChecks = 0;
  first->OnCheck = [&] { ++firstChecks; };
  second->OnCheck = [&] { ++secondChecks; };

  Click(first);
  EXPECT_TRUE(first->Checked());
  EXPECT_EQ(firstChecks, 1);
  Click(first);  // already checked: nothing
  EXPECT_TRUE(first->Checked());
  EXPECT_EQ(firstChecks, 1);

  Key(second, Qt::Key_Space);
  EXPECT_TRUE(second->Checked());
  EXPECT_FALSE(first->Checked());
  EXPECT_EQ(secondChecks, 1);
  // Moves the check back to the first button, so the second is unchecked for the attempts below
  // and would show it if one got through.
  Key(first, Qt::Key_Return);
  EXPECT_TRUE(first->Checked());
  EXPECT_EQ(firstChecks, 2);

  // Read-only and disabled buttons keep their state.
  second->SetReadOnly(true);
  Click(second);
  Key(second, Qt::Key_Space);
  EXPECT_FALSE(second->Checked());
  second->SetReadOnly(false);
  second->setEnabled(false);
  Click(second);
  EXPECT_FALSE(second->Checked());
  EXPECT_EQ(secondChecks, 1);
  // Code still can.
  second->SetChecked(true);
  EXPECT_TRUE(second->Checked());
}

TEST(RadioButton, Accessible) {
  QWidget panel;
  auto* first = new FXRadioButton(&panel);
  auto* second = new FXRadioButton(&panel);
  first->SetText(QStringLiteral("Front cover"));
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(first);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::RadioButton);
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Front cover"));
  EXPECT_TRUE(accessible->state().checkable);
  EXPECT_FALSE(accessible->state().checked);
  EXPECT_TRUE(accessible->state().focusable);

  QAccessibleActionInterface* actions = accessible->actionInterface();
  ASSERT_NE(actions, nullptr);
  EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
  actions->doAction(QAccessibleActionInterface::pressAction());
  // Presses and toggles run from the event loop, after the call returns.
  QCoreApplication::processEvents();
  EXPECT_TRUE(accessible->state().checked);
  // The interface reads the button live: checking the sibling unchecks this one, and the pointer
  // obtained earlier reports it without a new query.
  second->SetChecked(true);
  EXPECT_FALSE(accessible->state().checked);
  // The toggle may also clear a radio button.
  actions->doAction(QAccessibleActionInterface::toggleAction());
  QCoreApplication::processEvents();
  EXPECT_TRUE(first->Checked());
  actions->doAction(QAccessibleActionInterface::toggleAction());
  QCoreApplication::processEvents();
  EXPECT_FALSE(first->Checked());

  first->SetReadOnly(true);
  EXPECT_TRUE(accessible->state().readOnly);
  actions->doAction(QAccessibleActionInterface::toggleAction());
  QCoreApplication::processEvents();
  EXPECT_FALSE(first->Checked());
}

// -------------------------------------------------------------- check box --

TEST(CheckBox, UserCycle) {
  using S = FXCheckBoxState;
  // States lists what is expected after each input in turn, beginning from Unchecked. With the
  // third state allowed the cycle is Checked, Grayed, Unchecked; without it Grayed is skipped.
  struct TCase {
    bool AllowGrayed;
    int Key;  // 0 = mouse click
    std::vector<S> States;
  } cases[] = {
      {false, 0, {S::Checked, S::Unchecked, S::Checked}},
      {true, 0, {S::Checked, S::Grayed, S::Unchecked, S::Checked, S::Grayed}},
      {true, Qt::Key_Space, {S::Checked, S::Grayed, S::Unchecked}},
      {false, Qt::Key_Enter, {S::Checked, S::Unchecked}},
  };
  for (const TCase& c : cases) {
    FXManualClock clock;
    FXCheckBox box(nullptr, clock);
    box.SetAllowGrayed(c.AllowGrayed);
    int changes = 0;
    int values = 0;
    box.OnChange = [&] { ++changes; };
    box.OnChangeValue = [&] { ++values; };
    for (size_t i = 0; i < c.States.size(); ++i) {
      if (c.Key == 0) {
        Click(&box);
      } else {
        Key(&box, c.Key);
      }
      EXPECT_EQ(box.State(), c.States[i]) << "grayed " << c.AllowGrayed << " key " << c.Key << " step " << i;
    }
    // User input raises both callbacks once a step, so the row with five states expects 5 and 5.
    EXPECT_EQ(changes, static_cast<int>(c.States.size()));
    EXPECT_EQ(values, static_cast<int>(c.States.size()));
  }
}

// OnChangeValue follows changes made by code, while OnChange stays quiet for them and answers to
// the user's input.
TEST(CheckBox, ChangesFromCode) {
  FXManualClock clock;
  FXCheckBox box(nullptr, clock);
  int changes = 0;
  int values = 0;
  box.OnChange = [&] { ++changes; };
  box.OnChangeValue = [&] { ++values; };

  box.SetChecked(true);
  EXPECT_EQ(box.State(), FXCheckBoxState::Checked);
  box.SetState(FXCheckBoxState::Checked);  // no change
  EXPECT_EQ(values, 1);
  box.SetState(FXCheckBoxState::Grayed);
  EXPECT_TRUE(box.Checked());
  EXPECT_EQ(values, 2);
  // Checked from grayed is a plain check.
  box.SetChecked(true);
  EXPECT_EQ(box.State(), FXCheckBoxState::Checked);
  box.SetState(FXCheckBoxState::Grayed);
  // Turning the third state off clears it silently.
  box.SetAllowGrayed(true);
  box.SetAllowGrayed(false);
  EXPECT_EQ(box.State(), FXCheckBoxState::Unchecked);
  EXPECT_FALSE(box.Checked());
  // Checked, Grayed, Checked, Grayed make 4; the repeated Checked and the clearing by
  // SetAllowGrayed(false) add nothing.
  EXPECT_EQ(values, 4);
  EXPECT_EQ(changes, 0);

  // Read-only: users cannot change it, code can.
  box.SetReadOnly(true);
  Click(&box);
  Key(&box, Qt::Key_Space);
  Key(&box, Qt::Key_Return);
  EXPECT_EQ(box.State(), FXCheckBoxState::Unchecked);
  EXPECT_EQ(changes, 0);
  box.SetChecked(true);
  EXPECT_TRUE(box.Checked());
}

TEST(CheckBox, CheckMarkAnimatesInTwentyTicks) {
  FXManualClock clock;
  FXCheckBox box(nullptr, clock);
  // 100 stands for a finished mark and is also the resting value of a box that has not been
  // animated yet.
  EXPECT_EQ(box.AnimationStatus(), 100);
  box.SetChecked(true);
  EXPECT_EQ(box.AnimationStatus(), 0);
  EXPECT_TRUE(box.Animating());
  // Each tick of 16 adds 5, so 20 ticks, 320 in all, reach 100 and release the timer.
  for (int tick = 1; tick <= 20; ++tick) {
    clock.Advance(16);
    EXPECT_EQ(box.AnimationStatus(), 5 * tick);
  }
  EXPECT_FALSE(box.Animating());
  EXPECT_EQ(clock.ActiveTimers(), 0);

  // Direction matters: Checked to Grayed animates but Grayed to Checked does not, and neither step
  // that ends in Unchecked does.
  struct TCase {
    FXCheckBoxState From, To;
    bool Animates;
  } cases[] = {
      {FXCheckBoxState::Unchecked, FXCheckBoxState::Checked, true},
      {FXCheckBoxState::Checked, FXCheckBoxState::Grayed, true},
      {FXCheckBoxState::Grayed, FXCheckBoxState::Unchecked, false},
      {FXCheckBoxState::Checked, FXCheckBoxState::Unchecked, false},
      {FXCheckBoxState::Unchecked, FXCheckBoxState::Grayed, false},
      {FXCheckBoxState::Grayed, FXCheckBoxState::Checked, false},
  };
  for (const TCase& c : cases) {
    // The starting state is set with animation off, so an animation seen afterwards can come from
    // the step From to To alone.
    box.SetAnimationEnabled(false);
    box.SetState(c.From);
    box.SetAnimationEnabled(true);
    box.SetState(c.To);
    EXPECT_EQ(box.Animating(), c.Animates) << static_cast<int>(c.From) << "->" << static_cast<int>(c.To);
    EXPECT_EQ(box.AnimationStatus(), c.Animates ? 0 : 100);
    // 400 is more than the 320 a mark takes, so nothing is left running for the next row.
    clock.Advance(400);
  }

  // Without animation the mark is there at once.
  box.SetAnimationEnabled(false);
  // The last row left the box Checked, so it is cleared first; otherwise SetChecked(true) would be
  // no change and prove nothing.
  box.SetState(FXCheckBoxState::Unchecked);
  box.SetChecked(true);
  EXPECT_FALSE(box.Animating());
  EXPECT_EQ(box.AnimationStatus(), 100);
}

TEST(CheckBox, AnimationFramesDiffer) {
  FXManualClock clock;
  FXCheckBox box(nullptr, clock);
  box.SetText(QString());
  const QImage unchecked = box.grab().toImage();
  box.SetChecked(true);
  const QImage start = box.grab().toImage();
  // Ten ticks put the mark at 50 and ten more at 100, while the picture before this was taken at
  // 0.
  clock.Advance(16 * 10);
  const QImage middle = box.grab().toImage();
  clock.Advance(16 * 10);
  const QImage end = box.grab().toImage();
  EXPECT_NE(unchecked, start);  // the filled box
  EXPECT_NE(start, middle);     // part of the mark
  EXPECT_NE(middle, end);       // the whole mark
}

TEST(ChoiceControls, GlyphColoursFollowStateAndTurnGreyWhenDisabled) {
  FXManualClock clock;
  FXCheckBox box(nullptr, clock);
  FXRadioButton radio;
  for (FXChoiceControl* control : {static_cast<FXChoiceControl*>(&box), static_cast<FXChoiceControl*>(&radio)}) {
    const FXColor accent = control->DrawColors().Accent();
    EXPECT_EQ(control->IconAccentColors().None(), accent);
    EXPECT_EQ(control->IconAccentColors().Hover(), ChangeColorLight(accent, 25));
    EXPECT_EQ(control->IconAccentColors().Press(), ChangeColorLight(accent, -25));
    // Disabling flattens the three pointer states to one grey, so hovering or pressing no longer
    // changes the glyph's colour, and greys the foreground as well.
    control->setEnabled(false);
    EXPECT_EQ(control->IconAccentColors().None(), FXHex(0x808080));
    EXPECT_EQ(control->IconAccentColors().Hover(), FXHex(0x808080));
    EXPECT_EQ(control->IconAccentColors().Press(), FXHex(0x808080));
    EXPECT_EQ(control->DrawColors().ForeGround(), FXHex(0x808080));
  }
}

TEST(ChoiceControls, LeftLayout) {
  FXManualClock clock;
  FXCheckBox box(nullptr, clock);
  EXPECT_EQ(box.size(), QSize(180, 30));
  EXPECT_EQ(box.Text(), QStringLiteral("Fluent Checkbox"));
  // Sizes follow the font, so the expected values are worked out from its height. For a height of
  // 16, e is 8, the icon is 20 wide and the text begins at 26.
  const int h = QFontMetrics(box.font()).height();
  const int e = static_cast<int>(std::lround(h * 0.5));
  EXPECT_EQ(box.IconRect(), QRect(0, 0, e + 12, 30));
  EXPECT_EQ(box.TextRect().left(), e + 12 + 6);
  EXPECT_EQ(box.TextRect().right(), 179);
  EXPECT_TRUE(box.ImageRect().isNull());

  box.SetImage(FXIconSelect::Segoe(U'\uE8C8'));
  // With the same height of 16, c is 24: the image takes columns 26 to 49 and the text moves from
  // 26 to 26 + 24 + 6 = 56.
  const int c = static_cast<int>(std::lround(h * 1.5));
  EXPECT_EQ(box.ImageRect(), QRect(e + 18, 0, c, 30));
  EXPECT_EQ(box.TextRect().left(), e + 18 + c + 6);
}

TEST(CheckBox, Accessible) {
  FXManualClock clock;
  FXCheckBox box(nullptr, clock);
  box.SetAllowGrayed(true);
  int changes = 0;
  box.OnChange = [&] { ++changes; };
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&box);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Fluent Checkbox"));
  EXPECT_TRUE(accessible->state().checkable);

  box.SetState(FXCheckBoxState::Grayed);
  // Accessibility clients see Grayed as mixed and not as checked, although Checked() on the box
  // itself returns true for it.
  EXPECT_FALSE(accessible->state().checked);
  EXPECT_TRUE(accessible->state().checkStateMixed);
  box.SetState(FXCheckBoxState::Checked);
  EXPECT_TRUE(accessible->state().checked);
  EXPECT_FALSE(accessible->state().checkStateMixed);

  QAccessibleActionInterface* actions = accessible->actionInterface();
  ASSERT_NE(actions, nullptr);
  // Toggle sets Checked to its opposite (skipping the third state) ...
  actions->doAction(QAccessibleActionInterface::toggleAction());
  QCoreApplication::processEvents();
  EXPECT_EQ(box.State(), FXCheckBoxState::Unchecked);
  actions->doAction(QAccessibleActionInterface::toggleAction());
  QCoreApplication::processEvents();
  EXPECT_EQ(box.State(), FXCheckBoxState::Checked);
  // Like a change from code, a toggle raises no OnChange, though the state has changed twice.
  EXPECT_EQ(changes, 0);
  // ... press is a click.
  actions->doAction(QAccessibleActionInterface::pressAction());
  QCoreApplication::processEvents();
  EXPECT_EQ(box.State(), FXCheckBoxState::Grayed);
  EXPECT_EQ(changes, 1);

  // A press that got through would move the box on from Grayed to Unchecked.
  box.setEnabled(false);
  actions->doAction(QAccessibleActionInterface::pressAction());
  QCoreApplication::processEvents();
  EXPECT_EQ(box.State(), FXCheckBoxState::Grayed);
}

}  // namespace
