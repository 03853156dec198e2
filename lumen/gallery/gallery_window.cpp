/*
 * Builds the gallery window: one scrolling column of headed sections showing the library's
 * controls in sample states. The constructor sets up the scroll area, the panel inside it and the
 * column layout, then runs one method per section, each appending to that same column, so the
 * order of calls is the order on screen. The sections declared in gallery_sections.h receive the
 * column as an argument and follow the window's own. Controls are mostly made without a parent and
 * get one, which then owns them, when their row or grid joins the column. Callers reach all this
 * through a single factory that returns a plain widget.
 */
#include "lumen/gallery/gallery_window.h"
#include "lumen/gallery/gallery_sections.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "lumen/button.h"
#include "lumen/control.h"
#include "lumen/forms.h"
#include "lumen/icon_font.h"
#include "lumen/panels.h"
#include "lumen/picture_view.h"
#include "lumen/standard_icon.h"
#include "lumen/text_lines.h"
#include "lumen/theme_manager.h"

namespace lumen {

namespace {

// Every icon glyph the programs use, each with its code point under it: the
// quickest way to see that none is missing or wrong.
class TGlyphStrip : public FXControl {
 public:
  // The height is the glyph count divided by the columns, rounded up, times a row of 72 pixels (a
  // 56 pixel cell and 16 more for the code). With 25 glyphs that is (25 + 11) / 12 = 3 rows, so
  // 672 × 216. Painting uses the same table and constants, so a longer table makes the strip
  // taller without further changes.
  explicit TGlyphStrip(QWidget* parent) : FXControl(parent) {
    const int count = static_cast<int>(FXGlyphTable().size());
    setMinimumSize(kColumns * kCell, ((count + kColumns - 1) / kColumns) * (kCell + 16));
    setAccessibleName(QStringLiteral("Icon glyphs"));
  }

 protected:
  // The strip is one picture to assistive tools; the cells are only painted and have no widgets of
  // their own.
  QAccessible::Role AccessibleRole() const override { return QAccessible::Graphic; }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont small = font();
    small.setPixelSize(10);
    painter.setFont(small);
    // Read at each paint rather than stored, so a repaint after a theme change picks up the new
    // colour.
    const QColor foreground = ToQColor(DrawColors().ForeGround());
    int index = 0;
    for (const FXGlyph& glyph : FXGlyphTable()) {
      // Cells fill row by row: index 13 is column 1 of row 1, at x = 56, y = 72.
      const int x = (index % kColumns) * kCell;
      const int y = (index / kColumns) * (kCell + 16);
      // The glyph gets a 32 pixel square from y + 4 to y + 36. The code below it runs from y + 38
      // to y + 54, so the two do not overlap and 18 pixels stay free before the next row.
      FXDrawGlyph(painter, QRectF(x + 12, y + 4, kCell - 24, kCell - 24), glyph.CodePoint, foreground);
      // Set again for each cell, so the code's colour does not depend on the pen that drawing the
      // glyph leaves behind.
      painter.setPen(foreground);
      // At least four hexadecimal digits, padded with zeros: 0x41 would read 0041.
      painter.drawText(QRect(x, y + kCell - 18, kCell, 16), Qt::AlignCenter,
                       QStringLiteral("%1").arg(static_cast<uint>(glyph.CodePoint), 4, 16, QLatin1Char('0')).toUpper());
      ++index;
    }
  }

 private:
  static constexpr int kColumns = 12;
  static constexpr int kCell = 56;
};

class TGalleryWindow : public FXForm {
 public:
  TGalleryWindow() {
    setWindowTitle(QStringLiteral("Lumen gallery"));
    resize(1000, 760);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The panel follows the viewport's width, so the sections reflow with the window instead of
    // keeping the panel's own size.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    // Made without a parent because setWidget hands it to the scroll area, which deletes it.
    auto* content = new FXPanel();
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // Must be set before the first section is added: the section methods use FColumn without a
    // null check.
    FColumn = new QVBoxLayout(content);
    FColumn->setContentsMargins(24, 16, 24, 24);
    FColumn->setSpacing(12);

    AddHeader();
    AddButtons();
    AddText();
    AddIcons();
    AddPictures();
    AddPanels();
    AddGlyphs();
    AddScrollSection(FColumn);
    AddMenuSection(FColumn);
    AddProgressSection(FColumn);
    AddEditSection(FColumn);
    AddRatingSection(FColumn);
    AddDialogsSection(FColumn);
    // Takes up spare height, so in a tall window the sections stay together at the top.
    FColumn->addStretch(1);
  }

