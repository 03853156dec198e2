/*
 * Measures, builds and runs modal dialogs, or ends them from a process-wide queue of prepared
 * answers. An Execute call fills in the buttons and enters Run, which finds the parent, builds the
 * window, then either shows it or applies one answer, and frees the window on the way out.
 * Measuring and building are separate passes over the same settings: the window gets a fixed size
 * first, then each class level cuts its controls out of FFreeRect, so a spacing changed in one
 * pass must change in the other. A real click and a queued answer meet in ButtonClicked, whose
 * recorded index and tag the Execute methods turn into their return value.
 */
#include "lumen/dialogs.h"

#include <QFileDialog>
#include <QFontMetrics>

#include <algorithm>
#include <deque>
#include <stdexcept>

#include "lumen/edit_box.h"
#include "lumen/forms.h"
#include "lumen/icon_select.h"
#include "lumen/text_lines.h"
#include "lumen/theme_manager.h"

namespace lumen {

namespace {

// Cap for the widening of title and text. A button row that needs more than this still gets its
// width, because MeasureContent takes the larger of the two.
constexpr int kMaxDialogWidth = 1000;
constexpr int kMinDialogWidth = 400;

// One instance serves the whole process and has no lock, so dialogs and the code that queues
// answers belong on one thread.
struct TAnswerState {
  std::deque<FXDialogAnswer> Queue;
  std::vector<FXAnsweredDialog> History;
  QStringList Failures;
  bool FailWhenEmpty = false;
};

// The state is built on first use, so code that queues answers during static initialisation does
// not depend on the order of other globals.
TAnswerState& Answers() {
  static TAnswerState state;
  return state;
}

// The height of 1 << 20 is only a bound far above real text, so the width alone decides the
// wrapping. Empty text gives 0, so a dialog without text reserves no line for it.
int WrappedHeight(const QFontMetrics& metrics, const QString& text, int width) {
  if (text.isEmpty()) return 0;
  return metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text).height();
}

// Measures a fixed sample instead of the real title, so an empty title still takes up a line and
// both passes get the same height for one font.
int LineHeight(const QFont& font) { return QFontMetrics(font).boundingRect(QStringLiteral("Abc.")).height(); }

// Joins the two captions for failure messages: "Setup" and "Delete?" give dialog "Setup: Delete?",
// while a title alone gives dialog "Delete?".
QString DialogName(const FXAnsweredDialog& record) {
  QString name = record.TitlebarText;
  if (!record.Title.isEmpty()) name += (name.isEmpty() ? QString() : QStringLiteral(": ")) + record.Title;
  return QStringLiteral("dialog \"%1\"").arg(name);
}

}  // namespace

// --- standard buttons ------------------------------------------------------

int FXStandardButtonResult(int n) {
  // The order must follow FXStandardButton, since the enum value is the index: OK is 2 and finds
  // mrOk. An index outside 0 to 11 gives mrNone.
  static constexpr std::array<int, kFXStandardButtonCount> results{mrYes,   mrNo,  mrOk,      mrCancel,   mrAbort, mrRetry,
                                                                   mrIgnore, mrAll, mrNoToAll, mrYesToAll, mrHelp,  mrClose};
  return n >= 0 && n < kFXStandardButtonCount ? results[static_cast<size_t>(n)] : mrNone;
}

// The array is handed out for changing in place. FXModalDialog copies it when constructed, so
// later changes miss an existing object, whereas message and input boxes read it at each Execute.
TButtonLabelsArray& DefaultButtonLabels() {
  static TButtonLabelsArray labels{
      QStringLiteral("Yes"),       QStringLiteral("No"),     QStringLiteral("Ok"),         QStringLiteral("Cancel"),
      QStringLiteral("Abort"),     QStringLiteral("Retry"),  QStringLiteral("Ignore"),     QStringLiteral("All"),
      QStringLiteral("No to All"), QStringLiteral("Yes to All"), QStringLiteral("Help"), QStringLiteral("Close")};
  return labels;
}

// --- measuring -------------------------------------------------------------

int FXMeasureButtonWidth(const FXDialogButtonInfo& button, const FXButtonRowMetrics& metrics, const QFont& font) {
  if (!metrics.DynamicSizing) return metrics.Width;
  const QFontMetrics measure(font);
  // A caption 80 wide without a glyph needs 100 and is raised to a Width of 110. With a glyph and
  // a font height of 20 it needs 80 + 25 + 25 = 130 and keeps that.
  int width = measure.horizontalAdvance(button.Text);
  if (button.FontIcon.isEmpty()) {
    width += 20;
  } else {
    width += 25 + qRound(1.25 * measure.height());
  }
  return std::max(width, metrics.Width);
}

