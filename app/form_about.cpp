/*
 * Builds the fixed-size About dialog and runs it modally. Both constructors end in Build, which
 * stacks the controls from top to bottom with a running `top` position and reads the publisher,
 * the version and the store test from the manager. The static Execute creates the dialog on the
 * stack, gives it to a form runner together with its two possible answers and returns the modal
 * result. The banner is a file-local widget that paints itself from the theme's accent colour.
 */
#include "app/form_about.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <array>

#include "lumen/app_manager.h"
#include "lumen/button.h"
#include "lumen/dialogs.h"
#include "lumen/text_lines.h"
#include "lumen/theme_manager.h"

namespace velloro {

namespace {

constexpr int kClientWidth = 484;
constexpr int kClientHeight = 361;
constexpr int kBannerWidth = 478;
constexpr int kBannerHeight = 125;
constexpr int kMargin = 15;
const QString kDefaultPublisher = QStringLiteral("Brennick Software");

// The banner: the accent colour running into a darker shade, with a row of
// level bars like a sound wave and the program's name in white. Drawn here
// so that it follows the accent colour the user chose.
class TAboutBanner : public QWidget {
 public:
  explicit TAboutBanner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Banner"));
    setAccessibleName(QStringLiteral("Velloro banner"));
    setFixedSize(kBannerWidth, kBannerHeight);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Read on each paint rather than kept, so that a repaint after a change of accent shows the
    // new colour.
    const QColor accent = lumen::ToQColor(lumen::ThemeManager().AccentColor());
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, accent.lighter(120));
    gradient.setColorAt(1, accent.darker(170));
    // Only the rounded shape is filled; the corners outside it are left to whatever lies behind
    // the banner.
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(frame, gradient);

    // Level bars along the right half, their heights a fixed pattern.
    static constexpr std::array<int, 18> kLevels{30, 55, 40, 75, 60, 90, 70, 45, 80,
                                                 65, 95, 50, 72, 38, 60, 44, 28, 20};
    const double barWidth = 7;
    const double gap = 5;
    // Starts the row so that its last bar ends kMargin before the right edge. 18 bars at a pitch
    // of 12 take 216, so x = 478 - 15 - 216 + 5 = 252. The added gap makes up for the one counted
    // after the last bar, which ends at 463.
    double x = width() - kMargin - static_cast<double>(kLevels.size()) * (barWidth + gap) + gap;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 70));
    for (const int level : kLevels) {
      // A level is a percentage of the banner's height less 30. Level 60 gives 95 * 60 / 100 = 57,
      // drawn from y = (125 - 57) / 2 = 34, which centres the bar vertically.
      const double h = (height() - 30) * level / 100.0;
      painter.drawRoundedRect(QRectF(x, (height() - h) / 2.0, barWidth, h), 3, 3);
      x += barWidth + gap;
    }

    painter.setFont(lumen::ThemeManager().TypeFont(lumen::FXTypeRole::Display, font()));
    painter.setPen(Qt::white);
    painter.drawText(rect().adjusted(25, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Velloro"));
  }
};

}  // namespace

TFormAbout::TFormAbout(QWidget* parent) : TFormAbout(parent, lumen::AppManager()) {}

// The manager is used only while Build runs and is not stored, so it need not outlive the
// constructor.
TFormAbout::TFormAbout(QWidget* parent, const lumen::FXAppManagerClass& manager) : lumen::FXDialogForm(parent) {
  Build(manager);
}

TFormAbout::~TFormAbout() = default;

