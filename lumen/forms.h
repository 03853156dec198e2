// Lumen forms: every window of the programs is one of these. They draw their
// own title bar (the window is frameless), follow the theme, and can dim
// themselves with a "smoke" layer while a dialog above them is modal.
#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

#include "lumen/clock.h"
#include "lumen/colors.h"
#include "lumen/panels.h"  // FXBackgroundColor
#include "lumen/theme_manager.h"

class QLabel;

namespace lumen {

class FXButton;
class FXIntAnim;

// System backdrop materials have no counterpart on the Linux desktops we
// support; the setting is kept so that forms can carry it, and does nothing.
enum class FXFormBackdropType { Automatic, None, Mica, Acrylic };

// The colours of a custom title bar for a background b and a foreground f.
struct FXTitlebarColors {
  FXColor Background = 0;
  FXColor InactiveBackground = 0;
  FXColor ButtonBackground = 0;
  FXColor ButtonInactiveBackground = 0;
  FXColor ButtonHoverBackground = 0;
  FXColor ButtonPressedBackground = 0;
  FXColor Foreground = 0;
  FXColor ButtonForeground = 0;
  FXColor ButtonHoverForeground = 0;
  FXColor InactiveForeground = 0;
  FXColor ButtonInactiveForeground = 0;
  FXColor ButtonPressedForeground = 0;
};
FXTitlebarColors FXMakeTitlebarColors(FXColor background, FXColor foreground);

constexpr int kFXSmokeAlpha = 150;
// How near to its border a press resizes a frameless window.
constexpr int kFXResizeBorder = 6;
// The window edges under a point of a window of the given size.
Qt::Edges FXResizeEdges(const QSize& size, const QPoint& pos, int border = kFXResizeBorder);
constexpr int kFXTitlebarHeight = 35;

// The title bar drawn by the form itself: caption, optional icon and the
// minimise / maximise / close buttons. Pressing on it moves the window
// through the window system (QWindow::startSystemMove).
class FXTitleBarPanel : public QWidget {
  Q_OBJECT

 public:
  explicit FXTitleBarPanel(QWidget* form);

  void SetColors(const FXTitlebarColors& colors);
  const FXTitlebarColors& Colors() const { return FColors; }
  void SetCaption(const QString& caption);
  QString Caption() const;
  void SetButtonsVisible(bool minimise, bool maximise, bool close);
  // The window's icon left of the caption.
  void SetIconVisible(bool visible);
  bool IconVisible() const;
  FXButton* CloseButton() const { return FClose; }
  FXButton* MaximiseButton() const { return FMaximise; }
  FXButton* MinimiseButton() const { return FMinimise; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  FXButton* MakeButton(char32_t glyph, const QString& name);

  QLabel* FIcon = nullptr;
  QLabel* FCaption = nullptr;
  FXButton* FMinimise = nullptr;
  FXButton* FMaximise = nullptr;
  FXButton* FClose = nullptr;
  FXTitlebarColors FColors;
};

// The base of every Lumen window. It is a QDialog so that the same class can
// run modally; as a main window it simply never calls exec(). A window closed
// without pressing one of its buttons (Escape, the close box, the window
// system) ends with mrCancel.
class FXCustomForm : public QDialog, public IFXComponent {
  Q_OBJECT

 public:
  explicit FXCustomForm(QWidget* parent = nullptr, FXClock& clock = DefaultClock());
  ~FXCustomForm() override;

  FXCompleteColorSets CustomColors{this};
  FXCompleteColorSets CustomTitlebarColors{this};
  const FXCompleteColorSet& DrawColors() const { return FDrawColors; }
  const FXTitlebarColors& DrawTitlebarColors() const { return FTitlebarColors; }

  FXBackgroundColor BackgroundColor() const { return FBackground; }
  void SetBackgroundColor(FXBackgroundColor value);
  // No backdrop material exists here: kept, without effect.
  FXFormBackdropType Backdrop = FXFormBackdropType::Automatic;
  bool AllowThemeChangeAnimation = false;
  // Dialogs move when pressed anywhere on their background.
  bool MoveOnBackgroundPress = false;

  bool SmokeEffect() const { return FSmokeEffect; }
  void SetSmokeEffect(bool value);
  // The smoke layer's opacity as drawn now (0 to 150) and whether it shows.
  int SmokeAlpha() const;
  bool SmokeVisible() const;

  bool WindowUpdateLocked() const { return FWindowUpdateLock; }
  void SetWindowUpdateLocked(bool value);

  bool DisableCustomTitlebar() const { return FDisableCustomTitlebar; }
  void SetDisableCustomTitlebar(bool value);
  int GetTitlebarHeight() const;
  FXTitleBarPanel* TitleBar() const { return FTitleBar; }
  bool IsResizable() const { return FResizable; }
  void SetResizable(bool value);
  void SetBoundsRect(const QRect& rect) { setGeometry(rect); }
  void Redraw() { update(); }

