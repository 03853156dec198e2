// Overlays laid over a window: FXFillForm covers its parent form, and
// FXTaskExecutingTemplate shows work in progress on it ("Loading...", a busy
// bar, an optional Cancel button).
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "lumen/clock.h"
#include "lumen/colors.h"
#include "lumen/progress_kind.h"
#include "lumen/standard_icon.h"
#include "lumen/theme_manager.h"

namespace lumen {

class FXProgress;

class FXAnimatedTextBox;
class FXButton;
class FXTextBox;

enum class FXFormFill { TitleBar, Complete };
enum class FXFormCloseAction { Default, Free, Hide, Minimise };

// A borderless overlay over its parent form: below the parent's own title
// bar (TitleBar) or over all of it (Complete, the container then starts below
// the title bar). It follows the parent's size. Being a child widget, it needs
// no window of its own, so there is no alpha-blending setting to make.
class FXFillForm : public QWidget, public IFXComponent {
  Q_OBJECT

 public:
  explicit FXFillForm(QWidget* parentForm, FXClock& clock = DefaultClock());
  ~FXFillForm() override;

  QWidget* ParentForm() const { return FParentForm; }
  FXFormFill FillMode() const { return FFillMode; }
  void SetFillMode(FXFormFill mode);
  // Made without a design: closing frees the overlay.
  FXFormCloseAction CloseAction = FXFormCloseAction::Free;
  FXCompleteColorSets CustomColors{this};
  const FXCompleteColorSet& DrawColors() const { return FDrawColors; }
  std::function<void(FXFillForm& sender, FXThemeType type)> OnThemeChange;
  // The panel the content goes in, 20 inside the overlay.
  QWidget* Container() const { return FContainer; }

  // Hides the overlay, and frees it later unless CloseAction is Hide or
  // Minimise.
  void Close();
  void UpdateTheme(bool updateChildren) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void PlaceOverParent();
  FXClock& Clock() const { return FClock; }

 private:
  FXClock& FClock;
  QPointer<QWidget> FParentForm;
  FXFormFill FFillMode = FXFormFill::TitleBar;
  QWidget* FContainer = nullptr;
  FXCompleteColorSet FDrawColors;
};

class FXTaskExecutingTemplate : public FXFillForm {
  Q_OBJECT

 public:
  explicit FXTaskExecutingTemplate(QWidget* parentForm, FXClock& clock = DefaultClock());
  ~FXTaskExecutingTemplate() override;

  QString Title() const;
  void SetTitle(const QString& value);
  QString Text() const;
  void SetText(const QString& value);
  double ProgressValue() const { return FProgressValue; }
  void SetProgressValue(double percent);
  FXProgressKind ProgressKind() const { return FProgressKind; }
  void SetProgressKind(FXProgressKind kind);
  QString ProgressText() const { return FProgressText; }
  void SetProgressText(const QString& value);
  FXStandardIconType SelectedIcon() const { return FSelectedIcon; }
  void SetSelectedIcon(FXStandardIconType icon);
  bool ShowCancel() const;
  void SetShowCancel(bool value);
  bool Canceled() const { return FCanceled; }
  std::function<void()> OnCancel;

  // The parts, for the window's users and their tests.
  FXTextBox* TitleBox() const { return FTitle; }
  FXTextBox* TextBox() const { return FText; }
  FXStandardIcon* Icon() const { return FIcon; }
  FXButton* CancelButton() const { return FCancel; }
  FXAnimatedTextBox* ProgressLine() const { return FProgressLine; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Relayout();

  QWidget* FContent = nullptr;
  FXTextBox* FTitle = nullptr;
  FXTextBox* FText = nullptr;
  FXStandardIcon* FIcon = nullptr;
  QWidget* FCancelBar = nullptr;
  FXButton* FCancel = nullptr;
  QWidget* FProgressBar = nullptr;
  FXAnimatedTextBox* FProgressLine = nullptr;
  FXProgress* FBusy = nullptr;
  double FProgressValue = 0;
  FXProgressKind FProgressKind = FXProgressKind::Intermediate;
  QString FProgressText;
  FXStandardIconType FSelectedIcon = FXStandardIconType::Information;
  bool FCanceled = false;
};

}  // namespace lumen
