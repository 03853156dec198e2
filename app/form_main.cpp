#include "app/form_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <exception>
#include <filesystem>
#include <system_error>

#include "app/artwork.h"
#include "app/artwork_strip.h"
#include "app/form_about.h"
#include "app/form_lyric_edit.h"
#include "editing/generic_encoding_editor.h"
#include "lumen/button.h"
#include "lumen/icon_select.h"
#include "lumen/dialogs.h"
#include "lumen/edit_box.h"
#include "lumen/panels.h"
#include "lumen/rating.h"
#include "lumen/scroll_layout.h"
#include "lumen/standard_icon.h"
#include "lumen/task_templates.h"
#include "lumen/text_lines.h"
#include "platform/command_line.h"

namespace {

const QString kAppName = QStringLiteral("Velloro");
const QString kPublisher = QStringLiteral("Brennick Software");
const QString kPublisherSite = QStringLiteral("https://brennick.software/velloro");
const QString kAudioFilter = QStringLiteral(
    "Audio Files (*.mp3 *.flac *.wav *.ogg *.opus *.wma);;MP3 Files (*.mp3);;WMA Files (*.wma);;"
    "FLAC Files (*.flac);;WAVE Files (*.wav);;OGG Vorbis Files (*.ogg);;Opus Files (*.opus);;All files (*)");

std::u16string ToU16(const QString& text) { return text.toStdU16String(); }
QString FromU16(const std::u16string& text) { return QString::fromStdU16String(text); }
std::string ToPath(const QString& path) { return path.toStdString(); }

bool IsRegularFile(const QString& path) {
  std::error_code error;
  return !path.isEmpty() && std::filesystem::is_regular_file(std::filesystem::path(ToPath(path)), error);
}

// The extension with its dot as the registry is asked for it; empty when the
// name has none.
QString ExtensionOf(const QString& path) {
  const QString suffix = QFileInfo(path).suffix();
  return suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix;
}

lumen::FXTextBox* Caption(const QString& text, int pixelSize, bool bold, QWidget* parent = nullptr) {
  auto* box = new lumen::FXTextBox(parent);
  box->SetText(text);
  box->setAccessibleName(text);
  QFont font = box->font();
  font.setPixelSize(pixelSize);
  if (bold) font.setWeight(QFont::DemiBold);
  box->setFont(font);
  box->setMinimumHeight(pixelSize + 8);
  return box;
}

lumen::FXValueTextBox* ValueLine(const QString& name, QWidget* parent) {
  auto* line = new lumen::FXValueTextBox(parent);
  line->SetValueFormat(QStringLiteral("%S: %S"));
  line->SetValueName(name);
  line->SetValue(QStringLiteral("none"));
  line->setObjectName(name);
  line->setMinimumHeight(22);
  return line;
}

lumen::FXButton* MakeButton(const QString& name, const QString& text, const QString& hint, bool accent = false) {
  auto* button = new lumen::FXButton();
  button->setObjectName(name);
  button->SetText(text);
  button->setToolTip(hint);
  if (accent) button->SetButtonKind(lumen::FXButtonKind::Accent);
  button->setMinimumHeight(34);
  button->setMinimumWidth(std::max(90, button->fontMetrics().horizontalAdvance(text) + 32));
  return button;
}

// The report of an unexpected failure in a slot: the window stays usable.
void ReportFailure(const QString& what, const std::exception* error) {
  QString text = what;
  if (error != nullptr && *error->what() != '\0') text += QStringLiteral("\r") + QString::fromUtf8(error->what());
  lumen::QuickMessage(QStringLiteral("Error"), text);
}

}  // namespace

