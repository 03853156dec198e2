// The application manager: a program's identity (identifier, name,
// publisher, version), its settings and data folders under the user's
// configuration folder, three small settings files, the saving and restoring
// of the main window's position, the optional single-instance rule, and the
// update check against the publisher's server with the decision what to offer.
//
// The windows it opens (messages, the "Checking for updates" overlay, the
// update window) belong to the program: they are reached through
// FXAppManagerHost, so the whole flow runs headless in tests.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QRect>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "lumen/app_version.h"
#include "platform/https_client.h"

class QThread;

namespace platform {
class TCommandLine;
class TSingleInstanceLock;
}  // namespace platform

namespace lumen {

// A small set of enumeration values.
template <typename E>
class FXSet {
 public:
  FXSet() = default;
  FXSet(std::initializer_list<E> values) {
    for (E value : values) Include(value);
  }
  bool Has(E value) const { return (FBits & Bit(value)) != 0; }
  void Include(E value) { FBits |= Bit(value); }
  void Exclude(E value) { FBits &= ~Bit(value); }
  bool operator==(const FXSet&) const = default;

 private:
  static unsigned Bit(E value) { return 1u << static_cast<unsigned>(value); }
  unsigned FBits = 0;
};

enum class TAppManagerFlag { WantsAppData };
enum class FXAppTask { UpdatePrompt, UpdateForce, UpdateShowUserScreen, WindowSaveForm, WindowLoadForm };
enum class FXAppSetting { PermitOverrideSingleInstance, LoadAutoUpdateInterval };
enum class FXOtherInstanceAction { Nothing, Close, KillProcess };
enum class TPendingDisplayAction { UpdatePrompt };
using TAppManagerFlags = FXSet<TAppManagerFlag>;
using FXAppTasks = FXSet<FXAppTask>;
using FXAppSettings = FXSet<FXAppSetting>;

// Contract violations of the manager carry these fixed texts.
class FXAppManagerError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Where a window is and how it shows (0 normal, 1 minimized, 2 maximized).
struct FXFormGeometry {
  int State = 0;
  QRect Bounds;        // where the window is now
  QRect NormalBounds;  // where it goes when restored (equals Bounds unless maximized)
  double Scale = 1;    // the window's display scale
};

// What restoring a window's position decided.
struct FXFormPlacement {
  bool Apply = false;  // false: leave the window as it is
  QRect Bounds;
  bool Maximized = false;
};

// What the update window needs to offer a new version.
struct FXUpdateOffer {
  bool AllowSnooze = true;
  std::string AppName;
  std::string DownloadURL;
  std::string InstallParameters;
};

// The program's side of the manager: its display form and the windows the
// manager opens over it. Every call comes on the UI thread.
class FXAppManagerHost {
 public:
  virtual ~FXAppManagerHost() = default;
  // The display form exists and is shown (prompts wait until it is).
  virtual bool DisplayVisible() const = 0;
  virtual void QuickMessage(const std::string& title, const std::string& text) = 0;
  virtual void ShowUpdateWindow(const FXUpdateOffer& offer) = 0;
  virtual void ShowUpdateCheckWindow(const std::string& title, const std::string& text,
                                     const std::string& progressText) = 0;
  virtual void CloseUpdateCheckWindow() = 0;
  // The main form's name (its section in "windows.ini"), its geometry and the
  // work area of its screen; nullopt when there is no window to save.
  virtual std::string FormName() const = 0;
  virtual std::optional<FXFormGeometry> FormGeometry() const = 0;
  virtual QRect WorkArea() const = 0;
  virtual void ApplyFormPlacement(const FXFormPlacement& placement) = 0;
  virtual void CloseMainForm() = 0;
};

// Days since 30 December 1899 in local time, the day count the settings files
// store ("Last update").
double ToDayCount(const QDateTime& time);
QDateTime FromDayCount(double days);
// Whole days between two day counts, either way round.
int64_t DaysBetween(double a, double b);

// Random text of `length` characters drawn from the selected classes:
// 1 upper-case letters, 2 lower-case letters, 4 digits, 8 the symbols
// "+-_!@#$%^&*\/" (sum the classes; 0 counts as all).
std::string GenerateString(int length, int classes);

// The window-position rule on its own: the stored rectangle rescaled by
// current scale / stored scale and moved inside the work area.
FXFormPlacement PlaceStoredForm(int state, QRect stored, double storedScale, double currentScale,
                                bool restoreData, const QRect& workArea);

// The process-wide state of the manager (one per program: AppManager()).
class FXAppManagerClass : public QObject {
  Q_OBJECT

 public:
  FXAppManagerClass();
  ~FXAppManagerClass() override;

  TAppManagerFlags Flags() const { return FFlags; }
  void SetFlags(TAppManagerFlags flags);
  const std::string& AppIdentifier() const { return FAppIdentifier; }
  void SetAppIdentifier(std::string_view value);
  const std::string& ApplicationName() const { return FApplicationName; }
  void SetApplicationName(std::string_view value);
  const std::string& PublisherName() const { return FPublisherName; }
  void SetPublisherName(std::string_view value);

  FXVersion AppVersion{platform::TVersion{1, 0, 0, 0}};
  FXVersion ServerVersion;
  std::string APIName;
  // Where the update request goes. A setting: the "Endpoint" of the "Update"
  // section of "formappmgr.ini" or $VELLORO_UPDATE_ENDPOINT; empty means the
  // program has no update server and its automatic checks stay off.
  std::string APIEndpoint;
  bool IsWindowsStoreOverride = false;
  // The clock and the connection settings, replaceable by tests.
  std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
  platform::THttpsOptions HttpsOptions = platform::DefaultHttpsOptions();

