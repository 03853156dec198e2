/*
 * Tests the Lumen button from its pure calculations up to the live widget. FXButtonColors and
 * FXButtonLayoutRects are fed input structs and compared with tables of exact colours and
 * rectangles; other tests build FXButton widgets, drive them with Click, sent events or
 * accessibility actions, and watch the public callbacks and state. In the timed tests the button
 * gets an FXManualClock, so animations, press repeat and the state display move on when the test
 * calls Advance. Many cases are rows of a local table whose name or values go into the failure
 * message.
 */
#include "lumen/button.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QEnterEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTextBrowser>

#include <QFontMetrics>
#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lumen/clock.h"
#include "lumen/theme_manager.h"

namespace {

using namespace lumen;

// Colours are compared as text so that a failure prints them readably. Seven characters and the
// terminator fill the 8 bytes exactly; alpha is left out, so these checks do not notice a change
// in it.
std::string Hex(FXColor c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", FXRed(c), FXGreen(c), FXBlue(c));
  return text;
}

// ---------------------------------------------------------------- colours --

TEST(ButtonColors, PerKindLightAndDark) {
  FXCompleteColorSet light;
  light.SetAccent(FXHex(0x32AAFF));
  light.SetBackGround(FXHex(0xF3F3F3));
  light.SetForeGround(FXHex(0x1A1B1B));
  light.SetBackGroundInterior(FXHex(0xFBFBFB));
  FXCompleteColorSet dark;
  dark.SetAccent(FXHex(0x32AAFF));
  dark.SetBackGround(FXHex(0x202020));
  dark.SetForeGround(FXHex(0xFFFFFF));
  dark.SetBackGroundInterior(FXHex(0x2B2B2B));

  // In the light Accent row each channel rises by 10 for hover and by 15 for press, with 255 as
  // the limit: 0x32AAFF becomes 0x3CB4FF and 0x41B9FF, blue staying at FF. The dark row falls by
  // the same steps, to 0x28A0F5 and 0x239BF0.
  struct TCase {
    FXButtonKind Kind;
    bool Checked;
    bool Dark;
    uint32_t Background[3];  // None, Hover, Press as #RRGGBB
    uint32_t Foreground[3];
    int Border;
    Qt::CursorShape Cursor;
  } cases[] = {
      {FXButtonKind::Accent, false, false, {0x32AAFF, 0x3CB4FF, 0x41B9FF}, {0xF3F3F3, 0xF3F3F3, 0xA8D7F7}, 1,
       Qt::ArrowCursor},
      {FXButtonKind::Link, false, false, {0xF3F3F3, 0xE9E9E9, 0xF8F8F8}, {0x32AAFF, 0x32AAFF, 0x3CB4FF}, 0,
       Qt::PointingHandCursor},
      {FXButtonKind::Flat, false, false, {0xF3F3F3, 0xE9E9E9, 0xFFFFFF}, {0x1A1B1B, 0x1A1B1B, 0x6F6F6F}, 0,
       Qt::ArrowCursor},
      {FXButtonKind::Normal, false, false, {0xFFFFFF, 0xF5F5F5, 0xFFFFFF}, {0x1A1B1B, 0x1A1B1B, 0x737474}, 1,
       Qt::ArrowCursor},
      {FXButtonKind::Accent, false, true, {0x32AAFF, 0x28A0F5, 0x239BF0}, {0x202020, 0x202020, 0x275677}, 1,
       Qt::ArrowCursor},
      {FXButtonKind::Link, false, true, {0x202020, 0x2A2A2A, 0x1B1B1B}, {0x32AAFF, 0x32AAFF, 0x28A0F5}, 0,
       Qt::PointingHandCursor},
      {FXButtonKind::Flat, false, true, {0x202020, 0x2A2A2A, 0x212121}, {0xFFFFFF, 0xFFFFFF, 0xA8A8A8}, 0,
       Qt::ArrowCursor},
      {FXButtonKind::Normal, false, true, {0x262626, 0x303030, 0x212121}, {0xFFFFFF, 0xFFFFFF, 0xAAAAAA}, 1,
       Qt::ArrowCursor},
      // Toggles and drop-downs draw as accent when checked, as their plain
      // kind otherwise.
      {FXButtonKind::Toggle, true, false, {0x32AAFF, 0x3CB4FF, 0x41B9FF}, {0xF3F3F3, 0xF3F3F3, 0xA8D7F7}, 1,
       Qt::ArrowCursor},
      {FXButtonKind::Toggle, false, true, {0x262626, 0x303030, 0x212121}, {0xFFFFFF, 0xFFFFFF, 0xAAAAAA}, 1,
       Qt::ArrowCursor},
      {FXButtonKind::Dropdown, true, true, {0x32AAFF, 0x28A0F5, 0x239BF0}, {0x202020, 0x202020, 0x275677}, 1,
       Qt::ArrowCursor},
      {FXButtonKind::FlatToggle, false, false, {0xF3F3F3, 0xE9E9E9, 0xFFFFFF}, {0x1A1B1B, 0x1A1B1B, 0x6F6F6F}, 0,
       Qt::ArrowCursor},
      {FXButtonKind::FlatToggle, true, true, {0x32AAFF, 0x28A0F5, 0x239BF0}, {0x202020, 0x202020, 0x275677}, 1,
       Qt::ArrowCursor},
  };
  // The order must match the None, Hover, Press columns of the table, because the same index picks
  // the state and the expected colour.
  const FXControlState states[] = {FXControlState::None, FXControlState::Hover, FXControlState::Press};
  for (const TCase& c : cases) {
    FXButtonColorInput input;
    input.Kind = c.Kind;
    input.Checked = c.Checked;
    input.Dark = c.Dark;
    input.Colors = c.Dark ? dark : light;
    const FXButtonColorResult result = FXButtonColors(input);
    const std::string row = "kind " + std::to_string(static_cast<int>(c.Kind)) + (c.Checked ? " checked" : "") +
                            (c.Dark ? " dark" : " light");
    for (int s = 0; s < 3; ++s) {
      EXPECT_EQ(Hex(result.States.GetColor(false, states[s])), Hex(FXHex(c.Background[s]))) << row << " state " << s;
      EXPECT_EQ(Hex(result.States.GetColor(true, states[s])), Hex(FXHex(c.Foreground[s]))) << row << " state " << s;
    }
    EXPECT_EQ(result.BorderWidth, c.Border) << row;
    EXPECT_EQ(result.Cursor, c.Cursor) << row;
  }
}

TEST(ButtonColors, DisabledTurnsGrey) {
  FXCompleteColorSet light;
  light.SetAccent(FXHex(0x32AAFF));
  light.SetBackGround(FXHex(0xF3F3F3));
  light.SetForeGround(FXHex(0x1A1B1B));
  light.SetBackGroundInterior(FXHex(0xFBFBFB));
  FXCompleteColorSet dark;
  dark.SetAccent(FXHex(0x32AAFF));
  dark.SetBackGround(FXHex(0x202020));
  dark.SetForeGround(FXHex(0xFFFFFF));
  dark.SetBackGroundInterior(FXHex(0x2B2B2B));
  // The expected greys fit the mean of the channels, rounded down: accent 0x32AAFF gives (50 + 170
  // + 255) / 3 = 158, or 0x9E. In the light Accent row the None foreground was 0xF3 = 243, and 158
  // + 85 * 100 / 255 = 191, or 0xBF.
  struct TCase {
    FXButtonKind Kind;
    bool Dark;
    uint32_t NoneBackground, NoneForeground, Accent, Foreground, HoverBackground;
  } cases[] = {
      // The None foreground is the grey background moved 100/255 towards the
      // grey of the old None foreground; hover and press keep their colours.
      {FXButtonKind::Accent, false, 0x9E9E9E, 0xBFBFBF, 0x9E9E9E, 0x1A1A1A, 0x3CB4FF},
      {FXButtonKind::Accent, true, 0x9E9E9E, 0x6D6D6D, 0x9E9E9E, 0xFFFFFF, 0x28A0F5},
      {FXButtonKind::Normal, false, 0xFFFFFF, 0xA6A6A6, 0x9E9E9E, 0x1A1A1A, 0xF5F5F5},
      {FXButtonKind::Normal, true, 0x262626, 0x7B7B7B, 0x9E9E9E, 0xFFFFFF, 0x303030},
  };
  for (const TCase& c : cases) {
    FXButtonColorInput input;
    input.Kind = c.Kind;
    input.Dark = c.Dark;
    input.Enabled = false;
    input.Colors = c.Dark ? dark : light;
    const FXButtonColorResult result = FXButtonColors(input);
    const std::string row = "kind " + std::to_string(static_cast<int>(c.Kind)) + (c.Dark ? " dark" : " light");
    EXPECT_EQ(Hex(result.States.GetColor(false, FXControlState::None)), Hex(FXHex(c.NoneBackground))) << row;
    EXPECT_EQ(Hex(result.States.GetColor(true, FXControlState::None)), Hex(FXHex(c.NoneForeground))) << row;
    EXPECT_EQ(Hex(result.DrawColors.Accent()), Hex(FXHex(c.Accent))) << row;
    EXPECT_EQ(Hex(result.DrawColors.ForeGround()), Hex(FXHex(c.Foreground))) << row;
    EXPECT_EQ(Hex(result.States.GetColor(false, FXControlState::Hover)), Hex(FXHex(c.HoverBackground))) << row;
  }
}

TEST(ButtonColors, DisabledAccentButtonDrawsGrey) {
  FXManualClock clock;
  const FXColor accent = ThemeManager().AccentColor();
  // With a grey accent both rows would expect the same colour and the test would prove nothing.
  ASSERT_NE(ColorGrey(accent), accent) << "the test needs a coloured accent";
  struct TCase {
    bool Enabled;
    FXColor Expected;
  } cases[] = {{true, accent}, {false, ColorGrey(accent)}};
  for (const TCase& c : cases) {
    FXButton button(nullptr, clock);
    button.SetButtonKind(FXButtonKind::Accent);
    button.setEnabled(c.Enabled);
    const QImage image = button.grab().toImage();
    // Also guards the pixel read below: the image size is in device pixels, so a screen scale
    // other than 1 stops the test here rather than shifting the sample point.
    ASSERT_EQ(image.size(), QSize(140, 35));
    // Left of the caption, well inside the rounded face.
    const QColor pixel = image.pixelColor(12, 17);
    EXPECT_EQ(Hex(FromQColor(pixel)), Hex(c.Expected)) << (c.Enabled ? "enabled" : "disabled");
  }
}

// ----------------------------------------------------------------- layout --

TEST(ButtonLayout, CaptionAndIconRows) {
  // Content shrinks on each side by the rounded line width, the margin and 5. Row one: 3 + 0 + 5 =
  // 8 leaves 140 - 16 = 124 by 35 - 16 = 19. Row two: 2.6 rounds to 3, and 3 + 4 + 5 = 12 leaves
  // 116 by 11. The drop-down indicator takes 30 at the right end, and with a gap of 5 the caption
  // keeps 124 - 35 = 89.
  struct TCase {
    const char* Name;
    QRect Content;
    double LineWidth;
    int Margin;
    bool Dropdown;
    int TextWidth;
    bool Icon;
    FXDrawLayout Place;
    TLayout Horizontal, Vertical;
    QRect Caption, IconRect, Indicator;
    int Flags;
  } cases[] = {
      {"no icon fills the area", {0, 0, 140, 35}, 3, 0, false, 50, false, FXDrawLayout::Left, TLayout::Center,
       TLayout::Center, {8, 8, 124, 19}, {}, {}, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap},
      {"line width rounds, margin adds", {0, 0, 140, 35}, 2.6, 4, false, 50, false, FXDrawLayout::Left,
       TLayout::Beginning, TLayout::Ending, {12, 12, 116, 11}, {}, {},
       Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap},
      {"drop-down indicator", {0, 0, 140, 35}, 3, 0, true, 50, false, FXDrawLayout::Left, TLayout::Center,
       TLayout::Center, {8, 8, 89, 19}, {}, {102, 8, 30, 19}, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap},
      {"icon left, centred", {0, 0, 200, 50}, 3, 0, false, 60, true, FXDrawLayout::Left, TLayout::Center,
       TLayout::Center, {85, 8, 60, 34}, {60, 15, 20, 20}, {}, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine},
      {"icon right, at the end, top", {0, 0, 200, 50}, 3, 0, false, 60, true, FXDrawLayout::Right, TLayout::Ending,
       TLayout::Beginning, {112, 8, 60, 34}, {177, 8, 20, 20}, {},
       Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine},
      {"icon left, caption too wide", {0, 0, 200, 50}, 3, 0, false, 200, true, FXDrawLayout::Left, TLayout::Ending,
       TLayout::Center, {33, 8, 159, 34}, {8, 15, 20, 20}, {}, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine},
      {"icon on top, one line", {0, 0, 200, 81}, 3, 0, false, 60, true, FXDrawLayout::Top, TLayout::Center,
       TLayout::Center, {8, 45, 184, 16}, {90, 20, 20, 20}, {}, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap},
      {"icon below three lines", {0, 0, 200, 81}, 3, 0, false, 400, true, FXDrawLayout::Bottom, TLayout::Ending,
       TLayout::Beginning, {8, 8, 184, 48}, {172, 61, 20, 20}, {}, Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap},
  };
  // With a centred icon at the left, 20 + 60 = 80 is centred in 200, so the icon starts at 60 and
  // the caption at 60 + 20 + 5 = 85. A caption of 200 does not fit and gets what is left, from 33
  // to 192, which is 159.
  for (const TCase& c : cases) {
    FXButtonLayoutInput input;
    input.Content = c.Content;
    input.LineWidth = c.LineWidth;
    input.Margin = c.Margin;
    input.DropdownIndicator = c.Dropdown;
    input.TextHeight = 16;  // icon 20 x 20 at the default scale 1.25
    // For an icon above or below, the text width decides the number of lines: 400 in a room of 184
    // needs three, so the caption is 3 * 16 = 48 high and the icon below it starts at 8 + 48 + 5 =
    // 61. With one line, 20 + 5 + 16 = 41 is centred in 65, which puts the icon at 8 + 12 = 20.
    input.TextWidth = c.TextWidth;
    input.HasIcon = c.Icon;
    input.ImageLayout = c.Place;
    input.Horizontal = c.Horizontal;
    input.Vertical = c.Vertical;
    const FXButtonLayoutResult result = FXButtonLayoutRects(input);
    EXPECT_EQ(result.Caption, c.Caption) << c.Name;
    EXPECT_EQ(result.Icon, c.IconRect) << c.Name;
    EXPECT_EQ(result.Indicator, c.Indicator) << c.Name;
    EXPECT_EQ(result.TextFlags, c.Flags) << c.Name;
  }
}

// A caption that fits is never cut: its room is the text's full fractional
// width, not the whole-pixel advance (which can be a fraction short).
TEST(ButtonLayout, CaptionThatFitsKeepsItsWholeWidth) {
  for (const char* text : {"Copy error", "Download", "Automatic tag", "Open..."}) {
    FXButton button;
    button.SetText(QString::fromUtf8(text));
    button.SetImage(FXIconSelect::Segoe(0xE16F));
    button.setFixedSize(200, 35);
    const FXButtonLayoutResult layout = button.LayoutRects();
    // A text 60.4 wide needs 61 pixels, since a room of 60 would fall short. The fractional
    // metrics set the lower bound, and elidedText then confirms that no ellipsis appears.
    EXPECT_GE(layout.Caption.width(), QFontMetricsF(button.font()).horizontalAdvance(button.Text())) << text;
    EXPECT_EQ(QFontMetrics(button.font()).elidedText(button.Text(), Qt::ElideRight, layout.Caption.width()),
              button.Text())
        << text;
  }
}

// ----------------------------------------------------------------- clicks --

TEST(Button, ToggleKindsAndAutomaticCheck) {
  FXManualClock clock;
  // OnCheck counts clicks on a toggle kind, not changes of the check: with AutomaticCheck off, two
  // clicks give two calls and Checked stays false. The Normal and Dropdown rows expect no call,
  // while OnClick runs once per click in each row.
  struct TCase {
    FXButtonKind Kind;
    bool AutomaticCheck;
    int Clicks;
    bool Checked;
    int OnCheck;
  } cases[] = {
      {FXButtonKind::Toggle, true, 1, true, 1},
      {FXButtonKind::Toggle, true, 2, false, 2},
      {FXButtonKind::FlatToggle, true, 1, true, 1},
      {FXButtonKind::Toggle, false, 2, false, 2},  // stays unchecked, still told
      {FXButtonKind::Normal, true, 1, false, 0},
      {FXButtonKind::Dropdown, true, 1, false, 0},
  };
  for (const TCase& c : cases) {
    FXButton button(nullptr, clock);
    button.SetButtonKind(c.Kind);
    button.AutomaticCheck = c.AutomaticCheck;
    int checks = 0;
    int clicks = 0;
    button.OnCheck = [&] { ++checks; };
    button.OnClick = [&] { ++clicks; };
    for (int i = 0; i < c.Clicks; ++i) button.Click();
    const std::string row = "kind " + std::to_string(static_cast<int>(c.Kind)) + " clicks " + std::to_string(c.Clicks);
    EXPECT_EQ(button.Checked(), c.Checked) << row;
    EXPECT_EQ(checks, c.OnCheck) << row;
    EXPECT_EQ(clicks, c.Clicks) << row;
    // The face follows the check at once.
    const bool accentFace = button.StateColors().GetColor(false, FXControlState::None) == button.DrawColors().Accent();
    EXPECT_EQ(accentFace, c.Checked) << row;
  }
}

TEST(Button, GetCheckedTagOverSiblings) {
  FXManualClock clock;
  // Each button of the group reports the Tag of the checked sibling. With none checked each one
  // gives its own Tag; the tags are then 10, 11 and 12, so that they cannot be taken for an index.
  struct TCase {
    int CheckedIndex;  // -1: none
    int Expected[3];
  } cases[] = {{1, {1, 1, 1}}, {2, {2, 2, 2}}, {-1, {10, 11, 12}}};
  for (const TCase& c : cases) {
    QWidget parent;
    FXButton* buttons[3];
    for (int i = 0; i < 3; ++i) {
      buttons[i] = new FXButton(&parent, clock);
      buttons[i]->SetButtonKind(FXButtonKind::Toggle);
      buttons[i]->Tag = c.CheckedIndex < 0 ? 10 + i : i;
    }
    if (c.CheckedIndex >= 0) buttons[c.CheckedIndex]->SetChecked(true);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(buttons[i]->GetCheckedTag(), c.Expected[i]) << c.CheckedIndex << " " << i;
  }
}

TEST(Button, ModalResultClosesDialogUnlessVetoed) {
  FXManualClock clock;
  // Open and DialogResult are what the dialog shows after one click. A veto leaves it in the same
  // condition as mrNone does: still visible, with result 0.
  struct TCase {
    int Result;
    bool Veto;
    bool Open;
    int DialogResult;
  } cases[] = {
      {mrOk, false, false, mrOk},
      {mrOk, true, true, 0},
      {mrYes, false, false, mrYes},
      {mrNone, false, true, 0},  // no result: the window stays
  };
  for (const TCase& c : cases) {
    QDialog dialog;
    auto* button = new FXButton(&dialog, clock);
    button->ModalResult = c.Result;
    int asked = 0;
    button->OnBeforeModalResult = [&](FXCustomButton& sender, bool& send) {
      EXPECT_EQ(&sender, button);
      ++asked;
      if (c.Veto) send = false;
    };
    dialog.open();
    ASSERT_TRUE(dialog.isVisible());
    button->Click();
    // The callback runs even for mrNone, so a handler must expect to be asked when nothing is
    // going to close.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(dialog.isVisible(), c.Open) << c.Result << " veto " << c.Veto;
    EXPECT_EQ(dialog.result(), c.DialogResult) << c.Result << " veto " << c.Veto;
  }
}

// A window of the Lumen kind takes the result itself, also mrNone.
TEST(Button, ModalResultReceiverWindow) {
  class TReceiver : public QWidget, public IFXModalResultReceiver {
   public:
    void SetModalResult(int result) override { Results.push_back(result); }
    std::vector<int> Results;
  } window;
  FXManualClock clock;
  auto* button = new FXButton(&window, clock);
  // ModalResult is read at the click, so changing it between two clicks gives two different
  // entries.
  button->ModalResult = mrRetry;
  button->Click();
  button->ModalResult = mrNone;
  button->Click();
  EXPECT_EQ(window.Results, (std::vector<int>{mrRetry, mrNone}));
}

TEST(Button, ClickOrderLinkStateModalClick) {
  FXManualClock clock;
  // Links are opened through the desktop; a handler for a private scheme
  // catches the address instead of starting a browser.
  QTextBrowser catcher;
  std::vector<QUrl> opened;
  QObject::connect(&catcher, &QTextBrowser::sourceChanged, [&](const QUrl& url) { opened.push_back(url); });
  // QDesktopServices calls the named slot on catcher, and setSource emits sourceChanged, which
  // fills opened. The registration holds for the whole process, so it is taken back after the
  // click.
  QDesktopServices::setUrlHandler(QStringLiteral("velloro-test"), &catcher, "setSource");

  QDialog dialog;
  auto* button = new FXButton(&dialog, clock);
  button->SetButtonKind(FXButtonKind::Link);
  button->HyperLinkURL = QStringLiteral("velloro-test://example/page");
  button->AutoStateToggle = true;
  button->SetStateDuration(0);
  button->ModalResult = mrOk;
  std::vector<std::string> log;
  // Notes the step together with the state display and the window at that very moment, so one
  // comparison of the log checks order and side effects alike.
  auto note = [&](const std::string& what) {
    log.push_back(what + (button->StateEnabled() ? " state" : "") + (dialog.isVisible() ? " open" : " closed"));
  };
  button->OnOpenLink = [&] {
    note("link");
    EXPECT_EQ(opened.size(), 1u);
  };
  button->OnBeforeModalResult = [&](FXCustomButton&, bool&) { note("modal"); };
  button->OnClick = [&] { note("click"); };
  dialog.open();
  button->Click();
  QDesktopServices::unsetUrlHandler(QStringLiteral("velloro-test"));
  // Link handling comes first, before the state display turns on; the modal callback sees the
  // state but a window still open; OnClick comes last, after the dialog has closed. A click
  // handler therefore must not count on the window being visible.
  EXPECT_EQ(log, (std::vector<std::string>{"link open", "modal state open", "click state closed"}));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl(QStringLiteral("velloro-test://example/page")));
}