QString FormatPlayTime(uint32_t ms) {
  if (ms == 4294967295u) ms = 0;
  const uint32_t hours = ms / 3600000u;
  const uint32_t minutes = (ms / 1000u - hours * 3600u) / 60u;
  const uint32_t seconds = ms / 1000u - hours * 3600u - minutes * 60u;
  const uint32_t rest = ms - (seconds * 1000u + hours * 3600000u + minutes * 60000u);
  const auto two = [](uint32_t value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
  const QString hundredths = QStringLiteral("%1").arg(rest, 3, 10, QLatin1Char('0')).left(2);
  return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(seconds) + QLatin1Char('.') +
         hundredths;
}

QString FormatFileSize(const QString& path) {
  std::error_code error;
  const std::filesystem::path file(ToPath(path));
  if (path.isEmpty() || !std::filesystem::is_regular_file(file, error)) return QStringLiteral("NaN");
  const auto size = std::filesystem::file_size(file, error);
  if (error) return QStringLiteral("NaN");
  int step = 3;
  if (size < 1024ull) {
    step = 0;
  } else if (size < 1048576ull) {
    step = 1;
  } else if (size < 1073741824ull) {
    step = 2;
  }
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB"};
  const int index = std::min(step, 5);
  const double value = static_cast<double>(size) / std::pow(1024.0, index);
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(value, 'f', 2) + QLatin1Char(' ') + QString::fromLatin1(kUnits[index]);
}

int64_t NumericFieldValue(const QString& text) {
  bool ok = false;
  const qlonglong value = text.toLongLong(&ok, 10);
  return ok ? static_cast<int64_t>(value) : 0;
}

TFormMain::TFormMain(QWidget* parent) : lumen::FXForm(parent) {
  setObjectName(QStringLiteral("FormMain"));
  setWindowTitle(kAppName);
  setAcceptDrops(true);
  setMinimumSize(800, 400);
  resize(1053, 506 + GetTitlebarHeight());
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = geometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  BuildWindow();
  CloseSongFile();
}

TFormMain::~TFormMain() {
  // The rows are freed after this body; focus moving among them then must
  // not reach a half-destroyed window.
  disconnect(FFocusConnection);
  // The manager saves the window's place while the window still exists.
  FAppManager.reset();
}

void TFormMain::BuildWindow() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // Top bar.
  auto* top = new QHBoxLayout();
  top->setContentsMargins(16, 8, 16, 8);
  top->setSpacing(8);
  top->addWidget(Caption(kAppName, 20, true));
  top->addStretch(1);
  FButtonOpen = MakeButton(QStringLiteral("ButtonOpen"), QStringLiteral("Open..."),
                           QStringLiteral("Browse for a file to open"), true);
  FButtonOpen->OnClick = [this] { OpenClick(); };
  FButtonSave = MakeButton(QStringLiteral("ButtonSave"), QStringLiteral("Save"), QStringLiteral("Save image tags"));
  FButtonSave->SetStateText(QStringLiteral("Saved!"));
  FButtonSave->SetStateImage(lumen::FXIconSelect::Segoe(0xE73E));
  FButtonSave->SetStateDuration(1000);
  FButtonSave->OnClick = [this] { SaveClick(); };
  auto* publisher = MakeButton(QStringLiteral("ButtonPublisher"), kPublisher,
                               QStringLiteral("Open the Brennick Software site"));
  publisher->SetButtonKind(lumen::FXButtonKind::Flat);
  publisher->OnClick = [] { QDesktopServices::openUrl(QUrl(kPublisherSite)); };
  // An icon button; its hint is also what assistive technology reads.
  auto* about = MakeButton(QStringLiteral("ButtonAbout"), QStringLiteral("Show information about this software"),
                           QStringLiteral("Show information about this software"));
  about->SetShowText(false);
  about->SetImage(lumen::FXIconSelect::Segoe(0xE946));
  about->setFixedWidth(40);
  about->OnClick = [this] { AboutClick(); };
  for (QWidget* button : {static_cast<QWidget*>(FButtonOpen), static_cast<QWidget*>(FButtonSave),
                          static_cast<QWidget*>(publisher), static_cast<QWidget*>(about)}) {
    top->addWidget(button);
  }
  outer->addLayout(top);

  auto* body = new QHBoxLayout();
  body->setContentsMargins(16, 0, 16, 12);
  body->setSpacing(16);
  outer->addLayout(body, 1);

  // Left column: cover and file information.
  auto* left = new QVBoxLayout();
  left->setSpacing(4);
  FCover = new TArtworkCover(this);
  FCover->setObjectName(QStringLiteral("Cover"));
  FCover->setFixedSize(180, 180);
  FCover->TitleSource = [this] { return FEditTitle->Text(); };
  left->addWidget(FCover);
  left->addWidget(Caption(QStringLiteral("File info"), 16, true));
  FFileLine = new lumen::FXScrollText(this);
  FFileLine->setObjectName(QStringLiteral("FileLine"));
  FFileLine->setMinimumHeight(22);
  left->addWidget(FFileLine);
  FBitRate = ValueLine(QStringLiteral("Bit rate"), this);
  FDuration = ValueLine(QStringLiteral("Duration"), this);
  FFileSize = ValueLine(QStringLiteral("File size"), this);
  FExtension = ValueLine(QStringLiteral("Extension"), this);
  for (QWidget* line : {static_cast<QWidget*>(FBitRate), static_cast<QWidget*>(FDuration),
                        static_cast<QWidget*>(FFileSize), static_cast<QWidget*>(FExtension)}) {
    left->addWidget(line);
  }
  left->addStretch(1);
  FVersionLine = new lumen::FXScrollText(this);
  FVersionLine->setObjectName(QStringLiteral("VersionLine"));
  SetVersionLine(QStringLiteral("1.0.8.0"));
  FVersionLine->setMinimumHeight(22);
  FVersionLine->setFixedWidth(180);
  left->addWidget(FVersionLine);
  auto* leftHost = new QWidget(this);
  leftHost->setLayout(left);
  leftHost->setFixedWidth(190);
  body->addWidget(leftHost);

  // Right area: the empty state or the editing panel.
  FPages = new QStackedWidget(this);
  body->addWidget(FPages, 1);

  FEmptyPanel = new QWidget();
  FEmptyPanel->setObjectName(QStringLiteral("EmptyPanel"));
  auto* empty = new QVBoxLayout(FEmptyPanel);
  empty->addStretch(1);
  auto* icon = new lumen::FXStandardIcon(FEmptyPanel);
  icon->SetSelectedIcon(lumen::FXStandardIconType::Information);
  icon->setFixedSize(48, 48);
  empty->addWidget(icon, 0, Qt::AlignHCenter);
  empty->addWidget(Caption(QStringLiteral("No open file"), 20, true), 0, Qt::AlignHCenter);
  empty->addWidget(Caption(QStringLiteral("Open a file to start editing it's tags and artwork."), 14, false), 0,
                   Qt::AlignHCenter);
  auto* emptyOpen = MakeButton(QStringLiteral("ButtonOpenEmpty"), QStringLiteral("Open..."),
                               QStringLiteral("Browse for a file to open"), true);
  emptyOpen->OnClick = [this] { OpenClick(); };
  empty->addWidget(emptyOpen, 0, Qt::AlignHCenter);
  empty->addStretch(1);
  FPages->addWidget(FEmptyPanel);

  FEditPanel = new QWidget();
  FEditPanel->setObjectName(QStringLiteral("EditPanel"));
  auto* edit = new QVBoxLayout(FEditPanel);
  edit->setContentsMargins(0, 0, 0, 0);
  auto* toolbar = new QHBoxLayout();
  auto* automatic = MakeButton(QStringLiteral("ButtonAutoTag"), QStringLiteral("Automatic tag"),
                               QStringLiteral("Automatically search itunes for song information"), true);
  automatic->OnClick = [] {
    lumen::QuickMessage(QStringLiteral("Automatic tag"),
                        QStringLiteral("Automatic tagging is not available in this version yet."));
  };
  auto* closeFile = MakeButton(QStringLiteral("ButtonCloseFile"), QStringLiteral("Close file"),
                               QStringLiteral("Close this file"));
  closeFile->OnClick = [this] { CloseFileClick(); };
  auto* reload = MakeButton(QStringLiteral("ButtonReload"), QStringLiteral("Reload"),
                            QStringLiteral("Re-load song tags"));
  reload->OnClick = [this] { ReloadClick(); };
  toolbar->addWidget(automatic);
  toolbar->addWidget(closeFile);
  toolbar->addWidget(reload);
  toolbar->addStretch(1);
  edit->addLayout(toolbar);
  // The rows scroll on the library's own layout (thin bars that widen under
  // the mouse, animated wheel steps) so the area looks like the rest of the
  // window in both themes.
  FRowArea = new lumen::FXScrollLayout(FEditPanel);
  FRowArea->setObjectName(QStringLiteral("RowArea"));
  FRowArea->SetScrollExtendX(kRowSpacing);
  FRowArea->SetScrollExtendY(kRowSpacing);
  FRowHost = new QWidget(FRowArea);
  FRowHost->setObjectName(QStringLiteral("RowHost"));
  // The number of rows per column follows the area's height.
  FRowArea->installEventFilter(this);
  // The area brings a focused control into view; the whole row it belongs
  // to is shown, caption and counter included.
  FFocusConnection = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now == nullptr || !FRowHost->isAncestorOf(now)) return;
    QWidget* row = now;
    while (row->parentWidget() != FRowHost) row = row->parentWidget();
    FRowArea->ScrollRectInView(row->geometry().translated(FRowHost->pos()));
  });
  edit->addWidget(FRowArea, 1);
  FPages->addWidget(FEditPanel);

  // The hidden menu's three entries exist only as their keys.
  auto* saveKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
  connect(saveKey, &QShortcut::activated, this, [this] {
    if (FButtonSave->isEnabled()) SaveClick();
  });
  auto* openKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
  connect(openKey, &QShortcut::activated, this, [this] {
    if (FButtonOpen->isEnabled()) OpenClick();
  });
  auto* aboutKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(aboutKey, &QShortcut::activated, this, [this] { AboutClick(); });

  // The rows, in their display order.
  FEditTitle = MakeEdit(QStringLiteral("FXEdit1"), QStringLiteral("Title"), false);
  FRowTitle = AddRow(QStringLiteral("FXPanel10"), QStringLiteral("Title"), FEditTitle);
  FEditArtist = MakeEdit(QStringLiteral("FXEdit2"), QStringLiteral("Artist"), false);
  FRowArtist = AddRow(QStringLiteral("FXPanel11"), QStringLiteral("Artist"), FEditArtist);
  FEditAlbum = MakeEdit(QStringLiteral("FXEdit3"), QStringLiteral("Album"), false);
  auto* single = MakeButton(QStringLiteral("ButtonSingle"), QStringLiteral("This song is a single"),
                            QStringLiteral("This song is a single"));
  single->OnClick = [this] { SingleClick(); };
  FRowAlbum = AddRow(QStringLiteral("FXPanel12"), QStringLiteral("Album"), FEditAlbum, single);
  FEditGenre = MakeEdit(QStringLiteral("FXEdit4"), QStringLiteral("Genre"), false);
  FRowGenre = AddRow(QStringLiteral("FXPanel13"), QStringLiteral("Genre"), FEditGenre);
  FEditYear = MakeEdit(QStringLiteral("FXEdit7"), QStringLiteral("Year"), true);
  FRowYear = AddRow(QStringLiteral("FXPanel15"), QStringLiteral("Year"), FEditYear);
  FEditAlbumArtist = MakeEdit(QStringLiteral("FXEdit9"), QStringLiteral("Album artist"), false);
  auto* sameAsArtist = MakeButton(QStringLiteral("ButtonSameAsArtist"), QStringLiteral("Same as artist"),
                                  QStringLiteral("Same as artist"));
  sameAsArtist->OnClick = [this] { SameAsArtistClick(); };
  FRowAlbumArtist =
      AddRow(QStringLiteral("FXPanel17"), QStringLiteral("Album artist"), FEditAlbumArtist, sameAsArtist);
  FEditComposer = MakeEdit(QStringLiteral("FXEdit11"), QStringLiteral("Composer"), false);
  FRowComposer = AddRow(QStringLiteral("FXPanel26"), QStringLiteral("Composer"), FEditComposer);
  FEditLyrics = MakeEdit(QStringLiteral("FXEdit8"), QStringLiteral("Lyrics"), false);
  FEditLyrics->SetReadOnly(true);
  auto* lyrics = MakeButton(QStringLiteral("ButtonLyrics"), QStringLiteral("Open lyrics editor"),
                            QStringLiteral("Open lyrics editor"));
  lyrics->OnClick = [this] { LyricsClick(); };
  FRowLyrics = AddRow(QStringLiteral("FXPanel16"), QStringLiteral("Lyrics"), FEditLyrics, lyrics);
  FEditTrackNo = MakeEdit(QStringLiteral("FXEdit5"), QStringLiteral("Track no."), true);
  FRowTrackNo = AddRow(QStringLiteral("FXPanel14"), QStringLiteral("Track number"), FEditTrackNo);
  FEditTrackCount = MakeEdit(QStringLiteral("FXEdit6"), QStringLiteral("Total tracks"), true);
  FRowTrackCount = AddRow(QStringLiteral("FXPanel18"), QStringLiteral("Track count"), FEditTrackCount);
  FRating1 = new lumen::FXRating();
  FRating1->setObjectName(QStringLiteral("FXRatingControl1"));
  FRating1->OnChange = [this] { FModified = true; };
  FRowRating = AddRow(QStringLiteral("FXPanel27"), QStringLiteral("Rating"), FRating1);
  auto* artworkButtons = new QWidget();
  auto* artworkLayout = new QHBoxLayout(artworkButtons);
  artworkLayout->setContentsMargins(0, 0, 0, 0);
  auto* browse = MakeButton(QStringLiteral("ButtonBrowseArtwork"), QStringLiteral("Browse for picture..."),
                            QStringLiteral("Replace all pictures with the one you select as a cover"));
  browse->OnClick = [this] { BrowseArtworkClick(); };
  // The clipboard is an icon button beside the wide "Browse" one.
  auto* clipboard = MakeButton(QStringLiteral("ButtonClipboardArtwork"), QString(),
                               QStringLiteral("Load a picture from the clipboard"));
  clipboard->SetImage(lumen::FXIconSelect::Segoe(U'\uE77F'));
  clipboard->setAccessibleName(QStringLiteral("Load a picture from the clipboard"));
  clipboard->setFixedWidth(40);
  clipboard->OnClick = [this] { ClipboardArtworkClick(); };
  artworkLayout->addWidget(browse, 1);
  artworkLayout->addWidget(clipboard);
  FRowArtwork = AddRow(QStringLiteral("FXPanel19"), QStringLiteral("Arwork"), artworkButtons);
  FEditComment = MakeEdit(QStringLiteral("FXEdit10"), QStringLiteral("Track comment..."), false);
  FRowComment = AddRow(QStringLiteral("FXPanel23"), QStringLiteral("Comment"), FEditComment);
  // The strip brings its own caption and counter.
  FStrip = new TArtworkStrip();
  FStrip->setObjectName(QStringLiteral("ArtworkStrip"));
  FStrip->OnModified = [this] { FModified = true; };
  FStrip->OnCoverChanged = [this] { RefreshArtwork(); };
  FRowExtraArtwork = FStrip;
  FStrip->setParent(FRowHost);
  FStrip->setObjectName(QStringLiteral("FXPanel25"));
  FStrip->setFixedSize(kRowWidth, kRowHeight);
  FRows.push_back(FStrip);
  LayoutRows();
}