int FXMeasureButtonRow(const std::vector<FXDialogButtonInfo>& buttons, const FXButtonRowMetrics& metrics,
                       const QFont& font) {
  const int count = static_cast<int>(buttons.size());
  // Fixed buttons have a gap before, between and after them: three of width 110 with spacing 10
  // take 120 * 3 + 10 = 370.
  if (!metrics.DynamicSizing) return (metrics.Width + metrics.Spacing) * count + metrics.Spacing;
  int total = 0;
  for (const FXDialogButtonInfo& button : buttons) total += FXMeasureButtonWidth(button, metrics, font) + metrics.Spacing;
  return total;
}

// Works out the width first from the title, then from the text, and re-wraps the text at every new
// width, because the returned height holds only for the returned width.
QSize FXMeasureHeaderedContent(int startWidth, const QString& title, const QFont& titleFont, const QString& text,
                               const QFont& textFont) {
  int width = startWidth;
  int height = LineHeight(titleFont) + 8;
  const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(title);
  // The title can only widen the dialog: from 400, a title of 520 gives 520 and one of 1300 gives
  // 1000.
  if (titleWidth > width) width = std::min(titleWidth, kMaxDialogWidth);

  const QFontMetrics metrics(textFont);
  int textHeight = WrappedHeight(metrics, text, width);
  // Widen a long text until it is no taller than a third of its width.
  while (width < kMaxDialogWidth && textHeight * 3 > width) {
    // At width 400 a text 160 high is too tall, since 480 > 400. If it wraps to 140 at 450, then
    // 420 is within the limit and the loop stops.
    width += 50;
    textHeight = WrappedHeight(metrics, text, width);
  }
  // Steps of 50 can overshoot: 980 becomes 1030 and is cut back to 1000. The text must then be
  // wrapped again, as the narrower width may need another line. A start width above 1000 ends here
  // too.
  if (width > kMaxDialogWidth) {
    width = kMaxDialogWidth;
    textHeight = WrappedHeight(metrics, text, width);
  }
  // The 8 below the title and the 25 below the text are the same distances that
  // FXHeaderedDialog::BuildContent leaves.
  return {width, height + textHeight + 25};
}

// --- the answer hook -------------------------------------------------------

std::function<void(const QString&)> FXDialogAnswers::OnUnexpected;

void FXDialogAnswers::Push(const FXDialogAnswer& answer) { Answers().Queue.push_back(answer); }

// Result stays mrNone, so only the index selects a button. A negative index selects nothing and
// the answer counts as unfit.
void FXDialogAnswers::PushButton(int index, std::optional<QString> input) {
  FXDialogAnswer answer;
  answer.Button = index;
  answer.Input = std::move(input);
  Push(answer);
}

void FXDialogAnswers::PushResult(int modalResult, std::optional<QString> input) {
  FXDialogAnswer answer;
  answer.Result = modalResult;
  answer.Input = std::move(input);
  Push(answer);
}

void FXDialogAnswers::PushClose() {
  FXDialogAnswer answer;
  answer.Close = true;
  Push(answer);
}

void FXDialogAnswers::PushFile(const QString& path) {
  FXDialogAnswer answer;
  answer.Path = path;
  Push(answer);
}

void FXDialogAnswers::PushAction(std::function<void(QWidget& window)> action, int modalResult) {
  FXDialogAnswer answer;
  answer.Action = std::move(action);
  answer.Result = modalResult;
  Push(answer);
}

int FXDialogAnswers::Pending() { return static_cast<int>(Answers().Queue.size()); }

// Replaces the contents of the one state object, so references to it stay valid. OnUnexpected
// lives outside that state and keeps its handler.
void FXDialogAnswers::Clear() { Answers() = TAnswerState{}; }

void FXDialogAnswers::SetFailWhenEmpty(bool value) { Answers().FailWhenEmpty = value; }
bool FXDialogAnswers::FailWhenEmpty() { return Answers().FailWhenEmpty; }
const QStringList& FXDialogAnswers::Failures() { return Answers().Failures; }
const std::vector<FXAnsweredDialog>& FXDialogAnswers::History() { return Answers().History; }

// The reference points into the history vector, which may reallocate when another dialog is
// answered. Copy the record to keep it beyond that.
const FXAnsweredDialog& FXDialogAnswers::Last() {
  static const FXAnsweredDialog none;
  return Answers().History.empty() ? none : Answers().History.back();
}

// --- base dialog -----------------------------------------------------------

FXBaseDialog::FXBaseDialog() = default;

// Within a destructor this call reaches the base version of FreeWindow, which deletes the window.
// A subclass that only borrows its window must therefore clear FWindow in its own destructor, as
// FXFormRunner does.
FXBaseDialog::~FXBaseDialog() { FreeWindow(); }

FXDialogForm* FXBaseDialog::Window() const { return FWindow.data(); }

// Content of 400 by 55 with paddings 20 and 5 gives a client 440 wide and 65 plus the title bar
// high. ComputeContentRect undoes exactly this sum.
QSize FXBaseDialog::MeasureClient() {
  const QSize content = MeasureContent();
  return {content.width() + 2 * ContentPaddingHorizontal,
          content.height() + 2 * ContentPaddingVertical + kFXTitlebarHeight};
}

