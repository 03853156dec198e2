// TFormMain, the editor's one window: it holds at most one open audio file,
// shows each property the file's editor supports in a row of its own, keeps
// track of the user's unsaved typing and writes the rows back through the same
// editor on save. Opening happens by the file dialog (Ctrl+O), the command
// line and dropping a file on the window.
//
// Tests find the controls by their object names (FXEdit1 for the title,
// FXPanel10 for its row, ButtonSave, ...) and answer the window's questions
// through lumen::FXDialogAnswers.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumen/app_manager.h"
#include "lumen/forms.h"

class TGenericEncodingEditor;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QStackedWidget;
class TArtworkStrip;
class TArtworkCover;

namespace lumen {
class FXButton;
class FXEdit;
class FXValueTextBox;
class FXScrollText;
class FXRating;
class FXScrollLayout;
class FXTaskExecutingTemplate;
}  // namespace lumen
namespace platform {
class TCommandLine;
}

// 225120 ms -> "00:03:45.12"; 4294967295 (no play time known) counts as 0.
QString FormatPlayTime(uint32_t ms);
// "500.00 B", "1.50 KB", "4.77 MB" with the user's decimal separator;
// "NaN" when nothing is at the path.
QString FormatFileSize(const QString& path);
// The value of a numbers-only field: its text as a signed 64-bit decimal,
// 0 when empty or not a number.
int64_t NumericFieldValue(const QString& text);

class TFormMain : public lumen::FXForm, public lumen::FXAppManagerHost {
  Q_OBJECT

 public:
  explicit TFormMain(QWidget* parent = nullptr);
  ~TFormMain() override;

  // Opens the first argument (after the program) that names an existing
  // regular file; the others are ignored, missing ones without a message.
  void OpenFromCommandLine(const std::vector<std::string>& arguments);
  // Creates the application manager component (window position, settings,
  // update check) and runs its start. The program does this once shown;
  // tests that do not want the settings folder or the network leave it out.
  // Tests give each window a manager of its own (one is initialised once).
  void StartAppManager(const platform::TCommandLine& commandLine,
                       lumen::FXAppManagerClass& manager = lumen::AppManager());
  lumen::FXAppManager* AppManagerComponent() const { return FAppManager.get(); }

  void OpenSongFile(const QString& path);
  void CloseSongFile();
  bool SaveSongFile();
  bool KeepUnsavedChanges();
  // The close question; true when the window may close.
  bool CloseQuery();
  // The files of one drop, in the order the desktop gave them.
  void DropFiles(const QStringList& paths);

  // The commands behind the buttons and shortcut keys.
  void OpenClick();
  void SaveClick();
  void CloseFileClick();
  void ReloadClick();
  void SameAsArtistClick();
  void SingleClick();
  void AboutClick();
  // The file-open dialog; replaceable so that tests need no desktop dialog.
  std::function<QString()> AskForAudioFile;