void TFormMain::SetVersionLine(const QString& version) {
  FVersionLine->SetText(QStringLiteral("Version %1  \u00A9 %2 %3. All rights reserved.")
                            .arg(version)
                            .arg(QDate::currentDate().year())
                            .arg(kPublisher));
}

lumen::FXEdit* TFormMain::MakeEdit(const QString& name, const QString& hint, bool numbersOnly) {
  auto* edit = new lumen::FXEdit();
  edit->setObjectName(name);
  edit->setAccessibleName(hint);
  edit->setToolTip(hint);
  edit->SetTextHint(hint);
  edit->SetNumbersOnly(numbersOnly);
  if (numbersOnly) edit->SetText(QStringLiteral("0"));
  // Only the user's typing raises OnChange; filling by program does not.
  edit->OnChange = [this] { FModified = true; };
  edit->setMinimumHeight(32);
  return edit;
}

QWidget* TFormMain::AddRow(const QString& panelName, const QString& caption, QWidget* control, QWidget* extra) {
  auto* row = new lumen::FXPanel(FRowHost);
  row->setObjectName(panelName);
  row->setFixedSize(kRowWidth, kRowHeight);
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(2);
  layout->addWidget(Caption(caption, 13, true, row));
  if (extra == nullptr) {
    layout->addWidget(control);
  } else {
    auto* line = new QHBoxLayout();
    // The button keeps the width its caption needs; the edit takes the rest.
    line->addWidget(control, 1);
    extra->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    line->addWidget(extra);
    layout->addLayout(line);
  }
  FRows.push_back(row);
  return row;
}