// Opens nothing and just keeps the last width and the points it was given, so a test can check
// where a menu would have appeared. The button gets it as a plain pointer, and the test stays its
// owner.
class FakeMenu : public IFXDropDownMenu {
 public:
  void SetMinimumWidth(int width) override { Width = width; }
  void PopupAt(const QPoint& point) override { Points.push_back(point); }
  int Width = 0;
  std::vector<QPoint> Points;
};

TEST(Button, DropDownForgetsADestroyedMenu) {
  FXManualClock clock;
  FXButton button(nullptr, clock);
  button.SetButtonKind(FXButtonKind::Dropdown);
  int dropped = 0;
  button.OnDropDown = [&] { ++dropped; };
  auto menu = std::make_unique<FakeMenu>();
  button.SetDropDown(menu.get());
  EXPECT_EQ(button.DropDown(), menu.get());
  menu.reset();
  EXPECT_EQ(button.DropDown(), nullptr);
  button.Click();  // reaching the dead menu would be a use after free (caught under the sanitizers)
  // With the menu gone, a click still raises OnDropDown, as it does for a button that has not been
  // given one.
  EXPECT_EQ(dropped, 1);
  FakeMenu other;
  button.SetDropDown(&other);
  button.Click();
  EXPECT_EQ(other.Points.size(), 1u);
}

