/*
 * Drives the main window of an audio tag editor: user input goes to one document object, whose
 * signals bring the results back to the widgets. Opening a file passes through DocumentOpening,
 * which shows what the path alone tells, then DocumentOpened, which fills the rows; DocumentClosed
 * returns to the empty page. The rows are built from a field table and placed by hand in columns.
 * UpdateCommands matches the save, undo and redo buttons to the document's state. The constructor
 * creates the document, builds the widgets, connects the two and then calls DocumentClosed, which
 * needs both.
 */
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
#include "lumen/theme_manager.h"
#include "platform/command_line.h"

namespace {

const QString kAppName = QStringLiteral("Velloro");
const QString kPublisher = QStringLiteral("Brennick Software");
const QString kPublisherSite = QStringLiteral("https://brennick.software/velloro");
// In Qt's filter syntax a double semicolon separates the entries and the brackets hold an entry's
// patterns. The combined list comes first, so a new format has to be added there as well as in an
// entry of its own.
const QString kAudioFilter = QStringLiteral(
    "Audio Files (*.mp3 *.flac *.wav *.ogg *.opus *.wma);;MP3 Files (*.mp3);;WMA Files (*.wma);;"
    "FLAC Files (*.flac);;WAVE Files (*.wav);;OGG Vorbis Files (*.ogg);;Opus Files (*.opus);;All files (*)");

// toStdString encodes as UTF-8, so that is the form in which a path reaches the file calls of
// FormatFileSize and the artwork strip.
std::string ToPath(const QString& path) { return path.toStdString(); }

lumen::FXTextBox* Caption(const QString& text, lumen::FXTypeRole role, QWidget* parent = nullptr) {
  auto* box = new lumen::FXTextBox(parent);
  box->SetText(text);
  box->setAccessibleName(text);
  box->setFont(lumen::ThemeManager().TypeFont(role, box->font()));
  // Measured from the font set on the line above, so the two must stay in this order; a font 16
  // pixels high gives a minimum height of 22.
  box->setMinimumHeight(QFontMetrics(box->font()).height() + 6);
  return box;
}

lumen::FXValueTextBox* ValueLine(const QString& name, QWidget* parent) {
  auto* line = new lumen::FXValueTextBox(parent);
  line->SetValueFormat(QStringLiteral("%S: %S"));
  line->SetValueName(name);
  // The same word DocumentClosed puts back, so a line that has not met a file yet and one whose
  // file was closed look alike.
  line->SetValue(QStringLiteral("none"));
  line->setObjectName(name);
  line->setMinimumHeight(22);
  return line;
}

// The button's own size hint follows its caption and icon; a text button is
// never narrower than 90 so short captions ("Save") still make a target.
lumen::FXButton* MakeButton(const QString& name, const QString& text, const QString& hint, bool accent = false) {
  // Made without a parent: the layout it is added to hands it to the widget that the layout
  // belongs to, and that widget then frees it. A button left out of the layouts would have no
  // owner.
  auto* button = new lumen::FXButton();
  button->setObjectName(name);
  button->SetText(text);
  button->setToolTip(hint);
  if (accent) button->SetButtonKind(lumen::FXButtonKind::Accent);
  button->setMinimumHeight(34);
  button->setMinimumWidth(90);
  return button;
}

// The report of an unexpected failure in a slot: the window stays usable.
void ReportFailure(const QString& what, const std::exception* error) {
  QString text = what;
  // The exception's own message follows after a line break, read as UTF-8. With a null pointer or
  // an empty message the box shows `what` alone.
  if (error != nullptr && *error->what() != '\0') text += QStringLiteral("\r") + QString::fromUtf8(error->what());
  lumen::QuickMessage(QStringLiteral("Error"), text);
}

}  // namespace

