// The face and focus cue every drawn control shares, and the type ramp: the
// geometry as pure functions, and on screen every control that takes the
// keyboard focus shows the same ring in the theme's text colour, in light and
// dark, and none without the focus.
#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lumen/button.h"
#include "lumen/edit_box.h"
#include "lumen/face_painter.h"
#include "lumen/radio_check.h"
#include "lumen/rating.h"
#include "lumen/scroll_layout.h"
#include "lumen/theme_manager.h"

namespace {

using namespace lumen;

// The second argument works as a line width: the rectangle moves in by half of it on each side, so
// that a stroke centred on the result stays inside the control. A width of 1 turns 0,0 100x30 into
// 0.5,0.5 99x29, and 0 leaves it alone.
TEST(FacePainter, Geometry) {
  EXPECT_EQ(FXFaceRect(QRectF(0, 0, 100, 30), 1), QRectF(0.5, 0.5, 99, 29));
  EXPECT_EQ(FXFaceRect(QRectF(0, 0, 100, 30), 0), QRectF(0, 0, 100, 30));
  // The ring's 2 pixels lie inside the control: its centre line 1 in.
  EXPECT_EQ(FXFocusCueRect(QRectF(0, 0, 100, 30)), QRectF(1, 1, 98, 28));
  // The radius shrinks by the same 1 pixel as the ring's centre line, which keeps it parallel to a
  // rounded corner, and stops at 0 instead of going negative for a square one.
  EXPECT_EQ(FXFocusCueRadius(6), 5);
  EXPECT_EQ(FXFocusCueRadius(0), 0);
}

TEST(TypeRamp, SizesGrowWithTheRoleAndTheFontKeepsItsFamily) {
  // The order matters: the loop compares each role only with the one before it, so a new role has
  // to be inserted at its rank.
  const std::vector<FXTypeRole> roles{FXTypeRole::Caption, FXTypeRole::Body,     FXTypeRole::BodyStrong,
                                      FXTypeRole::Heading, FXTypeRole::Subtitle, FXTypeRole::Title,
                                      FXTypeRole::Display};
  for (size_t i = 1; i < roles.size(); ++i) {
    const FXTypeStyle smaller = FXTypeRampStyle(roles[i - 1]);
    const FXTypeStyle larger = FXTypeRampStyle(roles[i]);
    // Two neighbours may share a pixel size as long as the later one is heavier.
    EXPECT_TRUE(larger.PixelSize > smaller.PixelSize ||
                (larger.PixelSize == smaller.PixelSize && larger.Weight > smaller.Weight))
        << i;
  }
  // Size and weight come from the ramp, while family and slant must survive from the base font;
  // italic is set to make the slant visible.
  QFont base(QStringLiteral("DejaVu Sans"));
  base.setItalic(true);
  const QFont heading = ThemeManager().TypeFont(FXTypeRole::Heading, base);
  EXPECT_EQ(heading.pixelSize(), FXTypeRampStyle(FXTypeRole::Heading).PixelSize);
  EXPECT_EQ(heading.weight(), QFont::DemiBold);
  EXPECT_EQ(heading.family(), base.family());
  EXPECT_TRUE(heading.italic());
}

struct TFocusable {
  const char* Name;
  // Returns a child of the given parent with a fixed size, which the test needs because it derives
  // its sample points from width and height.
  std::function<QWidget*(QWidget* parent)> Make;
};

TEST(FocusCue, EveryFocusableControlShowsTheSameRingInBothThemes) {
  const std::vector<TFocusable> controls{
      {"button",
       [](QWidget* p) {
         auto* b = new FXButton(p);
         b->SetText(QStringLiteral("Button"));
         b->resize(140, 35);
         return b;
       }},
      {"accent button",
       [](QWidget* p) {
         auto* b = new FXButton(p);
         b->SetButtonKind(FXButtonKind::Accent);
         b->resize(140, 35);
         return b;
       }},
      {"edit box",
       [](QWidget* p) {
         auto* e = new FXEdit(p);
         e->resize(200, 35);
         return e;
       }},
      {"radio button",
       [](QWidget* p) {
         auto* r = new FXRadioButton(p);
         r->SetText(QStringLiteral("Radio"));
         r->resize(180, 30);
         return r;
       }},
      {"check box",
       [](QWidget* p) {
         auto* c = new FXCheckBox(p);
         c->SetText(QStringLiteral("Check"));
         c->resize(180, 30);
         return c;
       }},
      {"rating",
       [](QWidget* p) {
         auto* r = new FXRating(p);
         r->resize(140, 28);
         return r;
       }},
      {"scroll bar",
       [](QWidget* p) {
         auto* s = new FXScrollbar(p);
         s->resize(14, 120);
         return s;
       }},
  };
  FXThemeManager& theme = ThemeManager();
  // The theme manager is shared by the whole process, so both values are read before the loop
  // changes the mode.
  const FXDarkSetting mode = theme.DarkThemeMode();
  const bool wasDark = theme.DarkTheme();
  for (const FXDarkSetting setting : {FXDarkSetting::ForceLight, FXDarkSetting::ForceDark}) {
    theme.SetDarkThemeMode(setting);
    // Read after the mode is set, since the text colour differs between light and dark.
    const QColor cue = ToQColor(theme.SystemColor.ForeGround());
    for (const TFocusable& c : controls) {
      SCOPED_TRACE(std::string(c.Name) + (setting == FXDarkSetting::ForceDark ? " dark" : " light"));
      // A fresh host for each control, which also deletes its children at the end of the pass.
      QWidget host;
      host.resize(260, 160);
      QWidget* control = c.Make(&host);
      control->move(10, 10);
      auto* other = new FXButton(&host);  // somewhere for the focus to be instead
      other->setGeometry(10, 120, 100, 30);
      host.show();
      // A widget only receives the keyboard focus while its window is the active one.
      QApplication::setActiveWindow(&host);
      other->setFocus();
      QApplication::processEvents();
      // Both points lie 1 pixel in, on the 2-pixel ring, and halfway along a side, clear of
      // rounded corners. For a 140x35 button they are (1, 17) and (70, 1).
      const QPoint left(1, control->height() / 2);
      const QPoint top(control->width() / 2, 1);
      const QImage without = control->grab().toImage();
      control->setFocus();
      QApplication::processEvents();
      if (!control->hasFocus()) GTEST_SKIP() << "the platform gave no focus";
      const QImage with = control->grab().toImage();
      EXPECT_EQ(with.pixelColor(left), cue);
      EXPECT_EQ(with.pixelColor(top), cue);
      // Catches a control whose edge has the cue colour all the time, which would pass the two
      // checks above.
      EXPECT_NE(without.pixelColor(left), cue) << "no ring without the focus";
    }
  }
  theme.SetDarkThemeMode(mode);
  theme.SetDarkTheme(wasDark);
}

}  // namespace