 private:
  // Changes only size and weight, so the label keeps the family it was given. The label has no
  // parent until the caller puts it in a layout.
  QLabel* Heading(const QString& text, int size) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(size);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
  }

  void AddHeader() {
    auto* row = new QHBoxLayout();
    row->addWidget(Heading(QStringLiteral("Lumen gallery"), ThemeManager().LargeFontHeight));
    row->addStretch(1);
    // Light or dark for the whole program, whatever the desktop prefers.
    auto* dark = new FXButton();
    dark->setObjectName(QStringLiteral("DarkModeSwitch"));
    dark->SetText(QStringLiteral("Dark mode"));
    dark->SetButtonKind(FXButtonKind::Toggle);
    // The starting state comes from the theme manager and is set before OnCheck is assigned, so
    // setting it cannot run the callback and force a mode.
    dark->SetChecked(ThemeManager().DarkTheme());
    // Both positions pass a Force value, so this switch offers no way back to an unforced setting.
    dark->OnCheck = [dark] {
      ThemeManager().SetDarkThemeMode(dark->Checked() ? FXDarkSetting::ForceDark : FXDarkSetting::ForceLight);
    };
    row->addWidget(dark);
    FColumn->addLayout(row);
  }

  // Returns the button so that callers can add what its kind alone does not show, such as a
  // checked state, a link or an image.
  FXButton* Button(QGridLayout* grid, int row, int column, const QString& text, FXButtonKind kind) {
    auto* button = new FXButton();
    button->SetText(text);
    button->SetButtonKind(kind);
    button->setFixedSize(160, 35);
    grid->addWidget(button, row, column);
    return button;
  }

  void AddButtons() {
    FColumn->addWidget(Heading(QStringLiteral("Buttons"), ThemeManager().FormFontHeight));
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    Button(grid, 0, 0, QStringLiteral("Normal"), FXButtonKind::Normal);
    Button(grid, 0, 1, QStringLiteral("Accent"), FXButtonKind::Accent);
    Button(grid, 0, 2, QStringLiteral("Toggle"), FXButtonKind::Toggle);
    Button(grid, 0, 3, QStringLiteral("Flat toggle"), FXButtonKind::FlatToggle)->SetChecked(true);
    Button(grid, 1, 0, QStringLiteral("Drop-down"), FXButtonKind::Dropdown);
    FXButton* link = Button(grid, 1, 1, QStringLiteral("Link"), FXButtonKind::Link);
    link->HyperLinkURL = QStringLiteral("https://www.example.com/");
    Button(grid, 1, 2, QStringLiteral("Flat"), FXButtonKind::Flat);
    FXButton* disabled = Button(grid, 1, 3, QStringLiteral("Disabled"), FXButtonKind::Accent);
    disabled->setEnabled(false);

    // The editor's Save button: "Saved!" with a check mark for a second.
    FXButton* save = Button(grid, 2, 0, QStringLiteral("Save"), FXButtonKind::Accent);
    save->SetStateText(QStringLiteral("Saved!"));
    save->SetStateImage(FXIconSelect::Segoe(0xE73E));
    save->AutoStateToggle = true;
    FXButton* copy = Button(grid, 2, 1, QStringLiteral("Copy error"), FXButtonKind::Normal);
    copy->SetImage(FXIconSelect::Segoe(0xE16F));
    FXButton* repeat = Button(grid, 2, 2, QStringLiteral("Held: 0"), FXButtonKind::Normal);
    repeat->RepeatWhenPressed = true;
    // The count lives in the closure, which has to be mutable to change it. It is raised before it
    // is shown, so the first call gives "Held: 1".
    repeat->OnClick = [repeat, count = 0]() mutable { repeat->SetText(QStringLiteral("Held: %1").arg(++count)); };
    FXButton* download = Button(grid, 2, 3, QStringLiteral("Download"), FXButtonKind::Accent);
    download->SetImage(FXIconSelect::Segoe(0xE118));
    // Column 4 holds no button and takes the spare width, which keeps the four real columns packed
    // to the left.
    grid->setColumnStretch(4, 1);
    // The buttons get their parent here, when the grid joins the column installed on the panel.
    FColumn->addLayout(grid);
  }

