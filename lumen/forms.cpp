/*
 * Draws and runs frameless windows: a title bar of its own, resizing at the edges, a dimming
 * layer, blended theme changes, modal dialogs tied to their parent window, and themed hints.
 * UpdateTheme is the hub for colour: it works out the colour sets, then either applies them at
 * once or lets the theme animation blend them in, and notifies the children. Moving and resizing
 * by mouse are handed to the window system. A modal dialog dims its parent through SetSmokeEffect
 * for as long as its loop runs. One event filter on the application replaces Qt's own tooltips.
 */
#include "lumen/forms.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QWindow>

#include <vector>

#include "lumen/animation.h"
#include "lumen/button.h"
#include "lumen/icon_select.h"

namespace lumen {

// ------------------------------------------------------------ title bar --

FXTitlebarColors FXMakeTitlebarColors(FXColor b, FXColor f) {
  // Each shift runs against the brightness it is measured on: 100 or more gives -30, less gives
  // 30. The half steps for hovering are therefore -15 or 15 and follow the foreground, while the
  // pressed background follows the background.
  const int e = ColorBrightness(f) >= 100 ? -30 : 30;
  const int p = ColorBrightness(b) >= 100 ? -30 : 30;
  FXTitlebarColors c;
  c.Background = c.InactiveBackground = c.ButtonBackground = c.ButtonInactiveBackground = b;
  c.ButtonHoverBackground = ChangeColorLight(b, e / 2);
  c.ButtonPressedBackground = ChangeColorLight(b, p);
  c.Foreground = c.ButtonForeground = f;
  c.ButtonHoverForeground = ChangeColorLight(f, e / 2);
  c.InactiveForeground = c.ButtonInactiveForeground = c.ButtonPressedForeground = ChangeColorLight(f, e);
  return c;
}

// With a border of 6 and a width of 500, x from 0 to 5 is the left edge and x from 494 on is the
// right one. The two axes are tested separately, so a corner returns two flags.
Qt::Edges FXResizeEdges(const QSize& size, const QPoint& pos, int border) {
  Qt::Edges edges;
  if (pos.x() < border) edges |= Qt::LeftEdge;
  if (pos.x() >= size.width() - border) edges |= Qt::RightEdge;
  if (pos.y() < border) edges |= Qt::TopEdge;
  if (pos.y() >= size.height() - border) edges |= Qt::BottomEdge;
  return edges;
}

FXTitleBarPanel::FXTitleBarPanel(QWidget* form) : QWidget(form) {
  setObjectName(QStringLiteral("TitleBar"));
  setFixedHeight(kFXTitlebarHeight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 0, 0, 0);
  row->setSpacing(0);
  FIcon = new QLabel(this);
  FIcon->setObjectName(QStringLiteral("TitleIcon"));
  FIcon->setFixedSize(16, 16);
  // The icon and the caption let the mouse through, so a press on them reaches the panel and can
  // drag the window.
  FIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
  FIcon->hide();
  row->addWidget(FIcon);
  row->addSpacing(8);
  FCaption = new QLabel(this);
  FCaption->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(FCaption, 1);
  // The glyph table's dash and square serve as minimise and maximise.
  FMinimise = MakeButton(U'\uE73C', QStringLiteral("Minimize"));
  FMaximise = MakeButton(U'\uE003', QStringLiteral("Maximize"));
  FClose = MakeButton(U'\uE10A', QStringLiteral("Close"));
  for (FXButton* button : {FMinimise, FMaximise, FClose}) row->addWidget(button);
  // window() is looked up at the click and not stored, so the buttons act on whichever top-level
  // window holds the bar then.
  FMinimise->OnClick = [this] { window()->showMinimized(); };
  FMaximise->OnClick = [this] {
    QWidget* w = window();
    if (w->isMaximized()) {
      w->showNormal();
    } else {
      w->showMaximized();
    }
  };
  FClose->OnClick = [this] { window()->close(); };
}

FXButton* FXTitleBarPanel::MakeButton(char32_t glyph, const QString& name) {
  auto* button = new FXButton(this);
  button->SetButtonKind(FXButtonKind::Flat);
  button->SetShowText(false);
  // The text is set although it is not shown; the picture alone is drawn, and the accessible name
  // below gives the button's purpose to assistive technology.
  button->SetText(name);
  button->setAccessibleName(name);
  button->SetImage(FXIconSelect::Segoe(glyph));
  button->SetRoundness(0);
  // Without this a click on a title button could take the keyboard focus from the field being
  // edited.
  button->setFocusPolicy(Qt::NoFocus);
  button->setFixedSize(46, kFXTitlebarHeight);
  return button;
}

void FXTitleBarPanel::SetColors(const FXTitlebarColors& colors) {
  FColors = colors;
  QPalette palette = FCaption->palette();
  palette.setColor(QPalette::WindowText, ToQColor(colors.Foreground));
  FCaption->setPalette(palette);
  update();
}

void FXTitleBarPanel::SetCaption(const QString& caption) { FCaption->setText(caption); }
QString FXTitleBarPanel::Caption() const { return FCaption->text(); }

void FXTitleBarPanel::SetButtonsVisible(bool minimise, bool maximise, bool close) {
  FMinimise->setVisible(minimise);
  FMaximise->setVisible(maximise);
  FClose->setVisible(close);
}

void FXTitleBarPanel::SetIconVisible(bool visible) {
  // The pixmap is read from the window's icon at this moment, so a window icon changed later
  // appears after the next call.
  FIcon->setPixmap(window()->windowIcon().pixmap(16, 16));
  FIcon->setVisible(visible);
}

// Asks isHidden and not isVisible, so the answer is right even before the window itself has been
// shown.
bool FXTitleBarPanel::IconVisible() const { return !FIcon->isHidden(); }

void FXTitleBarPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(FColors.Background));
}