  TGenericEncodingEditor* CurrentEditor() const { return FCurrentEditor.get(); }
  QString CurrentFile() const { return FCurrentFile; }
  QString FullLyrics() const { return FFullLyrics; }
  void SetFullLyrics(const QString& lyrics);
  bool Modified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }
  bool ReadOnlyFile() const { return FReadOnlyFile; }
  int32_t ArtworkIndex() const;
  TArtworkStrip* ArtworkStrip() const { return FStrip; }
  TArtworkCover* ArtworkCover() const { return FCover; }
  // "Browse for picture..." and the clipboard button of the "Arwork" row.
  void BrowseArtworkClick();
  void ClipboardArtworkClick();
  void LyricsClick();

  // FXAppManagerHost
  bool DisplayVisible() const override;
  void QuickMessage(const std::string& title, const std::string& text) override;
  void ShowUpdateWindow(const lumen::FXUpdateOffer& offer) override;
  void ShowUpdateCheckWindow(const std::string& title, const std::string& text, const std::string& progress) override;
  void CloseUpdateCheckWindow() override;
  std::string FormName() const override { return "FormMain"; }
  std::optional<lumen::FXFormGeometry> FormGeometry() const override;
  QRect WorkArea() const override;
  void ApplyFormPlacement(const lumen::FXFormPlacement& placement) override;
  void CloseMainForm() override;

  static constexpr int kRowWidth = 260;
  static constexpr int kRowHeight = 80;
  static constexpr int kRowSpacing = 8;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TRow;
  void BuildWindow();
  QWidget* AddRow(const QString& panelName, const QString& caption, QWidget* control, QWidget* extra = nullptr);
  lumen::FXEdit* MakeEdit(const QString& name, const QString& hint, bool numbersOnly);
  void FillRows();
  void LayoutRows();
  // "Version V  (c) YEAR Brennick Software. All rights reserved."
  void SetVersionLine(const QString& version);
  void RefreshArtwork();
  void UpdateCheckStarting(bool& canContinue);
  void UpdateChecked();

  std::unique_ptr<TGenericEncodingEditor> FCurrentEditor;
  QString FCurrentFile;
  QString FFullLyrics;
  bool FModified = false;
  bool FReadOnlyFile = false;

  std::unique_ptr<lumen::FXAppManager> FAppManager;

  lumen::FXButton* FButtonOpen = nullptr;
  lumen::FXButton* FButtonSave = nullptr;
  TArtworkCover* FCover = nullptr;
  TArtworkStrip* FStrip = nullptr;
  lumen::FXScrollText* FFileLine = nullptr;
  lumen::FXValueTextBox* FBitRate = nullptr;
  lumen::FXValueTextBox* FDuration = nullptr;
  lumen::FXValueTextBox* FFileSize = nullptr;
  lumen::FXValueTextBox* FExtension = nullptr;
  QStackedWidget* FPages = nullptr;
  QWidget* FEmptyPanel = nullptr;
  QWidget* FEditPanel = nullptr;
  lumen::FXScrollLayout* FRowArea = nullptr;
  // The "Checking for updates" overlay while a check the user started runs.
  QPointer<lumen::FXTaskExecutingTemplate> FUpdateCheckOverlay;
  QWidget* FRowHost = nullptr;
  lumen::FXScrollText* FVersionLine = nullptr;
  QMetaObject::Connection FFocusConnection;
  std::vector<QWidget*> FRows;  // in their display order
  int FRowsPerColumn = 0;
  lumen::FXEdit* FEditTitle = nullptr;
  lumen::FXEdit* FEditArtist = nullptr;
  lumen::FXEdit* FEditAlbum = nullptr;
  lumen::FXEdit* FEditGenre = nullptr;
  lumen::FXEdit* FEditYear = nullptr;
  lumen::FXEdit* FEditAlbumArtist = nullptr;
  lumen::FXEdit* FEditComposer = nullptr;
  lumen::FXEdit* FEditLyrics = nullptr;
  lumen::FXEdit* FEditTrackNo = nullptr;
  lumen::FXEdit* FEditTrackCount = nullptr;
  lumen::FXEdit* FEditComment = nullptr;
  lumen::FXRating* FRating1 = nullptr;
  QWidget* FRowTitle = nullptr;
  QWidget* FRowArtist = nullptr;
  QWidget* FRowAlbum = nullptr;
  QWidget* FRowGenre = nullptr;
  QWidget* FRowYear = nullptr;
  QWidget* FRowAlbumArtist = nullptr;
  QWidget* FRowComposer = nullptr;
  QWidget* FRowLyrics = nullptr;
  QWidget* FRowTrackNo = nullptr;
  QWidget* FRowTrackCount = nullptr;
  QWidget* FRowRating = nullptr;
  QWidget* FRowArtwork = nullptr;
  QWidget* FRowComment = nullptr;
  QWidget* FRowExtraArtwork = nullptr;
};
