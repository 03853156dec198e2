/*
 * Keeps an open file's tag values and pictures in memory, apart from the editor object that reads
 * and writes the file, and makes user changes undoable. Open loads the file through the editor and
 * copies its values and pictures out. EditField and Apply turn a change into a TTagStep; pushing
 * that on the history runs its redo, which writes the value and emits the signal listeners follow.
 * Save goes the other way: StoreInEditor hands values and pictures to the editor, the editor
 * writes the file, and the history is marked clean, which is what Modified reads.
 */
#include "app/tag_document.h"

#include <QFileInfo>
#include <QUndoStack>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "lumen/dialogs.h"
#include "lumen/rating.h"
#include "platform/memory_stream.h"

namespace {

std::u16string ToU16(const QString& text) { return text.toStdU16String(); }
QString FromU16(const std::u16string& text) { return QString::fromStdU16String(text); }
std::string ToPath(const QString& path) { return path.toStdString(); }

// One counter serves all documents of the process. The first id is 1, so 0 is not handed out.
uint64_t NextPictureId() {
  static uint64_t next = 0;
  return ++next;
}

// How many steps the history keeps. A step that replaces pictures keeps the
// old ones' bytes; a hundred steps of large covers is still a modest amount.
constexpr int kHistoryLimit = 100;

QString FieldCaption(TEncoderProp prop) {
  const TTagField* field = ValueField(prop);
  return field != nullptr ? QString::fromLatin1(field->Caption) : QString();
}

}  // namespace

// Directories and missing files give false. The error_code overload makes a failed lookup return
// false instead of throwing.
bool IsExistingFile(const QString& path) {
  std::error_code error;
  return !path.isEmpty() && std::filesystem::is_regular_file(std::filesystem::path(ToPath(path)), error);
}

// Only the last suffix counts, with its dot: "a.tar.gz" gives ".gz". A name without one gives an
// empty string.
QString FileExtension(const QString& path) {
  const QString suffix = QFileInfo(path).suffix();
  return suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix;
}

// The whole text must be a number in range: "12" gives 12, while "12a", an empty text or one too
// large for 64 bits gives 0.
int64_t NumericFieldValue(const QString& text) {
  bool ok = false;
  const qlonglong value = text.toLongLong(&ok, 10);
  return ok ? static_cast<int64_t>(value) : 0;
}

// ------------------------------------------------------------------ a step --

// One step of the history: field values and, optionally, the picture list,
// each with what it was before. Typing steps carry the session they belong
// to and take in the next keystroke of the same session and field.
class TTagStep : public QUndoCommand {
 public:
  // An absent picture list means that the step leaves the pictures alone; an empty list means that
  // it removes them all. Session -1 marks a step that must not merge.
  TTagStep(TTagDocument& document, const QString& name, std::vector<TTagDocument::TFieldChange> fields,
           std::optional<TPictureList> picturesBefore, std::optional<TPictureList> picturesAfter, int session)
      : QUndoCommand(name),
        FDocument(document),
        FFields(std::move(fields)),
        FPicturesBefore(std::move(picturesBefore)),
        FPicturesAfter(std::move(picturesAfter)),
        FSession(session) {}

  // QUndoStack offers a new command for merging only when both ids are equal and not -1. All
  // typing steps share id 1, so mergeWith has to compare session and field itself.
  int id() const override { return FSession >= 0 ? 1 : -1; }

  // Typing "a" and then "b" into an empty field pushes ""->"a" and "a"->"ab". The second is folded
  // into the first, leaving ""->"ab", which one undo takes back.
  bool mergeWith(const QUndoCommand* other) override {
    const auto* next = dynamic_cast<const TTagStep*>(other);
    if (next == nullptr || next->FSession != FSession || FFields.size() != 1 || next->FFields.size() != 1 ||
        next->FFields[0].Prop != FFields[0].Prop || FPicturesAfter || next->FPicturesAfter) {
      return false;
    }
    FFields[0].After = next->FFields[0].After;
    // Typed back to where the step began: there is nothing to take back.
    setObsolete(FFields[0].After == FFields[0].Before);
    // True makes the stack discard the newer command, whose value now lives in this one. A step
    // marked obsolete above is removed as well.
    return true;
  }