// Gives hh:mm:ss.cc by taking the hours out first, then the minutes, then the seconds. 3725678 ms
// is 1 hour, (3725 - 3600) / 60 = 2 minutes and 5 seconds with 678 ms left over, so the text is
// "01:02:05.67". Hours are padded to two digits but may take more.
QString FormatPlayTime(uint32_t ms) {
  // The largest 32-bit value is what -1 becomes in the cast DocumentOpened makes; it shows as
  // 00:00:00.00 and not as a length of some 1193 hours.
  if (ms == 4294967295u) ms = 0;
  const uint32_t hours = ms / 3600000u;
  const uint32_t minutes = (ms / 1000u - hours * 3600u) / 60u;
  const uint32_t seconds = ms / 1000u - hours * 3600u - minutes * 60u;
  const uint32_t rest = ms - (seconds * 1000u + hours * 3600000u + minutes * 60000u);
  const auto two = [](uint32_t value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
  // The rest is padded to three digits before the cut: 45 ms becomes "045" and then "04", where
  // cutting the bare number would give "45". The third digit is dropped, not rounded.
  const QString hundredths = QStringLiteral("%1").arg(rest, 3, 10, QLatin1Char('0')).left(2);
  return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(seconds) + QLatin1Char('.') +
         hundredths;
}

// Reads the size from disk at each call, so the caller has to ask again after the file was
// written. An empty path, a missing file, a folder or a failed size query gives "NaN".
QString FormatFileSize(const QString& path) {
  std::error_code error;
  const std::filesystem::path file(ToPath(path));
  if (path.isEmpty() || !std::filesystem::is_regular_file(file, error)) return QStringLiteral("NaN");
  const auto size = std::filesystem::file_size(file, error);
  // The file can vanish between the check above and the size query, so the second call's error is
  // looked at too.
  if (error) return QStringLiteral("NaN");
  int step = 3;
  // The limits are powers of 1024 and the step is also the exponent of the division: 1023 bytes
  // stay in B, while 1536 bytes give step 1 and 1536 / 1024 = 1.50 KB. From 1073741824 bytes up
  // the step stays 3, so such files are shown in GB however large they are.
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
  // Without this, 1023 bytes would read "1,023.00 B" in an English locale. The decimal sign still
  // follows the user's locale.
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(value, 'f', 2) + QLatin1Char(' ') + QString::fromLatin1(kUnits[index]);
}

// The order matters: the document exists before anything is connected to it, BuildWindow creates
// the strip and the boxes that the later lines use, and DocumentClosed comes last to put the
// finished window into its empty state.
TFormMain::TFormMain(QWidget* parent) : lumen::FXForm(parent) {
  setObjectName(QStringLiteral("FormMain"));
  setWindowTitle(kAppName);
  setAcceptDrops(true);
  setMinimumSize(800, 400);
  resize(1053, 506 + GetTitlebarHeight());
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centred in the screen's available area, which leaves out task bars and docks. A place
    // applied later through ApplyFormPlacement overrides this one.
    QRect frame = geometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  FDocument = new TTagDocument(this);
  BuildWindow();
  connect(FDocument, &TTagDocument::opening, this, &TFormMain::DocumentOpening);
  connect(FDocument, &TTagDocument::opened, this, &TFormMain::DocumentOpened);
  connect(FDocument, &TTagDocument::closed, this, &TFormMain::DocumentClosed);
  connect(FDocument, &TTagDocument::fieldChanged, this, &TFormMain::ShowField);
  connect(FDocument, &TTagDocument::picturesChanged, this, &TFormMain::ShowPictures);
  connect(FDocument, &TTagDocument::stateChanged, this, &TFormMain::UpdateCommands);
  // Writing tags can change the file's length on disk, so the size is measured again after a save;
  // the other information lines keep what the open gave them.
  connect(FDocument, &TTagDocument::saved, this, [this] { FFileSize->SetValue(FormatFileSize(CurrentFile())); });
  FStrip->SetDocument(FDocument);
  FStrip->SetArtworkGraphic(&FArtworkGraphic);
  DocumentClosed();
}

// The focus connection is cut by its handle because its sender is the application, which the loop
// over the window's children does not reach. That loop is recursive and includes the document, so
// its signals are cut off as well.
TFormMain::~TFormMain() {
  // The rows are freed after this body; focus moving among them then must
  // not reach a half-destroyed window, nor the document's last signals.
  disconnect(FFocusConnection);
  // Nor may the focus leaving a box, or any other signal of a child, reach
  // this window's slots once only its QWidget part is left.
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
  // The document and the strip are both freed later as children, and the document may go first.
  // Detaching the strip here ends their link while both still exist.
  FStrip->SetDocument(nullptr);
  // The manager saves the window's place while the window still exists.
  FAppManager.reset();
}

// Runs once, from the constructor. Widgets made here without a parent get one when their layout is
// attached to a widget, and BuildRows has to come after FRowHost exists, because the rows are
// created as its children.
void TFormMain::BuildWindow() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // Top bar.
  auto* top = new QHBoxLayout();
  top->setContentsMargins(16, 8, 16, 8);
  top->setSpacing(8);
  top->addWidget(Caption(kAppName, lumen::FXTypeRole::Subtitle));
  top->addStretch(1);
  FButtonOpen = MakeButton(QStringLiteral("ButtonOpen"), QStringLiteral("Open..."),
                           QStringLiteral("Browse for a file to open"), true);
  FButtonOpen->OnClick = [this] { OpenClick(); };
  FButtonSave = MakeButton(QStringLiteral("ButtonSave"), QStringLiteral("Save"), QStringLiteral("Save image tags"));
  // The caption, icon and duration of a passing state that SaveClick switches on after a
  // successful write; until then the button shows its normal caption.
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
  // A callback and not a copy, so the cover reads the title as it is at the moment of asking,
  // edits not yet saved included.
  FCover->TitleSource = [this] { return FDocument->Value(TEncoderProp::Title); };
  left->addWidget(FCover);
  left->addWidget(Caption(QStringLiteral("File info"), lumen::FXTypeRole::Heading));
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
  // A starting value: StartAppManager replaces it once the settings are loaded, and it stays if
  // that load fails.
  SetVersionLine(QStringLiteral("1.0.8.0"));
  FVersionLine->setMinimumHeight(22);
  FVersionLine->setFixedWidth(180);
  left->addWidget(FVersionLine);
  auto* leftHost = new QWidget(this);
  // Attaching the layout makes leftHost the parent of the widgets already added to it, also of
  // those created with the window as parent.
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
  empty->addWidget(Caption(QStringLiteral("No open file"), lumen::FXTypeRole::Subtitle), 0, Qt::AlignHCenter);
  empty->addWidget(Caption(QStringLiteral("Open a file to start editing it's tags and artwork."),
                           lumen::FXTypeRole::Body),
                   0, Qt::AlignHCenter);
  auto* emptyOpen = MakeButton(QStringLiteral("ButtonOpenEmpty"), QStringLiteral("Open..."),
                               QStringLiteral("Browse for a file to open"), true);
  emptyOpen->OnClick = [this] { OpenClick(); };
  empty->addWidget(emptyOpen, 0, Qt::AlignHCenter);
  empty->addStretch(1);
  // DocumentClosed selects this page and DocumentOpening the editing page, each by its widget
  // pointer, so the order in which the two pages are added does not matter to them.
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
  // Undo and redo: the same steps as Ctrl+Z and Ctrl+Y, reachable by mouse
  // and by assistive technology; their hints say what they would do.
  FButtonUndo = MakeButton(QStringLiteral("ButtonUndo"), QStringLiteral("Undo"), QStringLiteral("Undo"));
  FButtonUndo->SetImage(lumen::FXIconSelect::Segoe(0xE7A7));
  connect(FButtonUndo, &lumen::FXButton::clicked, this, &TFormMain::UndoClick);
  FButtonRedo = MakeButton(QStringLiteral("ButtonRedo"), QStringLiteral("Redo"), QStringLiteral("Redo"));
  FButtonRedo->SetImage(lumen::FXIconSelect::Segoe(0xE7A6));
  connect(FButtonRedo, &lumen::FXButton::clicked, this, &TFormMain::RedoClick);
  toolbar->addWidget(automatic);
  toolbar->addWidget(closeFile);
  toolbar->addWidget(reload);
  toolbar->addStretch(1);
  toolbar->addWidget(FButtonUndo);
  toolbar->addWidget(FButtonRedo);
  edit->addLayout(toolbar);
  // The rows scroll on the library's own layout (thin bars that widen under
  // the mouse, animated wheel steps) so the area looks like the rest of the
  // window in both themes.
  FRowArea = new lumen::FXScrollLayout(FEditPanel);
  FRowArea->setObjectName(QStringLiteral("RowArea"));
  FRowArea->SetScrollExtendX(kRowSpacing);
  FRowArea->SetScrollExtendY(kRowSpacing);
  // It has no layout manager. LayoutRows moves the rows inside it and sets its size, which is the
  // extent the scroll area has to cover.
  FRowHost = new QWidget(FRowArea);
  FRowHost->setObjectName(QStringLiteral("RowHost"));
  // The number of rows per column follows the area's height.
  FRowArea->installEventFilter(this);
  // The area brings a focused control into view; the whole row it belongs
  // to is shown, caption and counter included.
  FFocusConnection = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // isAncestorOf is false for FRowHost itself, so past this check the focused widget lies
    // somewhere below the host. That is what lets the climb below end at a direct child, the row,
    // and not run on to a null parent.
    if (now == nullptr || !FRowHost->isAncestorOf(now)) return;
    QWidget* row = now;
    while (row->parentWidget() != FRowHost) row = row->parentWidget();
    // A row's geometry is relative to the host, while the area needs its own coordinates. With the
    // host scrolled to x = -200, a row at x = 300 is at x = 100 in the area.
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
  // An edit box with typing of its own to take back (or to make again) keeps
  // these keys, claiming them before shortcuts see them; otherwise they
  // reach the history.
  auto* undoKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this);
  connect(undoKey, &QShortcut::activated, this, &TFormMain::UndoClick);
  // Both customary redo combinations work on each platform; every sequence gets a shortcut object
  // of its own.
  for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}) {
    auto* redoKey = new QShortcut(keys, this);
    connect(redoKey, &QShortcut::activated, this, &TFormMain::RedoClick);
  }

  // Rows first, then their places. The resize events of the area lay them out again later, and so
  // does DocumentOpened once it knows which rows to show.
  BuildRows();
  LayoutRows();
}

