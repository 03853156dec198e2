/*
 * Keeps one application's settings folders, window placement and update checks, and ties them to
 * the main window's life. The identity and flags are set first, then Loaded calls Initialize,
 * which fixes the folders, and ApplicationOpen reads the ini files; ApplicationClose writes them
 * back once. An update check runs on a worker thread that fills a shared outcome; FinishCheck
 * copies it into the manager and emits UpdateCheckFinished. The component's CheckFinished then
 * queues a prompt, which is shown as soon as the host's display is visible.
 */
#include "lumen/app_manager.h"

#include <QLocale>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/command_line.h"
#include "platform/ini_file.h"
#include "platform/instance_lock.h"
#include "platform/known_folders.h"
#include "platform/processes.h"
#include "platform/strings.h"

namespace lumen {

namespace {

const char* const kAlreadyInitialized = "Application manager already initialized.";
const char* const kNotInitialized = "Application manager has not been initialized.";
const char* const kPassive = "Passive";
const char* const kUpdate = "Update";


// Characters that cannot stand in a folder name on any system the settings
// may travel to, and control characters.
bool ForbiddenInIdentifier(char c) {
  // The cast matters where char is signed: without it the bytes of non-ASCII UTF-8 letters would
  // be negative, count as control characters and be dropped.
  return static_cast<unsigned char>(c) < 32 || c == 127 || c == ' ' || c == '\\' || c == '/' || c == ':' ||
         c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
}

// A scale that cannot divide (0, negative, not a number) counts as 1: a
// broken "windows.ini" must never stop the program from starting.
double SaneScale(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1.0; }

// Clamping comes before rounding so that the cast to int cannot overflow; infinities and NaN give
// 0.
int RoundedClamp(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::lround(std::clamp(value, -1e7, 1e7)));
}

// The error_code overload reports file system failures without throwing, and a folder that already
// exists is no error.
void CreateFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // A folder that cannot be made shows later as settings that are not kept;
  // the program still starts.
}

// The one live component: its constructor sets this, its destructor clears it, and a second
// construction throws while it is set.
FXAppManager* gComponent = nullptr;

}  // namespace

// ---------------------------------------------------------------- helpers --

double ToDayCount(const QDateTime& time) {
  // Local days since 30 December 1899, with the time of day as the fraction: 1 January 1900 at
  // 06:00 gives 2.25. The day part counts calendar dates, so a daylight saving change does not
  // shift it.
  const QDateTime local = time.toLocalTime();
  const qint64 day = local.date().toJulianDay() - QDate(1899, 12, 30).toJulianDay();
  return static_cast<double>(day) + local.time().msecsSinceStartOfDay() / 86400000.0;
}

QDateTime FromDayCount(double days) {
  if (!std::isfinite(days)) days = 0;
  days = std::clamp(days, -693593.0, 2958465.0);  // years 1 to 9999
  // Floor rather than truncation keeps the fraction positive before the epoch: -0.25 splits into
  // day -1 and 0.75, which is 18:00 on 29 December 1899, and ToDayCount turns that back into
  // -0.25.
  const double whole = std::floor(days);
  const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(whole));
  // A fraction just under 1 can round up to 86400000, which is no valid time of day; the clamp
  // holds it at the last millisecond of the same day.
  const int msecs = std::clamp(static_cast<int>(std::lround((days - whole) * 86400000.0)), 0, 86399999);
  return QDateTime(date, QTime::fromMSecsSinceStartOfDay(msecs));
}

int64_t DaysBetween(double a, double b) {
  // The order of the arguments does not matter and only full days count: 10.75 and 12.5 are 1 day
  // apart. A value that is not finite counts as endlessly long ago, so an interval test against it
  // has always elapsed.
  if (!std::isfinite(a) || !std::isfinite(b)) return INT64_MAX;
  // Half a millisecond of slack, so that "yesterday at the same time" is a
  // whole day despite the rounding of the stored fraction.
  const double span = std::fabs(a - b) + 0.5 / 86400000.0;
  // Converting a double beyond the int64_t range is undefined, so spans near that limit are caught
  // before the cast.
  return span >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(span);
}

