#include "lumen/gallery/gallery_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "lumen/control.h"
#include "lumen/icon_font.h"
#include "lumen/panels.h"
#include "lumen/theme_manager.h"

namespace lumen {

namespace {

// Every icon glyph the programs use, each with its code point under it: the
// quickest way to see that none is missing or wrong.
class TGlyphStrip : public FXControl {
 public:
  explicit TGlyphStrip(QWidget* parent) : FXControl(parent) {
    const int count = static_cast<int>(FXGlyphTable().size());
    setMinimumSize(kColumns * kCell, ((count + kColumns - 1) / kColumns) * (kCell + 16));
    setAccessibleName(QStringLiteral("Icon glyphs"));
  }

 protected:
  QAccessible::Role AccessibleRole() const override { return QAccessible::Graphic; }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont small = font();
    small.setPixelSize(10);
    painter.setFont(small);
    const QColor foreground = ToQColor(DrawColors().ForeGround());
    int index = 0;
    for (const FXGlyph& glyph : FXGlyphTable()) {
      const int x = (index % kColumns) * kCell;
      const int y = (index / kColumns) * (kCell + 16);
      FXDrawGlyph(painter, QRectF(x + 12, y + 4, kCell - 24, kCell - 24), glyph.CodePoint, foreground);
      painter.setPen(foreground);
      painter.drawText(QRect(x, y + kCell - 18, kCell, 16), Qt::AlignCenter,
                       QStringLiteral("%1").arg(static_cast<uint>(glyph.CodePoint), 4, 16, QLatin1Char('0')).toUpper());
      ++index;
    }
  }

 private:
  static constexpr int kColumns = 12;
  static constexpr int kCell = 56;
};

class TGalleryWindow : public FXPanel {
 public:
  TGalleryWindow() {
    setWindowTitle(QStringLiteral("Lumen gallery"));
    resize(1000, 760);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* content = new FXPanel();
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    FColumn = new QVBoxLayout(content);
    FColumn->setContentsMargins(24, 16, 24, 24);
    FColumn->setSpacing(12);

    AddHeader();
    AddPanels();
    AddGlyphs();
    FColumn->addStretch(1);
  }

 private:
  QLabel* Heading(const QString& text, int size) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(size);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
  }

  void AddHeader() { FColumn->addWidget(Heading(QStringLiteral("Lumen gallery"), ThemeManager().LargeFontHeight)); }

  void AddPanels() {
    FColumn->addWidget(Heading(QStringLiteral("Panels"), ThemeManager().FormFontHeight));
    auto* row = new QHBoxLayout();
    auto* plain = new FXPanel();
    plain->setMinimumSize(200, 100);
    plain->SetAccentLine(true);
    auto* content = new FXPanel();
    content->SetBackgroundColor(FXBackgroundColor::Content);
    content->SetAccentLine(true);
    content->setMinimumSize(200, 100);
    auto* layout = new FXLayout();
    layout->SetBackgroundColor(FXBackgroundColor::Content);
    layout->SetKeepSolid(true);
    layout->setMinimumSize(200, 100);
    row->addWidget(plain);
    row->addWidget(content);
    row->addWidget(layout);
    row->addStretch(1);
    FColumn->addLayout(row);
  }

  void AddGlyphs() {
    FColumn->addWidget(Heading(QStringLiteral("Icon glyphs"), ThemeManager().FormFontHeight));
    FColumn->addWidget(new TGlyphStrip(nullptr));
  }

  QVBoxLayout* FColumn = nullptr;
};

}  // namespace

std::unique_ptr<QWidget> CreateGalleryWindow() { return std::make_unique<TGalleryWindow>(); }

}  // namespace lumen