  // QUndoStack::push calls this too, so it is also how a new change first reaches the document.
  void redo() override {
    for (const auto& change : FFields) FDocument.SetFieldValue(change.Prop, change.After);
    if (FPicturesAfter) FDocument.SetPictureList(*FPicturesAfter);
  }

  // Takes the fields back in the reverse of the order in which redo set them.
  void undo() override {
    for (auto change = FFields.rbegin(); change != FFields.rend(); ++change) {
      FDocument.SetFieldValue(change->Prop, change->Before);
    }
    if (FPicturesBefore) FDocument.SetPictureList(*FPicturesBefore);
  }

 private:
  TTagDocument& FDocument;
  std::vector<TTagDocument::TFieldChange> FFields;
  // Apply fills this together with FPicturesAfter or leaves both empty, so undo and redo agree on
  // whether pictures are touched.
  std::optional<TPictureList> FPicturesBefore;
  std::optional<TPictureList> FPicturesAfter;
  int FSession;
};

// ---------------------------------------------------------------- the file --

TTagDocument::TTagDocument(QObject* parent) : QObject(parent), FHistory(std::make_unique<QUndoStack>()) {
  // Qt accepts a limit only while the stack is empty, so it is set before any step exists. When
  // more steps than this follow a save, the saved state falls out of the history and undoing no
  // longer reaches it.
  FHistory->setUndoLimit(kHistoryLimit);
  connect(FHistory.get(), &QUndoStack::cleanChanged, this, [this](bool clean) {
    emit modifiedChanged(!clean);
    emit stateChanged();
  });
  // One push or undo can fire several of these signals, so stateChanged may arrive more than once
  // for a single change.
  connect(FHistory.get(), &QUndoStack::indexChanged, this, [this] { emit stateChanged(); });
  connect(FHistory.get(), &QUndoStack::canUndoChanged, this, [this] { emit stateChanged(); });
  connect(FHistory.get(), &QUndoStack::canRedoChanged, this, [this] { emit stateChanged(); });
}

// A QUndoStack clears itself when destroyed and emits while doing so; unblocked, that would run
// the constructor's lambdas on a document that is being torn down.
TTagDocument::~TTagDocument() {
  // The steps refer to the document; they go first, without signals.
  FHistory->blockSignals(true);
  FHistory.reset();
}

bool TTagDocument::Supports(TEncoderProp prop) const { return FEditor != nullptr && FEditor->Supports(prop); }

// Follows the history, not a flag: undoing back to the saved step makes the document unmodified
// again.
bool TTagDocument::Modified() const { return !FHistory->isClean(); }

// A new tag the user agreed to can be saved without any edit.
bool TTagDocument::CanSave() const { return IsOpen() && !FReadOnly && (Modified() || FNewTag); }

// Unsaved changes are dropped without a question, so callers ask first, as Reload does. A path
// that does not exist leaves the current file open; each later failure ends with no file open.
bool TTagDocument::Open(const QString& path) {
  if (!IsExistingFile(path)) {
    lumen::QuickMessage(QStringLiteral("That file does not exist!"));
    return false;
  }
  // Every open starts from nothing, so nothing of an earlier file stays.
  Close();

  std::unique_ptr<TGenericEncodingEditor> editor;
  try {
    editor = TGenericEncodingEditor::CreateNew(ToU16(FileExtension(path)));
  } catch (...) {
    // An exception and a null editor are handled alike, by the message below.
    editor.reset();
  }
  if (!editor) {
    lumen::QuickMessage(QStringLiteral("Could not open that file. File extension type is not supported."));
    return false;
  }
  FEditor = std::move(editor);
  FFile = path;
  // Read-only here means that the editor cannot write this format; file permissions are not looked
  // at.
  FReadOnly = !FEditor->Supports(TEncoderFeature::Writing);
  // Listeners already find the editor and the path set, but the values and pictures are still
  // empty.
  emit opening(path);

  TEncodingProcessStatus status = TEncodingProcessStatus::Unknown;
  try {
    status = FEditor->LoadFromFile(ToPath(path));
  } catch (...) {
    lumen::QuickMessage(QStringLiteral("An error occured. The file could not be opened"));
    Close();
    return false;
  }
  if (status == TEncodingProcessStatus::TagNotFound) {
    const int answer = lumen::QuickDialog(
        QStringLiteral("No tag found. Would you like to write a new tag to the file when saving?"),
        lumen::FXButtons({lumen::FXStandardButton::Yes, lumen::FXStandardButton::No}));
    // Any answer other than Yes gives up the open.
    if (answer != lumen::mrYes) {
      Close();
      return false;
    }
    // Saving writes the new tag even before anything is typed.
    FNewTag = true;
  } else if (status != TEncodingProcessStatus::Success) {
    lumen::QuickMessage(QStringLiteral("Error loading that file, error status: \r") +
                        FromU16(EncodingStatusToString(status)));
    Close();
    return false;
  }
  try {
    // A file without a tag shows its rows empty, as the editor supports them.
    ReadValues();
    ReadPictures();
  } catch (...) {
    lumen::QuickMessage(QStringLiteral("An error occured. The file could not be opened"));
    Close();
    return false;
  }
  // Loading fills the values without making steps, and the emptied history makes the loaded state
  // the clean one.
  FHistory->clear();
  emit opened();
  emit stateChanged();
  return true;
}