std::string GenerateString(int length, int classes) {
  // `classes` is a bit mask: 1 upper case, 2 lower case, 4 digits, 8 symbols, so 5 means upper
  // case and digits. A value out of range selects all four, which also keeps the pool from being
  // empty and `pool.size() - 1` from wrapping around.
  if (classes <= 0 || classes > 15) classes = 15;
  std::string pool;
  if (classes & 1) pool += "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (classes & 2) pool += "abcdefghijklmnopqrstuvwxyz";
  if (classes & 4) pool += "0123456789";
  if (classes & 8) pool += "+-_!@#$%^&*\\/";
  std::random_device device;
  std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
  std::string out;
  // Each character is drawn independently, so a short result may lack one of the chosen classes. A
  // length of 0 or less gives an empty string.
  for (int i = 0; i < length; ++i) out += pool[pick(device)];
  return out;
}

FXFormPlacement PlaceStoredForm(int state, QRect stored, double storedScale, double currentScale,
                                bool restoreData, const QRect& workArea) {
  // Stored pixels are converted to the current scale. Stored at 1 and shown at 1.5, left 1000 and
  // width 800 become 1500 and 1200; on a work area 1920 wide starting at 0 the right edge of 2699
  // is then moved to 1919, which puts left at 720.
  const double factor = SaneScale(currentScale) / SaneScale(storedScale);
  QRect rect(RoundedClamp(stored.left() * factor), RoundedClamp(stored.top() * factor),
             std::max(1, RoundedClamp(stored.width() * factor)), std::max(1, RoundedClamp(stored.height() * factor)));
  if (workArea.isValid()) {
    // A window bigger than the screen would end with its title bar out of
    // reach once pushed against the far edge; it is made to fit first.
    rect.setWidth(std::min(rect.width(), workArea.width()));
    rect.setHeight(std::min(rect.height(), workArea.height()));
    // Since the size already fits, moving one edge inside cannot push the opposite edge out again.
    // QRect's right() is left + width - 1 for both rectangles, so the comparisons agree.
    if (rect.left() < workArea.left()) rect.moveLeft(workArea.left());
    if (rect.right() > workArea.right()) rect.moveRight(workArea.right());
    if (rect.top() < workArea.top()) rect.moveTop(workArea.top());
    if (rect.bottom() > workArea.bottom()) rect.moveBottom(workArea.bottom());
  }
  FXFormPlacement placement;
  placement.Bounds = rect;
  // State 2 stands for maximized here; any other state is applied as a plain rectangle.
  if (state == 2) {
    // A maximized window is restored only together with its normal
    // rectangle.
    placement.Apply = restoreData;
    placement.Maximized = restoreData;
  } else {
    placement.Apply = true;
  }
  return placement;
}

// ------------------------------------------------------ FXAppManagerClass --

struct FXAppManagerClass::TCheckOutcome {
  // Shared by the worker's lambda and FOutcome, so it lives until the last of the two lets go.
  FXVersion Server;
  bool Success = false;
  int Result = 0;
  std::string Error;
};

FXAppManagerClass::FXAppManagerClass() = default;

FXAppManagerClass::~FXAppManagerClass() {
  if (FCheckThread != nullptr) {
    // The request notices the flag within its progress callback; waiting is
    // short and nothing is left running against a dead object.
    FCancel->store(true);
    // A QThread must not be deleted while it runs, hence the wait. It is deleted directly because
    // deleteLater needs an event loop, which may be gone by the time a static manager is
    // destroyed.
    FCheckThread->wait();
    delete FCheckThread;
    FCheckThread = nullptr;
  }
}

void FXAppManagerClass::RequireNotInitialized() const {
  // The folders are derived from the identity and flags during Initialize, so changing those
  // afterwards would leave the paths out of step with them.
  if (FInitialized) throw FXAppManagerError(kAlreadyInitialized);
}

void FXAppManagerClass::SetFlags(TAppManagerFlags flags) {
  RequireNotInitialized();
  FFlags = flags;
}

void FXAppManagerClass::SetAppIdentifier(std::string_view value) {
  RequireNotInitialized();
  std::string identifier;
  // Forbidden characters are dropped, not replaced: "My App: 2" ends as "myapp2". The reserved
  // names are compared after this, so "Pack ages" is refused as well. A value with nothing left is
  // accepted here but makes Initialize throw.
  for (char c : value) {
    if (!ForbiddenInIdentifier(c)) identifier += c;
  }
  identifier = platform::AsciiLower(identifier);
  // The identifier names a folder next to others of the publisher: it can be
  // neither their shared "Packages" folder nor a step up.
  if (identifier == "packages" || identifier == "." || identifier == "..") {
    throw FXAppManagerError("Invalid application identifier.");
  }
  FAppIdentifier = identifier;
}