TEST(Button, DropDownOpensBelowAndMovesItsArrow) {
  FXManualClock clock;
  QWidget window;
  window.resize(300, 200);
  auto* button = new FXButton(&window, clock);
  button->move(20, 30);
  button->SetButtonKind(FXButtonKind::Dropdown);
  window.show();
  int dropped = 0;
  button->OnDropDown = [&] { ++dropped; };
  button->Click();  // no menu yet: only the event
  EXPECT_EQ(dropped, 1);
  FakeMenu menu;
  button->SetDropDown(&menu);
  button->Click();
  EXPECT_EQ(dropped, 2);
  // The menu is told to be at least as wide as the button, 140, and opens 5 pixels below it: y =
  // 35 + 5 = 40 in the button's own coordinates.
  EXPECT_EQ(menu.Width, 140);
  ASSERT_EQ(menu.Points.size(), 1u);
  EXPECT_EQ(menu.Points[0], button->mapToGlobal(QPoint(0, 40)));

  // Hover then press: the arrow glides down by an eighth of the text height
  // and the face blends from the hover colours to the press colours.
  const int m = static_cast<int>(std::lround(QFontMetrics(button->font()).height() / 8.0));
  ASSERT_GT(m, 0);
  button->SetInteractionState(FXControlState::Hover);
  clock.Advance(200);
  button->SetInteractionState(FXControlState::Press);
  EXPECT_EQ(button->AnimationPosition(), 0);
  // 70 ms lies inside the transition, hence the strict bounds on both sides; 270 ms after the
  // press it has finished and the position rests at 255, its upper end.
  clock.Advance(70);
  EXPECT_GT(button->AnimationPosition(), 0);
  EXPECT_LT(button->AnimationPosition(), 255);
  clock.Advance(200);
  EXPECT_EQ(button->AnimationPosition(), 255);
  EXPECT_EQ(button->ArrowOffset(), m);
  button->SetInteractionState(FXControlState::Hover);
  EXPECT_EQ(button->ArrowOffset(), 0);  // every change starts from 0
  clock.Advance(10);
  EXPECT_EQ(button->ArrowOffset(), m);  // back up from the bottom
  clock.Advance(200);
  EXPECT_EQ(button->ArrowOffset(), 0);
}