void TFormAbout::Build(const lumen::FXAppManagerClass& manager) {
  setObjectName(QStringLiteral("FormAbout"));
  setWindowTitle(QStringLiteral("About"));
  setAccessibleName(windowTitle());
  SetResizable(false);
  TitleBar()->SetButtonsVisible(false, false, true);
  setFixedSize(kClientWidth, kClientHeight);
  MoveOnBackgroundPress = true;

  const int contentWidth = kClientWidth - 2 * kMargin;
  // The next free y position, starting below the title bar. Each block adds its own height and
  // gap, so a block can only be moved together with its additions to `top`.
  int top = GetTitlebarHeight();

  FBanner = new TAboutBanner(this);
  FBanner->move((kClientWidth - kBannerWidth) / 2, top);
  top += kBannerHeight + 8;

  // Names a text box, gives it the role's font, places it at `top` and moves `top` down by its
  // height. `top` is captured by reference, so the order of the calls is the order on screen.
  const auto line = [&](lumen::FXCustomTextBox* box, const QString& name, lumen::FXTypeRole role) {
    box->setObjectName(name);
    box->SetAutoSize(false);
    QFont font = box->font();
    // The family goes in before TypeFont takes the font as its base; an empty FormFont keeps the
    // box's own family.
    if (!lumen::ThemeManager().FormFont.isEmpty()) font.setFamily(lumen::ThemeManager().FormFont);
    font = lumen::ThemeManager().TypeFont(role, font);
    box->setFont(font);
    const int height = QFontMetrics(font).height() + 4;
    box->setGeometry(kMargin, top, contentWidth, height);
    top += height;
  };

  FName = new lumen::FXTextBox(this);
  FName->SetText(QStringLiteral("Velloro"));
  line(FName, QStringLiteral("AppName"), lumen::FXTypeRole::Title);

  const QString publisher =
      manager.PublisherName().empty() ? kDefaultPublisher : QString::fromStdString(manager.PublisherName());
  FPublisher = new lumen::FXTextBox(this);
  FPublisher->SetText(QStringLiteral("Made by %1").arg(publisher));
  line(FPublisher, QStringLiteral("Publisher"), lumen::FXTypeRole::Body);
  top += 4;

  FVersion = new lumen::FXValueTextBox(this);
  FVersion->SetValueFormat(QStringLiteral("%S %S"));
  FVersion->SetValueName(QStringLiteral("Version"));
  FVersion->SetValue(QString::fromStdString(manager.AppVersion.ToString()));
  FVersion->SetLayoutHorizontal(lumen::TLayout::Center);
  line(FVersion, QStringLiteral("Version"), lumen::FXTypeRole::Body);
  top += 8;

  FUpdateHeading = new lumen::FXTextBox(this);
  FUpdateHeading->SetText(QStringLiteral("Server Update"));
  line(FUpdateHeading, QStringLiteral("UpdateHeading"), lumen::FXTypeRole::Heading);
  top += 4;

  FCheck = new lumen::FXButton(this);
  FCheck->setObjectName(QStringLiteral("CheckButton"));
  FCheck->SetText(QStringLiteral("Check for updates"));
  FCheck->setAccessibleName(FCheck->Text());
  FCheck->ModalResult = lumen::mrRetry;
  FCheck->setGeometry(kMargin, top, 170, 35);

  FClose = new lumen::FXButton(this);
  FClose->setObjectName(QStringLiteral("CloseButton"));
  FClose->SetText(QStringLiteral("Close"));
  FClose->setAccessibleName(FClose->Text());
  FClose->SetButtonKind(lumen::FXButtonKind::Accent);
  FClose->ModalResult = lumen::mrClose;
  FClose->SetCancel(true);
  // Placed from the bottom right corner, at x = 484 - 15 - 110 = 359 and y = 361 - 15 - 35 = 311,
  // so it does not depend on `top`.
  FClose->setGeometry(kClientWidth - kMargin - 110, kClientHeight - kMargin - 35, 110, 35);

  // Store installations are updated by the store; the program offers no
  // check of its own there.
  const bool offerUpdates = !manager.IsWindowsStoreApp();
  // Hiding happens after the layout: the space of the two controls stays empty and nothing else
  // moves.
  FUpdateHeading->setVisible(offerUpdates);
  FCheck->setVisible(offerUpdates);
}

int TFormAbout::Execute(QWidget* parent) { return Execute(parent, lumen::AppManager()); }

int TFormAbout::Execute(QWidget* parent, const lumen::FXAppManagerClass& manager) {
  TFormAbout form(parent, manager);
  // Answer 0 is "Check for updates" (not while hidden), 1 is "Close".
  lumen::FXFormRunner runner(form, {{form.CheckButton(), lumen::mrRetry, true}, {form.CloseButton(), lumen::mrClose, false}});
  runner.Title = QStringLiteral("Velloro");
  runner.Text = form.VersionLine()->Text();
  // An index into the answers given to the runner, not a modal result. Reordering that list means
  // changing this number too.
  runner.ButtonCancel = 1;
  runner.Execute();
  return form.result();
}

}  // namespace velloro
