// Progress bars at several values and in every kind, radio groups and check
// boxes in their states.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "lumen/gallery/gallery_sections.h"
#include "lumen/panels.h"
#include "lumen/progress_bar.h"
#include "lumen/radio_check.h"

namespace lumen {

namespace {

// Shows progress bars in a grid, and below them two panels of radio buttons and one of check
// boxes. Bar, Radio and Check each return a control already in its starting state;
// AddProgressSection then disables some of them and lays them out. One row counter runs through
// the whole grid and also sets the height of the vertical bar.
FXProgress* Bar(const QString& name, float value, FXProgressKind kind) {
  auto* bar = new FXProgress();
  bar->setAccessibleName(name);
  bar->setMinimumSize(200, 20);
  // Turned off before SetValue, so that the bar stands at its value from the start, and left off.
  bar->SetAnimations(false);
  bar->SetValue(value);
  bar->SetProgressKind(kind);
  return bar;
}

FXRadioButton* Radio(QWidget* parent, const QString& text, int tag, bool checked) {
  // The panel is passed at construction instead of being left to the layout, so the button is
  // already in its group when SetChecked runs.
  auto* radio = new FXRadioButton(parent);
  radio->SetText(text);
  radio->Tag = tag;
  radio->SetChecked(checked);
  radio->setMinimumSize(180, 30);
  return radio;
}

FXCheckBox* Check(const QString& text, FXCheckBoxState state, bool allowGrayed) {
  auto* box = new FXCheckBox();
  box->SetText(text);
  // Comes before SetState, so that Grayed is already allowed when it is asked for.
  box->SetAllowGrayed(allowGrayed);
  // Animation is off only while the starting state is set; later clicks are animated again.
  box->SetAnimationEnabled(false);
  box->SetState(state);
  box->SetAnimationEnabled(true);
  box->setMinimumSize(220, 30);
  return box;
}

}  // namespace

void AddProgressSection(QVBoxLayout* column) {
  column->addWidget(GalleryHeading(QStringLiteral("Progress bars")));
  auto* bars = new QGridLayout();
  const struct {
    const char* Name;
    float Value;
    FXProgressKind Kind;
  } rows[] = {
      {"Progress 0%", 0, FXProgressKind::Normal},      {"Progress 25%", 25, FXProgressKind::Normal},
      {"Progress 75%", 75, FXProgressKind::Normal},    {"Progress 100%", 100, FXProgressKind::Normal},
      {"Indeterminate", 0, FXProgressKind::Intermediate}, {"Paused at 60%", 60, FXProgressKind::Paused},
      {"Error at 40%", 40, FXProgressKind::Error},
  };
  int row = 0;
  for (const auto& r : rows) {
    const QString name = QString::fromLatin1(r.Name);
    bars->addWidget(new QLabel(name), row, 0);
    bars->addWidget(Bar(name, r.Value, r.Kind), row, 1);
    ++row;
  }
  // The loop has filled rows 0 to 6, so this bar goes to row 7, outside the table because it also
  // needs setEnabled.
  auto* disabled = Bar(QStringLiteral("Disabled at 50%"), 50, FXProgressKind::Normal);
  disabled->setEnabled(false);
  bars->addWidget(new QLabel(QStringLiteral("Disabled at 50%")), row, 0);
  bars->addWidget(disabled, row, 1);
  ++row;
  // The other axis.
  auto* vertical = Bar(QStringLiteral("Vertical 70%"), 70, FXProgressKind::Normal);
  vertical->SetOrientation(FXOrientation::Vertical);
  // Replaces the 200 by 20 minimum from Bar, which would keep the upright bar 200 pixels wide.
  vertical->setMinimumSize(20, 120);
  bars->addWidget(new QLabel(QStringLiteral("Vertical 70%")), 0, 2);
  // row is 8 here, so the bar spans 7 rows, 1 to 7, below its label in row 0. A row added to the
  // table lengthens it by one.
  bars->addWidget(vertical, 1, 2, row - 1, 1);
  bars->setColumnStretch(3, 1);
  column->addLayout(bars);

  column->addWidget(GalleryHeading(QStringLiteral("Radio buttons and check boxes")));
  auto* row1 = new QHBoxLayout();
  // Two groups: each panel is one group.
  auto* pictures = new FXPanel();
  auto* pictureColumn = new QVBoxLayout(pictures);
  pictureColumn->addWidget(Radio(pictures, QStringLiteral("Front cover"), 3, true));
  pictureColumn->addWidget(Radio(pictures, QStringLiteral("Back cover"), 4, false));
  pictureColumn->addWidget(Radio(pictures, QStringLiteral("Artist"), 8, false));
  auto* sizes = new FXPanel();
  auto* sizeColumn = new QVBoxLayout(sizes);
  sizeColumn->addWidget(Radio(sizes, QStringLiteral("Small"), 1, false));
  sizeColumn->addWidget(Radio(sizes, QStringLiteral("Large"), 2, true));
  // Tag 3 is also used by Front cover: tags differ within a panel, not across panels.
  auto* off = Radio(sizes, QStringLiteral("Disabled choice"), 3, false);
  off->setEnabled(false);
  sizeColumn->addWidget(off);

  auto* boxes = new FXPanel();
  auto* boxColumn = new QVBoxLayout(boxes);
  boxColumn->addWidget(Check(QStringLiteral("Remove settings and data"), FXCheckBoxState::Unchecked, false));
  boxColumn->addWidget(Check(QStringLiteral("Checked"), FXCheckBoxState::Checked, false));
  boxColumn->addWidget(Check(QStringLiteral("Third state allowed"), FXCheckBoxState::Grayed, true));
  auto* disabledBox = Check(QStringLiteral("Disabled, checked"), FXCheckBoxState::Checked, false);
  disabledBox->setEnabled(false);
  boxColumn->addWidget(disabledBox);
  auto* disabledGrayed = Check(QStringLiteral("Disabled, third state"), FXCheckBoxState::Grayed, true);
  disabledGrayed->setEnabled(false);
  boxColumn->addWidget(disabledGrayed);

  row1->addWidget(pictures);
  row1->addWidget(sizes);
  row1->addWidget(boxes);
  row1->addStretch(1);
  column->addLayout(row1);
}

}  // namespace lumen
