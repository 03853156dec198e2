// Five-star ratings: one to click and type into (its value shown beside it),
// one read-only and one disabled.
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "lumen/gallery/gallery_sections.h"
#include "lumen/rating.h"

namespace lumen {

namespace {

// Places three ratings in one row: an editable one with its value as text beside it, a read-only
// one and a disabled one. Rating creates each with its name and value, and AddRatingSection then
// adds what sets it apart.
FXRating* Rating(const QString& name, int value) {
  auto* rating = new FXRating();
  rating->setAccessibleName(name);
  // Keeps the layout from squeezing the rating below its preferred size.
  rating->setMinimumSize(rating->sizeHint());
  rating->SetValue(value);
  return rating;
}

}  // namespace

void AddRatingSection(QVBoxLayout* column) {
  column->addWidget(GalleryHeading(QStringLiteral("Rating")));
  auto* row = new QHBoxLayout();
  auto* rating = Rating(QStringLiteral("Song rating"), 3);
  // The starting text is set here because the value 3 was assigned before OnChangeValue existed;
  // later changes go through the handler and the same ValueText.
  auto* shown = new QLabel(FXRating::ValueText(rating->Value()));
  shown->setObjectName(QStringLiteral("RatingValue"));
  rating->OnChangeValue = [rating, shown] { shown->setText(FXRating::ValueText(rating->Value())); };
  row->addWidget(rating);
  row->addWidget(shown);

  auto* readOnly = Rating(QStringLiteral("Read-only rating"), 4);
  readOnly->SetReadOnly(true);
  row->addSpacing(30);
  row->addWidget(new QLabel(QStringLiteral("Read-only")));
  row->addWidget(readOnly);

  auto* disabled = Rating(QStringLiteral("Disabled rating"), 2);
  disabled->setEnabled(false);
  row->addSpacing(30);
  row->addWidget(new QLabel(QStringLiteral("Disabled")));
  row->addWidget(disabled);
  row->addStretch(1);
  column->addLayout(row);
}

}  // namespace lumen
