/*
 * Works out whether the desktop wants dark mode and which accent it uses, then turns the answer
 * into fonts, palettes and notices to the windows. FXDesktopAppearance holds the sources: the
 * store is asked on each call, the portal's answers arrive later through D-Bus, and the GTK file
 * is cached. FXThemeManager polls it from a timer in Auto mode; a change of mode or accent ends in
 * UpdateSettings, which loads the fonts, then the colours, and only then tells the components. The
 * event loop has to run for the portal's answers and the timer to arrive.
 */
#include "lumen/theme_manager.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDateTime>
#include <QFontDatabase>
#include <QPalette>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <system_error>

#include "lumen/icon_font.h"
#include "lumen/popup_menu.h"
#include "platform/ini_file.h"
#include "platform/known_folders.h"
#include "platform/registry_store.h"

namespace lumen {

// The switch has no default, so a compiler that checks enum switches can point at a role added
// without a style.
FXTypeStyle FXTypeRampStyle(FXTypeRole role) {
  switch (role) {
    case FXTypeRole::Caption: return {12, QFont::Normal};
    case FXTypeRole::Body: return {14, QFont::Normal};
    case FXTypeRole::BodyStrong: return {14, QFont::DemiBold};
    case FXTypeRole::Heading: return {16, QFont::DemiBold};
    case FXTypeRole::Subtitle: return {20, QFont::DemiBold};
    case FXTypeRole::Title: return {28, QFont::DemiBold};
    case FXTypeRole::Display: return {40, QFont::DemiBold};
  }
  // Reached only by a value outside the enum; the struct's defaults apply, 14 pixels at normal
  // weight.
  return {};
}

// Only size and weight are replaced, so family and italics come from `base`. A size given there in
// points is lost: Heading always yields 16 pixels, DemiBold.
QFont FXThemeManager::TypeFont(FXTypeRole role, const QFont& base) const {
  const FXTypeStyle style = FXTypeRampStyle(role);
  QFont font = base;
  font.setPixelSize(style.PixelSize);
  font.setWeight(style.Weight);
  return font;
}

namespace {

const char* const kPersonalizeKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
const char* const kDwmKey = "Software\\Microsoft\\Windows\\DWM";
const char* const kPortalService = "org.freedesktop.portal.Desktop";
const char* const kPortalPath = "/org/freedesktop/portal/desktop";
const char* const kPortalSettings = "org.freedesktop.portal.Settings";
// The settings namespace, used both to ask for the values and to pick them out of the change
// signals, which also report other settings.
const char* const kAppearance = "org.freedesktop.appearance";

// The portal's Read wraps the value in one or two variants, depending on its
// version.
QVariant Unwrapped(QVariant value) {
  // Peels one layer per round and stops at the first value that is no QDBusVariant, so a plain
  // value comes back unchanged. Three rounds are the limit.
  for (int i = 0; i < 3 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>(); ++i) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

// Ignores ASCII case: "Adwaita-Dark" matches, "Adwaita-darker" does not. The length test keeps
// size() - 5 from wrapping around, and the cast to unsigned char is needed because tolower is
// undefined for negative values.
bool EndsWithDark(const std::string& name) {
  if (name.size() < 5) return false;
  std::string tail = name.substr(name.size() - 5);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == "-dark";
}

}  // namespace

// ------------------------------------------------------- desktop appearance --

struct FXDesktopAppearance::TState {
  platform::TRegistryStore Store{platform::TRegistryRoot::CurrentUser};
  // Empty means no answer yet or no preference; the next source is then asked.
  std::optional<bool> PortalDark;
  std::optional<FXColor> PortalAccent;
  // The GTK settings file, read again only when it changed.
  std::string GtkFile;
  std::filesystem::file_time_type GtkTime;
  std::optional<bool> GtkDark;
};

FXDesktopAppearance::FXDesktopAppearance() : FState(std::make_unique<TState>()) { ReadPortal(); }

// Defined here, where TState is complete, because unique_ptr cannot delete an incomplete type.
FXDesktopAppearance::~FXDesktopAppearance() = default;

// Without a session bus both portal values stay empty and the other sources decide.
void FXDesktopAppearance::ReadPortal() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Subscribed before the first Read, so that a change between the two is not missed. The slot is
  // matched by its text at run time: renaming it or changing its parameters must be repeated here.
  bus.connect(kPortalService, kPortalPath, kPortalSettings, "SettingChanged", this,
              SLOT(PortalSettingChanged(QString, QString, QDBusVariant)));
  for (const char* key : {"color-scheme", "accent-color"}) {
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, "Read");
    call << QString::fromLatin1(kAppearance) << QString::fromLatin1(key);
    // Asked without waiting: a desktop without the portal must not delay the
    // start; the answer lands whenever it comes.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
    // The watcher is a child of this object, so it dies with it and the lambda cannot run on a
    // deleted `this`. It is released with deleteLater because it is still emitting its own signal.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, key = QString::fromLatin1(key)] {
      const QDBusPendingReply<QVariant> reply = *watcher;
      if (!reply.isError()) TakePortalValue(key, reply.value());
      watcher->deleteLater();
    });
  }
}