  void AddText() {
    FColumn->addWidget(Heading(QStringLiteral("Text lines"), ThemeManager().FormFontHeight));
    auto* row = new QHBoxLayout();
    row->setSpacing(32);
    auto* label = new FXTextBox();
    label->SetWordWrap(true);
    label->SetAutoSize(true);
    // With the width pinned at 240, automatic sizing can change only the height.
    label->setFixedWidth(240);
    label->SetText(QStringLiteral("A label sizes itself to its text.\nLines break at CR, LF and CR LF."));
    row->addWidget(label, 0, Qt::AlignTop | Qt::AlignLeft);

    auto* values = new QVBoxLayout();
    for (const auto& [name, value] : {std::pair{"Bit rate", "320 kbit/s"}, std::pair{"Duration", "3:25"},
                                      std::pair{"File size", "8.2 MB"}, std::pair{"Extension", "none"}}) {
      auto* line = new FXValueTextBox();
      line->SetValueName(QString::fromLatin1(name));
      line->SetValue(QString::fromLatin1(value));
      line->SetAutoSize(true);
      // The left alignment keeps each line at its own width; without it the layout would stretch
      // the lines to the column's width.
      values->addWidget(line, 0, Qt::AlignLeft);
    }
    values->addStretch(1);
    row->addLayout(values);

    auto* moving = new QVBoxLayout();
    auto* loading = new FXAnimatedTextBox();
    loading->SetAdderMode(true);
    loading->SetAdderText(QStringLiteral("Loading"));
    loading->SetItems({QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("...")});
    loading->SetDelay(500);
    loading->SetAnimating(true);
    moving->addWidget(loading, 0, Qt::AlignLeft);
    // The editor's file-information line: it rests, then scrolls when the
    // path is wider than its room.
    auto* marquee = new FXScrollText();
    marquee->SetImage(FXIconSelect::Segoe(0xE73E));
    marquee->SetText(
        QStringLiteral("/home/user/Music/A rather long folder name/and an even longer file name of a song.mp3"));
    marquee->setFixedSize(320, 30);
    moving->addWidget(marquee, 0, Qt::AlignLeft);
    moving->addStretch(1);
    row->addLayout(moving);
    row->addStretch(1);
    FColumn->addLayout(row);
  }

  void AddIcons() {
    FColumn->addWidget(Heading(QStringLiteral("Standard icons"), ThemeManager().FormFontHeight));
    auto* row = new QHBoxLayout();
    row->setSpacing(16);
    // The types are written out, so a new icon type appears here only once it is added to the
    // list.
    for (FXStandardIconType type : {FXStandardIconType::Checkmark, FXStandardIconType::Error,
                                    FXStandardIconType::Question, FXStandardIconType::Information,
                                    FXStandardIconType::Warning, FXStandardIconType::Star}) {
      auto* icon = new FXStandardIcon();
      icon->SetSelectedIcon(type);
      icon->setFixedSize(56, 56);
      row->addWidget(icon);
    }
    // A second star, this time in the accent colour, to compare with the plain one before it.
    auto* accent = new FXStandardIcon();
    accent->SetSelectedIcon(FXStandardIconType::Star);
    accent->SetUseAccentColor(true);
    accent->setFixedSize(56, 56);
    row->addWidget(accent);
    for (char32_t glyph : {U'\U0000EA39', U'\U0000E118', U'\U0000F2B7'}) {
      auto* view = new FXIconView();
      view->SetImage(FXIconSelect::Segoe(glyph));
      // True for just one of the three glyphs, so accent and normal foreground stand side by side.
      view->SetUseAccentAsForeground(glyph == U'\U0000E118');
      view->setFixedSize(56, 56);
      row->addWidget(view);
    }
    row->addStretch(1);
    FColumn->addLayout(row);
  }