// One row per entry of the field table that has one, in the table's order.
// Which rows show depends on the open file's editor (DocumentOpened).
void TFormMain::BuildRows() {
  // FRows keeps the address of each field that gets a row, so the table has to outlive the window
  // and must not move. It also needs a Rating and a Pictures entry with rows, because
  // DocumentClosed uses FRating1 and the constructor uses FStrip without a null check.
  for (const TTagField& field : TagFields()) {
    if (!field.HasRow()) continue;
    // There is no default case: a new field kind needs a case here, or its fields get no row.
    switch (field.Kind) {
      case TFieldKind::Text:
      case TFieldKind::Number:
      case TFieldKind::MultiLine: {
        lumen::FXEdit* edit = MakeEdit(field);
        // The command button that shares the line with the edit; it stays null for a field without
        // one, and AddRow then gives the edit the whole width.
        QWidget* extra = nullptr;
        // The rows' own commands.
        if (field.Prop == TEncoderProp::Album) {
          auto* single = MakeButton(QStringLiteral("ButtonSingle"), QStringLiteral("This song is a single"),
                                    QStringLiteral("This song is a single"));
          connect(single, &lumen::FXButton::clicked, this, &TFormMain::SingleClick);
          extra = single;
        } else if (field.Prop == TEncoderProp::AlbumArtist) {
          auto* same = MakeButton(QStringLiteral("ButtonSameAsArtist"), QStringLiteral("Same as artist"),
                                  QStringLiteral("Same as artist"));
          connect(same, &lumen::FXButton::clicked, this, &TFormMain::SameAsArtistClick);
          extra = same;
        } else if (field.Prop == TEncoderProp::Lyrics) {
          auto* lyrics = MakeButton(QStringLiteral("ButtonLyrics"), QStringLiteral("Open lyrics editor"),
                                    QStringLiteral("Open lyrics editor"));
          connect(lyrics, &lumen::FXButton::clicked, this, &TFormMain::LyricsClick);
          extra = lyrics;
        }
        AddRow(field, edit, extra);
        break;
      }
      case TFieldKind::Rating: {
        FRating1 = new lumen::FXRating();
        FRating1->setObjectName(QString::fromLatin1(field.ControlName));
        FRating1->setAccessibleName(QString::fromLatin1(field.Hint));
        // The user's choice goes to the document. The way back is ShowField, which sets the stars
        // from the stored value, after an undo for example.
        connect(FRating1, &lumen::FXRating::valueEdited, this, [this](int stars) { FDocument->SetRating(stars); });
        AddRow(field, FRating1);
        break;
      }
      case TFieldKind::Cover: {
        // Both buttons sit in one widget because AddRow takes a single control; the inner layout
        // has no margins, so they line up with the controls of other rows.
        auto* artworkButtons = new QWidget();
        auto* artworkLayout = new QHBoxLayout(artworkButtons);
        artworkLayout->setContentsMargins(0, 0, 0, 0);
        auto* browse = MakeButton(QStringLiteral("ButtonBrowseArtwork"), QStringLiteral("Browse for picture..."),
                                  QStringLiteral("Replace all pictures with the one you select as a cover"));
        connect(browse, &lumen::FXButton::clicked, this, &TFormMain::BrowseArtworkClick);
        // The clipboard is an icon button beside the wide "Browse" one.
        auto* clipboard = MakeButton(QStringLiteral("ButtonClipboardArtwork"), QString(),
                                     QStringLiteral("Load a picture from the clipboard"));
        clipboard->SetImage(lumen::FXIconSelect::Segoe(U'\uE77F'));
        clipboard->setAccessibleName(QStringLiteral("Load a picture from the clipboard"));
        clipboard->setMinimumWidth(0);
        clipboard->setFixedWidth(40);
        connect(clipboard, &lumen::FXButton::clicked, this, &TFormMain::ClipboardArtworkClick);
        artworkLayout->addWidget(browse, 1);
        artworkLayout->addWidget(clipboard);
        AddRow(field, artworkButtons);
        break;
      }
      case TFieldKind::Pictures: {
        // The strip brings its own caption and counter.
        FStrip = new TArtworkStrip(FRowHost);
        FStrip->setObjectName(QString::fromLatin1(field.PanelName));
        // The same fixed size AddRow gives its panels. LayoutRows steps by this size, and a
        // differing row would overlap its neighbours or leave a gap.
        FStrip->setFixedSize(kRowWidth, kRowHeight);
        FRows.push_back({&field, FStrip});
        break;
      }
    }
  }
}

