// Dialogs built in code: a dialog object is configured (title, text,
// buttons, icon, input field), then Execute builds a small FXDialogForm
// around the content, shows it modally and returns what the user chose.
//
// Answering dialogs in tests
// --------------------------
// FXDialogAnswers holds a queue of answers. Execute consults it before
// showing: when an answer is queued, the dialog is built as usual (its
// measure and content are real) but never shown, and the answer is taken as
// if the user had clicked. Every answered dialog is described in
// FXDialogAnswers::Last() / History().
//
//   FXDialogAnswers::Clear();
//   FXDialogAnswers::PushResult(mrNo);                 // FXModalDialog: the No button
//   FXDialogAnswers::PushButton(1);                    // any dialog: button index 1
//   FXDialogAnswers::PushButton(0, QStringLiteral("42"));  // an input box: type 42, OK
//   FXDialogAnswers::PushClose();                      // close the window without a button
//
//   FXDialogAnswers::PushFile(QStringLiteral("/tmp/a.png"));  // a file picker: that file
//   FXDialogAnswers::PushAction([](QWidget& w) { ... }, mrOk);  // a form: act on it, then press OK
//
// The same queue answers every kind of modal question the program asks: the
// message and question boxes, the input box, the program's own forms run
// through FXFormRunner (a lyrics editor, an artwork dialog), and the file
// pickers of FXAskOpenFile / FXAskSaveFile. Answers are taken in the order
// the dialogs open. An answer's action runs on the built window before its
// button is pressed, so the dialogs that the action opens take the answers
// queued after it.
//
// With SetFailWhenEmpty(true) a dialog that finds the queue empty is not
// shown either: it is recorded in Failures() (and OnUnexpected is called)
// and ends as a window closed without a button, so an unexpected dialog
// makes a test fail instead of hanging it.
#pragma once

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "lumen/button.h"  // FXModalResult
#include "lumen/standard_icon.h"

namespace lumen {

class FXDialogForm;
class FXEdit;

// The modal results past those of buttons.
constexpr int mrHelp = 9;
constexpr int mrAll = 12;
constexpr int mrNoToAll = 13;
constexpr int mrYesToAll = 14;

enum class FXDialogKind { None, Information, Error, Question, Success, Warning, Star };
enum class FXDialogFlag { ParentCenter, ParentSmoke, AllowMove, MoveParent, ScreenCenter, GetParentActive, GetParentMain };
using FXDialogFlags = unsigned;
constexpr FXDialogFlags FXFlag(FXDialogFlag flag) { return 1u << static_cast<unsigned>(flag); }

// The standard buttons; bit n of a set stands for button n.
enum class FXStandardButton { Yes, No, OK, Cancel, Abort, Retry, Ignore, All, NoToAll, YesToAll, Help, Close };
using FXStandardButtons = unsigned;
constexpr FXStandardButtons FXButtons(std::initializer_list<FXStandardButton> buttons) {
  FXStandardButtons set = 0;
  for (FXStandardButton b : buttons) set |= 1u << static_cast<unsigned>(b);
  return set;
}
constexpr int kFXStandardButtonCount = 12;
// The modal result of standard button n.
int FXStandardButtonResult(int n);

using TButtonLabelsArray = std::array<QString, kFXStandardButtonCount>;
// The captions of the standard buttons; a program may replace them (the
// uninstaller loads translated ones).
TButtonLabelsArray& DefaultButtonLabels();

enum class FXButtonAlignment { Beginning, Center, Ending };

struct FXDialogButtonInfo {
  QString Text;
  QString FontIcon;  // a glyph of the icon font, may be empty
  bool Highlight = false;
  int Tag = 0;
};

// --- measuring -----------------------------------------------------------

struct FXButtonRowMetrics {
  int Spacing = 10;
  int Width = 110;
  int Height = 35;
  bool DynamicSizing = false;
};
// The width of one button: fixed, or (dynamic) its caption in the form font
// plus 20, or plus 25 and 1.25 line heights with a glyph, at least Width.
int FXMeasureButtonWidth(const FXDialogButtonInfo& button, const FXButtonRowMetrics& metrics, const QFont& font);
int FXMeasureButtonRow(const std::vector<FXDialogButtonInfo>& buttons, const FXButtonRowMetrics& metrics,
                       const QFont& font);

// The headed content (title, wrapped text) measured from a starting width:
// the title widens up to 1000; the text widens the dialog by 50 while it is
// narrower than 1000 and the wrapped text is taller than a third of the
// width. Returns the width and the added height (25 of space included).
QSize FXMeasureHeaderedContent(int startWidth, const QString& title, const QFont& titleFont, const QString& text,
                               const QFont& textFont);

// --- the answer hook -----------------------------------------------------

struct FXDialogAnswer {
  int Button = -1;           // index into the button list, or
  int Result = mrNone;       // the first button with this modal result
  bool Close = false;        // the window closed without a button
  std::optional<QString> Input;  // typed into an input box first
  std::optional<QString> Path;   // the file a file picker returns
  // Runs on the built window before the button is pressed (forms only).
  std::function<void(QWidget& window)> Action;
};

// What an answered (not shown) dialog looked like.
struct FXAnsweredDialog {
  QString TitlebarText;
  QString Title;
  QString Text;
  std::vector<FXDialogButtonInfo> Buttons;
  int ButtonDefault = -1;
  int ButtonCancel = -1;
  QSize ClientSize;
  FXStandardIconType Icon = FXStandardIconType::None;  // of an icon dialog
  QString InputText;  // an input box's field before the answer was typed
  bool NumbersOnly = false;
  int Clicked = -1;
  // A file picker: its filter, the name it proposed, the suffix it adds to
  // a name without one, and whether it saves.
  QString FileFilter;
  QString ProposedName;
  QString DefaultSuffix;
  bool SavesFile = false;
};

class FXDialogAnswers {
 public:
  static void Push(const FXDialogAnswer& answer);
  static void PushButton(int index, std::optional<QString> input = std::nullopt);
  static void PushResult(int modalResult, std::optional<QString> input = std::nullopt);
  static void PushClose();
  static void PushFile(const QString& path);
  static void PushAction(std::function<void(QWidget& window)> action, int modalResult);
  static int Pending();
  // Empties the queue, the history and the failures; turns FailWhenEmpty off.
  static void Clear();

