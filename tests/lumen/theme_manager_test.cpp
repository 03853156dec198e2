/*
 * Checks the colour arithmetic, the colour sets that hold a light and a dark variant, the theme
 * manager, and panels painted in its colours. The manager tests share one path: write the
 * desktop's preference into the registry store, call the manager so that it reads the store or
 * applies a setting, then compare its colours. ThemeManager() hands back one shared object whose
 * state outlasts a test, so DesktopPreference clears the store and resets the manager when it goes
 * out of scope.
 */
#include "lumen/theme_manager.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>

#include "lumen/panels.h"
#include "platform/registry_store.h"

namespace {

using namespace lumen;

const char* const kPersonalize = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
const char* const kDwm = "Software\\Microsoft\\Windows\\DWM";

// The desktop's preference as the tests set it: the user's registry store
// (in the test's private folder).
class DesktopPreference {
 public:
  // Starts from an empty store, so keys left behind by an interrupted run cannot decide a result.
  DesktopPreference() { Clear(); }
  ~DesktopPreference() {
    // The keys go first, so that the refresh at the end reads an empty store. Without the two
    // resets the next test would inherit a forced mode or a fixed accent.
    Clear();
    ThemeManager().SetDarkThemeMode(FXDarkSetting::Auto);
    ThemeManager().SetAutoAccentColor(true);
    ThemeManager().UpdateThemeInformation();
  }
  // The stored flag is inverted: 0 means dark, 1 means light. A failed ASSERT here leaves only
  // this helper; the calling test runs on.
  void SetDark(bool dark) { ASSERT_TRUE(FStore.WriteDWord(kPersonalize, "AppsUseLightTheme", dark ? 0 : 1)); }
  void SetAccent(uint32_t stored) { ASSERT_TRUE(FStore.WriteDWord(kDwm, "AccentColor", stored)); }
  void Clear() {
    FStore.DeleteKey(kPersonalize);
    FStore.DeleteKey(kDwm);
  }