// ---------------------------------------------------------- state display --

TEST(Button, AutoStateToggle) {
  // One step moves the clock first, then clicks if asked, then checks. Ended is the running total
  // since the start of the case, not the count for the step.
  struct TStep {
    int AdvanceMs;
    bool Click;
    bool Shown;
    int Ended;
  };
  // In the last case the clicks fall at 0 and 600 ms. At 1200 the state text still shows, since
  // the time runs from the second click; it also shows at 1599 and ends at 600 + 1000 = 1600, with
  // one OnStateTimeEnded for both clicks.
  struct TCase {
    const char* Name;
    int Duration;
    std::vector<TStep> Steps;
  } cases[] = {
      {"duration 0 flips on every click",
       0,
       {{0, true, true, 0}, {5000, false, true, 0}, {0, true, false, 0}, {10, true, true, 0}}},
      {"1000 shows for a second",
       1000,
       {{0, true, true, 0}, {999, false, true, 0}, {1, false, false, 1}, {500, false, false, 1}}},
      {"a click while shown restarts the second",
       1000,
       {{0, true, true, 0}, {600, true, true, 0}, {600, false, true, 0}, {399, false, true, 0}, {1, false, false, 1}}},
  };
  for (const TCase& c : cases) {
    FXManualClock clock;
    FXButton button(nullptr, clock);
    button.SetText(QStringLiteral("Save"));
    button.SetStateText(QStringLiteral("Saved!"));
    button.SetStateDuration(c.Duration);
    button.AutoStateToggle = true;
    int ended = 0;
    button.OnStateTimeEnded = [&] { ++ended; };
    int index = 0;
    for (const TStep& step : c.Steps) {
      clock.Advance(step.AdvanceMs);
      if (step.Click) button.Click();
      EXPECT_EQ(button.StateEnabled(), step.Shown) << c.Name << " step " << index;
      EXPECT_EQ(button.ShownText(), step.Shown ? "Saved!" : "Save") << c.Name << " step " << index;
      EXPECT_EQ(ended, step.Ended) << c.Name << " step " << index;
      ++index;
    }
  }
}