  std::string FolderGlobalAppData() const;
  const std::string& FolderPackage() const;
  const std::string& FolderData() const;
  bool Initializeed() const { return FInitialized; }

  bool CheckingForUpdates() const { return FCheckThread != nullptr; }
  double LastUpdateCheck = 0;
  FXVersion LastInstalledVersion;
  bool UpdateCheckSuccess = false;
  int UpdateCheckResult = 0;
  // The reason of the last failed check, for the program's own use.
  std::string UpdateCheckError;

  void Initialize();
  bool NewVersion() const { return UpdateCheckResult == 1; }
  void LoadSettings();
  void SaveSettings();
  // Starts a check on a worker thread; UpdateCheckFinished follows on this
  // object's thread. Does nothing while one runs.
  void CheckForUpdates();
  FXFormPlacement LoadFormData(const std::string& formName, const FXFormGeometry& current, const QRect& workArea);
  void SaveFormData(const std::string& formName, const FXFormGeometry& geometry);
  bool IsWindowsStoreApp(const std::string& programPath) const;
  bool IsWindowsStoreApp() const;

  // Settings files, all in FolderPackage.
  std::string SettingsFile(std::string_view name) const;

 signals:
  void UpdateCheckFinished();

 private:
  struct TCheckOutcome;
  void RequireNotInitialized() const;
  void FinishCheck();

  TAppManagerFlags FFlags;
  std::string FAppIdentifier;
  std::string FApplicationName;
  std::string FPublisherName;
  std::string FFolderPackage;
  std::string FFolderData;
  bool FInitialized = false;
  QThread* FCheckThread = nullptr;
  std::shared_ptr<TCheckOutcome> FOutcome;
  std::shared_ptr<std::atomic<bool>> FCancel;
};

// The program's one manager.
FXAppManagerClass& AppManager();

// The component a program places on its main form: the published settings,
// the events, and the start and end of the program's run.
class FXAppManager : public QObject {
  Q_OBJECT

 public:
  // Throws FXAppManagerError when the program already has one.
  explicit FXAppManager(FXAppManagerHost* host, FXAppManagerClass& manager = AppManager(), QObject* parent = nullptr);
  ~FXAppManager() override;

  FXAppManagerClass& Manager() { return FManager; }

  // Forwarded to the manager.
  void SetApplicationIdentifier(std::string_view value) { FManager.SetAppIdentifier(value); }
  void SetApplicationName(std::string_view value) { FManager.SetApplicationName(value); }
  void SetPublisherName(std::string_view value) { FManager.SetPublisherName(value); }
  void SetAPIName(std::string_view value) { FManager.APIName = value; }
  void SetAPIEndpoint(std::string_view value) { FManager.APIEndpoint = value; }
  void SetAppVersion(std::string_view text) { FManager.AppVersion = FXVersion::Parse(text); }
  std::string AppVersion() const { return FManager.AppVersion.ToString(); }
  void SetHasAppData(bool value);

  bool PrimaryDisplayForm = true;
  int UpdateCheckInterval() const { return FUpdateCheckInterval; }
  // Days between automatic checks: -1 never, 0 at every start. Changed while
  // the program runs, the automatic check is considered again.
  void SetUpdateCheckInterval(int days);
  bool SingleInstance = false;
  FXAppTasks AutomaticTasks{FXAppTask::WindowSaveForm, FXAppTask::WindowLoadForm};
  FXAppSettings Settings{FXAppSetting::LoadAutoUpdateInterval};
  std::vector<std::string> AppDataStructure;
  int UserUpdateWaitDelay = 2000;

  std::function<void()> OnUpdateChecked;
  std::function<void(bool& canContinue)> OnUpdateStartCheck;
  std::function<void()> OnApplicationLoaded;
  std::function<void(FXOtherInstanceAction& action)> OnOtherInstance;
  std::function<void(const FXVersion& previous, const FXVersion& active)> OnVersionUpgraded;
  std::function<void(const FXVersion& previous, const FXVersion& active)> OnVersionDowngraded;

  bool UpdateCheckUserInitiated() const { return FUserInitiated; }
  // The date of the last check in the short date format of the user's locale.
  std::string LastUpdateCheck() const;

  // What the program does once its main form is loaded: Initialize, then
  // ApplicationOpen, then OnApplicationLoaded. A result other than Nothing
  // means another instance runs and the program is to end (Close: normally,
  // KillProcess: at once).
  FXOtherInstanceAction Loaded(const platform::TCommandLine& commandLine);
  FXOtherInstanceAction ApplicationOpen(const platform::TCommandLine& commandLine);
  void ApplicationClose();
  void AutoCheckForUpdates();
  void InitiateUserUpdateCheck();
  void AppCheckUpdates();
  void ProcessPendingDisplayActions();
  void ShowUpdatePrompt(bool forced);
  // Closes the main form and starts the program again without arguments.
  bool RestartApplicationProcess(std::string* error = nullptr);

 private:
  void CheckFinished();

  FXAppManagerHost* FHost;
  FXAppManagerClass& FManager;
  int FUpdateCheckInterval = -1;
  bool FUserInitiated = false;
  bool FOpened = false;
  bool FClosed = false;
  bool FAwaitingCheck = false;  // between OnUpdateStartCheck and the result
  bool FCheckScheduled = false;  // a user check waits for its overlay's delay
  std::vector<TPendingDisplayAction> FPendingActions;
  std::unique_ptr<platform::TSingleInstanceLock> FInstanceLock;
};

}  // namespace lumen