// An explicit Parent wins, then the active form, then the main form. With GetParentActive set its
// result is final: when no form is found, GetParentMain is not tried.
QWidget* FXBaseDialog::FindParent() {
  if (Parent != nullptr) return Parent;
  if (Flags & FXFlag(FXDialogFlag::GetParentActive)) return FindActiveVisibleForm();
  if (Flags & FXFlag(FXDialogFlag::GetParentMain)) return FXForm::MainForm();
  return nullptr;
}

// The order matters: the size has to be fixed before the rectangles can be derived, and
// BuildContent needs FFreeRect to start as the full content area.
void FXBaseDialog::BuildWindow() {
  FreeWindow();
  FWindow = new FXDialogForm(FActualParent);
  FWindow->setWindowTitle(TitlebarText);
  FWindow->setAccessibleName(TitlebarText);
  FWindow->TitleBar()->SetButtonsVisible(false, false, TitlebarClose);
  FWindow->TitleBar()->SetIconVisible(TitlebarIcon);
  FWindow->AutoCenter = (Flags & FXFlag(FXDialogFlag::ParentCenter)) != 0;
  FWindow->AutoSmoke = (Flags & FXFlag(FXDialogFlag::ParentSmoke)) != 0;
  FWindow->AutoMoveParent = (Flags & FXFlag(FXDialogFlag::MoveParent)) != 0;
  FWindow->MoveOnBackgroundPress = true;
  if (!FWindow->AutoCenter && (Flags & FXFlag(FXDialogFlag::ScreenCenter))) {
    // Centred on the screen: the form does that for a dialog without parent.
    FWindow->AutoCenter = true;
    FWindow->SetParentForm(nullptr);
  }
  // Measured once and then fixed, so the window does not grow if BuildContent places more than
  // MeasureContent announced.
  const QSize client = MeasureClient();
  FWindow->setFixedSize(client);
  FClientRect = QRect(QPoint(0, 0), client);
  ComputeContentRect();
  FFreeRect = FContentRect;
  BuildContent();
}

void FXBaseDialog::ComputeContentRect() {
  FContentRect = QRect(ContentPaddingHorizontal, kFXTitlebarHeight + ContentPaddingVertical,
                       FClientRect.width() - 2 * ContentPaddingHorizontal,
                       FClientRect.height() - kFXTitlebarHeight - 2 * ContentPaddingVertical);
}

// Hiding does not free the window; Run does that later, so AfterShown can still read its controls.
void FXBaseDialog::ShowModal() {
  FWindow->ShowModal();
  // The window may be gone if its parent went away meanwhile.
  if (FWindow != nullptr) FWindow->hide();
}

// FWindow is a QPointer and turns null when Qt deletes the window along with its parent, so
// calling this twice or after that deletion deletes nothing.
void FXBaseDialog::FreeWindow() {
  delete FWindow.data();
  FWindow = nullptr;
}

QSize FXBaseDialog::MeasureContent() { return {kMinDialogWidth, 0}; }

// At this level only closing fits. Subclasses handle buttons, results and paths themselves.
bool FXBaseDialog::ApplyAnswer(const FXDialogAnswer& answer) {
  if (!answer.Close) return false;
  WindowClosed();
  return true;
}

void FXBaseDialog::Describe(FXAnsweredDialog& record) const {
  record.TitlebarText = TitlebarText;
  record.ClientSize = FClientRect.size();
}

// Control takes one of three ways: show the window, apply the front answer, or record a failure.
// The last two add a history record; a window really shown adds none.
void FXBaseDialog::Run() {
  FActualParent = FindParent();
  BuildWindow();
  // The guard frees the window on the early return, at the end, and when a handler or an answer's
  // action throws. FreeWindow is virtual, so a borrowed form is released and not deleted.
  struct TFree {
    FXBaseDialog* Self;
    ~TFree() { Self->FreeWindow(); }
  } free{this};

  TAnswerState& answers = Answers();
  if (answers.Queue.empty() && !answers.FailWhenEmpty) {
    ShowModal();
    AfterShown();
    return;
  }
  // Described before the answer is applied, so the record holds the dialog as the user would first
  // have seen it.
  FXAnsweredDialog record;
  Describe(record);
  bool fits = false;
  const bool answered = !answers.Queue.empty();
  if (answered) {
    // Copied and removed before it is used: an action may open further dialogs, and these must
    // find the next answer at the front, not this one again.
    const FXDialogAnswer answer = answers.Queue.front();
    answers.Queue.pop_front();
    if (answer.Action && FWindow != nullptr) answer.Action(*FWindow);
    // An action needs a window to act on (a file picker has none).
    fits = answer.Action && FWindow == nullptr ? false : ApplyAnswer(answer);
  }
  if (!fits) {
    // A queue that was empty reads "unexpected dialog ..." and an answer that did not apply reads
    // "unfit answer for dialog ...". Either way the dialog then ends through WindowClosed.
    const QString failure = answered ? QStringLiteral("unfit answer for %1").arg(DialogName(record))
                                     : QStringLiteral("unexpected %1").arg(DialogName(record));
    answers.Failures.append(failure);
    if (FXDialogAnswers::OnUnexpected) FXDialogAnswers::OnUnexpected(failure);
    WindowClosed();
  }
  // Added after the action has run, so dialogs opened by that action stand before this one in the
  // history.
  answers.History.push_back(record);
}