// Searches the list MakeEdit fills. Fields without a text box, such as the rating and the
// pictures, give null, so callers have to check the result.
lumen::FXEdit* TFormMain::EditOf(TEncoderProp prop) const {
  for (const auto& [field, edit] : FEdits) {
    if (field == prop) return edit;
  }
  return nullptr;
}

// The year is read at each call, so a window left open over New Year keeps the old one until the
// line is set again. FVersionLine has to exist already.
void TFormMain::SetVersionLine(const QString& version) {
  FVersionLine->SetText(QStringLiteral("Version %1  \u00A9 %2 %3. All rights reserved.")
                            .arg(version)
                            .arg(QDate::currentDate().year())
                            .arg(kPublisher));
}

// Builds the box for a text, number or multi-line field, ties it to the document and registers it
// in FEdits, through which ShowField, DocumentOpened and DocumentClosed reach it. AddRow later
// gives it a parent.
lumen::FXEdit* TFormMain::MakeEdit(const TTagField& field) {
  auto* edit = new lumen::FXEdit();
  const QString hint = QString::fromLatin1(field.Hint);
  edit->setObjectName(QString::fromLatin1(field.ControlName));
  edit->setAccessibleName(hint);
  edit->setToolTip(hint);
  edit->SetTextHint(hint);
  edit->SetText(QString());
  const bool number = field.Kind == TFieldKind::Number;
  edit->SetNumbersOnly(number);
  if (number) edit->SetText(QStringLiteral("0"));
  // The lyrics row shows the lyrics on one line; they are edited in the
  // lyrics editor.
  if (field.Kind == TFieldKind::MultiLine) edit->SetReadOnly(true);
  // Copied so that the lambda below holds the value itself and not the `field` reference, which
  // ends with this call.
  const TEncoderProp prop = field.Prop;
  // Only the user's typing is an edit; filling the box by program is not.
  connect(edit, &lumen::FXEdit::textEdited, this, [this, prop](const QString& text) { FDocument->EditField(prop, text); });
  // Leaving the box ends its typing step: from then on the window's history
  // takes it back as a whole, so the box forgets its own.
  connect(edit, &lumen::FXEdit::editingFinished, this, [this, edit] {
    // The document closes its typing step before the box drops its own history, so the edit stays
    // undoable through the window while the box no longer claims the undo keys for it.
    FDocument->EndFieldEdit();
    edit->ClearUndoHistory();
  });
  edit->setMinimumHeight(32);
  FEdits.emplace_back(prop, edit);
  return edit;
}