// The editor's Save button: no icon, then a check mark while the state
// display is on. The icon's square must hold ink (captions hidden, so that
// only the icon can put it there).
TEST(Button, StateDisplayDrawsItsIcon) {
  FXManualClock clock;
  FXButton button(nullptr, clock);
  button.SetText(QStringLiteral("Save"));
  button.SetStateText(QStringLiteral("Saved!"));
  button.SetStateImage(FXIconSelect::Segoe(U'\uE73E'));
  button.SetShowText(false);
  // Counts the pixels of the square that differ from the face. The reference pixel is taken at
  // half height, 3 pixels past the corner rounding at the left, so that it shows the plain face
  // and not the border.
  auto inkIn = [&button](const QRect& square) {
    const QImage image = button.grab().toImage();
    const QColor face = image.pixelColor(3 + button.Roundness(), image.height() / 2);
    int ink = 0;
    for (int y = square.top(); y <= square.bottom(); ++y) {
      for (int x = square.left(); x <= square.right(); ++x) ink += image.pixelColor(x, y) != face ? 1 : 0;
    }
    return ink;
  };
  EXPECT_TRUE(button.LayoutRects().Icon.isEmpty());
  button.SetStateEnabled(true);
  const QRect icon = button.LayoutRects().Icon;
  ASSERT_FALSE(icon.isEmpty());
  EXPECT_GT(inkIn(icon), icon.width());
  // The state display has run out by now and the button is back to having no icon, so the
  // rectangle kept from before is what tells where to look for leftovers.
  clock.Advance(1000);
  EXPECT_EQ(button.ShownText(), QStringLiteral("Save"));
  EXPECT_EQ(inkIn(icon), 0);
}