  void UpdateTheme(bool updateChildren) override;

  std::function<void(FXCustomForm& sender, FXThemeType type)> OnThemeChange;
  std::function<void(FXCustomForm& sender)> OnMove;

  void reject() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void ApplyBackground(FXColor background);
  FXClock& Clock() const { return FClock; }

 private:
  class TSmoke;
  void LayoutOverlays();
  void SmokeStep();

  FXClock& FClock;
  FXCompleteColorSet FDrawColors;
  FXTitlebarColors FTitlebarColors;
  FXBackgroundColor FBackground = FXBackgroundColor::Background;
  FXTitleBarPanel* FTitleBar = nullptr;
  TSmoke* FSmoke = nullptr;
  std::unique_ptr<FXIntAnim> FSmokeAnim;
  std::unique_ptr<FXIntAnim> FThemeAnim;
  FXColor FThemeFrom = 0;
  FXColor FThemeTo = 0;
  FXColor FTitleFrom = 0;
  FXColor FTitleTo = 0;
  FXColor FTitleForeground = 0;
  FXColor FShownBackground = 0;
  bool FSmokeEffect = false;
  bool FWindowUpdateLock = false;
  bool FDisableCustomTitlebar = false;
  bool FResizable = true;
  QSize FSavedMinimum;
  QSize FSavedMaximum;
};

// A main window. With DefaultConstraints a window without size limits of its
// own gets 500 × 325 as its minimum when first shown.
class FXForm : public FXCustomForm {
  Q_OBJECT

 public:
  explicit FXForm(QWidget* parent = nullptr, FXClock& clock = DefaultClock());
  ~FXForm() override;

  bool DefaultConstraints = true;
  bool FullScreen() const { return FFullScreen; }
  void SetFullScreen(bool value);

  // The first FXForm made and still alive: the application's main window.
  static FXForm* MainForm();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool FFullScreen = false;
  QRect FRestoredPosition;
};

// A dialog window: centred over its parent when shown, dimming the parent
// while modal, and dragging the parent along when it is moved.
class FXDialogForm : public FXCustomForm {
  Q_OBJECT

 public:
  explicit FXDialogForm(QWidget* parent = nullptr, FXClock& clock = DefaultClock());
  ~FXDialogForm() override;

  QWidget* ParentForm() const { return FParentForm; }
  void SetParentForm(QWidget* parent) { FParentForm = parent; }
  bool AutoCenter = true;
  bool AutoSmoke = true;
  bool AutoMoveParent = true;

  // exec() with the parent dimmed meanwhile (also when the loop ends by an
  // exception).
  int ShowModal();
  // Moves the window over the centre of its parent; only moves when the
  // place differs.
  void CenterOverParent();

 protected:
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QPointer<QWidget> FParentForm;
  bool FCanMoveParent = false;
  bool FCentering = false;
};

// The Lumen form whose window is the active window, when it is visible.
QWidget* FindActiveVisibleForm();

// --- hints -----------------------------------------------------------------

// A hint window: rounded, bordered, the text word-wrapped inside.
class FXCustomTooltip : public QWidget {
  Q_OBJECT

 public:
  explicit FXCustomTooltip(QWidget* parent = nullptr);

  FXColor BackColor = FXHex(0xF3F3F3);
  FXColor BorderColor = FXHex(0xFBFBFB);
  int BorderThickness = 2;
  // Top-level windows get no drop shadow of ours here (the compositor draws
  // one, or none); the setting is kept and does nothing.
  bool ShowShadow = true;

  QString Text() const { return FText; }
  // The window's size for a text: its word-wrapped size at the maximum
  // width, plus 7 + border on each side and 5 + border above and below.
  static QSize HintSize(const QString& text, const QFont& font, int maxWidth, int borderThickness);
  // Light text on a background of brightness 150 or less, dark otherwise.
  static FXColor TextColor(FXColor background);
  void ShowHint(const QString& text, const QPoint& screenPos, int maxWidth = 300);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString FText;
};

// Colours from the theme manager's hint colours, light or dark side.
class FXLightTooltip : public FXCustomTooltip {
  Q_OBJECT

 public:
  explicit FXLightTooltip(QWidget* parent = nullptr);
};

class FXDarkTooltip : public FXCustomTooltip {
  Q_OBJECT

 public:
  explicit FXDarkTooltip(QWidget* parent = nullptr);
};

// The application's hints are ours: a widget's toolTip() is shown in an
// FXLightTooltip or FXDarkTooltip by the theme's mode. The forms install
// this once; it does nothing when called again.
void FXInstallTooltips();
// The hint window now showing, or null.
FXCustomTooltip* FXShownTooltip();

}  // namespace lumen