// Wraps a control in a panel with the field's caption above it and appends the panel to FRows. The
// panel takes over `control` and `extra` through its layout. The order of the calls is the order
// on screen, as LayoutRows walks FRows from front to back.
QWidget* TFormMain::AddRow(const TTagField& field, QWidget* control, QWidget* extra) {
  auto* row = new lumen::FXPanel(FRowHost);
  row->setObjectName(QString::fromLatin1(field.PanelName));
  row->setFixedSize(kRowWidth, kRowHeight);
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(2);
  layout->addWidget(Caption(QString::fromLatin1(field.Caption), lumen::FXTypeRole::BodyStrong, row));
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
  FRows.push_back({&field, row});
  return row;
}

// Rows flow top to bottom, then left to right, as many per column as the
// area's height takes.
void TFormMain::LayoutRows() {
  if (FRowArea == nullptr || FRowHost == nullptr) return;
  // The room of the horizontal bar is always left free, so the bar showing
  // up does not change the number of rows per column and lay them out again.
  const int height = FRowArea->height() - lumen::FXScrollLayout::kBarSize;
  // n rows need n heights and n - 1 gaps, so one gap is added to the room before dividing. With a
  // room of 200, rows of 60 and gaps of 10 that is 210 / 70 = 3, and 3 * 60 + 2 * 10 fills the 200
  // exactly. The lower limit of 1 keeps the division and the remainder below valid when the area
  // is very low.
  const int perColumn = std::max(1, (height + kRowSpacing) / (kRowHeight + kRowSpacing));
  int index = 0;
  for (const TRow& entry : FRows) {
    QWidget* row = entry.Panel;
    // isHidden tells what was asked of the row itself. isVisible would also be false while the
    // page or the window is not on screen, and rows that DocumentOpened has shown would then be
    // left out. Skipped rows do not raise the index, so they leave no gap.
    if (row->isHidden()) continue;
    // With 3 rows per column the fifth shown row has index 4: column 4 / 3 = 1 and place 4 % 3 =
    // 1, the second place of the second column.
    row->move((index / perColumn) * (kRowWidth + kRowSpacing), (index % perColumn) * (kRowHeight + kRowSpacing));
    ++index;
  }
  // Rounds up so that a partly filled column counts: 7 rows at 3 per column give (7 + 2) / 3 = 3
  // columns. No rows give 0.
  const int columns = (index + perColumn - 1) / perColumn;
  const int rows = std::min(index, perColumn);
  // The last column and the last row have no gap after them, so one gap is taken off. With no rows
  // shown that would be negative, and the limit of 0 makes the host empty instead.
  FRowHost->resize(std::max(0, columns * (kRowWidth + kRowSpacing) - kRowSpacing),
                   std::max(0, rows * (kRowHeight + kRowSpacing) - kRowSpacing));
  FRowsPerColumn = perColumn;
  // Comes after the resize, because what there is to scroll depends on the host's new size.
  FRowArea->UpdateScrollState();
}

// When the resize event arrives the area already reports its new height, so the rows can be placed
// at once. The event goes on to the base class and is not consumed.
bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
  if (FRowArea != nullptr && watched == FRowArea && event->type() == QEvent::Resize) LayoutRows();
  return lumen::FXForm::eventFilter(watched, event);
}

// Opens the first argument that names an existing file and ignores the ones after it. Options and
// missing files are passed over; if nothing fits, the window stays as it is.
void TFormMain::OpenFromCommandLine(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    const QString path = QString::fromStdString(argument);
    if (IsExistingFile(path)) {
      OpenSongFile(path);
      return;
    }
  }
}

// Takes effect once. FAppManager is set before Loaded runs, so the callbacks, which check that
// pointer, find it even if they are called during the load. A failure in Loaded leaves the pointer
// set, and a later call still returns at once.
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
    // The properties, the task list and both callbacks are in place before Loaded receives the
    // command line; anything set after that call would be too late for what it starts.
    FAppManager->OnUpdateStartCheck = [this](bool& canContinue) { UpdateCheckStarting(canContinue); };
    FAppManager->OnUpdateChecked = [this] { UpdateChecked(); };
    FAppManager->Loaded(commandLine);
    SetVersionLine(QString::fromStdString(FAppManager->AppVersion()));
  } catch (const std::exception& error) {
    // The editor works without its settings; say so and go on.
    ReportFailure(QStringLiteral("The settings could not be loaded."), &error);
  }
}

// The window is not filled here but by the document's opening and opened signals. No question
// about unsaved changes is asked at this point: OpenClick and DropFiles ask through
// KeepUnsavedChanges before they call it.
void TFormMain::OpenSongFile(const QString& path) { FDocument->Open(path); }

void TFormMain::CloseSongFile() { FDocument->Close(); }

// True when the file was written; SaveClick and CloseQuery both depend on that answer.
bool TFormMain::SaveSongFile() { return FDocument->Save(); }

// Mind the sense of the result: true tells the caller to stop and leave the open file alone.
// OpenClick, CloseFileClick and DropFiles go on when it is false.
bool TFormMain::KeepUnsavedChanges() { return FDocument->KeepUnsavedChanges(); }