void FXTitleBarPanel::mousePressEvent(QMouseEvent* event) {
  // The window system does the moving (and snapping); where it refuses (a
  // platform without the request) the window simply stays.
  if (event->button() == Qt::LeftButton) {
    if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
  }
  QWidget::mousePressEvent(event);
}

void FXTitleBarPanel::mouseDoubleClickEvent(QMouseEvent* event) {
  // Goes through the button, so a double click does the same as a click on it, and does nothing
  // where SetButtonsVisible or SetResizable has hidden it.
  if (event->button() == Qt::LeftButton && FMaximise->isVisible()) FMaximise->Click();
  QWidget::mouseDoubleClickEvent(event);
}

// ---------------------------------------------------------------- smoke --

class FXCustomForm::TSmoke : public QWidget {
 public:
  explicit TSmoke(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Smoke"));
    // Takes the focus while the form is dimmed, so keys go nowhere below it.
    setFocusPolicy(Qt::StrongFocus);
    // An explicit hide keeps the layer out of sight when the form appears; otherwise Qt would show
    // it together with its parent.
    hide();
  }
  // The opacity of the black layer. It runs between 0 and kFXSmokeAlpha, and whoever changes it
  // must also ask for a repaint, as SmokeStep does.
  int Alpha = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, Alpha));
  }
};

// ----------------------------------------------------------------- form --

namespace {

// The living main forms, oldest first. The list does not own them: FXForm's constructor adds a
// form and its destructor takes it out.
std::vector<FXForm*>& MainForms() {
  static std::vector<FXForm*> forms;
  return forms;
}

}  // namespace

