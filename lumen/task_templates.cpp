/*
 * Builds overlays that are child widgets of the window they cover. The base class keeps itself
 * placed over the parent by watching the parent's resize events, and makes the container that the
 * derived class fills with texts, an icon, a progress strip and a cancel strip. Layouts arrange
 * the strips, but the texts are placed by hand in Relayout, which has to run after every change of
 * text, icon or width. Theme changes enter through UpdateTheme, which refreshes the overlay's own
 * colours before those of its children. A cancel click is only recorded and reported; closing the
 * overlay is up to the caller.
 */
#include "lumen/task_templates.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "lumen/button.h"
#include "lumen/control.h"
#include "lumen/forms.h"
#include "lumen/icon_select.h"
#include "lumen/progress_bar.h"
#include "lumen/text_lines.h"

namespace lumen {

// --------------------------------------------------------------- fill form --

FXFillForm::FXFillForm(QWidget* parentForm, FXClock& clock)
    : QWidget(parentForm), FClock(clock), FParentForm(parentForm) {
  setObjectName(QStringLiteral("FillForm"));
  FContainer = new QWidget(this);
  FContainer->setObjectName(QStringLiteral("Container"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->addWidget(FContainer);
  // The parent tells no child about its resize, so the overlay listens in. Without a parent form
  // there is nothing to follow, and PlaceOverParent returns at once.
  if (FParentForm != nullptr) FParentForm->installEventFilter(this);
  PlaceOverParent();
  // During construction this runs the base version, even for a derived object. The container is
  // still empty, so children are left out; the derived constructor calls again with true.
  UpdateTheme(false);
}

FXFillForm::~FXFillForm() = default;

void FXFillForm::SetFillMode(FXFormFill mode) {
  FFillMode = mode;
  PlaceOverParent();
}

// Both modes put the container at the same height in the window. With a parent of 800 x 600 and a
// title bar of 32, TitleBar gives the overlay (0,32) and 800 x 568 with a top margin of 20;
// Complete gives it all 800 x 600 with a top margin of 52.
void FXFillForm::PlaceOverParent() {
  if (FParentForm == nullptr) return;
  // A parent that is not an FXCustomForm makes the cast null and the title height 0, and the two
  // modes then look alike.
  const auto* form = qobject_cast<const FXCustomForm*>(FParentForm.data());
  const int title = form != nullptr ? form->GetTitlebarHeight() : 0;
  if (FFillMode == FXFormFill::TitleBar) {
    setGeometry(0, title, FParentForm->width(), FParentForm->height() - title);
    layout()->setContentsMargins(20, 20, 20, 20);
  } else {
    setGeometry(FParentForm->rect());
    layout()->setContentsMargins(20, 20 + title, 20, 20);
  }
  // Each placement also brings the overlay back above its siblings, including any added to the
  // parent since.
  raise();
}

bool FXFillForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FParentForm && event->type() == QEvent::Resize) PlaceOverParent();
  // The event is passed on after use, so the parent still handles its own resize.
  return QWidget::eventFilter(watched, event);
}

void FXFillForm::Close() {
  hide();
  // deleteLater waits for the event loop, so an OnCancel handler may call Close while the button's
  // click is still being handled.
  if (CloseAction == FXFormCloseAction::Free || CloseAction == FXFormCloseAction::Default) deleteLater();
}

void FXFillForm::UpdateTheme(bool updateChildren) {
  const FXThemeManager& theme = ThemeManager();
  theme.LoadColorSet(FDrawColors);
  // Custom colours are laid over the theme's set, so the order matters: loading the theme second
  // would overwrite them.
  if (CustomColors.Enabled()) FDrawColors.LoadFrom(CustomColors, theme.DarkTheme());
  // The overlay paints from FDrawColors itself; the palette is for child widgets, which inherit
  // it.
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ToQColor(FDrawColors.BackGround()));
  palette.setColor(QPalette::WindowText, ToQColor(FDrawColors.ForeGround()));
  setPalette(palette);
  update();
  if (updateChildren) {
    // The earlier state is put back rather than plain true, so a caller that had already stopped
    // painting keeps it stopped.
    const bool enabled = updatesEnabled();
    setUpdatesEnabled(false);
    NotifyChildren(this);
    setUpdatesEnabled(enabled);
  }
  // Called last, when the overlay and, if asked for, its children have been told of the new
  // colours.
  if (OnThemeChange) OnThemeChange(*this, FXThemeType::AppTheme);
}

void FXFillForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(FDrawColors.BackGround()));
}


// ------------------------------------------------------- task template --

FXTaskExecutingTemplate::FXTaskExecutingTemplate(QWidget* parentForm, FXClock& clock)
    : FXFillForm(parentForm, clock), FProgressText(QStringLiteral("Loading")) {
  setObjectName(QStringLiteral("TaskExecutingTemplate"));
  auto* column = new QVBoxLayout(Container());
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The texts scroll when the window is too low for them.
  auto* scroll = new QScrollArea(Container());
  scroll->setFrameShape(QFrame::NoFrame);
  // The content follows the viewport's width, and the minimum height set in Relayout decides when
  // scrolling begins.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  FContent = new QWidget();
  FContent->setObjectName(QStringLiteral("TaskContent"));
  scroll->setWidget(FContent);
  // The content can change width while the overlay does not, for instance when a vertical scroll
  // bar appears, so its resizes are watched separately.
  FContent->installEventFilter(this);
  FTitle = new FXTextBox(FContent);
  FTitle->setObjectName(QStringLiteral("TaskTitle"));
  // Relayout sets the geometry of both text boxes, so they must not size themselves.
  FTitle->SetAutoSize(false);
  FTitle->SetWordWrap(true);
  QFont titleFont = FTitle->font();
  titleFont.setFamily(ThemeManager().FormFont);
  titleFont.setPointSize(18);
  FTitle->setFont(titleFont);
  FTitle->SetText(QStringLiteral("Working on it"));
  FText = new FXTextBox(FContent);
  FText->setObjectName(QStringLiteral("TaskText"));
  FText->SetAutoSize(false);
  FText->SetWordWrap(true);
  QFont textFont = FText->font();
  textFont.setFamily(ThemeManager().FormFont);
  textFont.setPointSize(12);
  FText->setFont(textFont);
  FText->SetText(QString());
  FIcon = new FXStandardIcon(FContent);
  FIcon->setObjectName(QStringLiteral("TaskIcon"));
  FIcon->SetSelectedIcon(FSelectedIcon);
  // Covers x 5 to 55 and y 50 to 100. Relayout relies on these numbers: texts start at 75, and the
  // content is at least 100 high before its bottom space.
  FIcon->setGeometry(5, 50, 50, 50);
  // The stretch gives all spare height to the texts; the two strips below keep theirs.
  column->addWidget(scroll, 1);

  FProgressBar = new QWidget(Container());
  auto* progress = new QVBoxLayout(FProgressBar);
  progress->setContentsMargins(0, 5, 0, 10);
  FProgressLine = new FXAnimatedTextBox(FProgressBar, &clock);
  FProgressLine->setObjectName(QStringLiteral("TaskProgressText"));
  FProgressLine->SetAutoSize(false);
  FProgressLine->SetLayoutHorizontal(TLayout::Center);
  QFont lineFont = FProgressLine->font();
  lineFont.setFamily(ThemeManager().FormFont);
  lineFont.setPointSize(12);
  FProgressLine->setFont(lineFont);
  FProgressLine->setFixedHeight(30);
  // The wording and the dots are handed over separately, so SetProgressText can replace the
  // wording and leave the items as they are.
  FProgressLine->SetAdderText(FProgressText);
  FProgressLine->SetAdderMode(true);
  FProgressLine->SetItems({QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("...")});
  progress->addWidget(FProgressLine);
  FBusy = new FXProgress(FProgressBar, clock);
  FBusy->setAccessibleName(QStringLiteral("Progress"));
  FBusy->setFixedHeight(20);
  progress->addWidget(FBusy);
  column->addWidget(FProgressBar);

  FCancelBar = new QWidget(Container());
  FCancelBar->setFixedHeight(50);
  auto* cancelRow = new QHBoxLayout(FCancelBar);
  cancelRow->setContentsMargins(0, 0, 15, 0);
  cancelRow->addStretch(1);
  FCancel = new FXButton(FCancelBar);
  FCancel->setObjectName(QStringLiteral("TaskCancel"));
  FCancel->SetText(QStringLiteral("Cancel"));
  FCancel->setAccessibleName(QStringLiteral("Cancel"));
  FCancel->SetImage(FXIconSelect::Segoe(U'\uE711'));
  FCancel->setFixedSize(200, 35);
  // The flag is set first, so a handler that asks Canceled() gets true. OnCancel may be empty.
  FCancel->OnClick = [this] {
    FCanceled = true;
    if (OnCancel) OnCancel();
  };
  cancelRow->addWidget(FCancel);
  column->addWidget(FCancelBar);

  FBusy->SetProgressKind(FProgressKind);
  // Every part exists by now, so this call can reach the children that the base constructor's call
  // could not.
  UpdateTheme(true);
  Relayout();
}