// --- buttoned dialog -------------------------------------------------------

void FXButtonedDialog::AddButton(const QString& text, const QString& fontIcon, bool highlighted, int tag) {
  FButtons.push_back(FXDialogButtonInfo{text, fontIcon, highlighted, tag});
}

// Later buttons move down by one, but ButtonDefault and ButtonCancel are left as they are; the
// caller adjusts them. An index out of range changes nothing.
void FXButtonedDialog::RemoveButton(int index) {
  if (index >= 0 && index < ButtonCount()) FButtons.erase(FButtons.begin() + index);
}

// With mrNone for every button, an answer by modal result finds no button here; subclasses supply
// the mapping.
int FXButtonedDialog::ButtonModalResult(int) const { return mrNone; }

QFont FXButtonedDialog::ButtonFont() {
  QFont font;
  font.setFamily(ThemeManager().FormFont);
  font.setPixelSize(ThemeManager().FormFontHeight);
  return font;
}

void FXButtonedDialog::Run() {
  // A dialog object can be run again, so the click of the previous run must not survive into this
  // one.
  FClickedButton = -1;
  FClickedTag = 0;
  FXBaseDialog::Run();
  auto& history = Answers().History;
  if (!history.empty()) history.back().Clicked = FClickedButton;
}

// The width is the largest of 400, the button row and the extra content. Two fixed buttons take
// 250, so 400 stays; four take 490. The extra content is measured from that width and may widen it
// further.
QSize FXButtonedDialog::MeasureContent() {
  QSize size = FXBaseDialog::MeasureContent();
  if (!FButtons.empty()) {
    const FXButtonRowMetrics metrics{ButtonSpacing, ButtonWidth, ButtonHeight, ButtonDynamicSizing};
    size.setWidth(std::max(size.width(), FXMeasureButtonRow(FButtons, metrics, ButtonFont())));
    size.setHeight(2 * ButtonSpacing + ButtonHeight);
  }
  const QSize extra = MeasureExtraContent(size.width());
  return {std::max(size.width(), extra.width()), size.height() + extra.height()};
}

void FXButtonedDialog::BuildContent() {
  if (FButtons.empty()) return;
  const FXButtonRowMetrics metrics{ButtonSpacing, ButtonWidth, ButtonHeight, ButtonDynamicSizing};
  const QFont font = ButtonFont();
  const int barHeight = 2 * ButtonSpacing + ButtonHeight;
  // QRect::bottom() is the last row inside, hence the + 1 here and the - 1 below. With a free
  // bottom of 199 and a bar of 55, the bar covers 145 to 199 and the free area ends at 144.
  const QRect bar(FFreeRect.left(), FFreeRect.bottom() + 1 - barHeight, FFreeRect.width(), barHeight);
  FFreeRect.setBottom(bar.top() - 1);
  const int row = FXMeasureButtonRow(FButtons, metrics, font);
  int x = bar.left() + ButtonSpacing;
  // A bar from 20, 400 wide, with a fixed row of 250 starts at 420 - 250 + 10 = 180. The buttons
  // cover 180 to 290 and 300 to 410, leaving 10 at the right.
  if (ButtonAlignment == FXButtonAlignment::Ending) x = bar.right() + 1 - row + ButtonSpacing;
  if (ButtonAlignment == FXButtonAlignment::Center) x = bar.left() + (bar.width() - row) / 2 + ButtonSpacing;
  for (int i = 0; i < ButtonCount(); ++i) {
    const FXDialogButtonInfo& info = FButtons[static_cast<size_t>(i)];
    // The window is the Qt parent and deletes the button with itself.
    auto* button = new FXButton(FWindow);
    button->setObjectName(QStringLiteral("DialogButton%1").arg(i));
    button->SetText(info.Text);
    button->setAccessibleName(info.Text);
    // Only the first code point of FontIcon is used.
    if (!info.FontIcon.isEmpty()) button->SetImage(FXIconSelect::Segoe(info.FontIcon.toUcs4().value(0)));
    button->SetButtonKind(info.Highlight ? FXButtonKind::Accent : FXButtonKind::Normal);
    button->SetDefault(i == ButtonDefault);
    button->SetCancel(i == ButtonCancel);
    button->Tag = info.Tag;
    const int width = FXMeasureButtonWidth(info, metrics, font);
    button->setGeometry(x, bar.top() + ButtonSpacing, width, ButtonHeight);
    x += width + ButtonSpacing;
    // The click is recorded before the modal loop ends, since Execute reads it afterwards. The
    // mrOk given to done only closes the window, whichever button it was. The handler keeps this,
    // so the dialog object must outlive its window.
    button->OnClick = [this, i] {
      ButtonClicked(i);
      if (FWindow != nullptr) FWindow->done(mrOk);
    };
    if (i == ButtonDefault) button->setFocus();
  }
}