// Steps 4 and 5 of an open: the file is found and has an editor; its tag is
// read next.
void TFormMain::DocumentOpening(const QString& path) {
  FCover->show();
  FFileLine->SetText(path);
  FPages->setCurrentWidget(FEditPanel);
  // The size and the extension follow from the path alone, so they can be shown before the tag has
  // been read; duration and bit rate have to wait for DocumentOpened.
  FFileSize->SetValue(FormatFileSize(path));
  FExtension->SetValue(FileExtension(path));
  UpdateCommands();
}

// Row visibility has to be settled before LayoutRows, which skips hidden rows. The values are
// fetched from the document here, while single later changes arrive through ShowField.
void TFormMain::DocumentOpened() {
  const TTagDocument& document = *FDocument;
  // Each row shows exactly when the editor supports its field.
  for (const TRow& row : FRows) row.Panel->setVisible(document.Supports(row.Field->Prop));
  for (const auto& [prop, edit] : FEdits) {
    // The lyrics box shows every row of the lyrics; the rows not shown keep
    // their (empty) text.
    if (document.Supports(prop) || prop == TEncoderProp::Lyrics) ShowField(prop, document.Value(prop));
  }
  // The rating has no entry in FEdits, so the loop above does not cover it.
  if (document.Supports(TEncoderProp::Rating)) ShowField(TEncoderProp::Rating, document.Value(TEncoderProp::Rating));
  // An empty optional means that the length is not known for this file and gives the words, while
  // a length of 0 is shown as a time.
  FDuration->SetValue(document.PlayTime() ? FormatPlayTime(static_cast<uint32_t>(*document.PlayTime()))
                                          : QStringLiteral("not supported"));
  FBitRate->SetValue(document.BitRate() ? QString::number(*document.BitRate()) + QStringLiteral(" kbps")
                                        : QStringLiteral("not supported"));
  ShowPictures();
  LayoutRows();
  UpdateCommands();
}

// Runs on the document's closed signal and once directly from the constructor, so it must not
// count on a file having been open before.
void TFormMain::DocumentClosed() {
  FCover->Clear();
  // Every box is emptied, the numbers-only ones too; row visibility stays
  // until the next file sets it.
  for (const auto& [prop, edit] : FEdits) edit->SetText(QString());
  FRating1->SetValue(0);
  FDuration->SetValue(QStringLiteral("none"));
  FBitRate->SetValue(QStringLiteral("none"));
  FFileSize->SetValue(QStringLiteral("none"));
  FExtension->SetValue(QStringLiteral("none"));
  FCover->hide();
  FFileLine->SetText(QStringLiteral("Open a file to begin"));
  FPages->setCurrentWidget(FEmptyPanel);
  UpdateCommands();
}

// The way from the document to one control, used for the fieldChanged signal and while a file is
// opened. Fields with neither a box nor stars are ignored.
void TFormMain::ShowField(TEncoderProp prop, const QString& value) {
  if (prop == TEncoderProp::Rating) {
    // toInt gives 0 for empty or non-numeric text, so a file without a rating shows no stars.
    FRating1->SetValue(value.toInt());
    return;
  }
  lumen::FXEdit* edit = EditOf(prop);
  if (edit == nullptr) return;
  // The one-line form is what the box holds, so the comparison below has to use it too: lyrics
  // "a\nb" are compared and shown as "a b", while the document keeps the line break.
  const QString shown = prop == TEncoderProp::Lyrics ? velloro::FlattenLyrics(value) : value;
  // The box that was typed in shows the value already; setting it again
  // would move its caret and drop its own typing history.
  if (edit->Text() != shown) edit->SetText(shown);
}

// The cover is asked to show the document's picture when the field is supported. If it is not, or
// if the cover reports false, the old picture is cleared so that it does not stay from the
// previous file.
void TFormMain::ShowPictures() {
  if (!FDocument->Supports(TEncoderProp::Artwork) || !FCover->ShowDocumentCover(*FDocument)) FCover->Clear();
}