FXCustomForm::FXCustomForm(QWidget* parent, FXClock& clock)
    : QDialog(parent), FClock(clock), FSmokeAnim(std::make_unique<FXIntAnim>(clock)),
      FThemeAnim(std::make_unique<FXIntAnim>(clock)) {
  setWindowFlag(Qt::FramelessWindowHint, true);
  QFont font = this->font();
  font.setFamily(ThemeManager().FormFont);
  setFont(font);
  FTitleBar = new FXTitleBarPanel(this);
  FSmoke = new TSmoke(this);
  // Keeps the content of a layout below the title bar, which is placed by LayoutOverlays and is
  // not part of any layout.
  setContentsMargins(0, kFXTitlebarHeight, 0, 0);
  setMouseTracking(true);  // the resize cursors at the edges

  FSmokeAnim->SetLatencyAdjustments(true);
  FSmokeAnim->OnStep = [this](int, int) { SmokeStep(); };
  FSmokeAnim->OnFinish = [this] {
    SmokeStep();
    // The animation finishes after dimming as well as after clearing; the layer may go only in the
    // second case.
    if (!FSmokeEffect) FSmoke->hide();
  };

  FThemeAnim->SetKind(FXAnimationKind::Exponential);
  FThemeAnim->SetDuration(0.1);
  FThemeAnim->SetSteps(4);
  FThemeAnim->SetLatencyAdjustments(true);
  FThemeAnim->SetLatencyCanSkipSteps(true);
  // The animated value is the weight given to ColorBlend, from 0 for the old colours to 255 for
  // the new ones. The background and the title bar use the same weight, so they change in step.
  FThemeAnim->StartValue = 0;
  FThemeAnim->EndValue = 255;
  FThemeAnim->OnStep = [this](int, int) {
    const int value = FThemeAnim->CurrentValue();
    const FXColor colour = ColorBlend(FThemeFrom, FThemeTo, value);
    if (colour == FShownBackground) return;  // nothing changed in this step
    ApplyBackground(colour);
    FTitleBar->SetColors(FXMakeTitlebarColors(ColorBlend(FTitleFrom, FTitleTo, value), FTitleForeground));
    // The children are told at each visible step, so that those which draw on the form's
    // background can follow the blend.
    NotifyChildren(this);
  };
  // Comes last because it uses the title bar and the theme animation made above. The form is not
  // visible yet, so the colours are applied without a blend.
  UpdateTheme(true);
}

FXCustomForm::~FXCustomForm() = default;

void FXCustomForm::SetBackgroundColor(FXBackgroundColor value) {
  if (value == FBackground) return;
  FBackground = value;
  UpdateTheme(true);
}

void FXCustomForm::SetSmokeEffect(bool value) {
  // The early return also protects the saved limits: a second call with true would store the
  // already fixed size as minimum and maximum, and the form could not be resized after clearing.
  if (value == FSmokeEffect) return;
  // Set before the animation starts, as SmokeStep and OnFinish read this flag to tell dimming from
  // clearing.
  FSmokeEffect = value;
  FSmokeAnim->Stop();
  if (value) {
    // The form keeps its size while dimmed: a dialog sits centred on it.
    FSavedMinimum = minimumSize();
    FSavedMaximum = maximumSize();
    // Overwrites both the minimum and the maximum size, so the two must have been saved by now.
    setFixedSize(size());
    FSmokeAnim->StartValue = 0;
    FSmokeAnim->EndValue = kFXSmokeAlpha;
    FSmokeAnim->SetDuration(0.1);
    FSmoke->Alpha = 0;
    LayoutOverlays();
    FSmoke->show();
    FSmoke->raise();
  } else {
    // The limits come back when the clearing starts, not when it ends, so the form can be resized
    // while the layer still fades.
    setMinimumSize(FSavedMinimum);
    setMaximumSize(FSavedMaximum);
    FSmokeAnim->StartValue = kFXSmokeAlpha;
    FSmokeAnim->EndValue = 0;
    FSmokeAnim->SetDuration(0.3);
    FSmoke->Alpha = kFXSmokeAlpha;
  }
  FSmokeAnim->Start();
}