// Subclasses extend this to collect their input, so a click, an answer and a close that counts as
// cancel should all pass through here.
void FXButtonedDialog::ButtonClicked(int index) {
  FClickedButton = index;
  FClickedTag = index >= 0 && index < ButtonCount() ? FButtons[static_cast<size_t>(index)].Tag : 0;
}

void FXButtonedDialog::WindowClosed() {
  // Closing the window counts as the cancel button when there is one.
  if (ButtonCancel >= 0 && ButtonCancel < ButtonCount()) {
    ButtonClicked(ButtonCancel);
  } else {
    FClickedButton = -1;
    FClickedTag = 0;
  }
}

// Close is looked at first, then the index, then the modal result. An index that does not exist
// fails at once, even if the result would have matched.
bool FXButtonedDialog::ApplyAnswer(const FXDialogAnswer& answer) {
  if (answer.Close) return FXBaseDialog::ApplyAnswer(answer);
  if (answer.Button >= 0) {
    if (answer.Button >= ButtonCount()) return false;
    ButtonClicked(answer.Button);
    return true;
  }
  // The first button with the wanted result is taken.
  if (answer.Result != mrNone) {
    for (int i = 0; i < ButtonCount(); ++i) {
      if (ButtonModalResult(i) == answer.Result) {
        ButtonClicked(i);
        return true;
      }
    }
    // Without a matching button, mrCancel means closing the window, so
    // FXDialogAnswers::PushResult(mrCancel) also fits a box that has only OK.
    if (answer.Result == mrCancel) {
      WindowClosed();
      return true;
    }
  }
  return false;
}

void FXButtonedDialog::Describe(FXAnsweredDialog& record) const {
  FXBaseDialog::Describe(record);
  record.Buttons = FButtons;
  record.ButtonDefault = ButtonDefault;
  record.ButtonCancel = ButtonCancel;
}

// --- headered dialog -------------------------------------------------------

FXHeaderedDialog::FXHeaderedDialog() {
  // The fonts take the theme's family at construction; a later change of the theme does not reach
  // this object.
  TitleFont.setFamily(ThemeManager().FormFont);
  TitleFont.setBold(true);
  TitleFont.setPointSize(14);
  TextFont.setFamily(ThemeManager().FormFont);
  TextFont.setPointSize(11);
}

QSize FXHeaderedDialog::MeasureExtraContent(int width) {
  return FXMeasureHeaderedContent(width, Title, TitleFont, Text, TextFont);
}

// The buttons are built first because they claim the bottom strip of FFreeRect; title and text
// then fill it from the top.
void FXHeaderedDialog::BuildContent() {
  FXButtonedDialog::BuildContent();
  // Without a caption in the title bar the heading names the window for
  // assistive technology, and the text describes it.
  if (TitlebarText.isEmpty()) FWindow->setAccessibleName(Title);
  FWindow->setAccessibleDescription(Text);
  const int titleHeight = LineHeight(TitleFont);
  auto* title = new FXTextBox(FWindow);
  title->setObjectName(QStringLiteral("DialogTitle"));
  title->SetAutoSize(false);
  title->setFont(TitleFont);
  title->SetText(Title);
  title->setGeometry(FFreeRect.left(), FFreeRect.top(), FFreeRect.width(), titleHeight);
  const int textTop = FFreeRect.top() + titleHeight + 8;
  // Wrapped at the width really available, which must not be narrower than the measured one, or
  // the text would need more height than was planned.
  const int textHeight = WrappedHeight(QFontMetrics(TextFont), Text, FFreeRect.width());
  auto* text = new FXTextBox(FWindow);
  text->setObjectName(QStringLiteral("DialogText"));
  text->SetAutoSize(false);
  text->SetWordWrap(true);
  text->setFont(TextFont);
  text->SetText(Text);
  text->setGeometry(FFreeRect.left(), textTop, FFreeRect.width(), textHeight);
  // What remains below the text is for subclasses: from a top of 45, a title 20 high and a text 40
  // high move it to 45 + 20 + 8 + 40 + 25 = 138.
  FFreeRect.setTop(textTop + textHeight + 25);
}

void FXHeaderedDialog::Describe(FXAnsweredDialog& record) const {
  FXButtonedDialog::Describe(record);
  record.Title = Title;
  record.Text = Text;
}