// Rows flow top to bottom, then left to right, as many per column as the
// area's height takes.
void TFormMain::LayoutRows() {
  if (FRowArea == nullptr || FRowHost == nullptr) return;
  // The room of the horizontal bar is always left free, so the bar showing
  // up does not change the number of rows per column and lay them out again.
  const int height = FRowArea->height() - lumen::FXScrollLayout::kBarSize;
  const int perColumn = std::max(1, (height + kRowSpacing) / (kRowHeight + kRowSpacing));
  int index = 0;
  for (QWidget* row : FRows) {
    if (row->isHidden()) continue;
    row->move((index / perColumn) * (kRowWidth + kRowSpacing), (index % perColumn) * (kRowHeight + kRowSpacing));
    ++index;
  }
  const int columns = (index + perColumn - 1) / perColumn;
  const int rows = std::min(index, perColumn);
  FRowHost->resize(std::max(0, columns * (kRowWidth + kRowSpacing) - kRowSpacing),
                   std::max(0, rows * (kRowHeight + kRowSpacing) - kRowSpacing));
  FRowsPerColumn = perColumn;
  FRowArea->UpdateScrollState();
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
  if (FRowArea != nullptr && watched == FRowArea && event->type() == QEvent::Resize) LayoutRows();
  return lumen::FXForm::eventFilter(watched, event);
}