// ------------------------------------------------------ mouse and keyboard --

void SendMouse(QWidget* widget, QEvent::Type type) {
  const QPointF local(10, 10);
  // Qt reports in the buttons argument what is still held after the event, so a release carries
  // NoButton there although the left button caused it.
  QMouseEvent event(type, local, widget->mapToGlobal(local), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// A synthetic press does not bring the pointer onto the widget, so hover has to be sent by itself;
// the release is then expected to fall back to Hover, not None.
void SendEnter(QWidget* widget) {
  const QPointF local(10, 10);
  QEnterEvent event(local, local, widget->mapToGlobal(local));
  QApplication::sendEvent(widget, &event);
}

TEST(Button, RepeatWhilePressed) {
  // Held for 1000 ms, the button clicks at 500 and then ten more times, (1000 - 500) / 50, which
  // makes 11; the release adds its usual click, 12. Without repeat the release alone clicks.
  struct TCase {
    bool Repeat;
    int HoldMs;
    int WhileHeld;
    int AfterRelease;
  } cases[] = {
      {true, 499, 0, 1},     // a short press is one click, on release
      {true, 500, 1, 2},
      {true, 1000, 11, 12},  // 500, then every 50 ms
      {false, 1000, 0, 1},
  };
  for (const TCase& c : cases) {
    FXManualClock clock;
    QWidget window;
    auto* button = new FXButton(&window, clock);
    button->RepeatWhenPressed = c.Repeat;
    window.show();
    int clicks = 0;
    button->OnClick = [&] { ++clicks; };
    SendEnter(button);
    ASSERT_EQ(button->InteractionState(), FXControlState::Hover);
    SendMouse(button, QEvent::MouseButtonPress);
    ASSERT_EQ(button->InteractionState(), FXControlState::Press);
    clock.Advance(c.HoldMs);
    EXPECT_EQ(clicks, c.WhileHeld) << c.HoldMs;
    SendMouse(button, QEvent::MouseButtonRelease);
    EXPECT_EQ(button->InteractionState(), FXControlState::Hover);
    // Long enough for many more repeats: the total would climb past AfterRelease if the release
    // left the repeat running.
    clock.Advance(2000);
    EXPECT_EQ(clicks, c.AfterRelease) << c.HoldMs;
  }
}

TEST(Button, EnterAndSpacePressAndClick) {
  FXManualClock clock;
  for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    FXButton button(nullptr, clock);
    int clicks = 0;
    button.OnClick = [&] { ++clicks; };
    // A key clicks on the way down, unlike the mouse without repeat, which clicks on release. The
    // face stays pressed until the key comes up, and the release adds no second click.
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&button, &down);
    EXPECT_EQ(clicks, 1) << key;
    EXPECT_EQ(button.InteractionState(), FXControlState::Press) << key;
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(&button, &up);
    EXPECT_EQ(button.InteractionState(), FXControlState::None) << key;
    EXPECT_EQ(clicks, 1) << key;
  }
}