// --- message box -----------------------------------------------------------

FXMessageBox::FXMessageBox() { ButtonDefault = 0; }

void FXMessageBox::Execute() {
  // Each run fills the list anew, so executing the same object twice does not add a second button.
  ClearButtons();
  AddButton(DefaultButtonLabels()[static_cast<size_t>(FXStandardButton::OK)], {}, true, 0);
  Run();
}

// --- modal dialog ----------------------------------------------------------

FXModalDialog::FXModalDialog() : ButtonLabels(DefaultButtonLabels()) {}

// Each button carries its standard number as its tag, so the result does not depend on its
// position in the row.
int FXModalDialog::Execute() {
  ClearButtons();
  FXStandardButtons highlighted = ButtonsHighlighted;
  // Without a chosen highlight, the first affirmative button present gets it: Yes, No and Cancel
  // highlight Yes, while Cancel alone highlights nothing.
  if (highlighted == 0) {
    for (FXStandardButton b : {FXStandardButton::Yes, FXStandardButton::OK, FXStandardButton::Retry,
                               FXStandardButton::All, FXStandardButton::YesToAll}) {
      if (Buttons & FXButtons({b})) {
        highlighted = FXButtons({b});
        break;
      }
    }
  }
  for (int n = 0; n < kFXStandardButtonCount; ++n) {
    const unsigned bit = 1u << n;
    // Buttons is the bit set here and hides the inherited list accessor. No and Cancel become
    // indices 0 and 1 with tags 1 and 3, so clicking the second gives FXStandardButtonResult(3),
    // mrCancel.
    if (Buttons & bit) AddButton(ButtonLabels[static_cast<size_t>(n)], {}, (highlighted & bit) != 0, n);
  }
  Run();
  return ClickedButton() >= 0 ? FXStandardButtonResult(ClickedTag()) : mrCancel;
}

int FXModalDialog::ButtonModalResult(int index) const {
  return index >= 0 && index < ButtonCount() ? FXStandardButtonResult(FButtons[static_cast<size_t>(index)].Tag)
                                             : mrNone;
}

// --- icon dialog -----------------------------------------------------------

FXStandardIconType FXDialogKindIcon(FXDialogKind kind) {
  // There is no default label, which lets a compiler warn when a new kind is left out. A value
  // outside the enum ends at None.
  switch (kind) {
    case FXDialogKind::Information: return FXStandardIconType::Information;
    case FXDialogKind::Error: return FXStandardIconType::Error;
    case FXDialogKind::Question: return FXStandardIconType::Question;
    case FXDialogKind::Success: return FXStandardIconType::Checkmark;
    case FXDialogKind::Warning: return FXStandardIconType::Warning;
    case FXDialogKind::Star: return FXStandardIconType::Star;
    case FXDialogKind::None: break;
  }
  return FXStandardIconType::None;
}

FXIconDialog::FXIconDialog() = default;

int FXIconDialog::Execute() {
  Run();
  return ClickedButton();
}

// The icon column is added after the text was measured, so the text keeps its width: 400 with an
// icon of 50 becomes 460. The height covers at least the icon and 10 below it.
QSize FXIconDialog::MeasureExtraContent(int width) {
  const QSize content = FXHeaderedDialog::MeasureExtraContent(width);
  return {content.width() + IconSize + 10, std::max(content.height(), IconSize + 10)};
}

void FXIconDialog::BuildContent() {
  // The buttons span the whole width; the icon sits left of the texts.
  FXButtonedDialog::BuildContent();
  auto* icon = new FXStandardIcon(FWindow);
  icon->setObjectName(QStringLiteral("DialogIcon"));
  icon->SetSelectedIcon(FXDialogKindIcon(Kind));
  icon->setGeometry(FFreeRect.left(), FFreeRect.top(), IconSize, IconSize);
  FFreeRect.setLeft(FFreeRect.left() + IconSize + 10);
  // The base BuildContent would add a second button bar, but it returns early when the list is
  // empty, so the buttons are set aside during the call.
  const std::vector<FXDialogButtonInfo> buttons = std::move(FButtons);
  FButtons.clear();  // built already
  FXHeaderedDialog::BuildContent();
  // The list must come back in the same order: the click handlers hold indices into it, and
  // ButtonClicked and Describe read it.
  FButtons = buttons;
}

void FXIconDialog::Describe(FXAnsweredDialog& record) const {
  FXHeaderedDialog::Describe(record);
  record.Icon = FXDialogKindIcon(Kind);
}

// --- input box -------------------------------------------------------------

FXInputBox::FXInputBox() {
  EditFont.setFamily(ThemeManager().FormFont);
  EditFont.setPointSize(12);
}