void FXAppManagerClass::SetApplicationName(std::string_view value) {
  RequireNotInitialized();
  // With WantsAppData this name becomes a folder beside "Packages", so the two must not coincide,
  // whatever the case.
  if (platform::AsciiLower(value) == "packages") throw FXAppManagerError("Invalid application name.");
  FApplicationName = value;
}

void FXAppManagerClass::SetPublisherName(std::string_view value) {
  RequireNotInitialized();
  FPublisherName = value;
}

std::string FXAppManagerClass::FolderGlobalAppData() const {
  std::string folder = platform::ExpandPath("%APPDATA%");
  // Callers append folder names directly, so the result has to end in a slash.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

const std::string& FXAppManagerClass::FolderPackage() const {
  // SettingsFile goes through here, so loading or saving any settings before Initialize throws
  // too.
  if (!FInitialized) throw FXAppManagerError(kNotInitialized);
  return FFolderPackage;
}

const std::string& FXAppManagerClass::FolderData() const {
  if (!FInitialized) throw FXAppManagerError(kNotInitialized);
  // Empty when the WantsAppData flag was not set; only a missing Initialize throws.
  return FFolderData;
}

std::string FXAppManagerClass::SettingsFile(std::string_view name) const { return FolderPackage() + std::string(name); }

void FXAppManagerClass::Initialize() {
  if (FInitialized) throw FXAppManagerError(kAlreadyInitialized);
  if (FAppIdentifier.empty()) throw FXAppManagerError("Application cannot be initialized. Missing app identifier.");
  const std::string global = FolderGlobalAppData();
  const std::string publisher = FPublisherName.empty() ? std::string() : FPublisherName + "/";
  // With publisher "pub", identifier "demo" and application name "Demo" the settings go to
  // "pub/Packages/demo/" and the data to "pub/Demo/", both under the global folder.
  FFolderPackage = global + publisher + "Packages/" + FAppIdentifier + "/";
  FFolderData.clear();
  if (FFlags.Has(TAppManagerFlag::WantsAppData)) {
    FFolderData = global + publisher + (FApplicationName.empty() ? FAppIdentifier : FApplicationName) + "/";
    CreateFolder(FFolderData);
  }
  CreateFolder(FFolderPackage);
  // Set last, so an exception on the way leaves the manager uninitialized and Initialize can be
  // called again.
  FInitialized = true;
}

void FXAppManagerClass::LoadSettings() {
  const platform::TIniFile ini(SettingsFile("configurations.ini"));
  // The default of 0 is a date in 1899, so a program that has never checked is due for a check at
  // any positive interval.
  LastUpdateCheck = ini.ReadFloat(kPassive, "Last update", 0);
  if (!std::isfinite(LastUpdateCheck)) LastUpdateCheck = 0;
  // Without a readable record the running version is assumed, so a first start counts as neither
  // an upgrade nor a downgrade.
  LastInstalledVersion = AppVersion;
  const std::string recorded = ini.ReadString(kPassive, "Last installed version", "");
  if (const auto version = platform::TVersion::TryParse(recorded); version && !recorded.empty()) {
    LastInstalledVersion = FXVersion(*version);
  }
}

void FXAppManagerClass::SaveSettings() {
  platform::TIniFile ini(SettingsFile("configurations.ini"));
  ini.WriteFloat(kPassive, "Last update", LastUpdateCheck);
  // The running version is recorded, not LastInstalledVersion, so the next start compares itself
  // with the program that ran last.
  ini.WriteString(kPassive, "Last installed version", AppVersion.ToString());
  ini.UpdateFile();
}

FXFormPlacement FXAppManagerClass::LoadFormData(const std::string& formName, const FXFormGeometry& current,
                                                const QRect& workArea) {
  const platform::TIniFile ini(SettingsFile("windows.ini"));
  const auto read = [&](const char* key, int fallback) {
    // Clamped while still 64 bits wide, so an absurd number in the file cannot wrap when narrowed
    // to int.
    return static_cast<int>(std::clamp<int64_t>(ini.ReadInteger(formName, key, fallback), -10000000, 10000000));
  };
  const QRect stored(read("Left", current.Bounds.left()), read("Top", current.Bounds.top()),
                     read("Width", current.Bounds.width()), read("Height", current.Bounds.height()));
  return PlaceStoredForm(read("State", current.State), stored, ini.ReadFloat(formName, "Scale", 1), current.Scale,
                         ini.ReadBool(formName, "Restore data", false), workArea);
}

void FXAppManagerClass::SaveFormData(const std::string& formName, const FXFormGeometry& geometry) {
  platform::TIniFile ini(SettingsFile("windows.ini"));
  // A maximized window's own bounds are the screen's, so its normal rectangle is stored instead.
  // "Restore data" is then true, which is what PlaceStoredForm requires before it maximizes again.
  const bool useNormal = geometry.State == 2 || geometry.NormalBounds != geometry.Bounds;
  const QRect& rect = useNormal ? geometry.NormalBounds : geometry.Bounds;
  ini.WriteInteger(formName, "State", geometry.State);
  ini.WriteInteger(formName, "Left", rect.left());
  ini.WriteInteger(formName, "Top", rect.top());
  ini.WriteBool(formName, "Restore data", useNormal);
  ini.WriteInteger(formName, "Width", rect.width());
  ini.WriteInteger(formName, "Height", rect.height());
  ini.WriteFloat(formName, "Scale", geometry.Scale);
  ini.UpdateFile();
}

bool FXAppManagerClass::IsWindowsStoreApp(const std::string& programPath) const {
  if (IsWindowsStoreOverride) return true;
  std::string prefix = platform::ExpandPath("%PROGRAMFILES%");
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  prefix += "WindowsApps";
  // Compared without regard to ASCII case. If the variable expands to "C:/Program Files", then
  // "c:/program files/windowsapps/demo/demo.exe" counts as a store app.
  return platform::AsciiLower(programPath).starts_with(platform::AsciiLower(prefix));
}

bool FXAppManagerClass::IsWindowsStoreApp() const { return IsWindowsStoreApp(platform::OwnExecutablePath()); }

void FXAppManagerClass::CheckForUpdates() {
  // A non-null thread means a check is under way; a second request is dropped, not queued.
  if (FCheckThread != nullptr) return;
  auto outcome = std::make_shared<TCheckOutcome>();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  platform::THttpsOptions options = HttpsOptions;
  // Only a raw pointer is stored in the options. The lambda captures `cancel` as well, which keeps
  // the flag alive for as long as the worker may read it.
  options.Cancel = cancel.get();
  // The worker gets copies of everything it reads and writes only into the
  // outcome; the UI thread takes the outcome once the thread has finished.
  FCheckThread = QThread::create([outcome, cancel, options, name = APIName, version = platform::TVersion(AppVersion),
                                  endpoint = APIEndpoint] {
    // An exception leaving a thread's function would end the program, so every failure is turned
    // into text here.
    try {
      if (endpoint.empty()) throw FXUpdateCheckError("No update server is configured.");
      outcome->Server.APILoad(name, version, endpoint, options);
      outcome->Result = outcome->Server.CompareTo(version);
      // Set only after loading and comparing have both succeeded; any exception before this leaves
      // it false.
      outcome->Success = true;
    } catch (const std::exception& error) {
      outcome->Error = error.what();
    } catch (...) {
      outcome->Error = "The update check failed.";
    }
  });
  FOutcome = outcome;
  FCancel = cancel;
  // Connected before the start so that a quick finish is not missed. The signal comes from the
  // worker, so the slot is queued to this object's own thread.
  connect(FCheckThread, &QThread::finished, this, &FXAppManagerClass::FinishCheck);
  FCheckThread->start();
}

void FXAppManagerClass::FinishCheck() {
  if (FCheckThread == nullptr) return;
  // The finished signal is sent while the thread is still winding down; after the wait the outcome
  // is complete and no longer written to.
  FCheckThread->wait();
  FCheckThread->deleteLater();
  // Cleared before the signal below, so a slot may start the next check at once.
  FCheckThread = nullptr;
  const TCheckOutcome& outcome = *FOutcome;
  UpdateCheckSuccess = outcome.Success;
  // A failed check resets the result and the server version, so nothing from an earlier success
  // lingers.
  UpdateCheckResult = outcome.Success ? outcome.Result : 0;
  ServerVersion = outcome.Success ? outcome.Server : FXVersion();
  UpdateCheckError = outcome.Error;
  // Recorded for failed checks too: the next automatic check waits a full interval either way.
  LastUpdateCheck = ToDayCount(Now());
  FOutcome.reset();
  FCancel.reset();
  emit UpdateCheckFinished();
}

FXAppManagerClass& AppManager() {
  // Built on first use and kept until the program exits.
  static FXAppManagerClass manager;
  return manager;
}

// ----------------------------------------------------------- FXAppManager --

FXAppManager::FXAppManager(FXAppManagerHost* host, FXAppManagerClass& manager, QObject* parent)
    : QObject(parent), FHost(host), FManager(manager) {
  if (gComponent != nullptr) {
    throw FXAppManagerError("Hey! The Application may only have one App Manager.\r\rPlease place It on the main form.");
  }
  // Reached only by the first component. When the constructor throws, the destructor does not run,
  // so a rejected second one leaves the registration alone.
  gComponent = this;
  connect(&FManager, &FXAppManagerClass::UpdateCheckFinished, this, &FXAppManager::CheckFinished);
}

FXAppManager::~FXAppManager() {
  // Saves the settings if nobody has closed the application yet; after an earlier close it does
  // nothing.
  ApplicationClose();
  if (gComponent == this) gComponent = nullptr;
}

void FXAppManager::SetHasAppData(bool value) {
  // The other flags are kept. SetFlags throws once the manager is initialized, so this has to come
  // before Loaded.
  TAppManagerFlags flags = FManager.Flags();
  if (value) {
    flags.Include(TAppManagerFlag::WantsAppData);
  } else {
    flags.Exclude(TAppManagerFlag::WantsAppData);
  }
  FManager.SetFlags(flags);
}

void FXAppManager::SetUpdateCheckInterval(int days) {
  FUpdateCheckInterval = days;
  // While the application is open a shorter interval may start a check right away; before that the
  // value is only stored, and loading the settings may replace it.
  if (FOpened && !FClosed) AutoCheckForUpdates();
}

std::string FXAppManager::LastUpdateCheck() const {
  return QLocale().toString(FromDayCount(FManager.LastUpdateCheck).date(), QLocale::ShortFormat).toStdString();
}

FXOtherInstanceAction FXAppManager::Loaded(const platform::TCommandLine& commandLine) {
  QTimer::singleShot(10, this, &FXAppManager::ProcessPendingDisplayActions);
  FManager.Initialize();
  const FXOtherInstanceAction action = ApplicationOpen(commandLine);
  // Any other action tells the caller not to go on. FOpened is still false then, so closing will
  // not write settings over those of the running instance.
  if (action != FXOtherInstanceAction::Nothing) return action;
  if (OnApplicationLoaded) OnApplicationLoaded();
  return FXOtherInstanceAction::Nothing;
}

FXOtherInstanceAction FXAppManager::ApplicationOpen(const platform::TCommandLine& commandLine) {
  if (SingleInstance) {
    bool overridden = false;
    if (Settings.Has(FXAppSetting::PermitOverrideSingleInstance)) {
      // Parameters are counted from 1.
      for (size_t i = 1; i <= commandLine.Count(); ++i) {
        if (platform::AsciiLower(commandLine.GetParameter(i)) == "-override-single-instance") overridden = true;
      }
    }
    if (!overridden) {
      auto lock = std::make_unique<platform::TSingleInstanceLock>(FManager.AppIdentifier());
      if (!lock->Acquired()) {
        // Without a handler a second instance closes. A handler that changes the action to Nothing
        // lets it run on, but without holding the lock.
        FXOtherInstanceAction action = FXOtherInstanceAction::Close;
        if (OnOtherInstance) OnOtherInstance(action);
        if (action != FXOtherInstanceAction::Nothing) return action;
      } else {
        // Kept as a member because the lock must last as long as the application is open;
        // ApplicationClose releases it.
        FInstanceLock = std::move(lock);
      }
    }
  }
  if (AutomaticTasks.Has(FXAppTask::WindowLoadForm) && FHost != nullptr) {
    if (const auto geometry = FHost->FormGeometry()) {
      FHost->ApplyFormPlacement(FManager.LoadFormData(FHost->FormName(), *geometry, FHost->WorkArea()));
    }
  }
  FManager.LoadSettings();
  {
    const platform::TIniFile ini(FManager.SettingsFile("formappmgr.ini"));
    if (Settings.Has(FXAppSetting::LoadAutoUpdateInterval)) {
      // The property's present value is the fallback, and the clamp precedes the narrowing to int.
      // -1 is allowed because it turns automatic checks off.
      FUpdateCheckInterval =
          static_cast<int>(std::clamp<int64_t>(ini.ReadInteger(kUpdate, "Check interval", FUpdateCheckInterval), -1,
                                               1000000));
    }
    // The update server's address is a setting: the environment, then the
    // settings file, then what the program was built with.
    const std::string endpoint = ini.ReadString(kUpdate, "Endpoint", "");
    if (!endpoint.empty()) FManager.APIEndpoint = endpoint;
    // Assigned last, so a non-empty environment value wins; an empty one counts as not set.
    if (const char* fromEnvironment = std::getenv("VELLORO_UPDATE_ENDPOINT"); fromEnvironment && *fromEnvironment) {
      FManager.APIEndpoint = fromEnvironment;
    }
  }
  if (FManager.Flags().Has(TAppManagerFlag::WantsAppData)) {
    for (const std::string& entry : AppDataStructure) {
      // Sub-folders of the data folder only.
      if (entry.empty() || entry.front() == '/' || entry.find("..") != std::string::npos) continue;
      CreateFolder(FManager.FolderData() + entry);
    }
  }
  // Set before the version handlers run, so settings are saved on closing even if one of them
  // throws.
  FOpened = true;
  const FXVersion& previous = FManager.LastInstalledVersion;
  if (previous.OlderThan(FManager.AppVersion)) {
    if (OnVersionUpgraded) OnVersionUpgraded(previous, FManager.AppVersion);
  } else if (previous.NewerThan(FManager.AppVersion)) {
    if (OnVersionDowngraded) OnVersionDowngraded(previous, FManager.AppVersion);
  }
  AutoCheckForUpdates();
  return FXOtherInstanceAction::Nothing;
}

void FXAppManager::ApplicationClose() {
  // Runs once, and only after a completed open; a start that was turned away has nothing to save.
  if (!FOpened || FClosed) return;
  FClosed = true;
  // Settings that cannot be written at the end are not worth a message.
  try {
    // Each save has its own try block, so one failure does not prevent the others. Nothing may
    // escape because the destructor calls this too.
    if (AutomaticTasks.Has(FXAppTask::WindowSaveForm) && FHost != nullptr) {
      if (const auto geometry = FHost->FormGeometry()) FManager.SaveFormData(FHost->FormName(), *geometry);
    }
  } catch (...) {
  }
  try {
    FManager.SaveSettings();
  } catch (...) {
  }
  try {
    platform::TIniFile ini(FManager.SettingsFile("formappmgr.ini"));
    ini.WriteInteger(kUpdate, "Check interval", FUpdateCheckInterval);
    ini.UpdateFile();
  } catch (...) {
  }
  // Released after the files are written, so an instance that takes the lock next reads the
  // finished settings.
  FInstanceLock.reset();
}

void FXAppManager::AutoCheckForUpdates() {
  if (FUpdateCheckInterval == -1 || FUpdateCheckInterval < -1) return;
  // 0 checks at every start. Otherwise only full days count: with an interval of 7, a check made
  // 6.9 days ago gives 6 and none is made.
  if (FUpdateCheckInterval > 0 &&
      DaysBetween(FManager.LastUpdateCheck, ToDayCount(FManager.Now())) < FUpdateCheckInterval) {
    return;
  }
  // Without an update server there is nothing to ask, and a message about a
  // failed check every day would only annoy.
  if (FManager.APIEndpoint.empty()) return;
  FUserInitiated = false;
  AppCheckUpdates();
}

void FXAppManager::InitiateUserUpdateCheck() {
  // Covers the three stages of a check: waiting behind the overlay, started by this component, or
  // running in the shared manager on someone else's request.
  if (FCheckScheduled || FAwaitingCheck || FManager.CheckingForUpdates()) return;
  FUserInitiated = true;
  if (FHost != nullptr && AutomaticTasks.Has(FXAppTask::UpdateShowUserScreen)) {
    const std::string& name = FManager.ApplicationName();
    FHost->ShowUpdateCheckWindow(
        "Checking for updates",
        name.empty() ? "Checking the update server for a new version of this software. Please stand by..."
                     : "Checking the update server for a new version of \"" + name + "\". Please stand by...",
        "Now contacting the update server");
    // The overlay stays a moment before the check starts; a timer instead of
    // a message loop inside this call.
    FCheckScheduled = true;
    // With `this` as the context object the timer is dropped if the component is destroyed first.
    QTimer::singleShot(std::max(0, UserUpdateWaitDelay), this, [this] {
      FCheckScheduled = false;
      AppCheckUpdates();
    });
    return;
  }
  AppCheckUpdates();
}

void FXAppManager::AppCheckUpdates() {
  if (FManager.CheckingForUpdates() || FAwaitingCheck) return;
  bool canContinue = true;
  // The handler receives the flag by reference and can refuse the check by setting it to false.
  if (OnUpdateStartCheck) OnUpdateStartCheck(canContinue);
  if (!canContinue) {
    // A refused user check must not leave its overlay up for good.
    if (FHost != nullptr && AutomaticTasks.Has(FXAppTask::UpdateShowUserScreen)) FHost->CloseUpdateCheckWindow();
    return;
  }
  // Marks the check as this component's own. The manager's signal also arrives for checks started
  // elsewhere, and CheckFinished ignores those.
  FAwaitingCheck = true;
  FManager.CheckForUpdates();
}

void FXAppManager::CheckFinished() {
  if (!FAwaitingCheck) return;
  FAwaitingCheck = false;
  // The overlay goes before any message about the result appears over it.
  if (FHost != nullptr && AutomaticTasks.Has(FXAppTask::UpdateShowUserScreen)) FHost->CloseUpdateCheckWindow();
  if (OnUpdateChecked) OnUpdateChecked();
  if (AutomaticTasks.Has(FXAppTask::UpdatePrompt)) {
    FPendingActions.push_back(TPendingDisplayAction::UpdatePrompt);
    ProcessPendingDisplayActions();
  }
}

void FXAppManager::ProcessPendingDisplayActions() {
  // Without a visible display the actions stay queued until a later call; nothing is lost.
  while (FHost != nullptr && !FPendingActions.empty() && FHost->DisplayVisible()) {
    // Taken off the queue before it runs: a prompt is modal, and whatever
    // runs meanwhile must not see it again.
    const TPendingDisplayAction action = FPendingActions.front();
    FPendingActions.erase(FPendingActions.begin());
    if (action == TPendingDisplayAction::UpdatePrompt) ShowUpdatePrompt(AutomaticTasks.Has(FXAppTask::UpdateForce));
  }
}

void FXAppManager::ShowUpdatePrompt(bool forced) {
  if (FHost == nullptr) return;
  if (!FManager.UpdateCheckSuccess) {
    FHost->QuickMessage("An error occured", "We could not check for updates");
    return;
  }
  // Being up to date ends silently, even for a check the user asked for; OnUpdateChecked is where
  // a caller can report it.
  if (!FManager.NewVersion()) return;
  const std::string link = FManager.ServerVersion.GetDownloadLink("updateurl");
  if (link.empty()) {
    FHost->QuickMessage("An error occured", "The update link was not found. You will need to update manually.");
    return;
  }
  FXUpdateOffer offer;
  // A forced update takes away the choice to postpone.
  offer.AllowSnooze = !forced;
  offer.AppName = FManager.ApplicationName();
  offer.DownloadURL = link;
  offer.InstallParameters = "--auto-delete --start";
  FHost->ShowUpdateWindow(offer);
}

bool FXAppManager::RestartApplicationProcess(std::string* error) {
  // Started first, closed after: when the new process cannot start, the
  // user keeps a running program.
  platform::TStartOptions options;
  options.Detached = true;
  // The empty list means the new process gets none of this one's command line parameters.
  const platform::TStartResult started = platform::StartProgram(platform::OwnExecutablePath(), {}, options);
  if (!started.Started) {
    if (error != nullptr) *error = started.Error;
    return false;
  }
  // Without a host the call still succeeds, and ending this process is left to the caller.
  if (FHost != nullptr) FHost->CloseMainForm();
  return true;
}

}  // namespace lumen