void FXCustomForm::SmokeStep() {
  FSmoke->Alpha = FSmokeAnim->CurrentValue();
  // While dimming, each step puts the layer on top again, above children that were added or raised
  // in the meantime. While clearing it is left as it is, so a step does not bring back a hidden
  // layer.
  if (FSmokeEffect) {
    FSmoke->show();
    FSmoke->raise();
  }
  FSmoke->update();
}

// A hidden layer counts as 0, whatever value Alpha still holds.
int FXCustomForm::SmokeAlpha() const { return FSmoke->isHidden() ? 0 : FSmoke->Alpha; }
bool FXCustomForm::SmokeVisible() const { return !FSmoke->isHidden(); }

void FXCustomForm::SetWindowUpdateLocked(bool value) {
  FWindowUpdateLock = value;
  setUpdatesEnabled(!value);
}

void FXCustomForm::SetDisableCustomTitlebar(bool value) {
  FDisableCustomTitlebar = value;
  FTitleBar->setVisible(!value);
  // GetTitlebarHeight reads the flag stored above: with the bar disabled the margin is 0 and the
  // content moves up to the top.
  setContentsMargins(0, GetTitlebarHeight(), 0, 0);
}

int FXCustomForm::GetTitlebarHeight() const { return FDisableCustomTitlebar ? 0 : kFXTitlebarHeight; }

void FXCustomForm::SetResizable(bool value) {
  FResizable = value;
  FTitleBar->MaximiseButton()->setVisible(value);
}

// Reads the theme, lets the enabled custom sets override it, and brings the result to the screen
// and to the children. Painting is held back meanwhile, so that no half-changed state is drawn.
void FXCustomForm::UpdateTheme(bool updateChildren) {
  const FXThemeManager& theme = ThemeManager();
  const bool dark = theme.DarkTheme();
  // Despite its name this is true when updates were enabled on entry. It is combined with the
  // window lock at the end, so a theme change does not lift either of them.
  const bool frozen = updatesEnabled();
  setUpdatesEnabled(false);

  // The colour on screen, which may be a blend halfway through an earlier change; a new change
  // then starts from there without a jump.
  const FXColor previous = FShownBackground;
  // Must be read before FTitlebarColors is replaced below, or the title bar would have nothing to
  // blend from.
  const FXColor previousTitle = FTitlebarColors.Background;
  theme.LoadColorSet(FDrawColors);
  if (CustomColors.Enabled()) FDrawColors.LoadFrom(CustomColors, dark);
  const FXColor background =
      FBackground == FXBackgroundColor::Content ? FDrawColors.BackGroundInterior() : FDrawColors.BackGround();
  FXCompleteColorSet title;
  // The title bar starts from the theme's own set and not from FDrawColors, so CustomColors do not
  // reach it; it has CustomTitlebarColors for that.
  theme.LoadColorSet(title);
  if (CustomTitlebarColors.Enabled()) title.LoadFrom(CustomTitlebarColors, dark);
  FTitlebarColors = FXMakeTitlebarColors(title.BackGround(), title.ForeGround());

  // The hints take the light or dark style by the mode when they show.
  FXInstallTooltips();

  // A blend needs a visible form and a different background. When only the title colours differ,
  // they are applied at once in the other branch, which also stops a blend still running towards
  // older colours.
  if (isVisible() && AllowThemeChangeAnimation && previous != background) {
    FThemeFrom = previous;
    FThemeTo = background;
    FTitleFrom = previousTitle;
    FTitleTo = FTitlebarColors.Background;
    FTitleForeground = FTitlebarColors.Foreground;
    FThemeAnim->Stop();
    FThemeAnim->Start();
  } else {
    FThemeAnim->Stop();
    ApplyBackground(background);
    FTitleBar->SetColors(FTitlebarColors);
  }
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, ToQColor(FDrawColors.ForeGround()));
  setPalette(palette);
  if (updateChildren) NotifyChildren(this);
  setUpdatesEnabled(frozen && !FWindowUpdateLock);
  // The handler runs after updates are restored and does not wait for a blend to end. It gets
  // Redraw when the background is the same as on entry.
  if (OnThemeChange) OnThemeChange(*this, previous == background ? FXThemeType::Redraw : FXThemeType::AppTheme);
}