// OK is index 0 and Cancel index 1, and ButtonModalResult and ButtonClicked rely on these
// positions.
bool FXInputBox::Execute() {
  ClearButtons();
  const TButtonLabelsArray& labels = DefaultButtonLabels();
  AddButton(labels[static_cast<size_t>(FXStandardButton::OK)], {}, true, 0);
  ButtonDefault = 0;
  ButtonCancel = -1;
  if (CanCancel) {
    AddButton(labels[static_cast<size_t>(FXStandardButton::Cancel)], {}, false, 1);
    ButtonCancel = 1;
  }
  FEdited = false;
  Run();
  // The field was deleted with the window at the end of Run, so the pointer must not be kept.
  FField = nullptr;
  return FEdited;
}

int FXInputBox::ButtonModalResult(int index) const {
  if (index == 0) return mrOk;
  return index == 1 && CanCancel ? mrCancel : mrNone;
}

QSize FXInputBox::MeasureExtraContent(int width) {
  const QSize content = FXHeaderedDialog::MeasureExtraContent(width);
  // The field takes 35 of the 60, leaving 25 below it.
  return {content.width(), content.height() + 60};
}

void FXInputBox::BuildContent() {
  FXHeaderedDialog::BuildContent();
  FField = new FXEdit(FWindow);
  FField->setObjectName(QStringLiteral("DialogInput"));
  FField->setAccessibleName(Title.isEmpty() ? Text : Title);
  FField->setFont(EditFont);
  FField->SetNumbersOnly(NumbersOnly);
  FField->SetText(Value);
  FField->SetTextHint(TextHint);
  FField->SetPasswordChar(PasswordChar);
  FField->setGeometry(FFreeRect.left(), FFreeRect.top(), FFreeRect.width(), 35);
  if (SelectAll) FField->SelectAll();
  // Called after the buttons were built, so the field and not the default button ends up with the
  // focus.
  FField->setFocus();
}

bool FXInputBox::ApplyAnswer(const FXDialogAnswer& answer) {
  // The text goes in before the button is applied, because ButtonClicked copies the field into
  // Value.
  if (answer.Input && FField != nullptr) FField->SetText(*answer.Input);
  return FXHeaderedDialog::ApplyAnswer(answer);
}

// Cancel copies the text too; only the return value of Execute tells whether it was confirmed.
void FXInputBox::ButtonClicked(int index) {
  FXHeaderedDialog::ButtonClicked(index);
  FEdited = index == 0;
  if (FField != nullptr) Value = FField->Text();
}

void FXInputBox::Describe(FXAnsweredDialog& record) const {
  FXHeaderedDialog::Describe(record);
  record.InputText = FField != nullptr ? FField->Text() : Value;
  record.NumbersOnly = NumbersOnly;
}

// --- forms of the program's own ---------------------------------------------

FXFormRunner::FXFormRunner(FXDialogForm& form, std::vector<FXRunnerButton> buttons)
    : FForm(form), FButtons(std::move(buttons)) {
  // Read once, so a window title set after this construction does not show up in the history.
  TitlebarText = form.windowTitle();
  Parent = form.parentWidget();
}

// The form belongs to the caller: the runner only borrows it.
FXFormRunner::~FXFormRunner() { FWindow = nullptr; }

// Takes the form as it stands: no size, title or flag is changed, and no content is added.
void FXFormRunner::BuildWindow() {
  FWindow = &FForm;
  FClientRect = QRect(QPoint(0, 0), FForm.size());
}

void FXFormRunner::ShowModal() { FForm.ShowModal(); }

// Only lets go of the pointer. The base version would delete the caller's form when Run ends.
void FXFormRunner::FreeWindow() { FWindow = nullptr; }

void FXFormRunner::WindowClosed() { FForm.reject(); }

// Looks for the first entry that the answer names and that can be pressed, then clicks the real
// button, so the form's own handler does the work.
bool FXFormRunner::ApplyAnswer(const FXDialogAnswer& answer) {
  if (answer.Close) {
    FForm.reject();
    return true;
  }
  FXButton* chosen = nullptr;
  for (size_t i = 0; i < FButtons.size() && chosen == nullptr; ++i) {
    const FXRunnerButton& entry = FButtons[i];
    const bool named = answer.Button == static_cast<int>(i) || (answer.Result != mrNone && answer.Result == entry.Result);
    // isHidden is asked because a child of a form that is not on screen is never visible, even if
    // it was not hidden itself. Entries that cannot be pressed are passed over: with two mrOk
    // entries and the first one hidden, mrOk presses the second.
    if (named && entry.Button != nullptr && !entry.Button->isHidden() && entry.Button->isEnabled()) chosen = entry.Button;
  }
  if (chosen == nullptr) return false;
  // Entered only once a button is found, and before the click, so the handler sees the new text.
  if (answer.Input && SetInput) SetInput(*answer.Input);
  chosen->Click();
  return true;
}

