// The editor window driven as a user would drive it, offscreen: files of
// every format are opened, edited, saved and closed, its questions answered
// through the dialog answer hook, and what reached the file is read back by
// an independent reader (mutagen) or a fresh editor.
#include <QApplication>
#include <QDate>
#include <QImage>
#include <QPointer>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/artwork.h"
#include "app/artwork_strip.h"
#include "app/form_main.h"
#include "editing/generic_encoding_editor.h"
#include "lumen/app_manager.h"
#include "lumen/button.h"
#include "lumen/dialogs.h"
#include "lumen/edit_box.h"
#include "lumen/scroll_layout.h"
#include "lumen/task_templates.h"
#include "lumen/text_lines.h"
#include "platform/command_line.h"
#include "tests/support/https_test_server.h"
#include "tests/support/temp_dir.h"

namespace {

using lumen::FXDialogAnswers;
namespace fs = std::filesystem;

const std::string kCorpus = std::string(VELLORO_CORPUS_DIR) + "/mutagen/";

// A copy of a corpus file the test may write to.
std::string CopyCorpus(const testsupport::TTempDir& dir, const std::string& name, const std::string& as = {}) {
  const std::string target = dir.File(as.empty() ? name : as);
  fs::copy_file(kCorpus + name, target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
  return target;
}

// What mutagen reads as one easy tag of the file ("" when absent).
std::string MutagenTag(const std::string& path, const std::string& key) {
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import sys, mutagen\n"
                               "f = mutagen.File(sys.argv[1], easy=True)\n"
                               "v = f.get(sys.argv[2]) if f is not None and f.tags is not None else None\n"
                               "sys.stdout.write(str(v[0]) if v else '')\n"),
                QString::fromStdString(path), QString::fromStdString(key)});
  if (!python.waitForFinished(60000) || python.exitCode() != 0) {
    ADD_FAILURE() << "mutagen failed: " << python.readAllStandardError().toStdString();
    return {};
  }
  return QString::fromUtf8(python.readAllStandardOutput()).toStdString();
}