void TFormMain::OpenFromCommandLine(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    const QString path = QString::fromStdString(argument);
    if (IsRegularFile(path)) {
      OpenSongFile(path);
      return;
    }
  }
}

void TFormMain::StartAppManager(const platform::TCommandLine& commandLine, lumen::FXAppManagerClass& manager) {
  if (FAppManager) return;
  try {
    FAppManager = std::make_unique<lumen::FXAppManager>(this, manager);
    FAppManager->SetApplicationIdentifier("velloro");
    FAppManager->SetApplicationName("Velloro");
    FAppManager->SetPublisherName("Brennick Software");
    FAppManager->SetAppVersion("1.0.8.0");
    FAppManager->SetAPIName("velloro-tagger");
    FAppManager->SetHasAppData(true);
    FAppManager->SetUpdateCheckInterval(1);
    FAppManager->UserUpdateWaitDelay = 2000;
    FAppManager->AutomaticTasks = {lumen::FXAppTask::UpdatePrompt, lumen::FXAppTask::UpdateShowUserScreen,
                                   lumen::FXAppTask::WindowSaveForm, lumen::FXAppTask::WindowLoadForm};
    FAppManager->OnUpdateStartCheck = [this](bool& canContinue) { UpdateCheckStarting(canContinue); };
    FAppManager->OnUpdateChecked = [this] { UpdateChecked(); };
    FAppManager->Loaded(commandLine);
    SetVersionLine(QString::fromStdString(FAppManager->AppVersion()));
  } catch (const std::exception& error) {
    // The editor works without its settings; say so and go on.
    ReportFailure(QStringLiteral("The settings could not be loaded."), &error);
  }
}

void TFormMain::OpenSongFile(const QString& path) {
  if (!IsRegularFile(path)) {
    lumen::QuickMessage(QStringLiteral("That file does not exist!"));
    return;
  }
  // Every open starts from the empty state, so nothing of an earlier file
  // (rows, counter, picture selection) stays on screen.
  CloseSongFile();

  std::unique_ptr<TGenericEncodingEditor> editor;
  try {
    editor = TGenericEncodingEditor::CreateNew(ToU16(ExtensionOf(path)));
  } catch (...) {
    editor.reset();
  }
  if (!editor) {
    lumen::QuickMessage(QStringLiteral("Could not open that file. File extension type is not supported."));
    return;
  }
  FCurrentEditor = std::move(editor);
  FCurrentFile = path;
  FCover->show();
  FReadOnlyFile = !FCurrentEditor->Supports(TEncoderFeature::Writing);
  FButtonSave->setEnabled(!FReadOnlyFile);
  FButtonSave->SetText(FReadOnlyFile ? QStringLiteral("READ ONLY") : QStringLiteral("Save"));
  FFileLine->SetText(path);
  FPages->setCurrentWidget(FEditPanel);
  FFileSize->SetValue(FormatFileSize(path));
  FExtension->SetValue(ExtensionOf(path));

  TEncodingProcessStatus status = TEncodingProcessStatus::Unknown;
  try {
    status = FCurrentEditor->LoadFromFile(ToPath(path));
  } catch (...) {
    lumen::QuickMessage(QStringLiteral("An error occured. The file could not be opened"));
    CloseSongFile();
    return;
  }
  if (status == TEncodingProcessStatus::Success) {
    try {
      FillRows();
    } catch (...) {
      lumen::QuickMessage(QStringLiteral("An error occured. The file could not be opened"));
      CloseSongFile();
    }
    return;
  }
  if (status == TEncodingProcessStatus::TagNotFound) {
    const int answer = lumen::QuickDialog(
        QStringLiteral("No tag found. Would you like to write a new tag to the file when saving?"),
        lumen::FXButtons({lumen::FXStandardButton::Yes, lumen::FXStandardButton::No}));
    if (answer != lumen::mrYes) {
      CloseSongFile();
      return;
    }
    // The file stays open with the rows empty but shown as the editor
    // supports them, so the user can write the new tag.
    try {
      FillRows();
    } catch (...) {
      lumen::QuickMessage(QStringLiteral("An error occured. The file could not be opened"));
      CloseSongFile();
    }
    return;
  }
  lumen::QuickMessage(QStringLiteral("Error loading that file, error status: \r") +
                      FromU16(EncodingStatusToString(status)));
  CloseSongFile();
}

