// The scroll layout: a column of rows taller and wider than the layout, a
// badge that stays put while the rows move, and a lone scroll bar.
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "lumen/button.h"
#include "lumen/gallery/gallery_sections.h"
#include "lumen/panels.h"
#include "lumen/scroll_layout.h"

namespace lumen {

void AddScrollSection(QVBoxLayout* column) {
  column->addWidget(GalleryHeading(QStringLiteral("Scroll layout")));
  auto* row = new QHBoxLayout();
  row->setSpacing(16);

  auto* layout = new FXScrollLayout();
  layout->setAccessibleName(QStringLiteral("Scrolling rows"));
  layout->SetBackgroundColor(FXBackgroundColor::Content);
  layout->SetKeepSolid(true);
  layout->setFixedSize(420, 220);
  constexpr int kRows = 30;
  for (int i = 0; i < kRows; ++i) {
    auto* item = new FXButton(layout);
    const QString text = QStringLiteral("Row %1").arg(i + 1);
    item->SetText(text);
    item->setAccessibleName(text);
    // Every third row reaches past the right edge, so both bars appear.
    item->setGeometry(12, 12 + i * 40, i % 3 == 0 ? 520 : 300, 32);
  }
  auto* badge = new QLabel(QStringLiteral("Fixed"), layout);
  badge->setAccessibleName(QStringLiteral("Fixed badge"));
  badge->setGeometry(330, 12, 60, 24);
  SetControlFixed(badge, true);
  layout->UpdateScrollState();
  row->addWidget(layout);

  auto* bar = new FXScrollbar();
  bar->setAccessibleName(QStringLiteral("Lone scroll bar"));
  bar->setFixedSize(12, 220);
  bar->SetMax(50);
  bar->SetPageSize(10);
  bar->SetValue(20);
  row->addWidget(bar);

  auto* wide = new FXScrollbar();
  wide->setAccessibleName(QStringLiteral("Wide scroll bar"));
  wide->SetOrientation(FXOrientation::Horizontal);
  wide->SetAutoMinimise(false);
  wide->setFixedSize(220, 14);
  wide->SetValue(70);
  row->addWidget(wide, 0, Qt::AlignTop);
  row->addStretch(1);
  column->addLayout(row);
}

}  // namespace lumen
