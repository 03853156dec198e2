/*
 * Exercises forms, dialogs and tooltips: the smoke fade, title bar colours and layout, theme
 * transitions, a dialog tied to its parent, resize edges and full screen. The animation tests hand
 * the form a manual clock, so an animation moves only when the test advances it and nothing has to
 * sleep. Colour and edge rules are checked as plain functions against tables of cases, the rest on
 * real form objects. The theme manager is shared by the process, so the tests that force a theme
 * save its mode and dark flag first and write them back at the end.
 */
#include "lumen/forms.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QScreen>

#include <gtest/gtest.h>

#include "lumen/button.h"
#include "lumen/clock.h"
#include "lumen/theme_manager.h"

namespace {

using namespace lumen;

TEST(FormSmoke, FadesInAndOutOnTheClockAndFixesTheSize) {
  // Declared before the form that uses it, so it is also destroyed after it.
  FXManualClock clock;
  FXForm form(nullptr, clock);
  form.resize(700, 450);
  // Differs from the current size, so that the lock below and the later return to the old limit
  // can be told apart.
  form.setMinimumSize(300, 200);
  form.SetSmokeEffect(true);
  // The smoke counts as visible from the moment it is switched on, although its alpha still starts
  // at 0.
  EXPECT_TRUE(form.SmokeVisible());
  EXPECT_EQ(form.SmokeAlpha(), 0);
  // Equal minimum and maximum pin the form to its current size while the smoke is on.
  EXPECT_EQ(form.minimumSize(), QSize(700, 450));
  EXPECT_EQ(form.maximumSize(), QSize(700, 450));
  clock.Advance(50);
  EXPECT_GT(form.SmokeAlpha(), 0);
  EXPECT_LT(form.SmokeAlpha(), kFXSmokeAlpha);
  clock.Advance(100);
  EXPECT_EQ(form.SmokeAlpha(), kFXSmokeAlpha);  // within a tenth of a second

  form.SetSmokeEffect(false);
  // The old minimum returns as soon as the smoke is switched off, without waiting for the fade to
  // end.
  EXPECT_EQ(form.minimumSize(), QSize(300, 200));
  clock.Advance(100);
  // Fading out is slower than fading in: after 100 it is still under way, and after 350 in total
  // it must be over.
  EXPECT_TRUE(form.SmokeVisible());
  EXPECT_GT(form.SmokeAlpha(), 0);
  EXPECT_LT(form.SmokeAlpha(), kFXSmokeAlpha);
  clock.Advance(250);
  EXPECT_FALSE(form.SmokeVisible());
  EXPECT_EQ(form.SmokeAlpha(), 0);
}

TEST(FormTitlebar, ColoursFollowBackgroundAndForeground) {
  struct Case {
    const char* name;
    FXColor background, foreground, hover, pressed, inactiveForeground;
  };
  // The light case runs the other way: hover is 15 lighter, where 0xF3 + 15 would be 258 and stops
  // at 0xFF, and pressed is 30 darker, 0xF3 to 0xD5. The inactive foreground moves 30 towards the
  // background in both cases: 0xFF to 0xE1, and 0x1A to 0x38.
  const Case cases[] = {
      // A dark bar with white text: hover 15 darker, pressed 30 lighter.
      {"dark", FXHex(0x202020), FXHex(0xFFFFFF), FXHex(0x111111), FXHex(0x3E3E3E), FXHex(0xE1E1E1)},
      {"light", FXHex(0xF3F3F3), FXHex(0x1A1B1B), FXHex(0xFFFFFF), FXHex(0xD5D5D5), FXHex(0x383939)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FXTitlebarColors colors = FXMakeTitlebarColors(c.background, c.foreground);
    EXPECT_EQ(colors.Background, c.background);
    EXPECT_EQ(colors.ButtonHoverBackground, c.hover);
    EXPECT_EQ(colors.ButtonPressedBackground, c.pressed);
    EXPECT_EQ(colors.InactiveForeground, c.inactiveForeground);
    EXPECT_EQ(colors.ButtonForeground, c.foreground);
  }
}

TEST(FormTheme, DarkModeDarkensTheTitleBarAndContentTakesTheInterior) {
  FXThemeManager& theme = ThemeManager();
  const bool wasDark = theme.DarkTheme();
  const FXDarkSetting mode = theme.DarkThemeMode();
  FXManualClock clock;
  FXForm form(nullptr, clock);
  theme.SetDarkThemeMode(FXDarkSetting::ForceDark);
  // The clock is not advanced in this test, so the new colours have to be in place when the call
  // returns.
  form.UpdateTheme(true);
  EXPECT_LT(ColorBrightness(form.DrawTitlebarColors().Background), 100);
  EXPECT_GE(ColorBrightness(form.DrawTitlebarColors().Foreground), 100);
  // Takes effect on the palette without another UpdateTheme.
  form.SetBackgroundColor(FXBackgroundColor::Content);
  EXPECT_EQ(form.palette().color(QPalette::Window), ToQColor(theme.SystemColor.BackGroundInterior()));
  theme.SetDarkThemeMode(FXDarkSetting::ForceLight);
  form.UpdateTheme(true);
  EXPECT_GE(ColorBrightness(form.DrawTitlebarColors().Background), 100);
  theme.SetDarkThemeMode(mode);
  theme.SetDarkTheme(wasDark);
}

TEST(FormTheme, TransitionRunsInStepsOnTheClock) {
  FXThemeManager& theme = ThemeManager();
  const FXDarkSetting mode = theme.DarkThemeMode();
  const bool wasDark = theme.DarkTheme();
  // Light is forced before the form exists, so that the transition has a known starting colour.
  theme.SetDarkThemeMode(FXDarkSetting::ForceLight);
  FXManualClock clock;
  FXForm form(nullptr, clock);
  form.resize(600, 400);
  form.AllowThemeChangeAnimation = true;
  form.show();
  const QColor light = form.palette().color(QPalette::Window);
  theme.SetDarkThemeMode(FXDarkSetting::ForceDark);
  form.UpdateTheme(true);
  const QColor dark = ToQColor(theme.SystemColor.BackGround());
  // With the animation allowed, the call only starts the change; the window colour has not arrived
  // yet.
  EXPECT_NE(form.palette().color(QPalette::Window), dark);
  QList<QColor> seen;
  // Ten steps of 25 give the transition 250 to finish. Only changes of colour are recorded, so the
  // first entry is the colour after the first step.
  for (int i = 0; i < 10; ++i) {
    clock.Advance(25);
    const QColor now = form.palette().color(QPalette::Window);
    if (seen.isEmpty() || seen.back() != now) seen.append(now);
  }
  EXPECT_EQ(seen.back(), dark);
  EXPECT_GE(seen.size(), 2);  // passed through a blend of the two
  // Together with the two checks above, this proves a blend: the first entry is not light, and
  // since neighbours differ and the last one is dark, something else came before it.
  EXPECT_NE(seen.front(), light);
  form.hide();
  theme.SetDarkThemeMode(mode);
  theme.SetDarkTheme(wasDark);
}

TEST(Forms, MainFormMinimumAndCancelOnClose) {
  FXForm form;
  form.resize(800, 600);
  form.show();
  // The test sets no minimum itself; the form brings this one along.
  EXPECT_EQ(form.minimumSize(), QSize(500, 325));
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(form.GetTitlebarHeight(), kFXTitlebarHeight);
  form.setWindowTitle(QStringLiteral("Velloro"));
  EXPECT_EQ(form.TitleBar()->Caption(), QStringLiteral("Velloro"));
  // The title bar leaves the form's 1 px edge visible.
  EXPECT_EQ(form.TitleBar()->geometry(), QRect(1, 1, 798, kFXTitlebarHeight));
  form.reject();  // Escape, the close box or the window system
  EXPECT_EQ(form.result(), mrCancel);
}

TEST(Forms, DialogCentresAndDragsItsParent) {
  FXForm parent;
  parent.setGeometry(100, 100, 800, 600);
  parent.show();
  FXDialogForm dialog(&parent);
  EXPECT_EQ(dialog.ParentForm(), &parent);
  dialog.resize(400, 200);
  dialog.show();
  // Centring gives (800 - 400) / 2 = 200 across and (600 - 200) / 2 = 200 down, added to the
  // parent's corner at 100, 100.
  EXPECT_EQ(dialog.pos(), QPoint(100 + 200, 100 + 200));
  dialog.move(dialog.pos() + QPoint(30, 40));
  // The parent follows by the same offset as the dialog: 100 + 30 and 100 + 40.
  EXPECT_EQ(parent.pos(), QPoint(130, 140));
  // A maximised parent stays: the dialog snaps back over its centre.
  parent.showMaximized();
  const QRect p = parent.frameGeometry();
  dialog.move(5, 5);
  EXPECT_EQ(dialog.pos(), QPoint(p.left() + (p.width() - 400) / 2, p.top() + (p.height() - 200) / 2));
  dialog.hide();
}

}  // namespace

namespace {

TEST(FormTooltips, SizeColoursAndShowing) {
  QFont font;
  font.setPixelSize(12);
  const QString text = QStringLiteral("Opens the picture in the viewer");
  // Measures the text independently, wrapped at 300 pixels, with a height so large that it sets no
  // limit.
  const QRect wrapped = QFontMetrics(font).boundingRect(QRect(0, 0, 300, 1 << 20), Qt::TextWordWrap, text);
  EXPECT_EQ(FXCustomTooltip::HintSize(text, font, 300, 2), wrapped.size() + QSize(18, 14));
  // The switch lies between 150 and 151: a background of 0x96 still gets light text, 0x97 gets
  // dark.
  EXPECT_EQ(FXCustomTooltip::TextColor(FXHex(0x969696)), FXHex(0xF3F3F3));  // brightness 150
  EXPECT_EQ(FXCustomTooltip::TextColor(FXHex(0x979797)), FXHex(0x202020));

  const FXCompleteColorSets& tips = ThemeManager().FSystemToolTip;
  FXLightTooltip light;
  EXPECT_EQ(light.BackColor, tips.LightBackGround());
  EXPECT_EQ(light.BorderColor, tips.LightBackGroundInterior());
  FXDarkTooltip dark;
  EXPECT_EQ(dark.BackColor, tips.DarkBackGround());
  EXPECT_EQ(dark.BorderColor, tips.DarkBackGroundInterior());

  FXForm form;
  form.resize(600, 400);
  auto* button = new FXButton(&form);
  button->setToolTip(text);
  form.show();
  // The event is sent straight to the button, so the test depends neither on a real pointer nor on
  // the hover delay.
  QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
  QCoreApplication::sendEvent(button, &help);
  ASSERT_NE(FXShownTooltip(), nullptr);
  EXPECT_EQ(FXShownTooltip()->Text(), text);
  // No theme is forced here, so the expected colour follows whichever one is current.
  EXPECT_EQ(FXShownTooltip()->BackColor, ThemeManager().DarkTheme() ? tips.DarkBackGround() : tips.LightBackGround());
  // Leaving the control must take the tooltip down before sendEvent returns.
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(button, &leave);
  EXPECT_EQ(FXShownTooltip(), nullptr);
}

}  // namespace

namespace {

TEST(FormEdges, PressNearTheBorderResizes) {
  const QSize size(400, 300);
  struct Case {
    QPoint at;
    Qt::Edges edges;
  };
  // The last pixel is 399, 299. A corner reports both of its edges combined, and the band is
  // narrow: x = 2 still belongs to the left edge, x = 6 no longer does.
  const Case cases[] = {
      {{200, 150}, {}},
      {{0, 150}, Qt::LeftEdge},
      {{399, 150}, Qt::RightEdge},
      {{200, 296}, Qt::BottomEdge},
      {{2, 2}, Qt::LeftEdge | Qt::TopEdge},
      {{397, 299}, Qt::RightEdge | Qt::BottomEdge},
      {{6, 150}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FXResizeEdges(size, c.at), c.edges) << c.at.x() << "," << c.at.y();
  }
}

}  // namespace

namespace {

TEST(Forms, FullScreenAndBack) {
  FXForm form;
  // Set explicitly so that the return from full screen can be compared exactly.
  form.setGeometry(40, 50, 640, 480);
  form.show();
  form.SetFullScreen(true);
  // The reported height drops to 0 along with the hidden bar, so a layout based on it leaves no
  // gap at the top.
  EXPECT_EQ(form.GetTitlebarHeight(), 0);
  EXPECT_TRUE(form.TitleBar()->isHidden());
  EXPECT_EQ(form.geometry(), form.screen()->geometry());
  form.SetFullScreen(false);
  EXPECT_EQ(form.GetTitlebarHeight(), kFXTitlebarHeight);
  EXPECT_EQ(form.geometry(), QRect(40, 50, 640, 480));
}

}  // namespace
