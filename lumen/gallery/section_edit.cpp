// The edit boxes: plain, with a hint, numbers only, password and disabled.
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "lumen/edit_box.h"
#include "lumen/gallery/gallery_sections.h"

namespace lumen {

// Fills a two-column grid with a label and an edit box per row, each box set up for one mode of
// FXEdit. A local lambda does the placing, so the order of its calls is the order on screen. The
// finished grid goes into the caller's column under a heading.
void AddEditSection(QVBoxLayout* column) {
  column->addWidget(GalleryHeading(QStringLiteral("Edit boxes")));
  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(8);

  int row = 0;
  // Captures row by reference and advances it, so the next call lands one row lower.
  auto add = [&](const QString& label, FXEdit* edit) {
    edit->setMinimumWidth(240);
    edit->setAccessibleName(label);
    grid->addWidget(new QLabel(label), row, 0);
    grid->addWidget(edit, row, 1);
    ++row;
  };

  auto* plain = new FXEdit();
  plain->SetText(QStringLiteral("Blue in Green"));
  add(QStringLiteral("Title"), plain);

  auto* hinted = new FXEdit();
  hinted->SetText(QString());
  hinted->SetTextHint(QStringLiteral("Artist name"));
  add(QStringLiteral("Artist"), hinted);

  auto* year = new FXEdit();
  year->SetNumbersOnly(true);
  year->SetValue(1959);
  add(QStringLiteral("Year"), year);

  auto* password = new FXEdit();
  password->SetPasswordChar(QChar(0x2022));
  password->SetText(QStringLiteral("secret"));
  add(QStringLiteral("Password"), password);

  auto* disabled = new FXEdit();
  disabled->SetText(QStringLiteral("Not editable here"));
  disabled->setEnabled(false);
  add(QStringLiteral("Disabled"), disabled);

  // Column 2 holds nothing; it takes the spare width and keeps the boxes beside their labels.
  grid->setColumnStretch(2, 1);
  column->addLayout(grid);
}

}  // namespace lumen