template <typename T>
T* Named(QWidget& window, const char* name) {
  T* found = window.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

// Types into an edit box as the user does (its change event runs).
void Type(QWidget& window, const char* editName, const QString& text) {
  auto* edit = Named<lumen::FXEdit>(window, editName);
  edit->ReplaceTextAsUser(0, edit->TextLength(), text);
}

class FormMainTest : public testing::Test {
 protected:
  void SetUp() override {
    FXDialogAnswers::Clear();
    FXDialogAnswers::SetFailWhenEmpty(true);
  }
  void TearDown() override {
    EXPECT_TRUE(FXDialogAnswers::Failures().isEmpty())
        << "unexpected dialog: " << FXDialogAnswers::Failures().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(FXDialogAnswers::Pending(), 0) << "answers left over";
    FXDialogAnswers::Clear();
    FXDialogAnswers::SetFailWhenEmpty(false);
  }

  bool RowVisible(const char* name) { return !Named<QWidget>(FWindow, name)->isHidden(); }
  QString EditText(const char* name) { return Named<lumen::FXEdit>(FWindow, name)->Text(); }
  lumen::FXButton* SaveButton() { return Named<lumen::FXButton>(FWindow, "ButtonSave"); }
  bool EditingShown() { return FWindow.CurrentEditor() != nullptr && !FWindow.CurrentFile().isEmpty(); }

  // Expects that the next dialog is a message with this text and answers it.
  void ExpectMessage(const QString& text, const std::function<void()>& action) {
    FXDialogAnswers::PushButton(0);
    action();
    EXPECT_EQ(FXDialogAnswers::Last().Text, text);
  }

  testsupport::TTempDir FDir;
  TFormMain FWindow;
};

TEST(FormatTest, PlayTimeAndFileSize) {
  struct TTimeCase {
    uint32_t Ms;
    const char* Text;
  };
  for (const TTimeCase& c : std::vector<TTimeCase>{{225120, "00:03:45.12"},
                                                   {3723456, "01:02:03.45"},
                                                   {5, "00:00:00.00"},
                                                   {0, "00:00:00.00"},
                                                   {4294967295u, "00:00:00.00"},
                                                   {999, "00:00:00.99"},
                                                   {360000000, "100:00:00.00"}}) {
    EXPECT_EQ(FormatPlayTime(c.Ms).toStdString(), c.Text) << c.Ms;
  }
  testsupport::TTempDir dir;
  struct TSizeCase {
    size_t Bytes;
    const char* Text;
  };
  for (const TSizeCase& c : std::vector<TSizeCase>{{0, "0.00 B"},
                                                   {500, "500.00 B"},
                                                   {1023, "1023.00 B"},
                                                   {1024, "1.00 KB"},
                                                   {1536, "1.50 KB"},
                                                   {5000000, "4.77 MB"}}) {
    const std::string path = dir.File("size.bin");
    testsupport::WriteFileBytes(path, std::vector<uint8_t>(c.Bytes, 0x41));
    EXPECT_EQ(FormatFileSize(QString::fromStdString(path)).toStdString(), c.Text) << c.Bytes;
  }
  EXPECT_EQ(FormatFileSize(QString::fromStdString(dir.File("missing"))).toStdString(), "NaN");
  EXPECT_EQ(FormatFileSize(QString::fromStdString(dir.Path())).toStdString(), "NaN");
  EXPECT_EQ(NumericFieldValue(QString()), 0);
  EXPECT_EQ(NumericFieldValue(QStringLiteral("2024")), 2024);
  EXPECT_EQ(NumericFieldValue(QStringLiteral("99999999999")), 99999999999LL);
}

TEST_F(FormMainTest, StartsEmpty) {
  EXPECT_FALSE(EditingShown());
  EXPECT_FALSE(SaveButton()->isEnabled());
  EXPECT_EQ(Named<lumen::FXValueTextBox>(FWindow, "Duration")->Value(), QStringLiteral("none"));
  EXPECT_EQ(FWindow.windowTitle(), QStringLiteral("Velloro"));
  EXPECT_EQ(Named<lumen::FXScrollText>(FWindow, "VersionLine")->Text(),
            QStringLiteral("Version 1.0.8.0  \u00A9 %1 Brennick Software. All rights reserved.")
                .arg(QDate::currentDate().year()));
  EXPECT_FALSE(FWindow.CloseQuery() == false);  // nothing to ask about
}

// Each format: the rows its editor supports are shown, a typed title is
// saved into the file in its own tag format, and the window is clean after.
TEST_F(FormMainTest, EditAndSaveEveryWritableFormat) {
  struct TCase {
    const char* File;
    const char* MutagenTitleKey;
    bool AlbumArtistRow;
    bool LyricsRow;
    bool ArtworkRow;
  };
  for (const TCase& c : std::vector<TCase>{{"silence-44-s.mp3", "title", true, true, true},
                                           {"silence-44-s.flac", "title", true, true, true},
                                           {"empty.ogg", "title", true, true, true},
                                           {"example.opus", "title", true, true, true},
                                           {"silence-2s-PCM-44100-16-ID3v23.wav", "", false, false, false}}) {
    SCOPED_TRACE(c.File);
    const std::string path = CopyCorpus(FDir, c.File);
    FWindow.OpenSongFile(QString::fromStdString(path));
    ASSERT_TRUE(EditingShown());
    EXPECT_FALSE(SaveButton()->isEnabled()) << "nothing to save yet";
    EXPECT_EQ(SaveButton()->Text(), QStringLiteral("Save"));
    EXPECT_FALSE(FWindow.Modified()) << "filling the rows is not an edit";
    EXPECT_TRUE(RowVisible("FXPanel10"));
    EXPECT_EQ(RowVisible("FXPanel17"), c.AlbumArtistRow);
    EXPECT_EQ(RowVisible("FXPanel26"), c.AlbumArtistRow);
    EXPECT_EQ(RowVisible("FXPanel16"), c.LyricsRow);
    EXPECT_EQ(RowVisible("FXPanel19"), c.ArtworkRow);
    EXPECT_EQ(RowVisible("FXPanel25"), c.ArtworkRow);
    EXPECT_FALSE(RowVisible("FXPanel27")) << "no editor keeps a rating";
    EXPECT_NE(Named<lumen::FXValueTextBox>(FWindow, "File size")->Value(), QStringLiteral("none"));

    Type(FWindow, "FXEdit1", QStringLiteral("Größe \u00e9t\u00e9"));
    Type(FWindow, "FXEdit7", QStringLiteral("1999"));
    EXPECT_TRUE(FWindow.Modified());
    EXPECT_TRUE(SaveButton()->isEnabled());
    FWindow.SaveClick();
    EXPECT_FALSE(FWindow.Modified());
    EXPECT_TRUE(SaveButton()->StateEnabled()) << "the button says Saved!";
    EXPECT_FALSE(SaveButton()->isEnabled()) << "saved: nothing left to save";

    // A fresh editor reads what the window wrote.
    auto check = TGenericEncodingEditor::CreateNew(fs::path(path).extension().u16string());
    ASSERT_EQ(check->LoadFromFile(path), TEncodingProcessStatus::Success);
    EXPECT_EQ(QString::fromStdU16String(check->GetTitle()), QStringLiteral("Größe \u00e9t\u00e9"));
    EXPECT_EQ(check->GetYear(), 1999u);
    if (*c.MutagenTitleKey != '\0') {
      EXPECT_EQ(MutagenTag(path, c.MutagenTitleKey), "Größe \u00e9t\u00e9");
    }

    EXPECT_TRUE(FWindow.CloseQuery()) << "saved: no question";
    EXPECT_FALSE(EditingShown());
  }
}

// The output of a tool run to its end; nullopt when it failed.
std::optional<QByteArray> ToolOutput(const QString& program, const QStringList& arguments) {
  QProcess tool;
  tool.start(program, arguments);
  if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
    return std::nullopt;
  }
  return tool.readAllStandardOutput();
}

