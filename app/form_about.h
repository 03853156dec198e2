// TFormAbout: the About box (banner, program name, publisher, version, and
// outside store-packaged installations a user-started update check).
//
// How the main window uses it (About button and F1):
//
//   if (velloro::TFormAbout::Execute(this) == lumen::mrRetry)
//     <start a user-initiated update check>;
//
// Execute shows the box modally and returns its result: mrRetry for "Check
// for updates", mrClose for "Close" (mrCancel when the window is closed
// otherwise). The version and the store test come from the application
// manager (lumen::AppManager() unless another is given). Tests answer it
// through lumen's FXDialogAnswers: button 0 is "Check for updates", button 1
// "Close"; FXDialogAnswers::PushResult(lumen::mrRetry) works as well.
#pragma once

#include <QString>

#include "lumen/forms.h"

namespace lumen {
class FXAppManagerClass;
class FXButton;
class FXTextBox;
class FXValueTextBox;
}  // namespace lumen

namespace velloro {

class TFormAbout : public lumen::FXDialogForm {
  Q_OBJECT

 public:
  explicit TFormAbout(QWidget* parent = nullptr);
  TFormAbout(QWidget* parent, const lumen::FXAppManagerClass& manager);
  ~TFormAbout() override;

  lumen::FXValueTextBox* VersionLine() const { return FVersion; }
  lumen::FXTextBox* UpdateHeading() const { return FUpdateHeading; }
  lumen::FXButton* CheckButton() const { return FCheck; }
  lumen::FXButton* CloseButton() const { return FClose; }

  // Shows the box modally over `parent`; the modal result (see above).
  static int Execute(QWidget* parent);
  static int Execute(QWidget* parent, const lumen::FXAppManagerClass& manager);

 private:
  void Build(const lumen::FXAppManagerClass& manager);

  QWidget* FBanner = nullptr;
  lumen::FXTextBox* FName = nullptr;
  lumen::FXTextBox* FPublisher = nullptr;
  lumen::FXValueTextBox* FVersion = nullptr;
  lumen::FXTextBox* FUpdateHeading = nullptr;
  lumen::FXButton* FCheck = nullptr;
  lumen::FXButton* FClose = nullptr;
};

}  // namespace velloro
