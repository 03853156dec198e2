// TFormLyricEdit: the lyrics editor, a resizable dialog with one multi-line
// text area and the buttons "Cancel" and "Save".
//
// How the main window uses it (its "Open lyrics editor" button):
//
//   if (velloro::TFormLyricEdit::Execute(this, FullLyrics)) {
//     FXEdit8->SetText(velloro::FlattenLyrics(FullLyrics));
//     Modified = true;   // also when the text did not change
//   }
//
// Execute shows the dialog modally over `parent`; only "Save" changes the
// lyrics (with LF line ends). Tests answer it through lumen's
// FXDialogAnswers like any dialog of the library:
//   FXDialogAnswers::PushButton(1, QStringLiteral("a\nb"));  // type, "Save"
//   FXDialogAnswers::PushButton(1);                          // "Save" as is
//   FXDialogAnswers::PushButton(0);  /  PushClose();         // "Cancel"
// (button 0 is "Cancel", button 1 "Save"; the input replaces the text).
#pragma once

#include <QString>

#include "lumen/forms.h"

class QPlainTextEdit;

namespace lumen {
class FXButton;
}

namespace velloro {

// The text area's text (lines joined with CR LF, or any mix of CR LF, CR and
// LF) as the file keeps lyrics: every line break becomes one LF.
QString LyricsFromEditorText(const QString& text);
// The lyrics row's one-line form: every LF (and any other line break)
// becomes a space.
QString FlattenLyrics(const QString& fullLyrics);

class TFormLyricEdit : public lumen::FXDialogForm {
  Q_OBJECT

 public:
  explicit TFormLyricEdit(QWidget* parent = nullptr);
  ~TFormLyricEdit() override;

  // The text area holds `fullLyrics`; each CR LF, CR or LF starts a line.
  void SetLyrics(const QString& fullLyrics);
  // The text area's text converted with LyricsFromEditorText.
  QString Lyrics() const;

  QPlainTextEdit* TextArea() const { return FText; }
  lumen::FXButton* SaveButton() const { return FSave; }
  lumen::FXButton* CancelButton() const { return FCancel; }

  // Shows the editor modally over `parent` with `fullLyrics`; true (and
  // `fullLyrics` replaced) when it closed with "Save", false and nothing
  // changed otherwise.
  static bool Execute(QWidget* parent, QString& fullLyrics);

  void UpdateTheme(bool updateChildren) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LayoutControls();
  void ApplyTextColors();

  QPlainTextEdit* FText = nullptr;
  lumen::FXButton* FSave = nullptr;
  lumen::FXButton* FCancel = nullptr;
  QWidget* FBottomBar = nullptr;
};

}  // namespace velloro