 private:
  platform::TRegistryStore FStore{platform::TRegistryRoot::CurrentUser};
};

TEST(Colors, Arithmetic) {
  struct TCase {
    FXColor Color;
    int Amount;
    FXColor Expected;
  } light[] = {
      {FXHex(0x0078D4), 50, FXHex(0x32AAFF)},  // blue clamps at FF
      {FXHex(0x0078D4), -25, FXHex(0x005FBB)},  // red clamps at 00
      {FXHex(0x101010), -50, FXHex(0x000000)},
      {FXHex(0xF3F3F3), 10, FXHex(0xFDFDFD)},
  };
  // The amount is added to each channel separately. 0x0078D4 plus 50 (0x32) gives 00+32=32,
  // 78+32=AA and D4+32=106, held at FF.
  for (const TCase& c : light) EXPECT_EQ(ChangeColorLight(c.Color, c.Amount), c.Expected) << std::hex << c.Color;
  EXPECT_EQ(FXRed(FXHex(0x0078D4)), 0x00);
  EXPECT_EQ(FXBlue(FXHex(0x0078D4)), 0xD4);
  // (0 + 120 + 212) / 3 is 110, or 0x6E, which ColorGrey then repeats in each channel.
  EXPECT_EQ(ColorBrightness(FXHex(0x0078D4)), (0x00 + 0x78 + 0xD4) / 3);
  EXPECT_EQ(ColorGrey(FXHex(0x0078D4)), FXHex(0x6E6E6E));
  // The last argument weighs the second colour out of 255: 255 * 100 / 255 = 100 = 0x64 in red. At
  // 255 only the second colour is left.
  EXPECT_EQ(ColorBlend(FXHex(0x000000), FXHex(0xFF0000), 100), FXHex(0x640000));
  EXPECT_EQ(ColorBlend(FXHex(0xFFFFFF), FXHex(0x000000), 255), FXHex(0x000000));
}

TEST(Colors, SetsResolveByMode) {
  FXCompleteColorSets sets;
  FXCompleteColorSet set;
  set.LoadFrom(sets, false);
  EXPECT_EQ(set.BackGround(), FXHex(0xF3F3F3));
  EXPECT_EQ(set.ForeGround(), FXHex(0x1A1B1B));
  EXPECT_EQ(set.BackGroundInterior(), FXHex(0xFBFBFB));
  set.LoadFrom(sets, true);
  EXPECT_EQ(set.BackGround(), FXHex(0x202020));
  EXPECT_EQ(set.ForeGround(), FXHex(0xFFFFFF));
  EXPECT_EQ(set.BackGroundInterior(), FXHex(0x2B2B2B));

  // With true as the second argument the background defaults become the interior colours tested
  // above.
  EXPECT_EQ(FXColorSets(nullptr, true).LightBackGround(), FXHex(0xFBFBFB));
  EXPECT_EQ(FXColorSets(nullptr, true).DarkBackGround(), FXHex(0x2B2B2B));

  FXColorStateSets states;
  EXPECT_EQ(states.GetColor(false, false, FXControlState::Hover), FXHex(0x9F9F9F));
  EXPECT_EQ(states.GetColor(true, true, FXControlState::Press), FXHex(0xCECECE));
  FXColorStateSet resolved;
  // LoadFrom settles the mode, so the resolved set's GetColor takes one flag fewer than the plural
  // set's.
  resolved.LoadFrom(states, true);
  EXPECT_EQ(resolved.GetColor(false, FXControlState::None), FXHex(0x9D9FA2));

  FXSingleColorStateSets gray;
  FXSingleColorStateSet single;
  single.LoadColors(gray, false);
  EXPECT_EQ(single.GetColor(FXControlState::Press), FXHex(0x757575));
}

// A component that counts what it hears.
class TListener : public IFXComponent {
 public:
  int Updates = 0;
  void UpdateTheme(bool) override { ++Updates; }
};

TEST(Colors, PluralSetsTellTheirOwner) {
  TListener owner;
  FXCompleteColorSets sets(&owner);
  sets.SetDarkBackGroundInterior(FXHex(0x111111));
  sets.SetEnabled(true);
  // One notification for each of the two setters.
  EXPECT_EQ(owner.Updates, 2);
  FXCompleteColorSet resolved(&owner);
  // Loading must stay silent even though this set has an owner: an owner that reloads its colours
  // inside UpdateTheme would otherwise call itself again without end.
  resolved.LoadFrom(sets, true);  // what the owner itself does while updating
  EXPECT_EQ(owner.Updates, 2);
}

TEST(ThemeManager, FollowsTheDesktopUnlessForced) {
  DesktopPreference desktop;
  FXThemeManager& theme = ThemeManager();
  desktop.SetDark(false);
  theme.UpdateThemeInformation();
  EXPECT_FALSE(theme.DarkTheme());
  EXPECT_EQ(theme.SystemColor.BackGround(), FXHex(0xF3F3F3));
  EXPECT_EQ(theme.GetThemePrimaryColor(), FXHex(0xFFFFFF));

  desktop.SetDark(true);
  theme.UpdateThemeInformation();
  EXPECT_TRUE(theme.DarkTheme());
  EXPECT_EQ(theme.SystemColor.BackGround(), FXHex(0x202020));
  EXPECT_EQ(theme.SystemColor.BackGroundInterior(), FXHex(0x2B2B2B));
  EXPECT_EQ(theme.GetThemePrimaryColor(), FXHex(0x000000));
  // The application's palette is updated as well, not just the manager's own colour sets.
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x20, 0x20, 0x20));

  // Forced light: the system's dark mode has no effect on the monitor.
  theme.SetDarkThemeMode(FXDarkSetting::ForceLight);
  // A forced mode applies at once, before a tick, although the store still says dark.
  EXPECT_FALSE(theme.DarkTheme());
  theme.MonitorTick();
  EXPECT_FALSE(theme.DarkTheme());
  // Back to Auto: the current mode stays until the monitor's next look.
  theme.SetDarkThemeMode(FXDarkSetting::Auto);
  EXPECT_FALSE(theme.DarkTheme());
  theme.MonitorTick();
  EXPECT_TRUE(theme.DarkTheme());

  // The opposite case: the store says light, and the tick must not undo the forced dark.
  desktop.SetDark(false);
  theme.SetDarkThemeMode(FXDarkSetting::ForceDark);
  theme.MonitorTick();
  EXPECT_TRUE(theme.DarkTheme());
}