// The decoded audio of a file as ffmpeg hears it ("" when it cannot decode
// it). A trailing ID3v1 block is cut off first: ffmpeg decodes those 128 bytes
// as part of the last MPEG frame, so a changed title there would read as
// changed audio.
std::string DecodedAudioMd5(const std::string& path) {
  std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
  if (bytes.size() >= 128 && std::equal(bytes.end() - 128, bytes.end() - 125, "TAG")) bytes.resize(bytes.size() - 128);
  const std::string audioOnly = path + ".audio";
  testsupport::WriteFileBytes(audioOnly, bytes);
  const auto md5 = ToolOutput(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-v"),
                                                         QStringLiteral("error"), QStringLiteral("-f"),
                                                         QString::fromStdString(fs::path(path).extension().string().substr(1)),
                                                         QStringLiteral("-i"), QString::fromStdString(audioOnly),
                                                         QStringLiteral("-map"), QStringLiteral("0:a"),
                                                         QStringLiteral("-f"), QStringLiteral("md5"), QStringLiteral("-")});
  fs::remove(audioOnly);
  return md5 ? QString::fromLatin1(*md5).trimmed().toStdString() : std::string();
}

// The title as ffprobe reads it from the container or from the audio stream
// (an Ogg file may carry a video stream first, which mutagen would read;
// pictures are streams too, with their descriptions as titles).
std::string FfprobeTitle(const std::string& path) {
  const auto title = ToolOutput(QStringLiteral("ffprobe"),
                                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                 QStringLiteral("a"), QStringLiteral("-show_entries"),
                                 QStringLiteral("format_tags=title:stream_tags=title"), QStringLiteral("-of"),
                                 QStringLiteral("default=nw=1:nk=1"), QString::fromStdString(path)});
  return title ? QString::fromUtf8(*title).trimmed().toStdString() : std::string();
}

// Files other programs wrote, every writable format of both corpora, with a
// tag or (answering Yes to the question) without one: saving through the
// window (one typed title, every supported row written back)
// either writes the file, keeps the audio ffmpeg decodes and lets a fresh
// editor and ffprobe read the new title, or is refused with the window's
// error message and leaves the file as it was. Files our editors refuse to
// load are not opened here; the window's refusals have their own tests.
TEST_F(FormMainTest, SavingFilesOfOtherProgramsKeepsTheirAudio) {
  if (!ToolOutput(QStringLiteral("ffmpeg"), {QStringLiteral("-version")})) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string corpus = VELLORO_CORPUS_DIR;
  const QString title = QStringLiteral("Saved by the window");
  int saved = 0;
  int refused = 0;
  for (const char* library : {"mutagen", "taglib"}) {
    for (const auto& entry : fs::directory_iterator(corpus + "/" + library)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".mp3" && extension != ".flac" && extension != ".ogg" && extension != ".opus" &&
          extension != ".wav") {
        continue;
      }
      SCOPED_TRACE(std::string(library) + "/" + entry.path().filename().string());
      const std::string path = FDir.File(std::string(library) + "-" + entry.path().filename().string());
      fs::copy_file(entry.path(), path, fs::copy_options::overwrite_existing);
      fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
      TEncodingProcessStatus status;
      {
        auto probe = TGenericEncodingEditor::CreateNew(entry.path().extension().u16string());
        status = probe->LoadFromFile(path);
      }
      if (status != TEncodingProcessStatus::Success && status != TEncodingProcessStatus::TagNotFound) continue;
      const std::string audio = DecodedAudioMd5(path);
      if (audio.empty()) continue;
      const std::vector<uint8_t> before = testsupport::ReadFileBytes(path);

      // A file without a tag gets a new one, as the user asks for it.
      if (status == TEncodingProcessStatus::TagNotFound) FXDialogAnswers::PushResult(lumen::mrYes);
      FWindow.OpenSongFile(QString::fromStdString(path));
      ASSERT_EQ(FXDialogAnswers::Pending(), 0);
      ASSERT_TRUE(EditingShown());
      Type(FWindow, "FXEdit1", title);
      // An answer for the error message, in case the save is refused.
      FXDialogAnswers::PushButton(0);
      FWindow.SaveClick();
      if (FWindow.Modified()) {
        ASSERT_EQ(FXDialogAnswers::Pending(), 0);
        EXPECT_TRUE(FXDialogAnswers::Last().Text.startsWith(QStringLiteral("Error saving the file tags")))
            << FXDialogAnswers::Last().Text.toStdString();
        EXPECT_EQ(testsupport::ReadFileBytes(path), before) << "a refused save changed the file";
        FXDialogAnswers::PushResult(lumen::mrNo);
        EXPECT_TRUE(FWindow.CloseQuery());
        ++refused;
        continue;
      }
      ASSERT_EQ(FXDialogAnswers::Pending(), 1) << "a successful save shows no message";
      FXDialogAnswers::Clear();
      FXDialogAnswers::SetFailWhenEmpty(true);
      EXPECT_TRUE(FWindow.CloseQuery());

      EXPECT_EQ(DecodedAudioMd5(path), audio);
      auto check = TGenericEncodingEditor::CreateNew(entry.path().extension().u16string());
      ASSERT_EQ(check->LoadFromFile(path), TEncodingProcessStatus::Success);
      EXPECT_EQ(QString::fromStdU16String(check->GetTitle()), title);
      EXPECT_EQ(FfprobeTitle(path), title.toStdString());
      ++saved;
    }
  }
  RecordProperty("saved", saved);
  RecordProperty("refused", refused);
  EXPECT_GE(saved, 55) << "the corpus should give files of every format";
  EXPECT_LE(refused, 3) << "only damaged files may be refused";
}