void TFormMain::FillRows() {
  TGenericEncodingEditor& editor = *FCurrentEditor;
  const auto fillText = [&](QWidget* row, lumen::FXEdit* edit, TEncoderProp prop,
                            std::u16string (TGenericEncodingEditor::*get)()) {
    const bool supported = editor.Supports(prop);
    row->setVisible(supported);
    if (supported) edit->SetText(FromU16((editor.*get)()));
  };
  const auto fillNumber = [&](QWidget* row, lumen::FXEdit* edit, TEncoderProp prop,
                              uint32_t (TGenericEncodingEditor::*get)()) {
    const bool supported = editor.Supports(prop);
    row->setVisible(supported);
    if (supported) edit->SetText(QString::number((editor.*get)()));
  };
  fillText(FRowTitle, FEditTitle, TEncoderProp::Title, &TGenericEncodingEditor::GetTitle);
  fillText(FRowArtist, FEditArtist, TEncoderProp::Artist, &TGenericEncodingEditor::GetArtist);
  fillText(FRowAlbum, FEditAlbum, TEncoderProp::Album, &TGenericEncodingEditor::GetAlbum);
  fillText(FRowGenre, FEditGenre, TEncoderProp::Genre, &TGenericEncodingEditor::GetGenre);
  fillNumber(FRowYear, FEditYear, TEncoderProp::Year, &TGenericEncodingEditor::GetYear);
  fillText(FRowAlbumArtist, FEditAlbumArtist, TEncoderProp::AlbumArtist, &TGenericEncodingEditor::GetAlbumArtist);
  fillText(FRowComposer, FEditComposer, TEncoderProp::Composer, &TGenericEncodingEditor::GetComposer);
  fillNumber(FRowTrackNo, FEditTrackNo, TEncoderProp::TrackNo, &TGenericEncodingEditor::GetTrackNo);
  fillNumber(FRowTrackCount, FEditTrackCount, TEncoderProp::TrackCount, &TGenericEncodingEditor::GetTrackCount);
  fillText(FRowComment, FEditComment, TEncoderProp::Comment, &TGenericEncodingEditor::GetComment);
  const bool lyrics = editor.Supports(TEncoderProp::Lyrics);
  FRowLyrics->setVisible(lyrics);
  if (lyrics) FFullLyrics = FromU16(editor.GetLyrics());
  FEditLyrics->SetText(velloro::FlattenLyrics(FFullLyrics));
  const bool rating = editor.Supports(TEncoderProp::Rating);
  FRowRating->setVisible(rating);
  if (rating) FRating1->SetValue(lumen::FXRating::FromByte(editor.GetRating(u"")));
  const bool artwork = editor.Supports(TEncoderProp::Artwork);
  FRowArtwork->setVisible(artwork);
  FRowExtraArtwork->setVisible(artwork);
  if (artwork) RefreshArtwork();
  FDuration->SetValue(editor.Supports(TEncoderProp::PlayTime) ? FormatPlayTime(editor.GetPlayTime())
                                                              : QStringLiteral("not supported"));
  FBitRate->SetValue(editor.Supports(TEncoderProp::Bitrate)
                         ? QString::number(editor.GetBitRate()) + QStringLiteral(" kbps")
                         : QStringLiteral("not supported"));
  FStrip->SetEditor(artwork ? FCurrentEditor.get() : nullptr);
  LayoutRows();
}

void TFormMain::RefreshArtwork() {
  if (FCurrentEditor && FCurrentEditor->Supports(TEncoderProp::Artwork)) {
    try {
      if (FCover->ShowEditorCover(FCurrentEditor.get())) return;
    } catch (...) {
    }
  }
  FCover->Clear();
}

int32_t TFormMain::ArtworkIndex() const { return FStrip->ArtworkIndex(); }

void TFormMain::CloseSongFile() {
  FCurrentFile.clear();
  FButtonSave->setEnabled(false);
  FModified = false;
  FReadOnlyFile = false;
  FStrip->SetEditor(nullptr);
  FCurrentEditor.reset();
  FCover->Clear();
  FFullLyrics.clear();
  for (lumen::FXEdit* edit : {FEditTitle, FEditArtist, FEditAlbum, FEditGenre, FEditYear, FEditAlbumArtist,
                              FEditComposer, FEditLyrics, FEditTrackNo, FEditTrackCount, FEditComment}) {
    edit->SetText(QString());
  }
  FRating1->SetValue(0);
  FDuration->SetValue(QStringLiteral("none"));
  FBitRate->SetValue(QStringLiteral("none"));
  FFileSize->SetValue(QStringLiteral("none"));
  FExtension->SetValue(QStringLiteral("none"));
  FCover->hide();
  FFileLine->SetText(QStringLiteral("Open a file to begin"));
  FPages->setCurrentWidget(FEmptyPanel);
}

bool TFormMain::SaveSongFile() {
  if (!FCurrentEditor) return false;
  TGenericEncodingEditor& editor = *FCurrentEditor;
  try {
    if (editor.Supports(TEncoderProp::Title)) editor.SetTitle(ToU16(FEditTitle->Text()));
    if (editor.Supports(TEncoderProp::Artist)) editor.SetArtist(ToU16(FEditArtist->Text()));
    if (editor.Supports(TEncoderProp::Album)) editor.SetAlbum(ToU16(FEditAlbum->Text()));
    if (editor.Supports(TEncoderProp::Genre)) editor.SetGenre(ToU16(FEditGenre->Text()));
    if (editor.Supports(TEncoderProp::Year)) {
      editor.SetYear(static_cast<uint32_t>(NumericFieldValue(FEditYear->Text())));
    }
    if (editor.Supports(TEncoderProp::AlbumArtist)) editor.SetAlbumArtist(ToU16(FEditAlbumArtist->Text()));
    if (editor.Supports(TEncoderProp::Composer)) editor.SetComposer(ToU16(FEditComposer->Text()));
    if (editor.Supports(TEncoderProp::TrackNo)) {
      editor.SetTrackNo(static_cast<uint32_t>(NumericFieldValue(FEditTrackNo->Text())));
    }
    if (editor.Supports(TEncoderProp::TrackCount)) {
      editor.SetTrackCount(static_cast<uint32_t>(NumericFieldValue(FEditTrackCount->Text())));
    }
    if (editor.Supports(TEncoderProp::Comment)) editor.SetComment(ToU16(FEditComment->Text()));
    if (editor.Supports(TEncoderProp::Lyrics)) editor.SetLyrics(ToU16(FFullLyrics));
    if (editor.Supports(TEncoderProp::Rating)) {
      editor.SetRating(u"", static_cast<uint8_t>(lumen::FXRating::ToByte(FRating1->Value())));
    }
  } catch (...) {
    lumen::QuickMessage(QStringLiteral("An error occured. The file could not be written"));
    return false;
  }
  if (!IsRegularFile(FCurrentFile)) {
    lumen::QuickMessage(
        QStringLiteral("The file can no longer be found at It's location. It may have been renamed or deleted."));
    return false;
  }
  TEncodingProcessStatus status = TEncodingProcessStatus::Unknown;
  try {
    status = editor.SaveToFile(ToPath(FCurrentFile));
  } catch (...) {
    lumen::QuickMessage(QStringLiteral("An error occured. The file could not be written"));
    return false;
  }
  if (status != TEncodingProcessStatus::Success) {
    lumen::QuickMessage(QStringLiteral("Error saving the file tags, error status: \r") +
                        FromU16(EncodingStatusToString(status)));
    return false;
  }
  FModified = false;
  FFileSize->SetValue(FormatFileSize(FCurrentFile));
  return true;
}