// Derives the state of the buttons afresh from the document, so it can be called at any time and
// as often as needed. Besides the stateChanged signal, the three document handlers above call it
// directly.
void TFormMain::UpdateCommands() {
  const TTagDocument& document = *FDocument;
  if (!document.IsOpen()) {
    // The caption stays as it was; only the command goes.
    FButtonSave->setEnabled(false);
  } else if (document.ReadOnly()) {
    FButtonSave->setEnabled(false);
    FButtonSave->SetText(QStringLiteral("READ ONLY"));
  } else {
    // Save is there when something would be written: an edit since the
    // last open or save, or a new tag the user asked for.
    FButtonSave->SetText(QStringLiteral("Save"));
    // The caption is set again in this branch because a read-only file opened earlier would have
    // left "READ ONLY" on the button.
    FButtonSave->setEnabled(document.CanSave());
  }
  FButtonUndo->setEnabled(document.CanUndo());
  FButtonRedo->setEnabled(document.CanRedo());
  const QString undo = document.UndoText();
  const QString redo = document.RedoText();
  // An empty text means there is no step to name, so the plain word is used. A step called "Title"
  // would give the hint "Undo title".
  FButtonUndo->setToolTip(undo.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo %1").arg(undo.toLower()));
  FButtonRedo->setToolTip(redo.isEmpty() ? QStringLiteral("Redo") : QStringLiteral("Redo %1").arg(redo.toLower()));
}

int32_t TFormMain::ArtworkIndex() const { return FStrip->ArtworkIndex(); }

// Decides whether the window may close. Without unsaved changes the file is closed right here;
// otherwise the user is asked, and the result is true for "No" or for a save that succeeded.
bool TFormMain::CloseQuery() {
  if (!FDocument->Modified()) {
    CloseSongFile();
    return true;
  }
  // A read-only file cannot be saved, so the question leaves out "Yes" and offers to drop the
  // changes or to stay.
  const bool readOnly = FDocument->ReadOnly();
  const lumen::FXStandardButtons buttons =
      readOnly ? lumen::FXButtons({lumen::FXStandardButton::No, lumen::FXStandardButton::Cancel})
               : lumen::FXButtons(
                     {lumen::FXStandardButton::Yes, lumen::FXStandardButton::No, lumen::FXStandardButton::Cancel});
  const int answer = lumen::QuickDialog(
      QStringLiteral("Unsaved changes"),
      QStringLiteral("There are still unsaved changes. Would you like to save them before quitting?"), buttons);
  // The document is left open with its changes; they are lost when the window goes.
  if (answer == lumen::mrNo) return true;
  if (answer == lumen::mrYes && !readOnly) {
    if (SaveSongFile()) return true;
    lumen::QuickMessage(QStringLiteral("Closing canceled"), QStringLiteral("We could not save the file. Please try again"));
    return false;
  }
  // Reached for "Cancel" and for other answers, such as dismissing the question: the window stays
  // open and the changes are kept.
  return false;
}

void TFormMain::closeEvent(QCloseEvent* event) {
  // Ignoring the event is what keeps the window open. The manager is told about the close after
  // this check, so a cancelled close does not reach it.
  if (!CloseQuery()) {
    event->ignore();
    return;
  }
  if (FAppManager) FAppManager->ApplicationClose();
  lumen::FXForm::closeEvent(event);
}

void TFormMain::OpenClick() {
  // Asked before the file dialog appears, so a user who wants to stay with the current file is not
  // made to pick another one first. Cancelling the dialog afterwards leaves that file open.
  if (KeepUnsavedChanges()) return;
  const std::optional<QString> path = lumen::FXAskOpenFile(this, QStringLiteral("Open"), kAudioFilter);
  if (path && !path->isEmpty()) OpenSongFile(*path);
}

void TFormMain::SaveClick() {
  // Checked here too, so that a call from elsewhere cannot write a file while the command is off.
  // The "Saved!" state appears after a successful write and not after a failed one.
  if (!FButtonSave->isEnabled()) return;
  if (SaveSongFile()) FButtonSave->SetStateEnabled(true);
}

void TFormMain::CloseFileClick() {
  if (!KeepUnsavedChanges()) CloseSongFile();
}

void TFormMain::ReloadClick() { FDocument->Reload(); }

void TFormMain::SameAsArtistClick() { FDocument->SameAsArtist(); }

void TFormMain::SingleClick() { FDocument->ThisSongIsASingle(); }

void TFormMain::UndoClick() { FDocument->Undo(); }

void TFormMain::RedoClick() { FDocument->Redo(); }

void TFormMain::SetFullLyrics(const QString& lyrics) { FDocument->SetLyrics(lyrics); }

void TFormMain::LyricsClick() {
  try {
    // A copy that the editor works on: Execute changes it when the dialog closes with "Save", and
    // until then the document is untouched. The full text is passed, not the flattened line of the
    // row.
    QString lyrics = FullLyrics();
    if (velloro::TFormLyricEdit::Execute(this, lyrics)) SetFullLyrics(lyrics);
  } catch (const std::exception& error) {
    ReportFailure(QStringLiteral("The lyrics editor could not be shown."), &error);
  }
}

// Works with or without the manager. The box is modal, so an update check the user asks for there
// starts after it has closed, and mrRetry is the result that carries the request. Without a
// manager that result has no effect.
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
  // Without an open file there is nothing to attach a picture to, so the file dialog is not shown
  // at all.
  if (!FDocument->IsOpen()) return;
  try {
    const std::optional<QString> path = AskOpenPictureFile(this);
    // A cancelled dialog gives no path and leaves the pictures alone. Reading the chosen file may
    // throw; the handler below turns that into a message, because an exception must not pass
    // through Qt's event handling.
    if (path) FStrip->ReplaceArtworkFromFile(ToPath(*path));
  } catch (const std::exception& error) {
    ReportFailure(QStringLiteral("The picture could not be added."), &error);
  }
}

void TFormMain::ClipboardArtworkClick() {
  if (!FDocument->IsOpen()) return;
  try {
    std::optional<TPictureObject> picture = LoadGraphicFromClipboard();
    // A clipboard without a usable picture gives an empty optional, and the pictures stay as they
    // are.
    if (picture) FStrip->ReplaceArtwork(*picture, true);
  } catch (const std::exception& error) {
    ReportFailure(QStringLiteral("The picture could not be added."), &error);
  }
}

// A recognised key ends here even when its button is disabled, so it does not travel on to the
// base class. matches() follows the platform's own bindings; the second test in each pair names
// the combination outright for platforms that bind it differently.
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
  // An edit box passes the keys on when it has nothing of its own to undo
  // or redo.
  if (event->matches(QKeySequence::Undo)) {
    UndoClick();
    return;
  }
  if (event->matches(QKeySequence::Redo) ||
      (event->key() == Qt::Key_Y && event->modifiers() == Qt::ControlModifier) ||
      (event->key() == Qt::Key_Z && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier))) {
    RedoClick();
    return;
  }
  lumen::FXForm::keyPressEvent(event);
}

