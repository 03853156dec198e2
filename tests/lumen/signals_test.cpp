// The controls raise Qt signals, so that any number of listeners can follow
// them: for each control, what the user does raises the change signal and the
// "by the user" signal, what the program does raises the change signal only,
// and the control's On... member hears what it always heard. And a button
// asks for the size its caption and icon need.
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lumen/button.h"
#include "lumen/edit_box.h"
#include "lumen/radio_check.h"
#include "lumen/rating.h"

namespace {

using namespace lumen;

void Press(QWidget* widget, int key, const QString& text = QString()) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &release);
}

// One control: its change signal (every change) and user signal (only the
// user's), what a user does and what the program does to it, and its two
// adapters.
struct TControlCase {
  const char* Name;
  std::function<QObject*()> Make;
  const char* Changed;  // SIGNAL() of every change
  const char* ByUser;   // SIGNAL() of the user's changes
  std::function<void(QObject*)> UserAction;
  std::function<void(QObject*)> ProgramAction;
  // Installs the On... adapters, counting into the two numbers.
  std::function<void(QObject*, int& changed, int& byUser)> Adapters;
};

TEST(ControlSignals, UserAndProgramChangesReachEveryListener) {
  const std::vector<TControlCase> cases{
      {"edit box", [] { auto* e = new FXEdit; e->SetText(QString()); return e; }, SIGNAL(textChanged(QString)),
       SIGNAL(textEdited(QString)), [](QObject* o) { Press(static_cast<FXEdit*>(o), Qt::Key_A, QStringLiteral("a")); },
       [](QObject* o) { static_cast<FXEdit*>(o)->SetText(QStringLiteral("set")); },
       [](QObject* o, int& changed, int& user) {
         static_cast<FXEdit*>(o)->OnChangeValue = [&changed] { ++changed; };
         static_cast<FXEdit*>(o)->OnChange = [&user] { ++user; };
       }},
      {"rating", [] { return new FXRating; }, SIGNAL(valueChanged(int)), SIGNAL(valueEdited(int)),
       [](QObject* o) { Press(static_cast<FXRating*>(o), Qt::Key_Right); },
       [](QObject* o) { static_cast<FXRating*>(o)->SetValue(4); },
       [](QObject* o, int& changed, int& user) {
         static_cast<FXRating*>(o)->OnChangeValue = [&changed] { ++changed; };
         static_cast<FXRating*>(o)->OnChange = [&user] { ++user; };
       }},
      {"check box",
       [] {
         auto* box = new FXCheckBox;
         box->SetAnimationEnabled(false);
         return box;
       },
       SIGNAL(stateChanged(lumen::FXCheckBoxState)), SIGNAL(clicked()),
       [](QObject* o) { Press(static_cast<FXCheckBox*>(o), Qt::Key_Space); },
       [](QObject* o) { static_cast<FXCheckBox*>(o)->SetChecked(!static_cast<FXCheckBox*>(o)->Checked()); },
       [](QObject* o, int& changed, int& user) {
         static_cast<FXCheckBox*>(o)->OnChangeValue = [&changed] { ++changed; };
         static_cast<FXCheckBox*>(o)->OnChange = [&user] { ++user; };
       }},
      {"toggle button",
       [] {
         auto* button = new FXButton;
         button->SetButtonKind(FXButtonKind::Toggle);
         return button;
       },
       SIGNAL(toggled(bool)), SIGNAL(clicked()), [](QObject* o) { Press(static_cast<FXButton*>(o), Qt::Key_Space); },
       // A program change of a toggle is silent, as the Lumen controls' are.
       nullptr,
       [](QObject* o, int& changed, int& user) {
         static_cast<FXButton*>(o)->OnCheck = [&changed] { ++changed; };
         static_cast<FXButton*>(o)->OnClick = [&user] { ++user; };
       }},
  };
  for (const TControlCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QObject* control = c.Make();
    int adapterChanged = 0;
    int adapterUser = 0;
    c.Adapters(control, adapterChanged, adapterUser);
    // Two listeners of each signal besides the adapter.
    QSignalSpy changedA(control, c.Changed);
    QSignalSpy changedB(control, c.Changed);
    QSignalSpy userA(control, c.ByUser);
    QSignalSpy userB(control, c.ByUser);
    ASSERT_TRUE(changedA.isValid());
    ASSERT_TRUE(userA.isValid());

    c.UserAction(control);
    EXPECT_EQ(changedA.count(), 1);
    EXPECT_EQ(changedB.count(), 1);
    EXPECT_EQ(userA.count(), 1);
    EXPECT_EQ(userB.count(), 1);
    EXPECT_EQ(adapterChanged, 1);
    EXPECT_EQ(adapterUser, 1);

    if (c.ProgramAction) {
      c.ProgramAction(control);
      EXPECT_EQ(changedA.count(), 2);
      EXPECT_EQ(userA.count(), 1) << "a program change is not the user's";
      EXPECT_EQ(adapterChanged, 2);
      EXPECT_EQ(adapterUser, 1);
    }
    delete control;
  }
}