bool TFormMain::KeepUnsavedChanges() {
  if (!FModified) return false;
  const int answer = lumen::QuickDialog(QStringLiteral("Are you sure?"),
                                        QStringLiteral("You have unsaved changes. Discard them?"),
                                        lumen::FXButtons({lumen::FXStandardButton::Yes, lumen::FXStandardButton::No}));
  return answer != lumen::mrYes;
}

bool TFormMain::CloseQuery() {
  if (!FModified) {
    CloseSongFile();
    return true;
  }
  const lumen::FXStandardButtons buttons =
      FReadOnlyFile ? lumen::FXButtons({lumen::FXStandardButton::No, lumen::FXStandardButton::Cancel})
                    : lumen::FXButtons({lumen::FXStandardButton::Yes, lumen::FXStandardButton::No,
                                        lumen::FXStandardButton::Cancel});
  const int answer = lumen::QuickDialog(
      QStringLiteral("Unsaved changes"),
      QStringLiteral("There are still unsaved changes. Would you like to save them before quitting?"), buttons);
  if (answer == lumen::mrNo) return true;
  if (answer == lumen::mrYes && !FReadOnlyFile) {
    if (SaveSongFile()) return true;
    lumen::QuickMessage(QStringLiteral("Closing canceled"), QStringLiteral("We could not save the file. Please try again"));
    return false;
  }
  return false;
}

void TFormMain::closeEvent(QCloseEvent* event) {
  if (!CloseQuery()) {
    event->ignore();
    return;
  }
  if (FAppManager) FAppManager->ApplicationClose();
  lumen::FXForm::closeEvent(event);
}

void TFormMain::OpenClick() {
  if (KeepUnsavedChanges()) return;
  QString path;
  if (AskForAudioFile) {
    path = AskForAudioFile();
  } else {
    path = QFileDialog::getOpenFileName(this, QStringLiteral("Open"), QString(), kAudioFilter);
  }
  if (!path.isEmpty()) OpenSongFile(path);
}

void TFormMain::SaveClick() {
  if (!FButtonSave->isEnabled()) return;
  if (SaveSongFile()) FButtonSave->SetStateEnabled(true);
}

void TFormMain::CloseFileClick() {
  if (!KeepUnsavedChanges()) CloseSongFile();
}

void TFormMain::ReloadClick() {
  if (KeepUnsavedChanges()) return;
  const QString path = FCurrentFile;
  if (!path.isEmpty()) OpenSongFile(path);
}

void TFormMain::SameAsArtistClick() {
  FEditAlbumArtist->SetText(FEditArtist->Text());
  FModified = true;
}

void TFormMain::SingleClick() {
  FEditAlbum->SetText(FEditTitle->Text() + QStringLiteral(" - Single"));
  FModified = true;
}

void TFormMain::SetFullLyrics(const QString& lyrics) {
  FFullLyrics = lyrics;
  FEditLyrics->SetText(velloro::FlattenLyrics(FFullLyrics));
}

void TFormMain::LyricsClick() {
  try {
    QString lyrics = FFullLyrics;
    if (velloro::TFormLyricEdit::Execute(this, lyrics)) {
      SetFullLyrics(lyrics);
      FModified = true;
    }
  } catch (const std::exception& error) {
    ReportFailure(QStringLiteral("The lyrics editor could not be shown."), &error);
  }
}

void TFormMain::AboutClick() {
  try {
    const int result = FAppManager ? velloro::TFormAbout::Execute(this, FAppManager->Manager())
                                   : velloro::TFormAbout::Execute(this);
    if (result == lumen::mrRetry && FAppManager) FAppManager->InitiateUserUpdateCheck();
  } catch (const std::exception& error) {
    ReportFailure(QStringLiteral("The About box could not be shown."), &error);
  }
}

void TFormMain::BrowseArtworkClick() {
  if (!FCurrentEditor) return;
  try {
    const std::optional<QString> path = AskOpenPictureFile(this);
    if (path) FStrip->ReplaceArtworkFromFile(ToPath(*path));
  } catch (const std::exception& error) {
    ReportFailure(QStringLiteral("The picture could not be added."), &error);
  }
}

void TFormMain::ClipboardArtworkClick() {
  if (!FCurrentEditor) return;
  try {
    std::optional<TPictureObject> picture = LoadGraphicFromClipboard();
    if (picture) FStrip->ReplaceArtwork(*picture, true);
  } catch (const std::exception& error) {
    ReportFailure(QStringLiteral("The picture could not be added."), &error);
  }
}