void FXCustomForm::ApplyBackground(FXColor background) {
  // Kept beside the palette because paintEvent fills from this field, and the next theme change
  // takes it as its starting colour.
  FShownBackground = background;
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ToQColor(background));
  setPalette(palette);
  update();
}

// QDialog calls this for Escape and for closing the window, so both end a modal loop with
// mrCancel.
void FXCustomForm::reject() { done(mrCancel); }

void FXCustomForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(FShownBackground));
  // Without the window system's frame a window needs an edge of its own, or
  // a dialog melts into a parent of the same colour.
  if (!isMaximized() && !isFullScreen()) {
    painter.setPen(ToQColor(ColorBlend(FShownBackground, FDrawColors.ForeGround(), 40)));
    // A one-pixel pen draws the right and bottom lines one pixel past the rectangle's size. For a
    // form 500 wide the reduced rectangle puts the right line at x = 499, the last visible column.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void FXCustomForm::LayoutOverlays() {
  // The title bar stays inside the form's 1 px edge; over it, it would hide
  // the edge along the top, and a dialog over a window of the same colour
  // would have no top.
  const int edge = isMaximized() || isFullScreen() ? 0 : 1;
  FTitleBar->setGeometry(edge, edge, width() - 2 * edge, kFXTitlebarHeight);
  FSmoke->setGeometry(rect());
  if (!FSmoke->isHidden()) FSmoke->raise();
}

void FXCustomForm::resizeEvent(QResizeEvent* event) {
  LayoutOverlays();
  QDialog::resizeEvent(event);
}

void FXCustomForm::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  if (OnMove) OnMove(*this);
}

void FXCustomForm::changeEvent(QEvent* event) {
  // The window title is the source of the caption: setWindowTitle is enough to change both.
  if (event->type() == QEvent::WindowTitleChange) FTitleBar->SetCaption(windowTitle());
  // Activating a dimmed form hands the focus to the layer above it.
  if (event->type() == QEvent::ActivationChange && FSmokeEffect && isActiveWindow()) FSmoke->setFocus();
  QDialog::changeEvent(event);
}

void FXCustomForm::showEvent(QShowEvent* event) {
  LayoutOverlays();
  // Children created after the constructor lie above the title bar in Qt's stacking order, so it
  // is raised once they exist.
  FTitleBar->raise();
  QDialog::showEvent(event);
}

void FXCustomForm::mousePressEvent(QMouseEvent* event) {
  // Without a frame of the window system the form offers its own edges.
  QWindow* handle = windowHandle();
  if (event->button() == Qt::LeftButton && handle != nullptr) {
    const Qt::Edges edges = FResizable && !FSmokeEffect && !isMaximized()
                                ? FXResizeEdges(size(), event->position().toPoint())
                                : Qt::Edges();
    // The edges win over moving: with MoveOnBackgroundPress set, a press near the border still
    // resizes and the rest of the background moves the window.
    if (edges) {
      handle->startSystemResize(edges);
    } else if (MoveOnBackgroundPress) {
      handle->startSystemMove();
    }
  }
  QDialog::mousePressEvent(event);
}

void FXCustomForm::mouseMoveEvent(QMouseEvent* event) {
  // The same conditions as in mousePressEvent, so that a resize cursor appears where a press would
  // start a resize. Keep the two in step.
  const Qt::Edges edges =
      FResizable && !FSmokeEffect && !isMaximized() ? FXResizeEdges(size(), event->position().toPoint()) : Qt::Edges();
  Qt::CursorShape shape = Qt::ArrowCursor;
  // Corners are compared first, since a corner also satisfies the looser tests for a single edge
  // below. Top left gives Left and Top together, hence the falling diagonal.
  if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)) {
    shape = Qt::SizeFDiagCursor;
  } else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge)) {
    shape = Qt::SizeBDiagCursor;
  } else if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
    shape = Qt::SizeHorCursor;
  } else if (edges & (Qt::TopEdge | Qt::BottomEdge)) {
    shape = Qt::SizeVerCursor;
  }
  if (shape == Qt::ArrowCursor) {
    unsetCursor();
  } else {
    setCursor(shape);
  }
  QDialog::mouseMoveEvent(event);
}