FXTaskExecutingTemplate::~FXTaskExecutingTemplate() = default;

QString FXTaskExecutingTemplate::Title() const { return FTitle->Text(); }
void FXTaskExecutingTemplate::SetTitle(const QString& value) {
  FTitle->SetText(value);
  // A longer or shorter title wraps to another height, which moves the text below it as well.
  Relayout();
}
QString FXTaskExecutingTemplate::Text() const { return FText->Text(); }
void FXTaskExecutingTemplate::SetText(const QString& value) {
  FText->SetText(value);
  Relayout();
}

void FXTaskExecutingTemplate::SetProgressValue(double percent) {
  FProgressValue = percent;
  // The bar takes a float, while ProgressValue() returns the double exactly as it was given.
  FBusy->SetValue(static_cast<float>(percent));
}

void FXTaskExecutingTemplate::SetProgressKind(FXProgressKind kind) {
  FProgressKind = kind;
  FBusy->SetProgressKind(kind);
}

void FXTaskExecutingTemplate::SetProgressText(const QString& value) {
  FProgressText = value;
  FProgressLine->SetAdderText(value);
}

// FSelectedIcon has to be set before Relayout, which reads it to decide where the texts start.
void FXTaskExecutingTemplate::SetSelectedIcon(FXStandardIconType icon) {
  FSelectedIcon = icon;
  FIcon->SetSelectedIcon(icon);
  FIcon->setVisible(icon != FXStandardIconType::None);
  Relayout();
}

// Asks isHidden() because isVisible() would also be false while the overlay itself is not shown.
bool FXTaskExecutingTemplate::ShowCancel() const { return !FCancelBar->isHidden(); }
void FXTaskExecutingTemplate::SetShowCancel(bool value) { FCancelBar->setVisible(value); }

void FXTaskExecutingTemplate::resizeEvent(QResizeEvent* event) {
  FXFillForm::resizeEvent(event);
  Relayout();
}

bool FXTaskExecutingTemplate::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FContent && event->type() == QEvent::Resize) Relayout();
  return FXFillForm::eventFilter(watched, event);
}

void FXTaskExecutingTemplate::Relayout() {
  // The texts start right of the icon, or at the left edge without one.
  const int left = FSelectedIcon == FXStandardIconType::None ? 5 : 75;
  // With an icon, a content width of 500 leaves 500 - 75 - 5 = 420 for the texts; without one it
  // leaves 490. A content narrower than its margins gives 0, not a negative width.
  const int width = std::max(0, FContent->width() - left - 5);
  // Measures the height of the wrapped text at this width. The rectangle is over a million pixels
  // high so that height sets no limit, and an empty text takes no room.
  const auto wrapped = [width](const FXTextBox* box) {
    if (box->Text().isEmpty()) return 0;
    return QFontMetrics(box->font()).boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, box->Text()).height();
  };
  // The title is measured first because its height sets the text's top. A title of 30 puts the
  // text at 90; with a text of 40 the content needs max(130, 100) + 10 = 140. With both empty the
  // icon's bottom edge decides, giving 110.
  const int titleHeight = wrapped(FTitle);
  FTitle->setGeometry(left, 50, width, titleHeight);
  const int textHeight = wrapped(FText);
  FText->setGeometry(left, 50 + titleHeight + 10, width, textHeight);
  // Tall enough for the texts and the icon; more scrolls.
  FContent->setMinimumHeight(std::max(50 + titleHeight + 10 + textHeight, 100) + 10);
}

}  // namespace lumen
