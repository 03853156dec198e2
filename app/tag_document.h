// TTagDocument, the open audio file as the editor window edits it: the file
// and its editor, the current value of every field, the picture list, and the
// history of the user's steps with the "modified" state that follows it.
//
// The window only shows the document: it builds its rows from the field table
// for what the editor supports, puts the document's values into them, and
// sends every edit back here. Nothing reaches the editor before Save (values
// and pictures alike), so taking a step back never needs the engine.
//
// Opening, saving, reloading and closing show the program's own messages and
// questions (through lumen's dialogs, so tests answer them with
// FXDialogAnswers).
//
// History
// -------
// Every change is one step that Undo takes back and Redo makes again:
//  - typing in one field is one step until EndFieldEdit (the window calls it
//    when the focus leaves the field); typing back to the value the step
//    started from removes the step;
//  - a picture operation (add, replace, delete, crop, resize, type or
//    description) is one step;
//  - Apply makes one step of any number of field values and, optionally, a
//    new picture list ("Same as artist", "This song is a single", a song
//    loaded from the catalogue).
// Modified() is true exactly when the history is away from the point of the
// last open or save: undoing back to it clears the flag, a save moves it.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/artwork.h"
#include "editing/artwork_qt.h"
#include "editing/tag_fields.h"

class QUndoStack;

// A regular file exists at the path (not a folder, not nothing).
bool IsExistingFile(const QString& path);
// The extension with its dot, as the registry is asked for it; empty when the
// name has none.
QString FileExtension(const QString& path);
// The value of a numbers-only field: its text as a signed 64-bit decimal,
// 0 when empty or not a number.
int64_t NumericFieldValue(const QString& text);

// One picture of the document. The bytes are those the tag stores (or will
// store); they are never changed in place, so the steps of the history share
// them. A picture the tag holds but could not give back has no bytes; it
// stays in the file as long as it does not have to be moved.
struct TDocumentPicture {
  TArtworkType Type = TArtworkType::Cover;
  std::u16string MimeType;
  std::u16string Description;
  std::shared_ptr<const std::vector<uint8_t>> Bytes;
  // Which picture this is: a changed picture (even only its description) is
  // a new one, an unchanged one keeps its id through the history.
  uint64_t Id = 0;

  bool operator==(const TDocumentPicture& other) const { return Id == other.Id; }
};
using TPictureList = std::vector<TDocumentPicture>;

// Several changes that the user takes back in one step.
struct TTagChange {
  std::vector<std::pair<TEncoderProp, QString>> Fields;
  std::optional<TPictureList> Pictures;
};

class TTagDocument : public QObject {
  Q_OBJECT

 public:
  explicit TTagDocument(QObject* parent = nullptr);
  ~TTagDocument() override;

  // ---- the file ----------------------------------------------------------

  // Opens a file: closes the open one first, picks the editor by the
  // extension and loads the tag, with the program's messages. A file without
  // a tag asks whether to write a new one. True when a file is open after it.
  bool Open(const QString& path);
  // Takes an editor that already holds a tag (no file): for tags made in
  // memory. Save needs a file, StoreInEditor does not.
  void OpenEditor(std::unique_ptr<TGenericEncodingEditor> editor);
  void Close();
  // Writes every supported field and the pictures into the editor, checks the
  // file is still there and saves it; messages on failure. True when the
  // file was written.
  bool Save();
  // What Save writes into the editor before the file is saved; false (the
  // editor as it was) when the pictures could not be written. Throws what
  // the editor's setters throw.
  bool StoreInEditor();
  // The unsaved-changes question: true when there are unsaved changes and
  // the user keeps them, so the calling command must stop.
  bool KeepUnsavedChanges();
  // Open the same file again, discarding the edits (after the question).
  void Reload();

  bool IsOpen() const { return FEditor != nullptr; }
  QString File() const { return FFile; }
  TGenericEncodingEditor* Editor() const { return FEditor.get(); }
  // The editor cannot write this file type.
  bool ReadOnly() const { return FReadOnly; }
  bool Supports(TEncoderProp prop) const;
  // There is something Save would write: the history is away from the saved
  // point, or the file had no tag and the user asked for a new one.
  bool CanSave() const;
  bool Modified() const;

  // ---- values ------------------------------------------------------------