// The rows area scrolls to the row that takes the keyboard focus: Tab into
// the "Extra arwork" strip beyond the window's right edge shows the whole
// strip, counter included.
TEST_F(FormMainTest, FocusScrollsItsRowIntoView) {
  FWindow.OpenSongFile(QString::fromStdString(CopyCorpus(FDir, "silence-44-s.mp3")));
  FWindow.show();
  QApplication::setActiveWindow(&FWindow);
  auto* area = Named<lumen::FXScrollLayout>(FWindow, "RowArea");
  auto* strip = Named<TArtworkStrip>(FWindow, "FXPanel25");
  const auto inView = [&](QWidget* row) {
    return area->ClientRect().contains(QRect(row->mapTo(area, QPoint(0, 0)), row->size()));
  };
  ASSERT_FALSE(inView(strip)) << "the strip starts out of sight at the window's first size";
  strip->AddButton()->setFocus();
  EXPECT_TRUE(inView(strip));
  Named<lumen::FXEdit>(FWindow, "FXEdit1")->setFocus();
  EXPECT_TRUE(inView(Named<QWidget>(FWindow, "FXPanel10")));
}

TEST_F(FormMainTest, WmaIsReadOnlyAndClosingOffersOnlyNoAndCancel) {
  const std::string path = CopyCorpus(FDir, "silence-1.wma");
  FWindow.OpenSongFile(QString::fromStdString(path));
  ASSERT_TRUE(EditingShown());
  EXPECT_TRUE(FWindow.ReadOnlyFile());
  EXPECT_FALSE(SaveButton()->isEnabled());
  EXPECT_EQ(SaveButton()->Text(), QStringLiteral("READ ONLY"));
  const auto before = testsupport::ReadFileBytes(path);
  Type(FWindow, "FXEdit1", QStringLiteral("x"));
  QKeyEvent ctrlS(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
  QApplication::sendEvent(&FWindow, &ctrlS);
  EXPECT_EQ(testsupport::ReadFileBytes(path), before) << "Ctrl+S does nothing";

  FXDialogAnswers::PushResult(lumen::mrCancel);
  EXPECT_FALSE(FWindow.CloseQuery());
  ASSERT_EQ(FXDialogAnswers::Last().Buttons.size(), 2u);
  EXPECT_EQ(FXDialogAnswers::Last().Title, QStringLiteral("Unsaved changes"));
  FXDialogAnswers::PushResult(lumen::mrNo);
  EXPECT_TRUE(FWindow.CloseQuery());
  EXPECT_EQ(testsupport::ReadFileBytes(path), before);
}

TEST_F(FormMainTest, CloseQuestionSavesOnYesAndAFailedSaveKeepsTheWindow) {
  const std::string path = CopyCorpus(FDir, "silence-44-s.mp3");
  FWindow.OpenSongFile(QString::fromStdString(path));
  Type(FWindow, "FXEdit2", QStringLiteral("Artist A"));
  FXDialogAnswers::PushResult(lumen::mrCancel);
  EXPECT_FALSE(FWindow.CloseQuery());
  EXPECT_EQ(FXDialogAnswers::Last().Buttons.size(), 3u);
  EXPECT_TRUE(FWindow.Modified());
  FXDialogAnswers::PushResult(lumen::mrYes);
  EXPECT_TRUE(FWindow.CloseQuery());
  EXPECT_EQ(MutagenTag(path, "artist"), "Artist A");

  // The file vanishes before the save: the window stays open and modified.
  FWindow.OpenSongFile(QString::fromStdString(path));
  Type(FWindow, "FXEdit2", QStringLiteral("Artist B"));
  fs::remove(path);
  FXDialogAnswers::PushResult(lumen::mrYes);
  FXDialogAnswers::PushButton(0);
  FXDialogAnswers::PushButton(0);
  EXPECT_FALSE(FWindow.CloseQuery());
  const auto& history = FXDialogAnswers::History();
  ASSERT_GE(history.size(), 2u);
  EXPECT_EQ(history[history.size() - 2].Text,
            QStringLiteral("The file can no longer be found at It's location. It may have been renamed or deleted."));
  EXPECT_EQ(history.back().Title, QStringLiteral("Closing canceled"));
  EXPECT_EQ(history.back().Text, QStringLiteral("We could not save the file. Please try again"));
  EXPECT_TRUE(FWindow.Modified());
  EXPECT_TRUE(EditingShown());
}

TEST_F(FormMainTest, OpeningFailuresLeaveTheEmptyState) {
  const std::string mp3 = CopyCorpus(FDir, "silence-44-s.mp3");
  const std::string text = FDir.File("notes.txt");
  testsupport::WriteFileText(text, "not audio");
  FWindow.OpenSongFile(QString::fromStdString(mp3));
  ASSERT_TRUE(EditingShown());
  ExpectMessage(QStringLiteral("Could not open that file. File extension type is not supported."),
                [&] { FWindow.OpenSongFile(QString::fromStdString(text)); });
  EXPECT_FALSE(EditingShown()) << "the earlier file is closed first";
  ExpectMessage(QStringLiteral("That file does not exist!"),
                [&] { FWindow.OpenSongFile(QString::fromStdString(FDir.File("gone.mp3"))); });
  EXPECT_EQ(FXDialogAnswers::Last().Title, QStringLiteral("Message"));

  // A damaged file reports its status and leaves the window empty.
  const std::string broken = FDir.File("broken.flac");
  testsupport::WriteFileText(broken, "fLaC but nothing else of a FLAC file");
  FXDialogAnswers::PushButton(0);
  FWindow.OpenSongFile(QString::fromStdString(broken));
  EXPECT_TRUE(FXDialogAnswers::Last().Text.startsWith(QStringLiteral("Error loading that file, error status: \r")) ||
              FXDialogAnswers::Last().Text == QStringLiteral("An error occured. The file could not be opened"))
      << FXDialogAnswers::Last().Text.toStdString();
  EXPECT_FALSE(EditingShown());
}

// Answering Yes to "No tag found" must not leave the previous file's rows.
TEST_F(FormMainTest, NoTagFoundStartsFromACleanWindow) {
  const std::string tagged = CopyCorpus(FDir, "silence-44-s.mp3");
  const std::string bare = CopyCorpus(FDir, "no-tags.mp3");
  FWindow.OpenSongFile(QString::fromStdString(tagged));
  ASSERT_FALSE(EditText("FXEdit1").isEmpty());
  FXDialogAnswers::PushResult(lumen::mrYes);
  FWindow.OpenSongFile(QString::fromStdString(bare));
  if (FXDialogAnswers::History().empty()) {
    GTEST_SKIP() << "this copy of the file has a tag";
  }
  EXPECT_EQ(FXDialogAnswers::Last().Text,
            QStringLiteral("No tag found. Would you like to write a new tag to the file when saving?"));
  ASSERT_TRUE(EditingShown());
  EXPECT_EQ(EditText("FXEdit1"), QString());
  EXPECT_EQ(EditText("FXEdit2"), QString());
  EXPECT_EQ(FWindow.ArtworkStrip()->CounterText(), QStringLiteral("0/0"));
  EXPECT_EQ(FWindow.ArtworkIndex(), -1);
  Type(FWindow, "FXEdit1", QStringLiteral("New tag"));
  FWindow.SaveClick();
  EXPECT_EQ(MutagenTag(bare, "title"), "New tag");

  FXDialogAnswers::PushResult(lumen::mrNo);
  FWindow.OpenSongFile(QString::fromStdString(CopyCorpus(FDir, "no-tags.mp3", "bare2.mp3")));
  EXPECT_FALSE(EditingShown());
}

TEST_F(FormMainTest, UnsavedFlagFollowsOnlyTheUsersEdits) {
  const std::string path = CopyCorpus(FDir, "silence-44-s.mp3");
  FWindow.OpenSongFile(QString::fromStdString(path));
  EXPECT_FALSE(FWindow.Modified());
  // Letters cannot be typed into a number field.
  Type(FWindow, "FXEdit5", QStringLiteral("12"));
  EXPECT_EQ(EditText("FXEdit5"), QStringLiteral("12"));
  Named<lumen::FXEdit>(FWindow, "FXEdit7")->ReplaceTextAsUser(0, 0, QStringLiteral("ab"));
  EXPECT_EQ(NumericFieldValue(EditText("FXEdit7")), NumericFieldValue(EditText("FXEdit7").remove(QStringLiteral("ab"))));
  EXPECT_FALSE(EditText("FXEdit7").contains(QLatin1Char('a')));
  EXPECT_TRUE(FWindow.Modified());

  // Reload asks first; No keeps the edits, Yes discards them.
  FXDialogAnswers::PushResult(lumen::mrNo);
  FWindow.ReloadClick();
  EXPECT_EQ(FXDialogAnswers::Last().Title, QStringLiteral("Are you sure?"));
  EXPECT_EQ(EditText("FXEdit5"), QStringLiteral("12"));
  FXDialogAnswers::PushResult(lumen::mrYes);
  FWindow.ReloadClick();
  EXPECT_FALSE(FWindow.Modified());
  EXPECT_NE(EditText("FXEdit5"), QStringLiteral("12"));

  // The two helper buttons copy fields and count as edits.
  Type(FWindow, "FXEdit1", QString());
  FWindow.SingleClick();
  EXPECT_EQ(EditText("FXEdit3"), QStringLiteral(" - Single"));
  Type(FWindow, "FXEdit2", QStringLiteral("Band"));
  FWindow.SameAsArtistClick();
  EXPECT_EQ(EditText("FXEdit9"), QStringLiteral("Band"));
  EXPECT_TRUE(FWindow.Modified());

  // An emptied year saves as 0; lyrics keep their line feed.
  Type(FWindow, "FXEdit7", QString());
  FWindow.SetFullLyrics(QStringLiteral("a\nb"));
  EXPECT_EQ(EditText("FXEdit8"), QStringLiteral("a b"));
  ASSERT_TRUE(FWindow.SaveSongFile());
  auto check = TGenericEncodingEditor::CreateNew(u".mp3");
  ASSERT_EQ(check->LoadFromFile(path), TEncodingProcessStatus::Success);
  EXPECT_EQ(check->GetYear(), 0u);
  EXPECT_EQ(check->GetLyrics(), u"a\nb");
  EXPECT_EQ(check->GetAlbumArtist(), u"Band");

  FXDialogAnswers::PushResult(lumen::mrYes);
  Type(FWindow, "FXEdit1", QStringLiteral("t"));
  FWindow.CloseFileClick();
  EXPECT_FALSE(EditingShown());
  EXPECT_EQ(EditText("FXEdit1"), QString());
  EXPECT_EQ(EditText("FXEdit7"), QString()) << "number fields are emptied too";
}

TEST_F(FormMainTest, KeysSaveAndShowTheAboutBox) {
  const std::string path = CopyCorpus(FDir, "silence-44-s.flac");
  FWindow.OpenSongFile(QString::fromStdString(path));
  Type(FWindow, "FXEdit4", QStringLiteral("Ambient"));
  QKeyEvent ctrlS(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
  QApplication::sendEvent(&FWindow, &ctrlS);
  EXPECT_FALSE(FWindow.Modified());
  EXPECT_EQ(MutagenTag(path, "genre"), "Ambient");

  FXDialogAnswers::PushResult(lumen::mrClose);
  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  QApplication::sendEvent(&FWindow, &f1);
  EXPECT_EQ(FXDialogAnswers::Pending(), 0) << "F1 showed the About box";

  // Ctrl+O with the open dialog answered by the test.
  const std::string mp3 = CopyCorpus(FDir, "silence-44-s.mp3");
  FXDialogAnswers::PushFile(QString::fromStdString(mp3));
  QKeyEvent ctrlO(QEvent::KeyPress, Qt::Key_O, Qt::ControlModifier);
  QApplication::sendEvent(&FWindow, &ctrlO);
  EXPECT_EQ(FWindow.CurrentFile().toStdString(), mp3);
  EXPECT_FALSE(FXDialogAnswers::Last().SavesFile);
  EXPECT_TRUE(FXDialogAnswers::Last().FileFilter.startsWith(QStringLiteral("Audio Files (*.mp3")))
      << FXDialogAnswers::Last().FileFilter.toStdString();
}

// The lyrics button and the "Arwork" row's browse button reach the editor.
TEST_F(FormMainTest, LyricsAndPictureButtons) {
  const std::string path = CopyCorpus(FDir, "silence-44-s.flac");
  const std::string picture = FDir.File("wide.jpg");
  QImage wide(300, 200, QImage::Format_RGB32);
  wide.fill(Qt::green);
  ASSERT_TRUE(wide.save(QString::fromStdString(picture), "JPEG"));
  FWindow.OpenSongFile(QString::fromStdString(path));

  FXDialogAnswers::PushButton(1, QStringLiteral("one\r\ntwo\r\nthree"));
  Named<lumen::FXButton>(FWindow, "ButtonLyrics")->Click();
  EXPECT_EQ(FWindow.FullLyrics(), QStringLiteral("one\ntwo\nthree"));
  EXPECT_EQ(EditText("FXEdit8"), QStringLiteral("one two three"));
  EXPECT_TRUE(FWindow.Modified());

  // A wide picture: keep it as it is (No to the crop question).
  FXDialogAnswers::PushFile(QString::fromStdString(picture));
  FXDialogAnswers::PushResult(lumen::mrNo);
  FWindow.BrowseArtworkClick();
  EXPECT_EQ(FXDialogAnswers::Last().Title, QStringLiteral("File size missmatch"));
  ASSERT_EQ(FWindow.Document().PictureCount(), 1);
  EXPECT_TRUE(FWindow.ArtworkCover()->HasPicture());
  // The cover view shows it (green in the middle of the view).
  const QImage shown = FWindow.ArtworkCover()->grab().toImage();
  const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
  EXPECT_GT(middle.green(), 200) << middle.name().toStdString();
  EXPECT_LT(middle.red(), 60) << middle.name().toStdString();
  ASSERT_TRUE(FWindow.SaveSongFile());

  auto check = TGenericEncodingEditor::CreateNew(u".flac");
  ASSERT_EQ(check->LoadFromFile(path), TEncodingProcessStatus::Success);
  EXPECT_EQ(check->GetLyrics(), u"one\ntwo\nthree");
  const auto stored = GetArtwork(*check, 0);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->Image.size(), QSize(300, 200));
}

// The application manager keeps the window's place between runs.
TEST_F(FormMainTest, WindowPositionIsKeptBetweenRuns) {
  const platform::TCommandLine commandLine({"velloro"});
  QRect placed;
  {
    lumen::FXAppManagerClass manager;
    TFormMain first;
    first.StartAppManager(commandLine, manager);
    ASSERT_NE(first.AppManagerComponent(), nullptr);
    // Inside the offscreen screen's 800 x 600, where no clamping applies.
    first.setGeometry(QRect(0, 40, 800, 480));
    placed = first.geometry();
    first.AppManagerComponent()->ApplicationClose();
  }
  lumen::FXAppManagerClass manager;
  TFormMain second;
  EXPECT_NE(second.geometry(), placed);
  second.StartAppManager(commandLine, manager);
  EXPECT_EQ(second.geometry(), placed);
}

// What the window says after an update check, and that a store-packaged
// installation does not check at all.
TEST_F(FormMainTest, UpdateCheckEvents) {
  lumen::FXAppManagerClass manager;
  TFormMain window;
  window.StartAppManager(platform::TCommandLine({"velloro"}), manager);
  lumen::FXAppManager& component = *window.AppManagerComponent();

  bool canContinue = true;
  component.OnUpdateStartCheck(canContinue);
  EXPECT_TRUE(canContinue);
  manager.IsWindowsStoreOverride = true;
  component.OnUpdateStartCheck(canContinue);
  EXPECT_FALSE(canContinue);

  manager.UpdateCheckSuccess = false;
  FXDialogAnswers::PushButton(0);
  component.OnUpdateChecked();
  EXPECT_EQ(FXDialogAnswers::Last().Title, QStringLiteral("Update checking"));
  EXPECT_EQ(FXDialogAnswers::Last().Text, QStringLiteral("We could not check for updates"));

  // An automatic check that found nothing new says nothing.
  manager.UpdateCheckSuccess = true;
  manager.UpdateCheckResult = 0;
  const size_t shown = FXDialogAnswers::History().size();
  component.OnUpdateChecked();
  EXPECT_EQ(FXDialogAnswers::History().size(), shown);
}

// A check the user starts (the About box's "Check for updates"): the
// "Checking for updates" overlay covers the window while it runs, then goes,
// and the answer is a message over the window.
TEST_F(FormMainTest, UserUpdateCheckShowsTheOverlayThenTheAnswer) {
  struct TCase {
    const char* Answer;
    const char* Message;
  } cases[] = {
      {R"({"version":"1.0.8.0"})", "You have the latest version.\r\rServer: 1.0.8.0"},
      {R"({"version":"1.0.9.0","updateurl":"https://example.test/setup"})",
       "A new version of Velloro is available:\rhttps://example.test/setup"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Answer);
    testsupport::THttpsTestServer server(R"({"/api/": {"status": 200, "body": )" + lumen::JsonAsciiString(c.Answer) +
                                         "}}");
    lumen::FXAppManagerClass manager;
    manager.HttpsOptions.CAFile = server.CAFile();
    TFormMain window;
    window.show();
    window.StartAppManager(platform::TCommandLine({"velloro"}), manager);
    lumen::FXAppManager& component = *window.AppManagerComponent();
    component.SetAPIEndpoint(server.Url("/api/"));
    component.UserUpdateWaitDelay = 0;

    component.InitiateUserUpdateCheck();
    QPointer<lumen::FXTaskExecutingTemplate> overlay =
        window.findChild<lumen::FXTaskExecutingTemplate*>(QStringLiteral("UpdateCheckOverlay"));
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->Title(), QStringLiteral("Checking for updates"));
    EXPECT_EQ(overlay->Text(), QStringLiteral("Checking the update server for a new version of \"Velloro\". Please "
                                              "stand by..."));
    EXPECT_EQ(overlay->ProgressText(), QStringLiteral("Now contacting the update server"));
    EXPECT_FALSE(overlay->ShowCancel());

    FXDialogAnswers::PushButton(0);
    QElapsedTimer waited;
    waited.start();
    while (FXDialogAnswers::Pending() > 0 && waited.elapsed() < 20000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ASSERT_EQ(FXDialogAnswers::Pending(), 0) << "no answer within 20 s";
    EXPECT_EQ(FXDialogAnswers::Last().Title, QStringLiteral("Update checking"));
    EXPECT_EQ(FXDialogAnswers::Last().Text, QString::fromUtf8(c.Message));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(overlay.isNull()) << "the overlay is gone once the check has ended";
  }
}

TEST_F(FormMainTest, CommandLineOpensTheFirstExistingFile) {
  const std::string mp3 = CopyCorpus(FDir, "silence-44-s.mp3");
  const std::string flac = CopyCorpus(FDir, "silence-44-s.flac");
  FWindow.OpenFromCommandLine({FDir.File("missing.mp3"), FDir.Path(), flac, mp3});
  EXPECT_EQ(FWindow.CurrentFile().toStdString(), flac);
  TFormMain other;
  other.OpenFromCommandLine({FDir.File("missing.mp3")});
  EXPECT_TRUE(other.CurrentFile().isEmpty());
  EXPECT_TRUE(FXDialogAnswers::History().empty()) << "a missing file is skipped silently";
}

TEST_F(FormMainTest, DroppedFiles) {
  const std::string mp3 = CopyCorpus(FDir, "silence-44-s.mp3");
  const std::string png = FDir.File("cover.png");
  QImage square(64, 64, QImage::Format_RGB32);
  square.fill(Qt::red);
  ASSERT_TRUE(square.save(QString::fromStdString(png), "PNG"));
  FWindow.DropFiles({QString::fromStdString(mp3)});
  ASSERT_EQ(FWindow.CurrentFile().toStdString(), mp3);

  // A folder does nothing.
  FWindow.DropFiles({QString::fromStdString(FDir.Path())});
  EXPECT_EQ(FWindow.CurrentFile().toStdString(), mp3);

  // A picture, read as the cover: the file's pictures become that one.
  FXDialogAnswers::PushResult(lumen::mrYes);
  FWindow.DropFiles({QString::fromStdString(png), QString::fromStdString(mp3)});
  EXPECT_EQ(FXDialogAnswers::Last().Title, QStringLiteral("How do you want to load file?"));
  EXPECT_EQ(FWindow.Document().PictureCount(), 1);
  EXPECT_EQ(FWindow.ArtworkStrip()->CounterText(), QStringLiteral("1/1"));
  EXPECT_TRUE(FWindow.Modified());
  ASSERT_TRUE(FWindow.SaveSongFile());

  // No: it is opened as an audio file and refused.
  FXDialogAnswers::PushResult(lumen::mrNo);
  FXDialogAnswers::PushButton(0);
  FWindow.DropFiles({QString::fromStdString(png)});
  EXPECT_EQ(FXDialogAnswers::Last().Text,
            QStringLiteral("Could not open that file. File extension type is not supported."));
  EXPECT_FALSE(EditingShown());

  // The saved picture is in the file.
  auto check = TGenericEncodingEditor::CreateNew(u".mp3");
  ASSERT_EQ(check->LoadFromFile(mp3), TEncodingProcessStatus::Success);
  EXPECT_EQ(check->GetArtworkCount(), 1u);
}

// A GIF cannot be embedded: the file keeps its earlier picture.
TEST_F(FormMainTest, AFailedPictureReplacementKeepsTheOldPictures) {
  const std::string mp3 = CopyCorpus(FDir, "silence-44-s.mp3");
  const std::string png = FDir.File("cover.png");
  const std::string gif = FDir.File("cover.gif");
  QImage square(32, 32, QImage::Format_RGB32);
  square.fill(Qt::blue);
  ASSERT_TRUE(square.save(QString::fromStdString(png), "PNG"));
  // Qt reads GIF but does not write it: a 1 x 1 GIF made by hand.
  static const uint8_t kGif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF,
                                 0, 0, 0, 0x21, 0xF9, 4, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0,
                                 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B};
  testsupport::WriteFileBytes(gif, kGif);
  FWindow.OpenSongFile(QString::fromStdString(mp3));
  FXDialogAnswers::PushResult(lumen::mrYes);
  FWindow.DropFiles({QString::fromStdString(png)});
  ASSERT_EQ(FWindow.Document().PictureCount(), 1);
  FXDialogAnswers::PushResult(lumen::mrYes);
  FXDialogAnswers::PushButton(0);
  FWindow.DropFiles({QString::fromStdString(gif)});
  EXPECT_EQ(FXDialogAnswers::Last().Text, QStringLiteral("The artwork could not be embeded into the Audio Tags."));
  EXPECT_EQ(FWindow.Document().PictureCount(), 1);
}

}  // namespace
