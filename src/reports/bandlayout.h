// Laying out one band for the current row and painting it, whole or in
// slices. Coordinates here are device units of the output (the engine
// converts millimetres once per page).
//
// A band is laid out "virtually" at its full stretched height. When it is
// taller than the room left, the engine asks for a break position that cuts
// no text line and no picture, paints the slice above it, and continues the
// band on the next page from there.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <vector>

#include "definition.h"
#include "reportexpr.h"

class QPainter;
class QPaintDevice;

namespace reports {

// An element compiled for one run: its expressions bound to the run's names.
struct BoundElement {
  const Element* element = nullptr;
  std::unique_ptr<Expression> value;  // Field, Image
  std::unique_ptr<Expression> when;
  QFont font;
  // The laid-out fixed text, kept for the rows after the first.
  mutable std::shared_ptr<QTextLayout> fixedText;
  mutable double fixedWidth = 0;
  mutable double fixedDelta = 0;
};

struct BoundBand {
  const Band* band = nullptr;
  std::unique_ptr<Expression> when;
  std::vector<BoundElement> elements;
};

struct LaidItem {
  const BoundElement* bound = nullptr;
  double x = 0, y = 0, w = 0, h = 0;  // device units, band-relative
  std::shared_ptr<QTextLayout> text;  // Text and Field
  QImage image;                       // Image, already scaled (else decoded when painted)
  QString imagePath;                  // Image: the file, read when painted
  QSize imagePixels;                  // Image: decoded size (invalid = as stored)
  QRectF imageRect;                   // where the picture goes, band-relative
  // Image: the notice printed in the picture's place when its file is
  // missing or cannot be read, laid out in the box (lines relative to it).
  std::shared_ptr<QTextLayout> notice;
  QPointF noticeAt;
  double pen = 0;                     // line width, device units
};

struct LaidBand {
  std::vector<LaidItem> items;
  double height = 0;
};

class BandLayouter {
 public:
  // `device` gives the font metrics; `unit` is device units per millimetre.
  BandLayouter(QPaintDevice* device, double unit, double bodyWidthMm)
      : device_(device), unit_(unit), bodyWidthMm_(bodyWidthMm) {}

  // Evaluates and measures. `currentLine` is set to the definition line being
  // evaluated so that a failed evaluation can be reported there.
  LaidBand layout(const BoundBand& band, int* currentLine) const;

  // The highest position in (from, limit] at which the band can be cut
  // without cutting a text line or a picture; `limit` itself when it cuts
  // nothing. When nothing fits (one line taller than the page), `limit`.
  static double findBreak(const LaidBand& band, double from, double limit);

  // True when something printable (a text line, a picture) lies below
  // `from`, besides frames, rules and spacing.
  static bool printsBelow(const LaidBand& band, double from);

  // Paints the part [from, to) of the band with its top `from` at `top`.
  static void paint(QPainter* painter, const LaidBand& band, double from, double to, double top,
                    double left);

 private:
  void layOutNotice(LaidItem* item, const QString& what, const QString& path, const QFont& base,
                    double height) const;

  QPaintDevice* device_;
  double unit_;
  double bodyWidthMm_;
};

// Fonts are built once per element at compile time.
QFont makeFont(const FontSpec& spec);

}  // namespace reports