TEST(ThemeManager, AccentFromTheSystemOrFixed) {
  DesktopPreference desktop;
  FXThemeManager& theme = ThemeManager();
  // Stored with an opaque alpha byte: 0xFF, then blue D4, green 78, red 00.
  desktop.SetAccent(0xFFD47800u);
  theme.SetAutoAccentColor(true);
  // The accent in use is the stored colour lightened by 50, so 0x0078D4 appears as 0x32AAFF.
  // Switching the automatic accent on reads the store by itself; no separate update is needed.
  EXPECT_EQ(theme.AccentColor(), FXHex(0x32AAFF));
  EXPECT_EQ(theme.SystemColor.Accent(), FXHex(0x32AAFF));
  // Hover and press start from the lightened accent: +25 gives 0x4BC3FF, -25 gives 0x1991E6.
  EXPECT_EQ(theme.SystemAccentInteractStates.GetColor(FXControlState::Hover), ChangeColorLight(FXHex(0x32AAFF), 25));
  EXPECT_EQ(theme.SystemAccentInteractStates.GetColor(FXControlState::Press), ChangeColorLight(FXHex(0x32AAFF), -25));

  desktop.Clear();
  theme.SetAutoAccentColor(true);
  EXPECT_EQ(theme.AccentColor(), ChangeColorLight(FXHex(0x0078D7), 50));  // nothing known: the default

  // Choosing a colour turns the automatic accent off, so the red stored next must be ignored.
  theme.SetAccentColor(FXHex(0x884488));
  EXPECT_FALSE(theme.AutoAccentColor());
  desktop.SetAccent(0xFF0000FFu);
  theme.UpdateSettings();
  EXPECT_EQ(theme.AccentColor(), FXHex(0x884488));
}

TEST(Panels, FollowTheModeAndDrawTheAccentBar) {
  DesktopPreference desktop;
  desktop.SetDark(false);
  // A fixed accent is used as given, without the lightening by 50, which is why the bar is
  // expected in exactly 0x0078D4.
  ThemeManager().SetAccentColor(FXHex(0x0078D4));
  ThemeManager().UpdateThemeInformation();

  QWidget window;
  window.resize(300, 200);
  FXPanel outer(&window);
  outer.setGeometry(0, 0, 300, 200);
  FXPanel content(&outer);
  content.SetBackgroundColor(FXBackgroundColor::Content);
  content.setGeometry(50, 50, 200, 100);
  content.SetAccentLine(true);

  // Renders the window afresh on each call, so colours changed in between are seen; the window
  // need not be shown.
  const auto pixel = [&](int x, int y) { return window.grab().toImage().pixelColor(x, y); };
  // (20, 20) lies on the outer panel alone; (120, 120) lies inside the content panel, which covers
  // x 50 to 249 and y 50 to 149.
  EXPECT_EQ(pixel(20, 20), QColor(0xF3, 0xF3, 0xF3));
  EXPECT_EQ(pixel(120, 120), QColor(0xFB, 0xFB, 0xFB));
  // The bar: 8 wide, from y 10 to y 90 of the panel, 10 from its left edge.
  EXPECT_EQ(pixel(50 + 14, 50 + 50), QColor(0x00, 0x78, 0xD4));
  // Four points just outside the bar follow: above, below, left and right of it.
  EXPECT_EQ(pixel(50 + 14, 50 + 5), QColor(0xFB, 0xFB, 0xFB));
  EXPECT_EQ(pixel(50 + 14, 50 + 95), QColor(0xFB, 0xFB, 0xFB));
  EXPECT_EQ(pixel(50 + 5, 50 + 50), QColor(0xFB, 0xFB, 0xFB));
  EXPECT_EQ(pixel(50 + 21, 50 + 50), QColor(0xFB, 0xFB, 0xFB));

  // The system turns dark: every panel of every window hears it.
  desktop.SetDark(true);
  ThemeManager().UpdateThemeInformation();
  EXPECT_EQ(content.Background(), FXHex(0x2B2B2B));
  EXPECT_EQ(pixel(20, 20), QColor(0x20, 0x20, 0x20));
  EXPECT_EQ(pixel(120, 120), QColor(0x2B, 0x2B, 0x2B));
}

}  // namespace