// Takes over an editor that needs no loading from a path. The path stays empty, so Reload does
// nothing; a null editor just closes the document.
void TTagDocument::OpenEditor(std::unique_ptr<TGenericEncodingEditor> editor) {
  Close();
  if (!editor) return;
  FEditor = std::move(editor);
  FReadOnly = !FEditor->Supports(TEncoderFeature::Writing);
  ReadValues();
  ReadPictures();
  FHistory->clear();
  emit opened();
  emit stateChanged();
}

// Also runs at the start of an open, so closed is emitted even when no file was open.
void TTagDocument::Close() {
  FEditor.reset();
  FFile.clear();
  FReadOnly = false;
  FNewTag = false;
  FValues.clear();
  FBitRate.reset();
  FPlayTime.reset();
  FPictures.clear();
  FEditorPictures.clear();
  FTypingIn.reset();
  NewSession();
  // Clearing the history emits signals, so it comes after the resets: listeners that ask the
  // document then find it empty. The steps are deleted, not undone.
  FHistory->clear();
  emit closed();
  emit stateChanged();
}

// Only fields the editor supports get an entry in FValues, and SetFieldValue ignores a field
// without one. Bit rate and play time are kept apart as numbers.
void TTagDocument::ReadValues() {
  FValues.clear();
  FBitRate.reset();
  FPlayTime.reset();
  TGenericEncodingEditor& editor = *FEditor;
  for (const TTagField& field : TagFields()) {
    if (field.IsPicture() || !editor.Supports(field.Prop)) continue;
    if (field.Prop == TEncoderProp::Bitrate) {
      FBitRate = field.GetNumber(editor);
    } else if (field.Prop == TEncoderProp::PlayTime) {
      FPlayTime = field.GetNumber(editor);
    } else if (field.IsText()) {
      FValues.emplace_back(field.Prop, FromU16(field.GetText(editor)));
    } else if (field.Kind == TFieldKind::Rating) {
      // The rating is held as a number of stars in text form; StoreInEditor turns it back into the
      // byte.
      FValues.emplace_back(field.Prop,
                           QString::number(lumen::FXRating::FromByte(static_cast<int>(field.GetNumber(editor)))));
    } else {
      FValues.emplace_back(field.Prop, QString::number(field.GetNumber(editor)));
    }
  }
}

// Position i in the list must be picture i of the editor, because StoreInEditor deletes by these
// positions.
void TTagDocument::ReadPictures() {
  FPictures.clear();
  FEditorPictures.clear();
  if (!FEditor->Supports(TEncoderProp::Artwork)) return;
  const auto count = static_cast<int32_t>(FEditor->GetArtworkCount());
  for (int32_t i = 0; i < count; ++i) {
    TDocumentPicture picture;
    picture.Id = NextPictureId();
    try {
      std::unique_ptr<TStream> stream = FEditor->GetArtworkS(i, picture.Type, picture.MimeType, picture.Description);
      if (stream) {
        auto bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(stream->Remaining()));
        stream->ReadBuffer(bytes->data(), static_cast<int64_t>(bytes->size()));
        picture.Bytes = std::move(bytes);
      } else {
        // Without a stream only type, MIME type and description are known; Bytes stays null.
        uint64_t size = 0;
        FEditor->GetArtworkInfo(i, picture.Type, picture.MimeType, picture.Description, size);
      }
    } catch (const std::exception&) {
      // A damaged picture stays in the file untouched; the strip reports it
      // when it is previewed.
      picture.Bytes.reset();
    }
    // Unreadable pictures are added too, or the positions after them would no longer match the
    // editor's.
    FPictures.push_back(std::move(picture));
  }
  // The baseline StoreInEditor compares with. The copy shares the picture bytes through their
  // pointers.
  FEditorPictures = FPictures;
}

