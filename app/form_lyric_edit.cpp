#include "app/form_lyric_edit.h"

#include <QPalette>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <algorithm>

#include "lumen/button.h"
#include "lumen/dialogs.h"
#include "lumen/theme_manager.h"

namespace velloro {

namespace {

// The text area's lines joined with LF. The document's raw text keeps every
// character as typed or loaded (its plain-text export would turn no-break
// spaces into spaces); its paragraph and line separators become LF, and the
// conversion also catches a CR that came in through the clipboard.
QString TextAreaLyrics(const QPlainTextEdit& area) {
  QString text = area.document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  text.replace(QChar::LineSeparator, QLatin1Char('\n'));
  return LyricsFromEditorText(text);
}

constexpr int kClientWidth = 696;
constexpr int kClientHeight = 421;
constexpr int kMinimumSize = 300;
constexpr int kBottomBarHeight = 55;
constexpr int kButtonWidth = 110;
constexpr int kButtonHeight = 35;
constexpr int kButtonSpacing = 10;
constexpr int kButtonMargin = 10;

const QString& LineBreaks() {
  static const QString breaks = QStringLiteral("\r\n");
  return breaks;
}

}  // namespace

QString LyricsFromEditorText(const QString& text) {
  QString result = text;
  result.replace(LineBreaks(), QStringLiteral("\n"));
  // A lone CR is a line break as well; the file keeps only LF.
  result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return result;
}

QString FlattenLyrics(const QString& fullLyrics) {
  QString result = LyricsFromEditorText(fullLyrics);
  // Paragraph and line separators would break the one-line row too.
  for (const QChar separator : {QChar(QChar::ParagraphSeparator), QChar(QChar::LineSeparator)}) {
    result.replace(separator, QLatin1Char(' '));
  }
  result.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return result;
}

TFormLyricEdit::TFormLyricEdit(QWidget* parent) : lumen::FXDialogForm(parent) {
  setObjectName(QStringLiteral("FormLyricEdit"));
  setWindowTitle(QStringLiteral("Edit Lyrics"));
  setAccessibleName(windowTitle());
  TitleBar()->SetButtonsVisible(false, true, true);
  SetResizable(true);
  setMinimumSize(kMinimumSize, kMinimumSize);

  FText = new QPlainTextEdit(this);
  FText->setObjectName(QStringLiteral("LyricsText"));
  FText->setAccessibleName(QStringLiteral("Lyrics"));
  FText->setFrameShape(QFrame::NoFrame);
  FText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  FText->setTabChangesFocus(true);
  // Without a frame the text would touch the window's edge.
  FText->document()->setDocumentMargin(10);

  FBottomBar = new QWidget(this);
  FBottomBar->setObjectName(QStringLiteral("BottomBar"));

  FCancel = new lumen::FXButton(FBottomBar);
  FCancel->setObjectName(QStringLiteral("CancelButton"));
  FCancel->SetText(QStringLiteral("Cancel"));
  FCancel->setAccessibleName(FCancel->Text());
  FCancel->ModalResult = lumen::mrCancel;
  FCancel->SetCancel(true);

  FSave = new lumen::FXButton(FBottomBar);
  FSave->setObjectName(QStringLiteral("SaveButton"));
  FSave->SetText(QStringLiteral("Save"));
  FSave->setAccessibleName(FSave->Text());
  FSave->SetButtonKind(lumen::FXButtonKind::Accent);
  FSave->ModalResult = lumen::mrOk;

  resize(kClientWidth, kClientHeight);
  ApplyTextColors();
  LayoutControls();
  FText->setFocus();
}

TFormLyricEdit::~TFormLyricEdit() = default;

void TFormLyricEdit::SetLyrics(const QString& fullLyrics) {
  // Each CR LF, CR or LF starts a new line of the text area.
  FText->setPlainText(LyricsFromEditorText(fullLyrics));
}

QString TFormLyricEdit::Lyrics() const {
  return TextAreaLyrics(*FText);
}

bool TFormLyricEdit::Execute(QWidget* parent, QString& fullLyrics) {
  TFormLyricEdit form(parent);
  form.SetLyrics(fullLyrics);
  // Answer 0 is "Cancel", 1 is "Save"; an answer's input is the new text.
  lumen::FXFormRunner runner(form, {{form.CancelButton(), lumen::mrCancel, false}, {form.SaveButton(), lumen::mrOk, true}});
  runner.ButtonCancel = 0;
  runner.SetInput = [&form](const QString& text) { form.TextArea()->setPlainText(text); };
  runner.GetInput = [&form] { return TextAreaLyrics(*form.TextArea()); };
  runner.Execute();
  if (form.result() != lumen::mrOk) return false;
  fullLyrics = form.Lyrics();
  return true;
}

void TFormLyricEdit::UpdateTheme(bool updateChildren) {
  lumen::FXDialogForm::UpdateTheme(updateChildren);
  if (FText != nullptr) ApplyTextColors();
}

void TFormLyricEdit::ApplyTextColors() {
  // The text area is a stock widget: it gets the theme's colours through its
  // palette, on the interior background the library's edit boxes use.
  lumen::FXCompleteColorSet colors;
  lumen::ThemeManager().LoadColorSet(colors);
  QPalette palette = FText->palette();
  palette.setColor(QPalette::Base, lumen::ToQColor(colors.BackGroundInterior()));
  palette.setColor(QPalette::Window, lumen::ToQColor(colors.BackGroundInterior()));
  palette.setColor(QPalette::Text, lumen::ToQColor(colors.ForeGround()));
  palette.setColor(QPalette::Highlight, lumen::ToQColor(colors.Accent()));
  palette.setColor(QPalette::HighlightedText, QColor(Qt::white));
  FText->setPalette(palette);
  QFont font = FText->font();
  if (!lumen::ThemeManager().FormFont.isEmpty()) font.setFamily(lumen::ThemeManager().FormFont);
  FText->setFont(lumen::ThemeManager().TypeFont(lumen::FXTypeRole::Body, font));
}

void TFormLyricEdit::resizeEvent(QResizeEvent* event) {
  lumen::FXDialogForm::resizeEvent(event);
  LayoutControls();
}

void TFormLyricEdit::LayoutControls() {
  if (FText == nullptr || FBottomBar == nullptr) return;
  const int top = GetTitlebarHeight();
  const int barTop = std::max(top, height() - kBottomBarHeight);
  FText->setGeometry(0, top, width(), std::max(0, barTop - top));
  FBottomBar->setGeometry(0, barTop, width(), height() - barTop);
  const int buttonTop = (FBottomBar->height() - kButtonHeight) / 2;
  const int saveLeft = FBottomBar->width() - kButtonMargin - kButtonWidth;
  FSave->setGeometry(saveLeft, buttonTop, kButtonWidth, kButtonHeight);
  FCancel->setGeometry(saveLeft - kButtonSpacing - kButtonWidth, buttonTop, kButtonWidth, kButtonHeight);
}

}  // namespace velloro