  static void SetFailWhenEmpty(bool value);
  static bool FailWhenEmpty();
  static const QStringList& Failures();
  static std::function<void(const QString& description)> OnUnexpected;

  static const std::vector<FXAnsweredDialog>& History();
  static const FXAnsweredDialog& Last();  // an empty record when none
};

// --- dialogs -------------------------------------------------------------

class FXBaseDialog {
 public:
  FXBaseDialog();
  virtual ~FXBaseDialog();
  FXBaseDialog(const FXBaseDialog&) = delete;
  FXBaseDialog& operator=(const FXBaseDialog&) = delete;

  QString TitlebarText;
  bool TitlebarIcon = false;
  bool TitlebarClose = false;
  QWidget* Parent = nullptr;
  FXDialogFlags Flags = FXFlag(FXDialogFlag::ParentCenter) | FXFlag(FXDialogFlag::ParentSmoke) |
                        FXFlag(FXDialogFlag::MoveParent) | FXFlag(FXDialogFlag::GetParentActive);
  int ContentPaddingHorizontal = 20;
  int ContentPaddingVertical = 5;

  // The size of the window's client area for the current settings.
  QSize MeasureClient();
  // While executing: the window and the content rectangle in it.
  FXDialogForm* Window() const;
  QRect ContentRect() const { return FContentRect; }

 protected:
  // The whole Execute sequence: find the parent, build, answer from the
  // queue or show modally, free the window.
  virtual void Run();
  virtual QWidget* FindParent();
  virtual void BuildWindow();
  virtual void ShowModal();
  virtual void AfterShown() {}
  virtual void FreeWindow();
  virtual QSize MeasureContent();
  virtual void ComputeContentRect();
  // Lays out the controls inside FContentRect (FFreeRect: what is left).
  virtual void BuildContent() {}
  // Applies a queued answer to the built window; false when it does not fit.
  virtual bool ApplyAnswer(const FXDialogAnswer& answer);
  // Closing the window without a button.
  virtual void WindowClosed() {}
  virtual void Describe(FXAnsweredDialog& record) const;

  QPointer<FXDialogForm> FWindow;
  QWidget* FActualParent = nullptr;
  QRect FClientRect;
  QRect FContentRect;
  QRect FFreeRect;
};

class FXButtonedDialog : public FXBaseDialog {
 public:
  int ButtonDefault = -1;
  int ButtonCancel = -1;
  int ButtonSpacing = 10;
  int ButtonWidth = 110;
  int ButtonHeight = 35;
  FXButtonAlignment ButtonAlignment = FXButtonAlignment::Ending;
  bool ButtonDynamicSizing = false;

  int ClickedButton() const { return FClickedButton; }
  int ClickedTag() const { return FClickedTag; }
  void AddButton(const QString& text, const QString& fontIcon = {}, bool highlighted = false, int tag = 0);
  void RemoveButton(int index);
  void ClearButtons() { FButtons.clear(); }
  int ButtonCount() const { return static_cast<int>(FButtons.size()); }
  FXDialogButtonInfo& Button(int index) { return FButtons.at(static_cast<size_t>(index)); }
  const std::vector<FXDialogButtonInfo>& Buttons() const { return FButtons; }

  // The modal result a button stands for (mrNone: none).
  virtual int ButtonModalResult(int index) const;
  // The form font the button captions are measured in.
  static QFont ButtonFont();

 protected:
  void Run() override;
  QSize MeasureContent() override;
  void BuildContent() override;
  bool ApplyAnswer(const FXDialogAnswer& answer) override;
  void WindowClosed() override;
  void Describe(FXAnsweredDialog& record) const override;
  virtual void ButtonClicked(int index);
  virtual QSize MeasureExtraContent(int width) {
    return {width, 0};
  }