void FXDesktopAppearance::PortalSettingChanged(const QString& space, const QString& key, const QDBusVariant& value) {
  if (space == QLatin1String(kAppearance)) TakePortalValue(key, value.variant());
}

// Takes both the answers to Read and the change signals. A value that cannot be used clears the
// stored one, so that the next source counts again.
void FXDesktopAppearance::TakePortalValue(const QString& key, const QVariant& raw) {
  const QVariant value = Unwrapped(raw);
  if (key == QLatin1String("color-scheme")) {
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    // 1 prefers dark, 2 prefers light, 0 has no preference.
    FState->PortalDark = ok && scheme != 0 ? std::optional<bool>(scheme == 1) : std::nullopt;
  } else if (key == QLatin1String("accent-color") && value.canConvert<QDBusArgument>()) {
    double r = -1, g = -1, b = -1;
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginStructure();
    argument >> r >> g >> b;
    argument.endStructure();
    // The channels come as fractions from 0 to 1; one outside that range, or NaN, means no accent.
    // Adding 0.5 rounds to the nearest step: 1.0, 0.5 and 0.0 become 255, 128 and 0.
    const auto inRange = [](double x) { return x >= 0 && x <= 1; };
    FState->PortalAccent = inRange(r) && inRange(g) && inRange(b)
                               ? std::optional<FXColor>(FXRGB(static_cast<int>(r * 255 + 0.5),
                                                              static_cast<int>(g * 255 + 0.5),
                                                              static_cast<int>(b * 255 + 0.5)))
                               : std::nullopt;
  }
}

bool FXDesktopAppearance::IsSystemDarkTheme() {
  // A stored number ends the search: 1 is light, any other value is dark.
  if (const auto light = FState->Store.ReadNumber(kPersonalizeKey, "AppsUseLightTheme")) return *light != 1;
  if (FState->PortalDark) return *FState->PortalDark;

  const std::string config = platform::KnownFolderPath(platform::TKnownFolder::RoamingAppData);
  std::string file;
  std::error_code error;
  // The first file that exists is the only one read; GTK 3 settings do not fill in what the GTK 4
  // file leaves out. The error_code overload reports a missing file as false instead of throwing.
  for (const char* candidate : {"/gtk-4.0/settings.ini", "/gtk-3.0/settings.ini"}) {
    if (std::filesystem::is_regular_file(config + candidate, error)) {
      file = config + candidate;
      break;
    }
  }
  if (file.empty()) {
    // Forgetting the name makes a file that comes back later be parsed again, even with its old
    // time stamp.
    FState->GtkFile.clear();
    FState->GtkDark.reset();
    return false;
  }
  const auto time = std::filesystem::last_write_time(file, error);
  // The monitor comes by ten times a second, so the file is parsed only when its path or time
  // differs from the last look.
  if (file != FState->GtkFile || time != FState->GtkTime) {
    const platform::TIniFile ini(file);
    FState->GtkFile = file;
    FState->GtkTime = time;
    FState->GtkDark = ini.ReadBool("Settings", "gtk-application-prefer-dark-theme", false) ||
                      EndsWithDark(ini.ReadString("Settings", "gtk-theme-name", ""));
  }
  return FState->GtkDark.value_or(false);
}

FXColor FXDesktopAppearance::GetSystemAccentColor(bool lighten) {
  FXColor color = FXHex(0x0078D7);
  // An opaque 0xFF0078D7 modulo 0xFF000000 leaves 0x0078D7; a value below 0xFF000000 passes
  // unchanged.
  if (const auto stored = FState->Store.ReadNumber(kDwmKey, "AccentColor")) {
    // The stored value carries an alpha byte; an opaque one goes.
    color = static_cast<FXColor>((*stored & 0xFFFFFFFFu) % 0xFF000000u);
  } else if (FState->PortalAccent) {
    color = *FState->PortalAccent;
  }
  return lighten ? ChangeColorLight(color, 50) : color;
}