// Changes only the editor, not the file. False means that the pictures could not be stored; the
// field values have been handed over by then.
bool TTagDocument::StoreInEditor() {
  if (!FEditor) return false;
  TGenericEncodingEditor& editor = *FEditor;
  for (const TTagField* field : SavedFields()) {
    if (!editor.Supports(field->Prop)) continue;
    const QString value = Value(field->Prop);
    if (field->IsText()) {
      field->SetText(editor, ToU16(value));
    } else if (field->Kind == TFieldKind::Rating) {
      field->SetNumber(editor, static_cast<uint32_t>(lumen::FXRating::ToByte(value.toInt())));
    } else {
      // The property keeps the low 32 bits of what the field holds.
      field->SetNumber(editor, static_cast<uint32_t>(NumericFieldValue(value)));
    }
  }
  if (!editor.Supports(TEncoderProp::Artwork) || FPictures == FEditorPictures) return true;

  // The contract only appends and deletes. The editor keeps the pictures it
  // already has in their order where the new list does too (so a picture it
  // could not give back need not move), deletes the others and appends the
  // rest. New pictures go in before anything is deleted: when the editor
  // refuses one, what was appended is taken out again and its pictures are as
  // they were.
  const TPictureList& before = FEditorPictures;
  // With A B C in the editor and A C D wanted, A and C are kept, D is appended to give A B C D,
  // and deleting B leaves A C D.
  std::vector<bool> keep(before.size(), false);
  size_t kept = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if (kept < FPictures.size() && before[i] == FPictures[kept]) {
      keep[i] = true;
      ++kept;
    }
  }
  // Checked before the editor's pictures are touched, so this refusal needs no clean-up. Moving a
  // picture means appending its bytes again: from A B to B A, B is kept, A is appended and the old
  // A is deleted.
  for (size_t i = kept; i < FPictures.size(); ++i) {
    if (!FPictures[i].Bytes) return false;  // a picture that could not be read cannot move
  }
  const auto oldCount = static_cast<int32_t>(before.size());
  int32_t added = 0;
  try {
    for (size_t i = kept; i < FPictures.size(); ++i) {
      const TDocumentPicture& picture = FPictures[i];
      TMemoryStream stream(*picture.Bytes);
      editor.AddArtworkS(stream, picture.Type, picture.MimeType, picture.Description);
      ++added;
    }
    // Catches an editor that drops a picture without throwing.
    if (static_cast<int32_t>(editor.GetArtworkCount()) != oldCount + added) throw EEditorError("picture refused");
  } catch (const std::exception&) {
    try {
      // Highest position first, so that each deletion leaves the remaining positions valid.
      for (int32_t i = oldCount + added - 1; i >= oldCount; --i) editor.DeleteArtwork(i);
    } catch (const std::exception&) {
    }
    return false;
  }
  try {
    // Runs from the end so that the positions still to be visited match keep. The appended
    // pictures lie behind them and move down.
    for (int32_t i = oldCount - 1; i >= 0; --i) {
      if (!keep[static_cast<size_t>(i)]) editor.DeleteArtwork(i);
    }
  } catch (const std::exception&) {
    // What the editor holds now is not known: read it again, so that the
    // next save starts from the truth.
    TPictureList wanted = FPictures;
    // This overwrites FPictures as well, which is why the wanted list is set aside and put back.
    ReadPictures();
    FPictures = std::move(wanted);
    return false;
  }
  FEditorPictures = FPictures;
  return true;
}