  std::vector<FXDialogButtonInfo> FButtons;
  int FClickedButton = -1;
  int FClickedTag = 0;
};

class FXHeaderedDialog : public FXButtonedDialog {
 public:
  FXHeaderedDialog();
  QString Title;
  QString Text;
  QFont TitleFont;
  QFont TextFont;

 protected:
  QSize MeasureExtraContent(int width) override;
  void BuildContent() override;
  void Describe(FXAnsweredDialog& record) const override;
};

class FXMessageBox : public FXHeaderedDialog {
 public:
  FXMessageBox();
  void Execute();
  int ButtonModalResult(int index) const override { return index == 0 ? mrOk : mrNone; }
};

class FXModalDialog : public FXHeaderedDialog {
 public:
  FXModalDialog();
  FXStandardButtons Buttons = FXButtons({FXStandardButton::OK});
  TButtonLabelsArray ButtonLabels;
  FXStandardButtons ButtonsHighlighted = 0;
  // The modal result of the clicked button; mrCancel when the window closed
  // without one.
  int Execute();
  int ButtonModalResult(int index) const override;
};

class FXIconDialog : public FXHeaderedDialog {
 public:
  FXIconDialog();
  FXDialogKind Kind = FXDialogKind::Information;
  int IconSize = 50;
  // The clicked index; ButtonCancel (or -1) when the window closed without a
  // button.
  int Execute();

 protected:
  QSize MeasureExtraContent(int width) override;
  void BuildContent() override;
  void Describe(FXAnsweredDialog& record) const override;
};

FXStandardIconType FXDialogKindIcon(FXDialogKind kind);

class FXInputBox : public FXHeaderedDialog {
 public:
  FXInputBox();
  QString Value;
  QString TextHint;
  bool SelectAll = false;
  bool CanCancel = true;
  bool NumbersOnly = false;
  QChar PasswordChar;  // null: plain text
  QFont EditFont;
  // True when closed with OK; Value holds the field's text in any case.
  bool Execute();
  int ButtonModalResult(int index) const override;

 protected:
  QSize MeasureExtraContent(int width) override;
  void BuildContent() override;
  bool ApplyAnswer(const FXDialogAnswer& answer) override;
  void ButtonClicked(int index) override;
  void Describe(FXAnsweredDialog& record) const override;

 private:
  FXEdit* FField = nullptr;
  bool FEdited = false;
};

// Runs a form the program built itself (a lyrics editor, an About box) the
// way the dialogs above run: shown modally, or, with an answer queued in
// FXDialogAnswers, pressed by that answer and recorded in the history. The
// buttons are listed in answer order: answer index n presses Buttons[n], an
// answer's modal result presses the button of that result; a hidden or
// disabled button cannot be pressed (the answer is then a failure).
class FXFormRunner : public FXBaseDialog {
 public:
  struct FXRunnerButton {
    FXButton* Button = nullptr;
    int Result = mrNone;
    bool Highlight = false;
  };

  FXFormRunner(FXDialogForm& form, std::vector<FXRunnerButton> buttons);
  ~FXFormRunner() override;

  void Execute() { Run(); }

  // What the history records besides the buttons.
  QString Title;
  QString Text;
  int ButtonDefault = -1;
  int ButtonCancel = -1;
  // A form with a text to fill: an answer's input goes in through SetInput,
  // and GetInput tells the history what the text is.
  std::function<void(const QString&)> SetInput;
  std::function<QString()> GetInput;

 protected:
  void BuildWindow() override;
  void ShowModal() override;
  void FreeWindow() override;
  void WindowClosed() override;
  bool ApplyAnswer(const FXDialogAnswer& answer) override;
  void Describe(FXAnsweredDialog& record) const override;

 private:
  FXDialogForm& FForm;
  std::vector<FXRunnerButton> FButtons;
};

// The file pickers of the program: the desktop's file dialog, or the answer
// queued in FXDialogAnswers. The filter is in the dialog's own notation
// ("Pictures (*.png *.jpg);;All files (*)"). None when the user cancelled.
std::optional<QString> FXAskOpenFile(QWidget* parent, const QString& title, const QString& filter);
// proposedName: the name the dialog starts with; defaultSuffix: added when
// the user types a name without one.
std::optional<QString> FXAskSaveFile(QWidget* parent, const QString& title, const QString& filter,
                                     const QString& proposedName, const QString& defaultSuffix);

// --- one-line helpers (parent: the active visible form) --------------------

void QuickMessage(const QString& text);
void QuickMessage(const QString& title, const QString& text);
int QuickDialog(const QString& text, FXStandardButtons buttons);
int QuickDialog(const QString& title, const QString& text, FXStandardButtons buttons);
bool QuickInput(const QString& title, const QString& text, QString& value);
// Throws std::invalid_argument when the answer is not an integer.
bool QuickInputNumber(const QString& title, const QString& text, int& number, int defaultValue);

}  // namespace lumen