// ------------------------------------------------------------ theme manager --

FXThemeManager::FXThemeManager() : FAppearance(std::make_unique<FXDesktopAppearance>()) {
  FDarkTheme = FAppearance->IsSystemDarkTheme();
  FLastUpdate = QDateTime::currentMSecsSinceEpoch();
  LoadFontSettings();
  SystemColor.LoadFrom(SystemColorSet, FDarkTheme);
  SystemAccentInteractStates.LoadColors(SystemGrayControl, FDarkTheme);
  UpdateColors();
  FMonitor = new QTimer(this);
  FMonitor->setInterval(100);
  connect(FMonitor, &QTimer::timeout, this, &FXThemeManager::MonitorTick);
  FMonitor->start();
}

FXThemeManager::~FXThemeManager() = default;

void FXThemeManager::MonitorTick() {
  if (FDarkThemeMode == FXDarkSetting::Auto) UpdateThemeInformation();
}

void FXThemeManager::UpdateThemeInformation() {
  const bool dark = FAppearance->IsSystemDarkTheme();
  if (dark != FDarkTheme) SetDarkTheme(dark);
}

// In Auto mode this holds only until the next monitor tick, which returns to the desktop's
// preference if the two differ.
void FXThemeManager::SetDarkTheme(bool value) {
  if (value == FDarkTheme) return;
  FDarkTheme = value;
  UpdateSettings();
}

// On a light desktop ForceDark switches at once; going back to Auto stays dark until the next
// tick, normally within 100 ms. Windows are told only when light or dark really changes.
void FXThemeManager::SetDarkThemeMode(FXDarkSetting value) {
  if (value == FDarkThemeMode) return;
  FDarkThemeMode = value;
  // Auto keeps the current mode until the monitor's next look at the system.
  const bool wanted = value == FXDarkSetting::ForceDark ? true : value == FXDarkSetting::ForceLight ? false : FDarkTheme;
  if (wanted != FDarkTheme) {
    FDarkTheme = wanted;
    UpdateSettings();
  }
}

void FXThemeManager::SetAccentColor(FXColor value) {
  // Setting the current colour while the accent is automatic still goes through, since it pins
  // that colour.
  if (value == FAccentColor && !FAutoAccentColor) return;
  FAutoAccentColor = false;
  FAccentColor = value;
  UpdateSettings();
}

// Switching off keeps the last automatic accent as the fixed one, so nothing needs a refresh.
void FXThemeManager::SetAutoAccentColor(bool value) {
  FAutoAccentColor = value;
  if (value) UpdateSettings();
}

// The single sets receive the colours of the current mode only and must be loaded again after a
// switch; the FXColorSets overloads below copy the light and the dark colours.
void FXThemeManager::LoadColorSet(FXColorSet& set) const {
  set.SetAccent(SystemColor.Accent());
  set.SetBackGround(SystemColor.BackGround());
  set.SetForeGround(SystemColor.ForeGround());
}

void FXThemeManager::LoadColorSet(FXCompleteColorSet& set) const {
  set.SetAccent(SystemColor.Accent());
  set.SetBackGround(SystemColor.BackGround());
  set.SetForeGround(SystemColor.ForeGround());
  set.SetBackGroundInterior(SystemColor.BackGroundInterior());
}

void FXThemeManager::LoadColorSet(FXColorSets& sets) const {
  sets.BeginUpdate();
  sets.SetAccent(SystemColorSet.Accent());
  sets.SetLightBackGround(SystemColorSet.LightBackGround());
  sets.SetLightForeGround(SystemColorSet.LightForeGround());
  sets.SetDarkBackGround(SystemColorSet.DarkBackGround());
  sets.SetDarkForeGround(SystemColorSet.DarkForeGround());
  sets.EndUpdate();
}

void FXThemeManager::LoadColorSet(FXCompleteColorSets& sets) const {
  sets.BeginUpdate();
  // The cast selects the base overload; without it this function would call itself forever.
  LoadColorSet(static_cast<FXColorSets&>(sets));
  sets.SetLightBackGroundInterior(SystemColorSet.LightBackGroundInterior());
  sets.SetDarkBackGroundInterior(SystemColorSet.DarkBackGroundInterior());
  sets.EndUpdate();
}

FXColor FXThemeManager::GetThemePrimaryColor() const { return FDarkTheme ? FXHex(0x000000) : FXHex(0xFFFFFF); }

