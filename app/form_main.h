// TFormMain, the editor's one window. It shows a tag document
// (app/tag_document.h): one row per field of the field table that the open
// file's editor supports, the cover and the file information, and sends
// every edit, command and picture operation to the document, which owns the
// file, the values, the pictures and the history. Opening happens by the file
// dialog (Ctrl+O), the command line and dropping a file on the window.
//
// Undo and redo: Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z, and the "Undo" and "Redo"
// buttons of the editing toolbar. Inside an edit box the keys first take back
// and make again the box's own typing since it got the focus; with none of
// its own left, the box gives the keys up and they reach the window's steps.
//
// Tests find the controls by their object names (FXEdit1 for the title,
// FXPanel10 for its row, ButtonSave, ...) and answer the window's questions
// and file pickers through lumen::FXDialogAnswers.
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

#include "app/tag_document.h"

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
  void UndoClick();
  void RedoClick();

  TTagDocument& Document() { return *FDocument; }
  const TTagDocument& Document() const { return *FDocument; }
  TGenericEncodingEditor* CurrentEditor() const { return FDocument->Editor(); }
  QString CurrentFile() const { return FDocument->File(); }
  QString FullLyrics() const { return FDocument->Value(TEncoderProp::Lyrics); }
  // New lyrics, as the lyrics editor gives them: one step.
  void SetFullLyrics(const QString& lyrics);
  bool Modified() const { return FDocument->Modified(); }
  bool ReadOnlyFile() const { return FDocument->ReadOnly(); }
  int32_t ArtworkIndex() const;
  TArtworkStrip* ArtworkStrip() const { return FStrip; }
  TArtworkCover* ArtworkCover() const { return FCover; }
  // The add dialog's working picture, kept between dialogs.
  std::optional<TPictureObject>& ArtworkGraphic() { return FArtworkGraphic; }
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
  // A row of the editing area and the table entry it shows.
  struct TRow {
    const TTagField* Field;
    QWidget* Panel;
  };
  void BuildWindow();
  void BuildRows();
  QWidget* AddRow(const TTagField& field, QWidget* control, QWidget* extra = nullptr);
  lumen::FXEdit* MakeEdit(const TTagField& field);
  void LayoutRows();
  // "Version V  (c) YEAR Brennick Software. All rights reserved."
  void SetVersionLine(const QString& version);
  void UpdateCheckStarting(bool& canContinue);
  void UpdateChecked();

  // What the document tells.
  void DocumentOpening(const QString& path);
  void DocumentOpened();
  void DocumentClosed();
  void ShowField(TEncoderProp prop, const QString& value);
  void ShowPictures();
  void UpdateCommands();

  TTagDocument* FDocument = nullptr;
  std::optional<TPictureObject> FArtworkGraphic;

  std::unique_ptr<lumen::FXAppManager> FAppManager;

  lumen::FXButton* FButtonOpen = nullptr;
  lumen::FXButton* FButtonSave = nullptr;
  lumen::FXButton* FButtonUndo = nullptr;
  lumen::FXButton* FButtonRedo = nullptr;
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
  std::vector<TRow> FRows;  // in their display order
  int FRowsPerColumn = 0;
  // The edit boxes and the rating of the rows, by property.
  std::vector<std::pair<TEncoderProp, lumen::FXEdit*>> FEdits;
  lumen::FXRating* FRating1 = nullptr;

  lumen::FXEdit* EditOf(TEncoderProp prop) const;
};