// Every failure returns before setClean, so unsaved changes still count as modified and the user
// can try again.
bool TTagDocument::Save() {
  if (!FEditor || FReadOnly) return false;
  // Typing after the save must start a step of its own, not grow the one being saved.
  EndFieldEdit();
  bool stored = false;
  try {
    stored = StoreInEditor();
  } catch (...) {
    stored = false;
  }
  if (!stored) {
    lumen::QuickMessage(QStringLiteral("An error occured. The file could not be written"));
    return false;
  }
  if (!IsExistingFile(FFile)) {
    lumen::QuickMessage(
        QStringLiteral("The file can no longer be found at It's location. It may have been renamed or deleted."));
    return false;
  }
  TEncodingProcessStatus status = TEncodingProcessStatus::Unknown;
  try {
    status = FEditor->SaveToFile(ToPath(FFile));
  } catch (...) {
    lumen::QuickMessage(QStringLiteral("An error occured. The file could not be written"));
    return false;
  }
  if (status != TEncodingProcessStatus::Success) {
    lumen::QuickMessage(QStringLiteral("Error saving the file tags, error status: \r") +
                        FromU16(EncodingStatusToString(status)));
    return false;
  }
  // Reset before setClean, whose signal may make a listener ask CanSave.
  FNewTag = false;
  FHistory->setClean();
  emit saved();
  // Needed when only a new tag was written: the history was clean already, so setClean emits
  // nothing.
  emit stateChanged();
  return true;
}

// True tells the caller to stop. False means that nothing was changed or the user chose to
// discard.
bool TTagDocument::KeepUnsavedChanges() {
  if (!Modified()) return false;
  const int answer = lumen::QuickDialog(QStringLiteral("Are you sure?"),
                                        QStringLiteral("You have unsaved changes. Discard them?"),
                                        lumen::FXButtons({lumen::FXStandardButton::Yes, lumen::FXStandardButton::No}));
  return answer != lumen::mrYes;
}

void TTagDocument::Reload() {
  if (KeepUnsavedChanges()) return;
  // A copy, because Open takes a reference and Close empties FFile on the way.
  const QString path = FFile;
  if (!path.isEmpty()) Open(path);
}

// ------------------------------------------------------------------ values --

QString TTagDocument::Value(TEncoderProp prop) const {
  // A field the editor does not support gives an empty string, just like one that is empty.
  for (const auto& [field, value] : FValues) {
    if (field == prop) return value;
  }
  return {};
}

// The steps write through here. An unchanged value emits nothing.
void TTagDocument::SetFieldValue(TEncoderProp prop, const QString& value) {
  for (auto& [field, current] : FValues) {
    if (field != prop) continue;
    if (current == value) return;
    current = value;
    emit fieldChanged(prop, value);
    return;
  }
}

void TTagDocument::SetPictureList(const TPictureList& pictures) {
  FPictures = pictures;
  emit picturesChanged();
}

void TTagDocument::PushStep(const QString& name, std::vector<TFieldChange> fields,
                            std::optional<TPictureList> picturesBefore, std::optional<TPictureList> picturesAfter,
                            int session) {
  // The stack owns the step, runs its redo at once and drops steps that were undone before. It may
  // merge the step into the last one.
  FHistory->push(
      new TTagStep(*this, name, std::move(fields), std::move(picturesBefore), std::move(picturesAfter), session));
}

// Called with the field's whole new text, not just the typed part. Successive calls for one field
// share a session and so merge into one step.
void TTagDocument::EditField(TEncoderProp prop, const QString& value) {
  const TTagField* field = ValueField(prop);
  if (field == nullptr || !field->Writable() || !Supports(prop)) return;
  const QString before = Value(prop);
  // Also ends the echo when a listener to fieldChanged passes the same value back.
  if (before == value) return;
  if (FTypingIn != prop) {
    NewSession();
    FTypingIn = prop;
  }
  PushStep(QStringLiteral("Typing in %1").arg(FieldCaption(prop)), {{prop, before, value}}, std::nullopt,
           std::nullopt, FSession);
}

void TTagDocument::EndFieldEdit() {
  FTypingIn.reset();
  NewSession();
}