// ------------------------------------------------------------- main form --

FXForm::FXForm(QWidget* parent, FXClock& clock) : FXCustomForm(parent, clock) {
  // setWindowFlags replaces the whole set, so the frameless flag from the base constructor has to
  // be given again.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  MainForms().push_back(this);
}

FXForm::~FXForm() { std::erase(MainForms(), this); }

// The oldest main form still alive; when it is destroyed the next oldest takes its place, and with
// none left the result is null.
FXForm* FXForm::MainForm() { return MainForms().empty() ? nullptr : MainForms().front(); }

void FXForm::showEvent(QShowEvent* event) {
  // The default minimum is for a form without limits of its own; one limit set by the owner is
  // enough to keep it away.
  if (DefaultConstraints && minimumSize() == QSize(0, 0) && maximumSize() == QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)) {
    setMinimumSize(500, 325);
  }
  FXCustomForm::showEvent(event);
}

void FXForm::SetFullScreen(bool value) {
  // A repeated call must stop here: it would save the full-screen geometry as the one to return
  // to.
  if (value == FFullScreen) return;
  FFullScreen = value;
  if (value) {
    // Saved before the title bar and the geometry change. Full screen here is a geometry and a
    // flag; Qt's window state is not touched.
    FRestoredPosition = geometry();
    SetDisableCustomTitlebar(true);
    if (QScreen* monitor = screen()) setGeometry(monitor->geometry());
  } else {
    SetDisableCustomTitlebar(false);
    setGeometry(FRestoredPosition);
  }
}

// ----------------------------------------------------------- dialog form --

FXDialogForm::FXDialogForm(QWidget* parent, FXClock& clock) : FXCustomForm(parent, clock) {
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  // The parent may be any widget, such as a button; centring and dimming work on the top-level
  // window that holds it.
  FParentForm = parent != nullptr ? parent->window() : nullptr;
  SetResizable(false);
  TitleBar()->SetButtonsVisible(false, false, true);
}

FXDialogForm::~FXDialogForm() = default;