TEST(ControlSignals, RadioButtonsToggleInTheirGroup) {
  QWidget group;
  auto* first = new FXRadioButton(&group);
  auto* second = new FXRadioButton(&group);
  first->SetChecked(true);
  QSignalSpy firstToggled(first, &FXRadioButton::toggled);
  QSignalSpy secondToggled(second, &FXRadioButton::toggled);
  int checks = 0;
  second->OnCheck = [&checks] { ++checks; };

  Press(second, Qt::Key_Space);
  ASSERT_EQ(secondToggled.count(), 1);
  EXPECT_TRUE(secondToggled.at(0).at(0).toBool());
  ASSERT_EQ(firstToggled.count(), 1) << "the other button of the group hears it is off";
  EXPECT_FALSE(firstToggled.at(0).at(0).toBool());
  EXPECT_EQ(checks, 1);

  first->SetChecked(true);
  EXPECT_EQ(secondToggled.count(), 2);
  EXPECT_EQ(checks, 1) << "OnCheck hears only its own button being checked";
}

// A listener may delete the button it listens to (a dialog closing on its
// button): the signal stops there and nothing touches the deleted button.
TEST(ControlSignals, AListenerMayDeleteTheButton) {
  auto* button = new FXButton;
  int after = 0;
  QObject::connect(button, &FXButton::clicked, [button] { delete button; });
  QObject::connect(button, &FXButton::clicked, [&after] { ++after; });
  button->Click();
  EXPECT_EQ(after, 0);
}

TEST(ButtonSize, FollowsCaptionAndIcon) {
  struct TCase {
    FXButtonSizeInput Input;
    QSize Expected;
  } cases[] = {
      // inset 8 (line 3 + 5) on each side, 8 of padding beside a caption.
      {{16, 100, false, 1.25, 3, 0, false}, {8 + 8 + 100 + 8 + 8, 8 + 16 + 8}},
      // An icon of 1.25 text heights and 5 between it and the caption.
      {{16, 100, true, 1.25, 3, 0, false}, {8 + 8 + 20 + 5 + 100 + 8 + 8, 8 + 20 + 8}},
      // An icon alone: no caption padding.
      {{16, 0, true, 1.25, 3, 0, false}, {8 + 20 + 8, 8 + 20 + 8}},
      // A drop-down keeps room for its arrow (at least 30).
      {{16, 50, false, 1.25, 3, 0, true}, {8 + 8 + 50 + 8 + 30 + 5 + 8, 8 + 16 + 8}},
      // A margin widens the inset.
      {{16, 10, false, 1.25, 3, 4, false}, {12 + 8 + 10 + 8 + 12, 12 + 16 + 12}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FXButtonPreferredSize(c.Input), c.Expected) << c.Input.TextWidth << " " << c.Input.HasIcon;
  }

  // The widget asks for its caption's width, the state text's when that is
  // wider, and grows with an icon.
  FXButton button;
  button.SetText(QStringLiteral("Go"));
  const QSize shortCaption = button.sizeHint();
  button.SetText(QStringLiteral("A much longer caption"));
  const QSize longCaption = button.sizeHint();
  EXPECT_GT(longCaption.width(), shortCaption.width());
  EXPECT_EQ(longCaption.height(), shortCaption.height());
  button.SetStateText(QStringLiteral("A much longer caption, and then some"));
  EXPECT_GT(button.sizeHint().width(), longCaption.width());
  button.SetStateText(QString());
  button.SetImage(FXIconSelect::Segoe(0xE73E));
  EXPECT_GT(button.sizeHint().width(), longCaption.width());
  EXPECT_GE(button.sizeHint().height(), longCaption.height());
  button.SetShowText(false);
  EXPECT_LT(button.sizeHint().width(), shortCaption.width() + QFontMetrics(button.font()).height() * 2);
}

}  // namespace
