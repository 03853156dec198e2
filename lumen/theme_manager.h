// The theme manager: light or dark mode, the accent colour, the fonts and the
// default palettes of every Lumen window, following the desktop's preference.
// One per program (ThemeManager()), UI thread only.
//
// Where the preference comes from, first that has a value:
//  1. the registry store of the user (the values "AppsUseLightTheme" under
//     Software\Microsoft\Windows\CurrentVersion\Themes\Personalize and
//     "AccentColor" under Software\Microsoft\Windows\DWM): an explicit
//     override, also what the tests set;
//  2. the XDG desktop portal's org.freedesktop.appearance "color-scheme" and
//     "accent-color", read once and then kept current by its change signal;
//  3. the GTK settings file (gtk-application-prefer-dark-theme, or a theme
//     name ending in "-dark");
//  4. light, with the accent #0078D7.
#pragma once

#include <QFont>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "lumen/colors.h"

class QDBusVariant;
class QWidget;
class QTimer;
class QVariant;

namespace lumen {

enum class FXDarkSetting { Auto, ForceLight, ForceDark };

// The type ramp: the few text styles every window is set in, chosen here
// once instead of as pixel sizes in each window. From small to large: notes
// beside a control, running text, a control's caption, the heading of a
// group of controls, a window's or panel's heading, a page title, and the
// one large line of a box such as About.
enum class FXTypeRole { Caption, Body, BodyStrong, Heading, Subtitle, Title, Display };
struct FXTypeStyle {
  int PixelSize = 14;
  QFont::Weight Weight = QFont::Normal;
};
FXTypeStyle FXTypeRampStyle(FXTypeRole role);
enum class FXThemeType { Redraw, Colorization, AppTheme };
enum class FXAnimateSelection { Instant, Opacity, Linear, Square };

// What the desktop says; cheap to ask ten times a second.
class FXDesktopAppearance : public QObject {
  Q_OBJECT

 public:
  FXDesktopAppearance();
  ~FXDesktopAppearance() override;
  bool IsSystemDarkTheme();
  // The system accent (#0078D7 when none is known), +50 per channel when
  // `lighten`.
  FXColor GetSystemAccentColor(bool lighten);

 private slots:
  void PortalSettingChanged(const QString& space, const QString& key, const QDBusVariant& value);

 private:
  void ReadPortal();
  void TakePortalValue(const QString& key, const QVariant& value);
  struct TState;
  std::unique_ptr<TState> FState;
};

class FXThemeManager : public QObject {
  Q_OBJECT

 public:
  FXThemeManager();
  ~FXThemeManager() override;

  bool DarkTheme() const { return FDarkTheme; }
  void SetDarkTheme(bool value);
  FXDarkSetting DarkThemeMode() const { return FDarkThemeMode; }
  void SetDarkThemeMode(FXDarkSetting value);
  FXColor AccentColor() const { return FAccentColor; }
  void SetAccentColor(FXColor value);
  bool AutoAccentColor() const { return FAutoAccentColor; }
  void SetAutoAccentColor(bool value);
  bool Designing() const { return false; }  // there is no form designer here

  // The base font in the ramp's size and weight for a role.
  QFont TypeFont(FXTypeRole role, const QFont& base = QFont()) const;

  QString FormFont;
  int FormFontHeight = 22;
  int SmallFontHeight = 16;
  int LargeFontHeight = 28;
  QString IconFont;
  FXAnimateSelection SystemMenuAnimation = FXAnimateSelection::Linear;
  bool SystemMenuFlat = false;
  bool SystemMenuEnableRadius = true;
  bool SystemMenuEnableBorder = true;
  bool HandleApplicationExceptions = true;
  bool ExceptionDisplayHalt = true;

  FXCompleteColorSets SystemColorSet;
  FXCompleteColorSet SystemColor;
  FXSingleColorStateSets SystemGrayControl;
  FXSingleColorStateSet SystemAccentInteractStates;
  FXCompleteColorSets FSystemToolTip;

  void LoadColorSet(FXColorSet& set) const;
  void LoadColorSet(FXCompleteColorSet& set) const;
  void LoadColorSet(FXColorSets& sets) const;
  void LoadColorSet(FXCompleteColorSets& sets) const;
  // #FFFFFF in light mode, #000000 in dark mode.
  FXColor GetThemePrimaryColor() const;
  // When `menu` is a Lumen pop-up menu, gives it the program's menu style
  // (animation, flat look, rounded corners, border); anything else is left
  // alone.
  void ProcessSystemMenu(QObject* menu) const;

  void LoadFontSettings();
  void UpdateThemeInformation();
  void UpdateColors();
  void UpdateSettings();
  void NotifyUpdate();
  void MeasuredUpdateSettings();

  FXDesktopAppearance& Appearance() { return *FAppearance; }
  // The monitor's look at the system, ten times a second: in Auto mode the
  // desktop's preference is followed.
  void MonitorTick();

 signals:
  // After every update of colours and fonts, once the windows were told.
  void ThemeChanged();

 private:
  bool FDarkTheme = false;
  FXDarkSetting FDarkThemeMode = FXDarkSetting::Auto;
  FXColor FAccentColor = 0;
  bool FAutoAccentColor = true;
  qint64 FLastUpdate = 0;
  std::unique_ptr<FXDesktopAppearance> FAppearance;
  QTimer* FMonitor = nullptr;
};

// Tells every Lumen component among the descendants of `widget` of a theme
// change, stopping at each one found (it passes the news on itself).
void NotifyChildren(QWidget* widget);

// The program's theme manager, made on first use (after the application
// object exists).
FXThemeManager& ThemeManager();

}  // namespace lumen