int FXDialogForm::ShowModal() {
  // Null when the parent window is not an FXCustomForm: the dialog is then still centred over it,
  // but nothing is dimmed.
  auto* parent = qobject_cast<FXCustomForm*>(FParentForm.data());
  const bool smoke = AutoSmoke && parent != nullptr;
  // The parent is dimmed exactly while this dialog is modal, however the
  // modal loop ends.
  struct TSmokeGuard {
    // A QPointer, since the parent can be destroyed while the modal loop runs; the guard then does
    // nothing.
    QPointer<FXCustomForm> Form;
    ~TSmokeGuard() {
      if (Form != nullptr) Form->SetSmokeEffect(false);
    }
  } guard{smoke ? parent : nullptr};
  if (smoke) parent->SetSmokeEffect(true);
  // Without a parent the dialog is centred on the primary screen here; with one, showEvent does
  // the centring.
  if (AutoCenter && FParentForm == nullptr) {
    if (QScreen* monitor = QGuiApplication::primaryScreen()) {
      move(monitor->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
  }
  return exec();
}

void FXDialogForm::CenterOverParent() {
  if (FParentForm == nullptr) return;
  const QRect p = FParentForm->frameGeometry();
  // A parent at x = 100 and 800 wide with a dialog 300 wide gives 100 + 500 / 2 = 350.
  const QPoint target(p.left() + (p.width() - width()) / 2, p.top() + (p.height() - height()) / 2);
  if (target == pos()) return;
  // Marks the move as the dialog's own, so that moveEvent does not take it for a drag and push the
  // parent.
  FCentering = true;
  move(target);
  FCentering = false;
}

void FXDialogForm::showEvent(QShowEvent* event) {
  if (AutoCenter && FParentForm != nullptr) CenterOverParent();
  FXCustomForm::showEvent(event);
  // Set last: the moves that place the dialog while it is being shown must not carry the parent
  // along. hideEvent clears it for the next showing.
  FCanMoveParent = true;
}

void FXDialogForm::hideEvent(QHideEvent* event) {
  FCanMoveParent = false;
  FXCustomForm::hideEvent(event);
}

void FXDialogForm::moveEvent(QMoveEvent* event) {
  FXCustomForm::moveEvent(event);
  if (!FCanMoveParent || FCentering || !AutoMoveParent || !AutoCenter || FParentForm == nullptr) return;
  // On X11 the parent follows the dialog. On Wayland the compositor owns
  // window positions: the parent's move request is ignored there and the two
  // windows simply stay where the compositor put them.
  if (FParentForm->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
    CenterOverParent();  // a maximised parent stays put: the dialog snaps back
    return;
  }
  // The inverse of the centring, so that a dialog moved and moved back
  // leaves its parent where it was.
  const QRect d = frameGeometry();
  const QRect p = FParentForm->frameGeometry();
  // With the numbers of CenterOverParent: a dialog at 350 and 300 wide gives 350 + 150 - 400 =
  // 100, the parent's old place.
  FParentForm->move(d.left() + d.width() / 2 - p.width() / 2, d.top() + d.height() / 2 - p.height() / 2);
}

void FXDialogForm::resizeEvent(QResizeEvent* event) {
  FXCustomForm::resizeEvent(event);
  // When the dialog changes size it is the dialog that moves back to the centre; the parent stays.
  if (FCanMoveParent && AutoMoveParent && AutoCenter && FParentForm != nullptr) CenterOverParent();
}

// ---------------------------------------------------------------- hints --

FXCustomTooltip::FXCustomTooltip(QWidget* parent) : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint) {
  // The window is a rectangle; translucency keeps the area outside the rounded corners from being
  // painted.
  setAttribute(Qt::WA_TranslucentBackground);
  // The hint must not take activation from the window under the pointer, or typing there would be
  // interrupted.
  setAttribute(Qt::WA_ShowWithoutActivating);
  QFont font = this->font();
  font.setFamily(ThemeManager().FormFont);
  font.setPointSize(8);
  setFont(font);
}

QSize FXCustomTooltip::HintSize(const QString& text, const QFont& font, int maxWidth, int borderThickness) {
  // The height given is so large that the width alone decides the wrapping. Text of 100 by 15 with
  // a border of 1 gives 116 by 27. paintEvent takes off the same padding, so change both together.
  const QRect wrapped = QFontMetrics(font).boundingRect(QRect(0, 0, maxWidth, 1 << 20), Qt::TextWordWrap, text);
  return wrapped.size() + QSize(2 * (7 + borderThickness), 2 * (5 + borderThickness));
}

FXColor FXCustomTooltip::TextColor(FXColor background) {
  return ColorBrightness(background) <= 150 ? FXHex(0xF3F3F3) : FXHex(0x202020);
}

void FXCustomTooltip::ShowHint(const QString& text, const QPoint& screenPos, int maxWidth) {
  FText = text;
  setAccessibleName(text);
  resize(HintSize(text, font(), maxWidth, BorderThickness));
  move(screenPos);
  show();
  // For a hint already on screen show() does nothing, and a new text of the same size would
  // otherwise not be drawn.
  update();
}

void FXCustomTooltip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double half = BorderThickness / 2.0;
  // A pen of width 0 still draws a one-pixel line in Qt, so a hint without a border needs NoPen.
  painter.setPen(BorderThickness > 0 ? QPen(ToQColor(BorderColor), BorderThickness) : Qt::NoPen);
  painter.setBrush(ToQColor(BackColor));
  painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 5, 5);
  painter.setPen(ToQColor(TextColor(BackColor)));
  const QRect inner = rect().adjusted(7 + BorderThickness, 5 + BorderThickness, -(7 + BorderThickness),
                                      -(5 + BorderThickness));
  // elidedText measures a single line, so it is given the width of all lines that fit: 200 by 45
  // with a line height of 15 allows 600 pixels. Both max calls keep the line height and the line
  // count at 1 or more.
  const QString shown = fontMetrics().elidedText(FText, Qt::ElideRight, inner.width() * std::max(1, inner.height() / std::max(1, fontMetrics().height())));
  painter.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, shown);
}

