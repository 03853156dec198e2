// The tag document behind the editor window: its history as a table of the
// user's steps over real files (each step, then every step taken back one by
// one, then all made again and saved), how typing joins into steps, how the
// pictures reach the editor only on save, and the window's keys and buttons
// for undo and redo, including how Ctrl+Z is shared with an edit box.
#include <QApplication>
#include <QBuffer>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/artwork_strip.h"
#include "app/form_main.h"
#include "app/tag_document.h"
#include "editing/generic_encoding_editor.h"
#include "lumen/button.h"
#include "lumen/dialogs.h"
#include "lumen/edit_box.h"
#include "platform/memory_stream.h"
#include "tests/support/temp_dir.h"

namespace {

using lumen::FXDialogAnswers;
namespace fs = std::filesystem;
using Kind = TPictureObject::Kind;

const std::string kCorpus = std::string(VELLORO_CORPUS_DIR) + "/mutagen/";

std::string CopyCorpus(const testsupport::TTempDir& dir, const std::string& name) {
  const std::string target = dir.File(name);
  fs::copy_file(kCorpus + name, target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  return target;
}

TPictureObject Solid(Kind kind, int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  return TPictureObject{kind, image};
}

// What the document shows: every value, and per picture its identity, type,
// description and decoded size.
struct TState {
  std::map<TEncoderProp, QString> Values;
  struct TPicture {
    uint64_t Id;
    TArtworkType Type;
    std::u16string Description;
    QSize Size;
    bool operator==(const TPicture&) const = default;
  };
  std::vector<TPicture> Pictures;
  bool operator==(const TState&) const = default;
};

TState StateOf(const TTagDocument& document) {
  TState state;
  for (const TTagField* field : SavedFields()) {
    if (document.Supports(field->Prop)) state.Values[field->Prop] = document.Value(field->Prop);
  }
  for (int i = 0; i < document.PictureCount(); ++i) {
    const TDocumentPicture& picture = document.Pictures()[static_cast<size_t>(i)];
    const auto decoded = document.PictureObject(i);
    state.Pictures.push_back({picture.Id, picture.Type, picture.Description,
                              decoded ? decoded->Image.size() : QSize()});
  }
  return state;
}

std::string Describe(const TState& state) {
  std::string text;
  for (const auto& [prop, value] : state.Values) {
    text += std::to_string(static_cast<int>(prop)) + "=" + value.toStdString() + "; ";
  }
  for (const auto& picture : state.Pictures) {
    text += "[" + std::to_string(static_cast<int>(picture.Type)) + " " +
            QString::fromStdU16String(picture.Description).toStdString() + " " +
            std::to_string(picture.Size.width()) + "x" + std::to_string(picture.Size.height()) + "] ";
  }
  return text;
}

class TagDocumentTest : public testing::Test {
 protected:
  void SetUp() override {
    FXDialogAnswers::Clear();
    FXDialogAnswers::SetFailWhenEmpty(true);
  }
  void TearDown() override {
    EXPECT_TRUE(FXDialogAnswers::Failures().isEmpty())
        << "unexpected dialog: " << FXDialogAnswers::Failures().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(FXDialogAnswers::Pending(), 0);
    FXDialogAnswers::Clear();
  }
  testsupport::TTempDir FDir;
};

// One of the user's steps and what it leaves in the document.
struct TStep {
  const char* Name;
  std::function<void(TTagDocument&)> Do;
  std::function<void(const TTagDocument&)> Check;
};

std::vector<TStep> Steps() {
  const auto value = [](const TTagDocument& d, TEncoderProp prop) { return d.Value(prop).toStdString(); };
  return {
      {"type a title",
       [](TTagDocument& d) {
         // Three keystrokes in one field are one step.
         d.EditField(TEncoderProp::Title, QStringLiteral("N"));
         d.EditField(TEncoderProp::Title, QStringLiteral("Ne"));
         d.EditField(TEncoderProp::Title, QStringLiteral("New title"));
         d.EndFieldEdit();
       },
       [value](const TTagDocument& d) { EXPECT_EQ(value(d, TEncoderProp::Title), "New title"); }},
      {"type an artist", [](TTagDocument& d) { d.EditField(TEncoderProp::Artist, QStringLiteral("Band")); },
       [value](const TTagDocument& d) { EXPECT_EQ(value(d, TEncoderProp::Artist), "Band"); }},
      {"same as artist", [](TTagDocument& d) { d.SameAsArtist(); },
       [value](const TTagDocument& d) { EXPECT_EQ(value(d, TEncoderProp::AlbumArtist), "Band"); }},
      {"this song is a single", [](TTagDocument& d) { d.ThisSongIsASingle(); },
       [value](const TTagDocument& d) { EXPECT_EQ(value(d, TEncoderProp::Album), "New title - Single"); }},
      {"lyrics", [](TTagDocument& d) { d.SetLyrics(QStringLiteral("one\ntwo")); },
       [value](const TTagDocument& d) { EXPECT_EQ(value(d, TEncoderProp::Lyrics), "one\ntwo"); }},
      {"type a year", [](TTagDocument& d) { d.EditField(TEncoderProp::Year, QStringLiteral("1999")); },
       [value](const TTagDocument& d) { EXPECT_EQ(value(d, TEncoderProp::Year), "1999"); }},
      {"add a picture",
       [](TTagDocument& d) {
         d.AddPicture(Solid(Kind::PNG, 20, 20, Qt::red), TArtworkType::Band, QStringLiteral("band photo"));
       },
       [](const TTagDocument& d) {
         ASSERT_GE(d.PictureCount(), 1);
         EXPECT_EQ(d.Pictures().back().Description, u"band photo");
         EXPECT_EQ(d.Pictures().back().MimeType, u"image/png");
       }},
      {"replace the pictures", [](TTagDocument& d) { d.ReplacePictures(Solid(Kind::JPEG, 30, 30, Qt::blue)); },
       [](const TTagDocument& d) {
         ASSERT_EQ(d.PictureCount(), 1);
         EXPECT_EQ(d.Pictures()[0].Type, TArtworkType::Cover);
         EXPECT_EQ(d.Pictures()[0].MimeType, u"image/jpeg");
       }},
      {"add a wide picture",
       [](TTagDocument& d) { d.AddPicture(Solid(Kind::PNG, 40, 20, Qt::green), TArtworkType::Media, QString()); },
       [](const TTagDocument& d) { ASSERT_EQ(d.PictureCount(), 2); }},
      {"crop it", [](TTagDocument& d) { d.CropPicture(1, TCropAlignment::Center); },
       [](const TTagDocument& d) {
         ASSERT_EQ(d.PictureCount(), 2);
         EXPECT_EQ(d.PictureObject(1)->Image.size(), QSize(20, 20));
         EXPECT_EQ(d.Pictures()[1].Type, TArtworkType::Media) << "a crop keeps the type";
       }},
      {"resize it", [](TTagDocument& d) { EXPECT_EQ(d.ResizePicture(1, 64), TResizeResult::Done); },
       [](const TTagDocument& d) { EXPECT_EQ(d.PictureObject(1)->Image.size(), QSize(64, 64)); }},
      {"change its type", [](TTagDocument& d) { d.SetPictureType(1, TArtworkType::BandLogo); },
       [](const TTagDocument& d) { EXPECT_EQ(d.Pictures()[1].Type, TArtworkType::BandLogo); }},
      {"describe it", [](TTagDocument& d) { d.SetPictureDescription(1, QStringLiteral("logo")); },
       [](const TTagDocument& d) { EXPECT_EQ(d.Pictures()[1].Description, u"logo"); }},
      {"delete the first picture", [](TTagDocument& d) { d.DeletePicture(0); },
       [](const TTagDocument& d) {
         ASSERT_EQ(d.PictureCount(), 1);
         EXPECT_EQ(d.Pictures()[0].Description, u"logo");
       }},
  };
}

TEST_F(TagDocumentTest, HistoryOfStepsUndoneAndRedone) {
  for (const char* name : {"silence-44-s.flac", "silence-44-s.mp3"}) {
    SCOPED_TRACE(name);
    const std::string path = CopyCorpus(FDir, name);
    const std::vector<uint8_t> original = testsupport::ReadFileBytes(path);
    TTagDocument document;
    ASSERT_TRUE(document.Open(QString::fromStdString(path)));
    EXPECT_FALSE(document.Modified());
    EXPECT_FALSE(document.CanSave()) << "nothing to save after an open";
    EXPECT_EQ(document.StepCount(), 0);

    // Forwards: each step is one step of the history, and its effect shows.
    const std::vector<TStep> steps = Steps();
    std::vector<TState> before;
    for (const TStep& step : steps) {
      SCOPED_TRACE(step.Name);
      before.push_back(StateOf(document));
      step.Do(document);
      step.Check(document);
      EXPECT_EQ(document.StepCount(), static_cast<int>(before.size()));
      EXPECT_TRUE(document.Modified());
      EXPECT_TRUE(document.CanSave());
      EXPECT_NE(StateOf(document), before.back()) << "the step changed something";
    }
    const TState done = StateOf(document);
    EXPECT_EQ(document.Editor()->GetArtworkCount(), before.front().Pictures.size())
        << "pictures reach the editor only when saved";

    // Backwards, one step at a time: each undo restores exactly the state
    // before its step.
    for (size_t i = steps.size(); i-- > 0;) {
      SCOPED_TRACE(steps[i].Name);
      ASSERT_TRUE(document.CanUndo());
      document.Undo();
      EXPECT_EQ(StateOf(document), before[i]) << Describe(StateOf(document)) << "\nwanted " << Describe(before[i]);
      EXPECT_EQ(document.Modified(), i > 0);
    }
    EXPECT_FALSE(document.CanUndo());
    // Undone to the state of the open: not modified, nothing to save, and
    // the file is as it was.
    EXPECT_FALSE(document.Modified());
    EXPECT_FALSE(document.CanSave());
    EXPECT_EQ(testsupport::ReadFileBytes(path), original);

    // Forwards again, then saved: the file has every step.
    while (document.CanRedo()) document.Redo();
    EXPECT_EQ(StateOf(document), done);
    ASSERT_TRUE(document.Save());
    EXPECT_FALSE(document.Modified());
    EXPECT_FALSE(document.CanSave());
    auto check = TGenericEncodingEditor::CreateNew(fs::path(path).extension().u16string());
    ASSERT_EQ(check->LoadFromFile(path), TEncodingProcessStatus::Success);
    EXPECT_EQ(check->GetTitle(), u"New title");
    EXPECT_EQ(check->GetAlbum(), u"New title - Single");
    EXPECT_EQ(check->GetAlbumArtist(), u"Band");
    EXPECT_EQ(check->GetLyrics(), u"one\ntwo");
    EXPECT_EQ(check->GetYear(), 1999u);
    ASSERT_EQ(check->GetArtworkCount(), 1u);
    TArtworkType type{};
    std::u16string description;
    const auto logo = GetArtwork(*check, 0, type, description);
    ASSERT_TRUE(logo.has_value());
    EXPECT_EQ(type, TArtworkType::BandLogo);
    EXPECT_EQ(description, u"logo");
    EXPECT_EQ(logo->Image.size(), QSize(64, 64));

    // The save is the new clean point: one step back is a change again, and
    // forward once more is clean.
    document.Undo();
    EXPECT_TRUE(document.Modified());
    document.Redo();
    EXPECT_FALSE(document.Modified());
    // Opening starts an empty history.
    ASSERT_TRUE(document.Open(QString::fromStdString(path)));
    EXPECT_EQ(document.StepCount(), 0);
    EXPECT_FALSE(document.CanUndo());
  }
}

TEST_F(TagDocumentTest, TypingJoinsIntoOneStepUntilTheFieldIsLeft) {
  const std::string path = CopyCorpus(FDir, "silence-44-s.mp3");
  TTagDocument document;
  ASSERT_TRUE(document.Open(QString::fromStdString(path)));
  const QString title = document.Value(TEncoderProp::Title);

  // Typing back to where it started leaves nothing to take back.
  document.EditField(TEncoderProp::Title, title + QStringLiteral("x"));
  EXPECT_TRUE(document.Modified());
  document.EditField(TEncoderProp::Title, title);
  EXPECT_EQ(document.StepCount(), 0);
  EXPECT_FALSE(document.Modified());

  // A new step when the field is left, and when another field is typed in.
  document.EditField(TEncoderProp::Title, QStringLiteral("a"));
  document.EndFieldEdit();
  document.EditField(TEncoderProp::Title, QStringLiteral("ab"));
  document.EditField(TEncoderProp::Artist, QStringLiteral("c"));
  document.EditField(TEncoderProp::Title, QStringLiteral("abd"));
  EXPECT_EQ(document.StepCount(), 4);
  EXPECT_EQ(document.UndoText(), QStringLiteral("Typing in Title"));

  // Typing after an undo does not join the step that was taken back.
  document.Undo();
  document.EditField(TEncoderProp::Title, QStringLiteral("abz"));
  EXPECT_EQ(document.StepCount(), 4);
  document.Undo();
  EXPECT_EQ(document.Value(TEncoderProp::Title), QStringLiteral("ab"));

  // Typing what a field holds, or into a field the editor lacks, is no step;
  // nor is a command that changes nothing.
  document.EditField(TEncoderProp::Artist, QStringLiteral("c"));
  document.EditField(TEncoderProp::Rating, QStringLiteral("3"));
  document.Apply(QStringLiteral("nothing"), {{{TEncoderProp::Artist, QStringLiteral("c")}}, std::nullopt});
  EXPECT_EQ(document.StepCount(), 4) << "three steps and the one undone";
  EXPECT_TRUE(document.CanRedo());
}

// A command of several fields and new pictures, as a song applied from the
// catalogue makes it, is one step; fields the file's editor lacks are left
// out.
TEST_F(TagDocumentTest, ACommandOfManyFieldsIsOneStep) {
  const std::string path = CopyCorpus(FDir, "silence-2s-PCM-44100-16-ID3v23.wav");
  TTagDocument document;
  ASSERT_TRUE(document.Open(QString::fromStdString(path)));
  const TState opened = StateOf(document);
  TTagChange change;
  change.Fields = {{TEncoderProp::Title, QStringLiteral("Song")},
                   {TEncoderProp::Artist, QStringLiteral("Singer")},
                   {TEncoderProp::AlbumArtist, QStringLiteral("not kept by WAVE")},
                   {TEncoderProp::Year, QStringLiteral("2001")}};
  change.Pictures = TPictureList{TTagDocument::MakePicture(Solid(Kind::JPEG, 8, 8, Qt::red), TArtworkType::Cover, u"")};
  document.Apply(QStringLiteral("Load song"), change);
  EXPECT_EQ(document.StepCount(), 1);
  EXPECT_EQ(document.UndoText(), QStringLiteral("Load song"));
  EXPECT_EQ(document.Value(TEncoderProp::Title), QStringLiteral("Song"));
  EXPECT_EQ(document.Value(TEncoderProp::Year), QStringLiteral("2001"));
  EXPECT_EQ(document.Value(TEncoderProp::AlbumArtist), QString());
  EXPECT_EQ(document.PictureCount(), 0) << "WAVE keeps no pictures";
  document.Undo();
  EXPECT_EQ(StateOf(document), opened);
  EXPECT_FALSE(document.Modified());
}

// Save writes only what changed among the pictures: the ones kept stay as
// the tag stores them, even one the editor could not give back.
TEST_F(TagDocumentTest, PicturesTheEditorKeepsAreNotWrittenAgain) {
  // An editor whose second picture cannot be read back.
  class TOneUnreadable : public TGenericEncodingEditor {
   public:
    TEncoderProperties SupportedProperties() const override { return {TEncoderProp::Artwork}; }
    TEncoderFeatures SupportedFeatures() const override { return {TEncoderFeature::Reading}; }
    void DeleteAllData() override { Pictures.clear(); }
    uint32_t GetArtworkCount() override { return static_cast<uint32_t>(Pictures.size()); }
    void AddArtworkS(TStream& stream, TArtworkType, std::u16string_view, std::u16string_view description) override {
      ++Adds;
      Pictures.push_back(std::u16string(description));
      (void)stream;
    }
    std::unique_ptr<TStream> GetArtworkS(int32_t index, TArtworkType& type, std::u16string& mime,
                                         std::u16string& description) override {
      if (index < 0 || index >= static_cast<int32_t>(Pictures.size())) return nullptr;
      type = TArtworkType::Cover;
      mime = u"image/png";
      description = Pictures[static_cast<size_t>(index)];
      if (description == u"unreadable") return nullptr;
      return std::make_unique<TMemoryStream>(std::vector<uint8_t>{1, 2, 3});
    }
    bool GetArtworkInfo(int32_t index, TArtworkType& type, std::u16string& mime, std::u16string& description,
                        uint64_t& size) override {
      if (index < 0 || index >= static_cast<int32_t>(Pictures.size())) return false;
      type = TArtworkType::Cover;
      mime = u"image/png";
      description = Pictures[static_cast<size_t>(index)];
      size = 3;
      return true;
    }
    void DeleteArtwork(int32_t index) override { Pictures.erase(Pictures.begin() + index); }
    void DeleteAllArtworks() override { Pictures.clear(); }
    TEncodingProcessStatus LoadFromFile(const std::string&) override { return TEncodingProcessStatus::Success; }
    TEncodingProcessStatus SaveToFile(const std::string&) override { return TEncodingProcessStatus::Success; }

    std::vector<std::u16string> Pictures{u"first", u"unreadable", u"third"};
    int Adds = 0;
  };
  auto owned = std::make_unique<TOneUnreadable>();
  TOneUnreadable& editor = *owned;
  TTagDocument document;
  document.OpenEditor(std::move(owned));
  ASSERT_EQ(document.PictureCount(), 3);
  EXPECT_FALSE(document.Pictures()[1].Bytes) << "the unreadable picture has no bytes";

  // Nothing changed: nothing is written.
  ASSERT_TRUE(document.StoreInEditor());
  EXPECT_EQ(editor.Adds, 0);

  // Deleting the last and adding one: the unreadable picture stays where it
  // is, and only the new one is added.
  document.DeletePicture(2);
  document.AddPicture(Solid(Kind::PNG, 4, 4, Qt::red), TArtworkType::Cover, QStringLiteral("new"));
  ASSERT_TRUE(document.StoreInEditor());
  EXPECT_EQ(editor.Pictures, (std::vector<std::u16string>{u"first", u"unreadable", u"new"}));
  EXPECT_EQ(editor.Adds, 1);

  // Deleting the first would have to move nothing either.
  document.DeletePicture(0);
  ASSERT_TRUE(document.StoreInEditor());
  EXPECT_EQ(editor.Pictures, (std::vector<std::u16string>{u"unreadable", u"new"}));
  EXPECT_EQ(editor.Adds, 1);

  // Undoing that delete needs "first" before the unreadable one, which cannot
  // be moved: the editor is left as it was and the store says so.
  document.Undo();
  EXPECT_FALSE(document.StoreInEditor());
  EXPECT_EQ(editor.Pictures, (std::vector<std::u16string>{u"unreadable", u"new"}));
}

// ------------------------------------------------------------- the window --

class UndoWindowTest : public TagDocumentTest {
 protected:
  void Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers, const QString& text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
  }
  lumen::FXEdit* Edit(const char* name) { return FWindow.findChild<lumen::FXEdit*>(QString::fromLatin1(name)); }
  lumen::FXButton* Button(const char* name) { return FWindow.findChild<lumen::FXButton*>(QString::fromLatin1(name)); }

  TFormMain FWindow;
};

// Ctrl+Z in a focused box takes back the box's typing first, and Ctrl+Y makes
// it again; with none of its own left they are the window's undo and redo.
TEST_F(UndoWindowTest, CtrlZGoesToTheBoxFirstThenToTheWindow) {
  const std::string path = CopyCorpus(FDir, "silence-44-s.mp3");
  const std::vector<uint8_t> original = testsupport::ReadFileBytes(path);
  FWindow.OpenSongFile(QString::fromStdString(path));
  lumen::FXEdit* title = Edit("FXEdit1");
  ASSERT_NE(title, nullptr);
  const QString before = title->Text();
  title->SetPosition(title->TextLength());
  EXPECT_FALSE(Button("ButtonUndo")->isEnabled());
  EXPECT_FALSE(Button("ButtonSave")->isEnabled());

  Key(title, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  Key(title, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
  EXPECT_EQ(title->Text(), before + QStringLiteral("ab"));
  EXPECT_EQ(FWindow.Document().Value(TEncoderProp::Title), before + QStringLiteral("ab"));
  EXPECT_EQ(FWindow.Document().StepCount(), 1) << "typing in one box is one step";
  EXPECT_TRUE(Button("ButtonUndo")->isEnabled());
  EXPECT_TRUE(Button("ButtonSave")->isEnabled());
  EXPECT_EQ(Button("ButtonUndo")->toolTip(), QStringLiteral("Undo typing in title"));

  // The box's own undo, a keystroke at a time; the document follows, and
  // typing back to the start leaves the window unmodified.
  Key(title, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(title->Text(), before + QStringLiteral("a"));
  EXPECT_EQ(FWindow.Document().Value(TEncoderProp::Title), before + QStringLiteral("a"));
  Key(title, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(title->Text(), before);
  EXPECT_FALSE(FWindow.Modified());
  EXPECT_FALSE(Button("ButtonSave")->isEnabled()) << "nothing to save";
  EXPECT_FALSE(Button("ButtonUndo")->isEnabled());

  // The box's own redo makes the typing again, and the document follows.
  Key(title, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(title->Text(), before + QStringLiteral("a"));
  EXPECT_EQ(FWindow.Document().Value(TEncoderProp::Title), before + QStringLiteral("a"));
  EXPECT_TRUE(FWindow.Modified());
  Key(title, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(FWindow.Modified());

  // Typed again and left: the box forgets its typing, and Ctrl+Z there takes
  // the whole step back through the window.
  Key(title, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(title, &out);
  EXPECT_FALSE(title->UndoAvailable());
  Key(title, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(title->Text(), before);
  EXPECT_FALSE(FWindow.Modified());
  EXPECT_TRUE(Button("ButtonRedo")->isEnabled());
  EXPECT_FALSE(title->RedoAvailable()) << "the window's undo is not the box's";

  // Redo with either key, from the box or the window; the buttons too.
  Key(title, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(title->Text(), before + QStringLiteral("x"));
  Button("ButtonUndo")->Click();
  EXPECT_EQ(title->Text(), before);
  Key(&FWindow, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(title->Text(), before + QStringLiteral("x"));
  Key(&FWindow, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(title->Text(), before);

  // Back at the state of the open, Save is off and Ctrl+S writes nothing.
  Key(&FWindow, Qt::Key_S, Qt::ControlModifier);
  FWindow.SaveClick();
  EXPECT_EQ(testsupport::ReadFileBytes(path), original);
  Button("ButtonRedo")->Click();
  EXPECT_TRUE(Button("ButtonSave")->isEnabled());
  FWindow.SaveClick();
  EXPECT_FALSE(FWindow.Modified());
  auto check = TGenericEncodingEditor::CreateNew(u".mp3");
  ASSERT_EQ(check->LoadFromFile(path), TEncodingProcessStatus::Success);
  EXPECT_EQ(QString::fromStdU16String(check->GetTitle()), before + QStringLiteral("x"));
}

// Commands, pictures and lyrics in the window are steps too; the rows and
// the strip follow an undo.
TEST_F(UndoWindowTest, RowsAndStripFollowTheHistory) {
  const std::string path = CopyCorpus(FDir, "silence-44-s.flac");
  FWindow.OpenSongFile(QString::fromStdString(path));
  Edit("FXEdit2")->ReplaceTextAsUser(0, Edit("FXEdit2")->TextLength(), QStringLiteral("Someone"));
  FWindow.SameAsArtistClick();
  EXPECT_EQ(Edit("FXEdit9")->Text(), QStringLiteral("Someone"));
  FWindow.SetFullLyrics(QStringLiteral("a\nb"));
  EXPECT_EQ(Edit("FXEdit8")->Text(), QStringLiteral("a b"));
  FWindow.ArtworkStrip()->DeleteSelectedArtwork();
  EXPECT_EQ(FWindow.ArtworkStrip()->CounterText(), QStringLiteral("0/0"));
  EXPECT_FALSE(FWindow.ArtworkCover()->HasPicture());

  FWindow.UndoClick();
  EXPECT_EQ(FWindow.ArtworkStrip()->CounterText(), QStringLiteral("1/1"));
  EXPECT_TRUE(FWindow.ArtworkCover()->HasPicture());
  FWindow.UndoClick();
  EXPECT_EQ(Edit("FXEdit8")->Text(), QString());
  FWindow.UndoClick();
  EXPECT_EQ(Edit("FXEdit9")->Text(), QString());
  FWindow.UndoClick();
  EXPECT_EQ(Edit("FXEdit2")->Text(), QStringLiteral("piman"));
  EXPECT_FALSE(FWindow.Modified());
  // Closing after undoing everything asks nothing.
  EXPECT_TRUE(FWindow.CloseQuery());
}

}  // namespace