void FXFormRunner::Describe(FXAnsweredDialog& record) const {
  FXBaseDialog::Describe(record);
  if (!Title.isEmpty()) record.Title = Title;
  if (!Text.isEmpty()) record.Text = Text;
  record.Buttons.clear();
  for (const FXRunnerButton& entry : FButtons) {
    // An entry without a button is still recorded, with an empty caption, so the recorded indices
    // match the answer indices.
    record.Buttons.push_back(FXDialogButtonInfo{entry.Button != nullptr ? entry.Button->Text() : QString(), {},
                                                entry.Highlight, 0});
  }
  record.ButtonDefault = ButtonDefault;
  record.ButtonCancel = ButtonCancel;
  if (GetInput) record.InputText = GetInput();
}

// --- file pickers ----------------------------------------------------------

namespace {

// A file picker run like the dialogs above: answered from the queue when a
// test asks, otherwise the desktop's file dialog.
class FXFileDialog : public FXBaseDialog {
 public:
  QString Title;
  QString Filter;
  QString ProposedName;
  QString DefaultSuffix;
  bool Save = false;
  std::optional<QString> Result;

  std::optional<QString> Execute() {
    // Stays empty unless a file is chosen, which is how callers recognise a cancelled picker.
    Result.reset();
    Run();
    return Result;
  }

 protected:
  // FWindow stays null for the whole run, so Run treats an answer with an action as unfit.
  void BuildWindow() override {}
  void FreeWindow() override {}
  void ShowModal() override {
    QFileDialog dialog(FActualParent, Title);
    dialog.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(Filter);
    if (Save) dialog.setDefaultSuffix(DefaultSuffix);
    if (!ProposedName.isEmpty()) dialog.selectFile(ProposedName);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      Result = dialog.selectedFiles().constFirst();
    }
  }
  // Closing fits and leaves Result empty, as cancelling does. A path is taken as given, without a
  // look at the disk; an answer with only a button or a modal result does not fit.
  bool ApplyAnswer(const FXDialogAnswer& answer) override {
    if (answer.Close) return true;
    if (!answer.Path) return false;
    Result = *answer.Path;
    return true;
  }
  // The base version is not called, since there is no client size to record. The title goes into
  // TitlebarText, so failure messages can name the picker.
  void Describe(FXAnsweredDialog& record) const override {
    record.TitlebarText = Title;
    record.FileFilter = Filter;
    record.ProposedName = ProposedName;
    record.DefaultSuffix = DefaultSuffix;
    record.SavesFile = Save;
  }
};

}  // namespace

std::optional<QString> FXAskOpenFile(QWidget* parent, const QString& title, const QString& filter) {
  FXFileDialog dialog;
  dialog.Parent = parent;
  dialog.Title = title;
  dialog.Filter = filter;
  return dialog.Execute();
}

std::optional<QString> FXAskSaveFile(QWidget* parent, const QString& title, const QString& filter,
                                     const QString& proposedName, const QString& defaultSuffix) {
  FXFileDialog dialog;
  dialog.Parent = parent;
  dialog.Title = title;
  dialog.Filter = filter;
  dialog.ProposedName = proposedName;
  dialog.DefaultSuffix = defaultSuffix;
  dialog.Save = true;
  return dialog.Execute();
}

// --- one-line helpers ------------------------------------------------------

void QuickMessage(const QString& text) { QuickMessage(QStringLiteral("Message"), text); }

void QuickMessage(const QString& title, const QString& text) {
  FXMessageBox box;
  box.Title = title;
  box.Text = text;
  box.Execute();
}

int QuickDialog(const QString& text, FXStandardButtons buttons) {
  return QuickDialog(QStringLiteral("Dialog"), text, buttons);
}

int QuickDialog(const QString& title, const QString& text, FXStandardButtons buttons) {
  FXModalDialog dialog;
  dialog.Title = title;
  dialog.Text = text;
  dialog.Buttons = buttons;
  return dialog.Execute();
}

bool QuickInput(const QString& title, const QString& text, QString& value) {
  FXInputBox box;
  box.Title = title;
  box.Text = text;
  box.Value = value;
  // On cancel the caller's value stays untouched.
  if (!box.Execute()) return false;
  value = box.Value;
  return true;
}

// The field starts with the current number. " 42 " gives 42, an empty field gives defaultValue,
// and cancelling leaves number as it was.
bool QuickInputNumber(const QString& title, const QString& text, int& number, int defaultValue) {
  FXInputBox box;
  box.Title = title;
  box.Text = text;
  box.NumbersOnly = true;
  box.Value = QString::number(number);
  if (!box.Execute()) return false;
  const QString answer = box.Value.trimmed();
  if (answer.isEmpty()) {
    number = defaultValue;
    return true;
  }
  bool ok = false;
  const int value = answer.toInt(&ok);
  // toInt also fails outside the range of int, so 2147483648 throws just as letters do, and number
  // keeps its old value.
  if (!ok) throw std::invalid_argument(QStringLiteral("'%1' is not a valid integer value").arg(answer).toStdString());
  number = value;
  return true;
}

}  // namespace lumen