TEST(Button, DefaultAndCancelKeys) {
  // Shift, Alt or Ctrl keeps the two buttons from reacting, while the keypad flag that comes with
  // the keypad Enter does not count as such a modifier. In the plain Escape row the Cancel button
  // takes the key, so it does not reach the dialog's own handling, which would close the window.
  struct TCase {
    const char* Name;
    int Key;
    Qt::KeyboardModifiers Modifiers;
    bool CancelEnabled;
    int CancelClicks;
    int DefaultClicks;
    bool DialogOpen;  // false: the key went on to the dialog, which closed
  } cases[] = {
      {"Escape", Qt::Key_Escape, Qt::NoModifier, true, 1, 0, true},
      {"Shift+Escape", Qt::Key_Escape, Qt::ShiftModifier, true, 0, 0, true},
      {"Alt+Escape", Qt::Key_Escape, Qt::AltModifier, true, 0, 0, true},
      {"Escape, cancel disabled", Qt::Key_Escape, Qt::NoModifier, false, 0, 0, false},
      {"Return", Qt::Key_Return, Qt::NoModifier, true, 0, 1, true},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, true, 0, 1, true},
      {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, true, 0, 0, true},
  };
  for (const TCase& c : cases) {
    FXManualClock clock;
    QDialog dialog;
    auto* edit = new QLineEdit(&dialog);
    auto* ok = new FXButton(&dialog, clock);
    ok->SetDefault(true);
    auto* cancel = new FXButton(&dialog, clock);
    cancel->SetCancel(true);
    cancel->setEnabled(c.CancelEnabled);
    int okClicks = 0;
    int cancelClicks = 0;
    ok->OnClick = [&] { ++okClicks; };
    cancel->OnClick = [&] { ++cancelClicks; };
    dialog.open();
    // The line edit has no use for the key and passes it to its window.
    QKeyEvent press(QEvent::KeyPress, c.Key, c.Modifiers);
    QApplication::sendEvent(edit, &press);
    EXPECT_EQ(cancelClicks, c.CancelClicks) << c.Name;
    EXPECT_EQ(okClicks, c.DefaultClicks) << c.Name;
    EXPECT_EQ(dialog.isVisible(), c.DialogOpen) << c.Name;
  }
}