// Makes one step of all the changes, so one undo takes them back together. Fields that are
// unknown, not writable or unsupported are skipped silently.
void TTagDocument::Apply(const QString& stepName, const TTagChange& change) {
  if (!IsOpen()) return;
  EndFieldEdit();
  std::vector<TFieldChange> fields;
  for (const auto& entry : change.Fields) {
    const TEncoderProp prop = entry.first;
    const QString& value = entry.second;
    const TTagField* field = ValueField(prop);
    if (field == nullptr || !field->Writable() || !Supports(prop)) continue;
    // A field named twice takes its last value.
    const auto earlier = std::find_if(fields.begin(), fields.end(), [prop](const TFieldChange& f) { return f.Prop == prop; });
    if (earlier != fields.end()) {
      earlier->After = value;
      continue;
    }
    fields.push_back({prop, Value(prop), value});
  }
  // Done after the loop, since a later entry for the same field may have brought it back to its
  // old value.
  std::erase_if(fields, [](const TFieldChange& f) { return f.Before == f.After; });
  std::optional<TPictureList> before;
  std::optional<TPictureList> after;
  if (change.Pictures && Supports(TEncoderProp::Artwork) && *change.Pictures != FPictures) {
    before = FPictures;
    after = *change.Pictures;
  }
  // Pushing an empty step would throw away the steps that can be redone.
  if (fields.empty() && !after) return;
  PushStep(stepName, std::move(fields), std::move(before), std::move(after), -1);
}

// An empty artist empties the album artist too.
void TTagDocument::SameAsArtist() {
  Apply(QStringLiteral("Same as artist"), {{{TEncoderProp::AlbumArtist, Value(TEncoderProp::Artist)}}, std::nullopt});
}

// Title "Blue" gives the album "Blue - Single".
void TTagDocument::ThisSongIsASingle() {
  Apply(QStringLiteral("This song is a single"),
        {{{TEncoderProp::Album, Value(TEncoderProp::Title) + QStringLiteral(" - Single")}}, std::nullopt});
}

void TTagDocument::SetLyrics(const QString& lyrics) {
  Apply(QStringLiteral("Lyrics"), {{{TEncoderProp::Lyrics, lyrics}}, std::nullopt});
}

// Out-of-range stars are clamped, so -1 is stored as "0".
void TTagDocument::SetRating(int stars) {
  Apply(QStringLiteral("Rating"),
        {{{TEncoderProp::Rating, QString::number(std::clamp(stars, 0, lumen::FXRating::kMaxStars))}}, std::nullopt});
}

// ---------------------------------------------------------------- pictures --

TDocumentPicture TTagDocument::MakePicture(const TPictureObject& picture, TArtworkType type,
                                           std::u16string description) {
  const std::u16string_view mime = PictureMimeType(picture.Class);
  // A picture class without a MIME type cannot be stored; callers get the exception before any
  // step is made.
  if (mime.empty()) throw EEditorError("Unsupported graphic type.");
  TDocumentPicture entry;
  entry.Type = type;
  entry.MimeType = std::u16string(mime);
  entry.Description = std::move(description);
  entry.Bytes = std::make_shared<const std::vector<uint8_t>>(SavePictureToBytes(picture));
  entry.Id = NextPictureId();
  return entry;
}

// The reference points into FPictures and must not be used after the list changes.
const TDocumentPicture& TTagDocument::PictureAt(int index) const {
  if (index < 0 || index >= PictureCount()) throw EEditorError("There is no picture at that index.");
  return FPictures[static_cast<size_t>(index)];
}

// Decodes the stored bytes on each call. A bad index, missing bytes or an unknown MIME type gives
// no picture instead of an exception. A maxSide of 0 or less passes no size limit.
std::optional<TPictureObject> TTagDocument::PictureObject(int index, int maxSide) const {
  if (index < 0 || index >= PictureCount()) return std::nullopt;
  const TDocumentPicture& picture = FPictures[static_cast<size_t>(index)];
  const std::optional<TPictureObject::Kind> kind = PictureKindOfMimeType(picture.MimeType);
  if (!picture.Bytes || !kind) return std::nullopt;
  if (maxSide > 0) return LoadPictureFromBytes(*kind, *picture.Bytes, maxSide);
  return LoadPictureFromBytes(*kind, *picture.Bytes);
}