FXLightTooltip::FXLightTooltip(QWidget* parent) : FXCustomTooltip(parent) {
  const FXCompleteColorSets& tips = ThemeManager().FSystemToolTip;
  BackColor = tips.LightBackGround();
  BorderColor = tips.LightBackGroundInterior();
}

FXDarkTooltip::FXDarkTooltip(QWidget* parent) : FXCustomTooltip(parent) {
  const FXCompleteColorSets& tips = ThemeManager().FSystemToolTip;
  BackColor = tips.DarkBackGround();
  BorderColor = tips.DarkBackGroundInterior();
}

namespace {

class TTooltipFilter : public QObject {
 public:
  using QObject::QObject;
  QPointer<FXCustomTooltip> Shown;
  bool ShownDark = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ToolTip: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr) return false;
        const QString text = widget->toolTip();
        if (text.isEmpty()) {
          Hide();
          // Handled even without a text, so the widget's own tooltip code does not run.
          return true;
        }
        const bool dark = ThemeManager().DarkTheme();
        // The colours are taken when a hint is constructed, so a switch between light and dark
        // needs a new one; otherwise the window is reused.
        if (Shown == nullptr || ShownDark != dark) {
          delete Shown.data();
          Shown = dark ? static_cast<FXCustomTooltip*>(new FXDarkTooltip()) : new FXLightTooltip();
          ShownDark = dark;
        }
        Shown->ShowHint(text, static_cast<QHelpEvent*>(event)->globalPos() + QPoint(0, 20));
        return true;
      }
      case QEvent::Leave:
      case QEvent::MouseButtonPress:
      case QEvent::KeyPress:
      case QEvent::Wheel:
      // Hides the hint but does not consume the event, which goes on to its receiver.
      case QEvent::WindowDeactivate: Hide(); break;
      default: break;
    }
    return false;
  }

 private:
  void Hide() {
    if (Shown != nullptr) Shown->hide();
  }
};

// The application owns the filter. The QPointer turns null when the application is destroyed, so a
// later application object gets a new filter.
QPointer<TTooltipFilter>& FXShownTooltipSlot() {
  static QPointer<TTooltipFilter> filter;
  return filter;
}

}  // namespace

void FXInstallTooltips() {
  QPointer<TTooltipFilter>& installed = FXShownTooltipSlot();
  // UpdateTheme calls this each time, so repeated calls must not add a second filter. Without an
  // application object there is nothing to attach it to.
  if (installed != nullptr || QCoreApplication::instance() == nullptr) return;
  installed = new TTooltipFilter(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(installed);
}

FXCustomTooltip* FXShownTooltip() {
  TTooltipFilter* filter = FXShownTooltipSlot();
  return filter != nullptr && filter->Shown != nullptr && filter->Shown->isVisible() ? filter->Shown.data() : nullptr;
}

QWidget* FindActiveVisibleForm() {
  QWidget* active = QApplication::activeWindow();
  // An active window of another type gives null, as does having no active window.
  if (auto* form = qobject_cast<FXCustomForm*>(active); form != nullptr && form->isVisible()) return form;
  return nullptr;
}

}  // namespace lumen