// ---------------------------------------------------------- accessibility --

TEST(Button, AccessibleAsPushButton) {
  FXManualClock clock;
  QWidget window;
  auto* button = new FXButton(&window, clock);
  button->SetText(QStringLiteral("Save"));
  window.show();
  int clicks = 0;
  button->OnClick = [&] { ++clicks; };
  // Qt keeps and owns the interface, so it is not deleted here. The same object is read again
  // after each change below and has to answer from the button's current state.
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::PushButton);
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Save"));
  EXPECT_FALSE(accessible->state().checkable);
  ASSERT_NE(accessible->actionInterface(), nullptr);
  accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  // Presses and toggles run from the event loop, after the call returns: a
  // click that opens a modal dialog must not keep the caller waiting.
  EXPECT_EQ(clicks, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(clicks, 1);

  // The name is the caption on show; a toggle tells its check.
  button->SetStateText(QStringLiteral("Saved!"));
  // The clock is not advanced, so the state display cannot run out before the name is read.
  button->SetStateEnabled(true);
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Saved!"));
  button->SetButtonKind(FXButtonKind::Toggle);
  // The toggle is queued like the press, so the loop has to run before checked is read. The change
  // of kind must show through the same interface, which reported checkable as false above.
  accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  QCoreApplication::processEvents();
  EXPECT_TRUE(accessible->state().checkable);
  EXPECT_TRUE(accessible->state().checked);
}

}  // namespace