void TFormMain::dragEnterEvent(QDragEnterEvent* event) {
  // Web links count as URLs too, so they are accepted here; dropEvent is where they are sorted out
  // from local files.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TFormMain::dropEvent(QDropEvent* event) {
  if (!rect().contains(event->position().toPoint())) return;
  QStringList paths;
  // Links that are not local files are skipped. A drop made up of such links leaves the list empty
  // and ends in the message below.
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

// Handles the first path and ignores the rest. A picture can become the cover of the open file;
// what is left, including a picture the user answers "No" for, is opened as a song.
void TFormMain::DropFiles(const QStringList& paths) {
  if (paths.isEmpty()) return;
  const QString path = paths.front();
  // Lower case, so that "Cover.JPG" matches the ".jpg" entry of the list below.
  const QString extension = QLocale().toLower(FileExtension(path));
  if (!IsExistingFile(path)) return;
  static const QStringList kPictures = {QStringLiteral(".jpeg"), QStringLiteral(".jpg"), QStringLiteral(".png"),
                                        QStringLiteral(".gif"), QStringLiteral(".bmp")};
  if (FDocument->Supports(TEncoderProp::Artwork) && kPictures.contains(extension)) {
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
    // "Cancel" or a dismissed question ends the drop here, while "No" falls through to the opening
    // below.
    if (answer != lumen::mrNo) return;
  }
  // Reached after the picture question, so the user is asked about unsaved changes when the open
  // file is really about to be replaced and not when it merely gets a new cover.
  if (!KeepUnsavedChanges()) OpenSongFile(path);
}

void TFormMain::UpdateCheckStarting(bool& canContinue) {
  // Apps installed from the Windows Store get their updates from the store, so the own check is
  // stopped. In other cases the flag keeps the value the caller gave it.
  if (FAppManager && FAppManager->Manager().IsWindowsStoreApp()) canContinue = false;
}

// A failed check is reported whoever started it. "You have the latest version" appears after a
// check the user asked for, so an automatic check that finds nothing stays silent. A newer version
// gives no message here.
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
  // The namespace has to be written out: inside this class the bare name finds this member, which
  // takes std::string.
  lumen::QuickMessage(QString::fromStdString(title), QString::fromStdString(text));
}

// Both markers are filled in one arg call. Chained calls would search the text already inserted,
// where a percent code in the address, such as "%20", could be taken for a marker.
void TFormMain::ShowUpdateWindow(const lumen::FXUpdateOffer& offer) {
  // The update window comes with a later version; until then the user is
  // told where the new version is.
  lumen::QuickMessage(QStringLiteral("Update checking"),
                      QStringLiteral("A new version of %1 is available:\r%2")
                          .arg(QString::fromStdString(offer.AppName), QString::fromStdString(offer.DownloadURL)));
}

void TFormMain::ShowUpdateCheckWindow(const std::string& title, const std::string& text, const std::string& progress) {
  // Closes a leftover overlay first, since FUpdateCheckOverlay can hold one pointer and the
  // earlier overlay would otherwise stay over the window with nothing to close it.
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
  // Puts the overlay above its sibling widgets, which it has to cover while the check runs.
  overlay->raise();
  FUpdateCheckOverlay = overlay;
}

void TFormMain::CloseUpdateCheckWindow() {
  if (FUpdateCheckOverlay) FUpdateCheckOverlay->Close();
  // Cleared after closing, so a second call finds nothing to do. That makes the call at the start
  // of ShowUpdateCheckWindow harmless when no overlay is up.
  FUpdateCheckOverlay = nullptr;
}

std::optional<lumen::FXFormGeometry> TFormMain::FormGeometry() const {
  lumen::FXFormGeometry geometry;
  // 2 is maximised, 1 minimised and 0 normal. Maximised is tested first, so a window that was
  // minimised from the maximised state and carries both flags counts as maximised.
  geometry.State = isMaximized() ? 2 : (isMinimized() ? 1 : 0);
  // While the window is maximised or minimised its current frame says nothing about the size to
  // restore, so the normal geometry is taken instead.
  geometry.Bounds = geometry.State == 0 ? frameGeometry() : normalGeometry();
  // normalGeometry can be invalid, for example before the window was first shown; the bounds
  // chosen above then stand in for it.
  geometry.NormalBounds = normalGeometry().isValid() ? normalGeometry() : geometry.Bounds;
  geometry.Scale = devicePixelRatioF();
  return geometry;
}

// Tries the window's own screen, then the primary one. Without a screen a fixed area is returned,
// so callers get a usable rectangle in each case.
QRect TFormMain::WorkArea() const {
  const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1920, 1040);
}

void TFormMain::ApplyFormPlacement(const lumen::FXFormPlacement& placement) {
  if (!placement.Apply) return;
  // Set before maximising, so that these bounds become the size the window returns to when the
  // user restores it. The maximised flag is added to the state, which leaves other flags in place.
  setGeometry(placement.Bounds);
  if (placement.Maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

// Goes through closeEvent like a click on the close button, so the question about unsaved changes
// is asked here too and can stop the close.
void TFormMain::CloseMainForm() { close(); }