void TFormMain::keyPressEvent(QKeyEvent* event) {
  // The same keys when they reach the window as plain key presses (the
  // shortcuts above take them first when they come from the keyboard).
  if (event->matches(QKeySequence::Save) ||
      (event->key() == Qt::Key_S && event->modifiers() == Qt::ControlModifier)) {
    if (FButtonSave->isEnabled()) SaveClick();
    return;
  }
  if (event->matches(QKeySequence::Open) ||
      (event->key() == Qt::Key_O && event->modifiers() == Qt::ControlModifier)) {
    if (FButtonOpen->isEnabled()) OpenClick();
    return;
  }
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    AboutClick();
    return;
  }
  lumen::FXForm::keyPressEvent(event);
}

void TFormMain::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TFormMain::dropEvent(QDropEvent* event) {
  if (!rect().contains(event->position().toPoint())) return;
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) paths.push_back(url.toLocalFile());
  }
  if (paths.isEmpty()) {
    lumen::QuickMessage(QStringLiteral("Error"), QStringLiteral("Failure in reading dropped file."));
    return;
  }
  event->acceptProposedAction();
  DropFiles(paths);
}

void TFormMain::DropFiles(const QStringList& paths) {
  if (paths.isEmpty()) return;
  const QString path = paths.front();
  const QString extension = QLocale().toLower(ExtensionOf(path));
  if (!IsRegularFile(path)) return;
  static const QStringList kPictures = {QStringLiteral(".jpeg"), QStringLiteral(".jpg"), QStringLiteral(".png"),
                                        QStringLiteral(".gif"), QStringLiteral(".bmp")};
  if (FCurrentEditor && FCurrentEditor->Supports(TEncoderProp::Artwork) && kPictures.contains(extension)) {
    const int answer = lumen::QuickDialog(
        QStringLiteral("How do you want to load file?"),
        QStringLiteral("This file is a picture. Would you like to read this as the cover for this audio file?"),
        lumen::FXButtons(
            {lumen::FXStandardButton::Yes, lumen::FXStandardButton::No, lumen::FXStandardButton::Cancel}));
    if (answer == lumen::mrYes) {
      try {
        FStrip->ReplaceArtworkFromFile(ToPath(path));
      } catch (const std::exception& error) {
        ReportFailure(QStringLiteral("The picture could not be added."), &error);
      }
      return;
    }
    if (answer != lumen::mrNo) return;
  }
  if (!KeepUnsavedChanges()) OpenSongFile(path);
}

void TFormMain::UpdateCheckStarting(bool& canContinue) {
  if (FAppManager && FAppManager->Manager().IsWindowsStoreApp()) canContinue = false;
}

void TFormMain::UpdateChecked() {
  if (!FAppManager) return;
  const lumen::FXAppManagerClass& manager = FAppManager->Manager();
  if (!manager.UpdateCheckSuccess) {
    lumen::QuickMessage(QStringLiteral("Update checking"), QStringLiteral("We could not check for updates"));
    return;
  }
  if (!manager.NewVersion() && FAppManager->UpdateCheckUserInitiated()) {
    lumen::QuickMessage(QStringLiteral("Update checking"),
                        QStringLiteral("You have the latest version.\r\rServer: ") +
                            QString::fromStdString(manager.ServerVersion.ToString()));
  }
}

bool TFormMain::DisplayVisible() const { return isVisible(); }

void TFormMain::QuickMessage(const std::string& title, const std::string& text) {
  lumen::QuickMessage(QString::fromStdString(title), QString::fromStdString(text));
}

void TFormMain::ShowUpdateWindow(const lumen::FXUpdateOffer& offer) {
  // The update window comes with a later version; until then the user is
  // told where the new version is.
  lumen::QuickMessage(QStringLiteral("Update checking"),
                      QStringLiteral("A new version of %1 is available:\r%2")
                          .arg(QString::fromStdString(offer.AppName), QString::fromStdString(offer.DownloadURL)));
}

void TFormMain::ShowUpdateCheckWindow(const std::string& title, const std::string& text, const std::string& progress) {
  CloseUpdateCheckWindow();
  // The overlay covers the window below its title bar while the check runs;
  // it has no Cancel, the check ends by itself.
  auto* overlay = new lumen::FXTaskExecutingTemplate(this);
  overlay->setObjectName(QStringLiteral("UpdateCheckOverlay"));
  overlay->SetTitle(QString::fromStdString(title));
  overlay->SetText(QString::fromStdString(text));
  overlay->SetProgressText(QString::fromStdString(progress));
  overlay->SetShowCancel(false);
  overlay->show();
  overlay->raise();
  FUpdateCheckOverlay = overlay;
}

void TFormMain::CloseUpdateCheckWindow() {
  if (FUpdateCheckOverlay) FUpdateCheckOverlay->Close();
  FUpdateCheckOverlay = nullptr;
}

std::optional<lumen::FXFormGeometry> TFormMain::FormGeometry() const {
  lumen::FXFormGeometry geometry;
  geometry.State = isMaximized() ? 2 : (isMinimized() ? 1 : 0);
  geometry.Bounds = geometry.State == 0 ? frameGeometry() : normalGeometry();
  geometry.NormalBounds = normalGeometry().isValid() ? normalGeometry() : geometry.Bounds;
  geometry.Scale = devicePixelRatioF();
  return geometry;
}

QRect TFormMain::WorkArea() const {
  const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1920, 1040);
}

void TFormMain::ApplyFormPlacement(const lumen::FXFormPlacement& placement) {
  if (!placement.Apply) return;
  setGeometry(placement.Bounds);
  if (placement.Maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void TFormMain::CloseMainForm() { close(); }