void FXThemeManager::ProcessSystemMenu(QObject* menu) const {
  auto* popup = qobject_cast<FXPopupMenu*>(menu);
  if (popup == nullptr) return;
  popup->AnimationType = SystemMenuAnimation;
  popup->EnableBorder = SystemMenuEnableBorder;
  popup->EnableRadius = SystemMenuEnableRadius;
  popup->FlatMenu = SystemMenuFlat;
}

// Runs on every UpdateSettings, so values assigned from outside to the font names and heights last
// only until the next update.
void FXThemeManager::LoadFontSettings() {
  const QStringList families = QFontDatabase::families();
  // The icon glyphs come from the font we ship, through its code-point table
  // (lumen/icon_font.h), whatever the desktop has installed.
  IconFont = FXIconFontFamily();
  // Without the Windows text font, the desktop's own.
  FormFont = families.contains(QStringLiteral("Segoe UI"))
                 ? QStringLiteral("Segoe UI")
                 : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  FormFontHeight = 22;
  SmallFontHeight = 16;
  LargeFontHeight = 28;
}

void FXThemeManager::UpdateColors() {
  SystemColor.LoadFrom(SystemColorSet, FDarkTheme);
  if (FAutoAccentColor) FAccentColor = FAppearance->GetSystemAccentColor(true);
  // Set after LoadFrom, so that the fresh accent wins over whatever came from the set, which
  // receives it only further down.
  SystemColor.SetAccent(FAccentColor);

  // What the system draws for us (standard dialogs, the file chooser) follows
  // the mode through the application's palette.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
    QPalette palette;
    const QColor background = ToQColor(SystemColor.BackGround());
    const QColor foreground = ToQColor(SystemColor.ForeGround());
    const QColor interior = ToQColor(SystemColor.BackGroundInterior());
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, foreground);
    palette.setColor(QPalette::Base, interior);
    palette.setColor(QPalette::AlternateBase, background);
    palette.setColor(QPalette::Text, foreground);
    palette.setColor(QPalette::Button, interior);
    palette.setColor(QPalette::ButtonText, foreground);
    palette.setColor(QPalette::ToolTipBase, interior);
    palette.setColor(QPalette::ToolTipText, foreground);
    palette.setColor(QPalette::Highlight, ToQColor(FAccentColor));
    // Text on the accent is black in dark mode and white in light mode.
    palette.setColor(QPalette::HighlightedText, ToQColor(GetThemePrimaryColor()));
    // The calls above without a group set the colour for all groups, so the grey for disabled text
    // has to come after them.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    QApplication::setPalette(palette);
  }

  SystemColorSet.SetAccent(FAccentColor);
  SystemGrayControl.SetAccent(FAccentColor);
  // The accent itself, then a shade 25 lighter and one 25 darker.
  SystemAccentInteractStates.LoadColors(FAccentColor, ChangeColorLight(FAccentColor, 25),
                                        ChangeColorLight(FAccentColor, -25));
  SystemAccentInteractStates.SetAccent(FAccentColor);
}

void FXThemeManager::UpdateSettings() {
  FLastUpdate = QDateTime::currentMSecsSinceEpoch();
  LoadFontSettings();
  UpdateColors();
  NotifyUpdate();
}

// Calls less than a second after the last update are dropped, not postponed: after an update at
// 5000 ms, one at 5999 does nothing and one at 6000 runs.
void FXThemeManager::MeasuredUpdateSettings() {
  if (QDateTime::currentMSecsSinceEpoch() - FLastUpdate >= 1000) UpdateSettings();
}

void NotifyChildren(QWidget* widget) {
  // The loop walks the live list of children, so UpdateTheme must not add or remove direct
  // children of `widget`.
  for (QObject* child : widget->children()) {
    auto* childWidget = qobject_cast<QWidget*>(child);
    if (childWidget == nullptr) continue;
    if (auto* component = dynamic_cast<IFXComponent*>(childWidget)) {
      component->UpdateTheme(true);
    } else {
      NotifyChildren(childWidget);
    }
  }
}

// Fonts and colours must be final by now, as components may read them in UpdateTheme. Without a
// QApplication there are no widgets to visit, but the signal is still sent.
void FXThemeManager::NotifyUpdate() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* component = dynamic_cast<IFXComponent*>(window)) {
        component->UpdateTheme(true);
      } else {
        NotifyChildren(window);
      }
    }
  }
  emit ThemeChanged();
}

FXThemeManager& ThemeManager() {
  // Never deleted, so its destructor cannot run after the application object is gone. The first
  // caller's thread owns the monitor's timer and therefore has to be the UI thread.
  static FXThemeManager* manager = new FXThemeManager();  // lives as long as the program
  return *manager;
}

}  // namespace lumen