void TTagDocument::AddPicture(const TPictureObject& picture, TArtworkType type, const QString& description) {
  // Apply would skip the pictures silently, so the refusal is raised here.
  if (!Supports(TEncoderProp::Artwork)) throw EEditorError("This file keeps no pictures.");
  TPictureList pictures = FPictures;
  pictures.push_back(MakePicture(picture, type, ToU16(description)));
  Apply(QStringLiteral("Add picture"), {{}, std::move(pictures)});
}

// Whatever the list held, it ends up with this one picture, as a cover without description.
void TTagDocument::ReplacePictures(const TPictureObject& picture) {
  if (!Supports(TEncoderProp::Artwork)) throw EEditorError("This file keeps no pictures.");
  Apply(QStringLiteral("Replace pictures"), {{}, TPictureList{MakePicture(picture, TArtworkType::Cover, u"")}});
}

void TTagDocument::DeletePicture(int index) {
  // Called for its range check only; erase below needs a valid index.
  PictureAt(index);
  TPictureList pictures = FPictures;
  pictures.erase(pictures.begin() + index);
  Apply(QStringLiteral("Delete picture"), {{}, std::move(pictures)});
}

// Does not check the index; callers have passed it through PictureAt.
void TTagDocument::ChangePicture(const QString& stepName, int index, TDocumentPicture changed) {
  TPictureList pictures = FPictures;
  pictures[static_cast<size_t>(index)] = std::move(changed);
  Apply(stepName, {{}, std::move(pictures)});
}

void TTagDocument::CropPicture(int index, TCropAlignment alignment) {
  const TDocumentPicture& stored = PictureAt(index);
  std::optional<TPictureObject> picture = PictureObject(index);
  if (!picture) throw EPictureError("The picture could not be read.");
  const QSize size = picture->Image.size();
  CropToSquare(*picture, alignment);
  // Leaves the stored bytes as they are: no new encoding and no step.
  if (picture->Image.size() == size) return;  // already square
  // The stored type and description are copied into the new entry before the list that holds them
  // is replaced.
  ChangePicture(QStringLiteral("Crop picture"), index, MakePicture(*picture, stored.Type, stored.Description));
}

// Only Done makes a step; with any other result the list stays as it was and the caller gets the
// reason.
TResizeResult TTagDocument::ResizePicture(int index, int64_t size) {
  const TDocumentPicture& stored = PictureAt(index);
  std::optional<TPictureObject> picture = PictureObject(index);
  if (!picture) throw EPictureError("The picture could not be read.");
  // The leading :: picks the free function, which this method's own name hides.
  const TResizeResult result = ::ResizePicture(*picture, size);
  if (result == TResizeResult::Done) {
    ChangePicture(QStringLiteral("Resize picture"), index, MakePicture(*picture, stored.Type, stored.Description));
  }
  return result;
}

void TTagDocument::SetPictureType(int index, TArtworkType type) {
  TDocumentPicture changed = PictureAt(index);
  if (changed.Type == type) return;
  changed.Type = type;
  // The changed copy counts as a new picture, though it shares its bytes with the old one.
  changed.Id = NextPictureId();
  ChangePicture(QStringLiteral("Picture type"), index, std::move(changed));
}

void TTagDocument::SetPictureDescription(int index, const QString& description) {
  TDocumentPicture changed = PictureAt(index);
  if (changed.Description == ToU16(description)) return;
  changed.Description = ToU16(description);
  changed.Id = NextPictureId();
  ChangePicture(QStringLiteral("Picture description"), index, std::move(changed));
}

// ----------------------------------------------------------------- history --

void TTagDocument::Undo() {
  // Typing after an undo then begins a new step instead of joining an earlier session.
  EndFieldEdit();
  FHistory->undo();
}

void TTagDocument::Redo() {
  EndFieldEdit();
  FHistory->redo();
}

bool TTagDocument::CanUndo() const { return FHistory->canUndo(); }
bool TTagDocument::CanRedo() const { return FHistory->canRedo(); }
QString TTagDocument::UndoText() const { return FHistory->undoText(); }
QString TTagDocument::RedoText() const { return FHistory->redoText(); }
// Includes the steps that were undone and can still be redone.
int TTagDocument::StepCount() const { return FHistory->count(); }