  // A landscape test picture: a gradient with a dark frame and a disc, so that
  // the placement of each draw mode is easy to see.
  static QImage TestPicture() {
    // A new QImage has undefined pixels; the gradient fill below covers the whole picture and so
    // must come first.
    QImage picture(160, 90, QImage::Format_ARGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 160, 90);
    gradient.setColorAt(0, QColor(0xE8, 0x5D, 0x3F));
    gradient.setColorAt(1, QColor(0x3F, 0x7D, 0xE8));
    painter.fillRect(picture.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x20, 0x20, 0x20), 4));
    // The 4 pixel pen is centred on the rectangle, so an inset of 2 puts the frame's outer edge
    // exactly on the border: 158 + 2 = 160 and 88 + 2 = 90. Any cropping by a draw mode then cuts
    // visibly into the frame.
    painter.drawRect(QRectF(2, 2, 156, 86));
    painter.setBrush(QColor(0xFF, 0xD8, 0x4A));
    painter.drawEllipse(QPointF(80, 45), 22, 22);
    return picture;
  }

  void AddPictures() {
    FColumn->addWidget(Heading(QStringLiteral("Picture view"), ThemeManager().FormFontHeight));
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(12);
    // The picture is 160 × 90 and the views are 110 × 110. The differing proportions are what make
    // the draw modes distinguishable.
    const QImage picture = TestPicture();
    struct TMode {
      const char* Name;
      TDrawMode Mode;
      bool FlipX;
      int Opacity;
    } modes[] = {{"CenterFit", TDrawMode::CenterFit, false, 255},   {"CenterFill", TDrawMode::CenterFill, false, 255},
                 {"Center3Fill", TDrawMode::Center3Fill, false, 255}, {"Stretch", TDrawMode::Stretch, false, 255},
                 {"Tile", TDrawMode::Tile, false, 255},              {"Flipped", TDrawMode::CenterFit, true, 255},
                 {"Opacity 50 %", TDrawMode::CenterFit, false, 128}};
    int column = 0;
    for (const TMode& mode : modes) {
      auto* view = new CImage();
      // Tiling gets a 40 × 22 copy, since the full picture is wider than the view and would not
      // repeat across it. At that size 110 pixels hold 2.75 tiles across and 5 down.
      view->SetPicture(mode.Mode == TDrawMode::Tile ? picture.scaled(40, 22) : picture);
      view->SetDrawMode(mode.Mode);
      view->SetFlipX(mode.FlipX);
      view->SetOpacity(mode.Opacity);
      view->SetTransparent(false);
      view->setFixedSize(110, 110);
      view->setAccessibleName(QString::fromLatin1(mode.Name));
      grid->addWidget(view, 0, column);
      auto* caption = new QLabel(QString::fromLatin1(mode.Name));
      caption->setAlignment(Qt::AlignHCenter);
      grid->addWidget(caption, 1, column);
      ++column;
    }
    // After the loop, column is the first one without a view (7 for the seven modes), so the
    // stretch moves along when a mode is added.
    grid->setColumnStretch(column, 1);
    FColumn->addLayout(grid);
  }

  void AddPanels() {
    FColumn->addWidget(Heading(QStringLiteral("Panels"), ThemeManager().FormFontHeight));
    auto* row = new QHBoxLayout();
    auto* plain = new FXPanel();
    // An empty panel has no content to give it a size, so each sample sets a minimum.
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

// Gives the sections in other files the look of this window's own headings, whose helper is
// private to the class. The height is read once, at the call, and the caller must place the label
// in a layout to give it an owner.
QLabel* GalleryHeading(const QString& text) {
  auto* label = new QLabel(text);
  QFont font = label->font();
  font.setPixelSize(ThemeManager().FormFontHeight);
  font.setWeight(QFont::DemiBold);
  label->setFont(font);
  return label;
}

// The window has no parent, so the returned pointer is its only owner and must outlive its use. It
// comes back hidden; the caller shows it.
std::unique_ptr<QWidget> CreateGalleryWindow() { return std::make_unique<TGalleryWindow>(); }

}  // namespace lumen