  // The field's value as the window shows it: text, a number as its decimal
  // digits (as typed: empty is 0), a rating as 0..5 stars; empty when the
  // editor does not support the field.
  QString Value(TEncoderProp prop) const;
  // The read-only values of the file: kbit/s and milliseconds; none when the
  // editor does not know them.
  std::optional<int64_t> BitRate() const { return FBitRate; }
  std::optional<int64_t> PlayTime() const { return FPlayTime; }

  // Typing in a field; joins the step of the field being typed in.
  void EditField(TEncoderProp prop, const QString& value);
  // The focus left the field: the next edit starts a new step.
  void EndFieldEdit();
  // One step of several changes; fields the editor does not support and
  // values that are already there are left out, and a change that changes
  // nothing makes no step. This is what a song applied from the catalogue
  // uses.
  void Apply(const QString& stepName, const TTagChange& change);
  void SameAsArtist();
  void ThisSongIsASingle();
  void SetLyrics(const QString& lyrics);
  void SetRating(int stars);

  // ---- pictures ----------------------------------------------------------

  const TPictureList& Pictures() const { return FPictures; }
  int PictureCount() const { return static_cast<int>(FPictures.size()); }
  // The index-th picture decoded as the class its MIME type names; none for
  // an index out of range, a picture without bytes or a MIME type that has no
  // class. maxSide > 0 decodes it no larger. Throws EPictureError when the
  // bytes do not decode.
  std::optional<TPictureObject> PictureObject(int index, int maxSide = 0) const;

  // Each is one step. A picture that cannot be stored (a GIF, an image that
  // does not encode) throws EEditorError and changes nothing; so does an
  // index out of range (EEditorError) and a stored picture that does not
  // decode for a crop or resize (EPictureError).
  void AddPicture(const TPictureObject& picture, TArtworkType type, const QString& description);
  // All pictures become this one, type Cover, no description.
  void ReplacePictures(const TPictureObject& picture);
  void DeletePicture(int index);
  void CropPicture(int index, TCropAlignment alignment);
  TResizeResult ResizePicture(int index, int64_t size);
  void SetPictureType(int index, TArtworkType type);
  void SetPictureDescription(int index, const QString& description);
  // A picture entry for bytes the caller encoded (a downloaded cover).
  static TDocumentPicture MakePicture(const TPictureObject& picture, TArtworkType type, std::u16string description);

  // ---- history -----------------------------------------------------------

  void Undo();
  void Redo();
  bool CanUndo() const;
  bool CanRedo() const;
  // What Undo and Redo would take back or make again ("Typing in Title").
  QString UndoText() const;
  QString RedoText() const;
  int StepCount() const;
  QUndoStack& History() { return *FHistory; }

 signals:
  // A file was found and its editor made; the tag is about to be read.
  void opening(const QString& path);
  // The file is open and every value read.
  void opened();
  void closed();
  void fieldChanged(TEncoderProp prop, const QString& value);
  void picturesChanged();
  void modifiedChanged(bool modified);
  // CanSave, CanUndo or CanRedo may have changed.
  void stateChanged();
  void saved();

 private:
  friend class TTagStep;
  struct TFieldChange {
    TEncoderProp Prop;
    QString Before;
    QString After;
  };
  void ReadValues();
  void ReadPictures();
  void SetFieldValue(TEncoderProp prop, const QString& value);
  void SetPictureList(const TPictureList& pictures);
  void PushStep(const QString& name, std::vector<TFieldChange> fields, std::optional<TPictureList> picturesBefore,
                std::optional<TPictureList> picturesAfter, int session);
  const TDocumentPicture& PictureAt(int index) const;
  // Replaces one picture by a changed copy as one step.
  void ChangePicture(const QString& stepName, int index, TDocumentPicture changed);
  void NewSession() { ++FSession; }

  std::unique_ptr<TGenericEncodingEditor> FEditor;
  QString FFile;
  bool FReadOnly = false;
  bool FNewTag = false;
  std::vector<std::pair<TEncoderProp, QString>> FValues;
  std::optional<int64_t> FBitRate;
  std::optional<int64_t> FPlayTime;
  TPictureList FPictures;
  // The pictures as the editor holds them now; Save writes the difference.
  TPictureList FEditorPictures;
  std::unique_ptr<QUndoStack> FHistory;
  int FSession = 0;
  std::optional<TEncoderProp> FTypingIn;
};
