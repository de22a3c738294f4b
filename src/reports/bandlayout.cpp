#include "bandlayout.h"

#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace reports {

namespace {

constexpr double kEps = 0.01;  // mm: positions closer than this are the same
// mm: elements side by side whose bottoms are this close end one row (a
// label and its field need not be of one height).
constexpr double kSameLine = 1.5;

// Printing at more than this resolution makes pictures bigger, not sharper.
constexpr double kPictureDpi = 300;

QString printableText(QString s) {
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  s.replace(QLatin1Char('\t'), QLatin1String("    "));
  // Trailing blank lines and padding take room on paper without showing.
  while (!s.isEmpty() && s.back().isSpace()) s.chop(1);
  s.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return s;
}

// The largest size, in tenths of a point, at which `text` fits `width` on
// one line.
QFont fittingFont(const QFont& base, const QString& text, double width, QPaintDevice* device) {
  QFont f = base;
  const double full = QFontMetricsF(base, device).horizontalAdvance(text);
  double size = std::floor(base.pointSizeF() * width / full * 10) / 10;
  for (; size > 1; size -= 0.1) {
    f.setPointSizeF(size);
    if (QFontMetricsF(f, device).horizontalAdvance(text) <= width) break;
  }
  return f;
}

}  // namespace

void BandLayouter::layOutNotice(LaidItem* item, const QString& what, const QString& path,
                                const QFont& base, double height) const {
  QFont headline = base;
  headline.setPointSizeF(std::max(5.0, base.pointSizeF() - 1));
  headline.setBold(true);
  const QString text = what + QChar::LineSeparator + QDir::toNativeSeparators(path);
  auto tl = std::make_shared<QTextLayout>(text, headline, device_);
  // The file's name in the regular face, smaller than the headline.
  QTextLayout::FormatRange name;
  name.start = static_cast<int>(what.size()) + 1;
  name.length = static_cast<int>(text.size()) - name.start;
  name.format.setFontWeight(QFont::Normal);
  name.format.setFontPointSize(std::max(5.0, base.pointSizeF() - 1.5));
  tl->setFormats({name});
  QTextOption opt;
  opt.setAlignment(Qt::AlignHCenter);
  opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  tl->setTextOption(opt);
  const double pad = 2 * unit_;
  const double width = std::max(unit_, item->w - 2 * pad);
  tl->beginLayout();
  double y = 0;
  while (true) {
    QTextLine line = tl->createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (y + line.height() > height - pad && y > 0) {
      // A path too long for the box: what fits is shown, the rest dropped.
      line.setPosition(QPointF(0, 1e9));
      continue;
    }
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  tl->endLayout();
  item->notice = std::move(tl);
  item->noticeAt = QPointF(pad, std::max(0.0, (height - y) / 2));
}

QFont makeFont(const FontSpec& spec) {
  QFont f(spec.family);
  f.setPointSizeF(spec.size);
  f.setBold(spec.bold);
  f.setItalic(spec.italic);
  f.setUnderline(spec.underline);
  // Hinting would fit glyphs to the device grid and make measured widths
  // differ between the preview and the printed page.
  f.setHintingPreference(QFont::PreferNoHinting);
  // Any letter spacing turns ligatures off, so that text copied or searched
  // in a PDF reads "fi" rather than one ligature glyph.
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0.02);
  return f;
}

LaidBand BandLayouter::layout(const BoundBand& band, int* currentLine) const {
  const Band& def = *band.band;
  const size_t n = band.elements.size();

  struct Work {
    double ny = 0, nh = 0;  // nominal, mm
    double delta = 0;       // growth (or shrink when collapsed), mm
    bool visible = true;
    LaidItem item;
  };
  std::vector<Work> work(n);

  for (size_t i = 0; i < n; ++i) {
    const BoundElement& be = band.elements[i];
    const Element& e = *be.element;
    Work& w = work[i];
    *currentLine = e.line;
    w.ny = e.y;
    w.nh = e.bandHeight ? std::max(0.0, def.height - e.y) : e.h;
    const double wmm = e.fillWidth ? std::max(1.0, bodyWidthMm_ - e.x) : e.w;
    w.item.bound = &be;
    w.item.x = e.x * unit_;
    w.item.w = e.kind == ElementKind::Line && !e.fillWidth ? e.w * unit_ : wmm * unit_;
    w.item.pen = e.pen * unit_;
    if (be.when && !truthOf(be.when->evaluate())) {
      w.visible = false;
      if (e.collapse) w.delta = -w.nh;
      continue;
    }
    switch (e.kind) {
      case ElementKind::Text:
      case ElementKind::Field: {
        // A fixed text lays out the same on every row: once per run is enough.
        if (e.kind == ElementKind::Text && be.fixedText && be.fixedWidth == w.item.w) {
          w.item.text = be.fixedText;
          w.delta = be.fixedDelta;
          break;
        }
        QString s = e.kind == ElementKind::Text ? e.text : displayText(be.value->evaluate());
        s = printableText(s);
        QFont font = be.font;
        if (e.collapse && s.trimmed().isEmpty()) {
          w.visible = false;
          w.delta = -w.nh;
          break;
        }
        const double wpx = w.item.w;
        const double hpx = w.nh * unit_;
        if (!e.stretch) {
          // One line: what does not fit is cut with an ellipsis rather than
          // painted over its neighbour.
          const qsizetype brk = s.indexOf(QChar::LineSeparator);
          if (e.fit && brk >= 0) s.replace(QChar::LineSeparator, QLatin1Char(' '));
          else if (brk >= 0) s = s.left(brk) + QStringLiteral("…");
          QFontMetricsF fm(be.font, device_);
          if (fm.horizontalAdvance(s) > wpx) {
            if (e.fit) font = fittingFont(be.font, s, wpx, device_);
            else s = fm.elidedText(s, Qt::ElideRight, wpx);
          }
        }
        auto tl = std::make_shared<QTextLayout>(s, font, device_);
        QTextOption opt;
        opt.setAlignment(e.align & Qt::AlignHorizontal_Mask);
        opt.setWrapMode(e.stretch ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        tl->setTextOption(opt);
        tl->setCacheEnabled(true);
        tl->beginLayout();
        double ypos = 0;
        while (true) {
          QTextLine line = tl->createLine();
          if (!line.isValid()) break;
          line.setLineWidth(wpx);
          line.setPosition(QPointF(0, ypos));
          ypos += line.height();
          if (!e.stretch) break;
        }
        tl->endLayout();
        double boxH = hpx;
        if (e.stretch && ypos > hpx) boxH = ypos;
        // Vertical alignment inside the nominal height.
        double offset = 0;
        if (ypos < boxH) {
          if (e.align & Qt::AlignVCenter) offset = (boxH - ypos) / 2;
          else if (e.align & Qt::AlignBottom) offset = boxH - ypos;
        }
        if (offset > 0)
          for (int l = 0; l < tl->lineCount(); ++l)
            tl->lineAt(l).setPosition(tl->lineAt(l).position() + QPointF(0, offset));
        w.item.text = std::move(tl);
        w.delta = boxH / unit_ - w.nh;
        if (e.kind == ElementKind::Text) {
          be.fixedText = w.item.text;
          be.fixedWidth = w.item.w;
          be.fixedDelta = w.delta;
        }
        break;
      }
      case ElementKind::Image: {
        const QString path = displayText(be.value->evaluate()).trimmed();
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const bool exists = !path.isEmpty() && QFile::exists(path);
        QSize size = exists ? reader.size() : QSize();
        if (!size.isValid() || size.isEmpty()) {
          if (path.isEmpty()) {
            if (e.collapse) {
              w.visible = false;
              w.delta = -w.nh;
            }
          } else {
            // A picture that is linked but cannot be shown says so, and
            // which file it is, instead of leaving an empty frame.
            layOutNotice(&w.item, exists ? QStringLiteral("Picture file cannot be read")
                                         : QStringLiteral("Picture file not found"),
                         path, be.font, w.nh * unit_);
          }
          break;
        }
        const QSizeF box(w.item.w, w.nh * unit_);
        QSizeF fit = QSizeF(size).scaled(box, Qt::KeepAspectRatio);
        const double dpi = unit_ * 25.4;
        const double cap = dpi > kPictureDpi ? kPictureDpi / dpi : 1.0;
        QSize pixels = (fit * cap).toSize().expandedTo(QSize(1, 1));
        // Decoded only when the page is painted, at the printed size: pages
        // that are only counted or lie outside the printed range cost
        // nothing but the file's header.
        w.item.imagePath = path;
        w.item.imagePixels = pixels.width() < size.width() ? pixels : QSize();
        double ix = 0, iy = 0;
        if (e.align & Qt::AlignHCenter) ix = (box.width() - fit.width()) / 2;
        else if (e.align & Qt::AlignRight) ix = box.width() - fit.width();
        if (e.align & Qt::AlignVCenter) iy = (box.height() - fit.height()) / 2;
        w.item.imageRect = QRectF(QPointF(ix, iy), fit);
        break;
      }
      case ElementKind::Line:
      case ElementKind::Box:
        break;
    }
  }

  // Elements move down by the growth of the row of elements just above them
  // (a field below a stretched memo follows it; a collapsed row pulls the
  // rows below it up). The "row above" of an element is the set of elements
  // whose bottom is the lowest one still above its top.
  //
  // Which row is "just above" is decided by the elements above that share
  // some of the element's width: beside a column of fields that collapse,
  // a picture and its caption keep together.
  auto across = [&](size_t j, size_t self) {
    if (self >= n) return true;
    const LaidItem& a = work[j].item;
    const LaidItem& b = work[self].item;
    return a.x < b.x + std::max(b.w, 1.0) - kEps * unit_ && b.x < a.x + std::max(a.w, 1.0) - kEps * unit_;
  };
  auto rowShift = [&](double top, const std::vector<double>& shift, size_t self) {
    double lowest = -1;
    for (size_t j = 0; j < n; ++j)
      if (j != self && work[j].ny + work[j].nh <= top + kEps && across(j, self))
        lowest = std::max(lowest, work[j].ny + work[j].nh);
    if (lowest < 0) return 0.0;
    double rowTop = lowest;
    for (size_t j = 0; j < n; ++j)
      if (j != self && std::fabs(work[j].ny + work[j].nh - lowest) <= kEps)
        rowTop = std::min(rowTop, work[j].ny);
    bool any = false;
    double best = 0;
    for (size_t j = 0; j < n; ++j) {
      if (j == self) continue;
      const double bottom = work[j].ny + work[j].nh;
      // The row's elements: those over this one's width, and those ending
      // on about the same line beside them (a label's value field).
      if (bottom <= top + kEps && work[j].ny >= rowTop - kEps &&
          (across(j, self) || std::fabs(bottom - lowest) <= kSameLine)) {
        const double s = shift[j] + work[j].delta;
        best = any ? std::max(best, s) : s;
        any = true;
      }
    }
    return any ? best : 0.0;
  };

  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return work[a].ny < work[b].ny; });
  std::vector<double> shift(n, 0);
  for (size_t i : order) shift[i] = rowShift(work[i].ny, shift, i);

  double height = def.height + rowShift(def.height, shift, n);
  for (size_t i = 0; i < n; ++i)
    if (work[i].visible && !work[i].item.bound->element->bandHeight)
      height = std::max(height, work[i].ny + shift[i] + work[i].nh + work[i].delta);
  height = std::max(0.0, height);

  LaidBand out;
  out.height = height * unit_;
  out.items.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    Work& w = work[i];
    if (!w.visible) continue;
    const Element& e = *w.item.bound->element;
    w.item.y = (w.ny + shift[i]) * unit_;
    w.item.h = e.bandHeight ? std::max(0.0, out.height - w.item.y) : (w.nh + w.delta) * unit_;
    out.items.push_back(std::move(w.item));
  }
  return out;
}

double BandLayouter::findBreak(const LaidBand& band, double from, double limit) {
  // Elements that name one block (a picture, its frame and its caption)
  // go to the same page.
  struct Block {
    double top, bottom;
  };
  QHash<QString, Block> blocks;
  for (const LaidItem& it : band.items) {
    const QString& k = it.bound->element->keep;
    if (k.isEmpty()) continue;
    auto b = blocks.find(k);
    if (b == blocks.end()) blocks.insert(k, {it.y, it.y + it.h});
    else *b = {std::min(b->top, it.y), std::max(b->bottom, it.y + it.h)};
  }
  double cut = limit;
  for (int guard = 0; guard < 1000; ++guard) {
    bool moved = false;
    for (const Block& b : blocks) {
      if (b.top < cut - 0.5 && b.bottom > cut + 0.5 && b.top > from + 0.5 && b.top < cut) {
        cut = b.top;
        moved = true;
      }
    }
    for (const LaidItem& it : band.items) {
      const double top = it.y, bottom = it.y + it.h;
      if (!(top < cut - 0.5 && bottom > cut + 0.5)) continue;  // does not cross the cut
      const Element& e = *it.bound->element;
      double to = top;
      if (it.text) {
        // Cut below the last whole line above the cut.
        to = -1;
        for (int l = 0; l < it.text->lineCount(); ++l) {
          const QTextLine line = it.text->lineAt(l);
          const double lt = top + line.y(), lb = lt + line.height();
          if (lb <= cut + 0.5) to = std::max(to, lb);
          else if (lt >= cut) break;
          else to = std::max(to, lt);
        }
        if (to < 0) to = top;
      } else if (e.kind == ElementKind::Line || e.kind == ElementKind::Box) {
        continue;  // frames are painted in pieces
      }
      if (to <= from + 0.5) continue;  // taller than the page: it will be cut
      if (to < cut) {
        cut = to;
        moved = true;
      }
    }
    if (!moved) break;
  }
  return cut <= from + 0.5 ? limit : cut;
}

bool BandLayouter::printsBelow(const LaidBand& band, double from) {
  for (const LaidItem& it : band.items) {
    if (it.text) {
      for (int l = 0; l < it.text->lineCount(); ++l) {
        const QTextLine line = it.text->lineAt(l);
        if (it.y + line.y() + line.height() > from + 0.5 && line.textLength() > 0) return true;
      }
    } else if (it.bound->element->kind == ElementKind::Image && it.y + it.h > from + 0.5 &&
               (!it.imagePath.isEmpty() || !it.image.isNull() || it.notice)) {
      return true;
    }
  }
  return false;
}

void BandLayouter::paint(QPainter* painter, const LaidBand& band, double from, double to,
                         double top, double left) {
  if (!painter) return;
  const double dy = top - from;
  const QRectF slice(-1e6, top, 2e6, to - from);
  for (const LaidItem& it : band.items) {
    const Element& e = *it.bound->element;
    const double itTop = it.y, itBottom = it.y + it.h;
    if (itBottom < from - 0.5 || itTop > to + 0.5) continue;
    if (it.text) {
      painter->setFont(it.bound->font);
      painter->setPen(e.font.color);
      if (e.fill.isValid())
        painter->fillRect(QRectF(left + it.x, std::max(itTop, from) + dy, it.w,
                                 std::min(itBottom, to) - std::max(itTop, from)),
                          e.fill);
      for (int l = 0; l < it.text->lineCount(); ++l) {
        const QTextLine line = it.text->lineAt(l);
        const double lt = itTop + line.y(), lb = lt + line.height();
        if (lt >= from - 0.5 && lb <= to + 0.5)
          line.draw(painter, QPointF(left + it.x, itTop + dy));
      }
      continue;
    }
    // A frame or picture that begins at the cut belongs to the next slice,
    // one that ends at it to the slice before: neither leaves an edge here.
    if (to < band.height - 0.5 && itTop >= to - 0.5) continue;
    if (from > 0.5 && it.h > 0.5 && itBottom <= from + 0.5) continue;
    const bool whole = itTop >= from - 0.5 && itBottom <= to + 0.5;
    painter->save();
    if (!whole) painter->setClipRect(slice, Qt::IntersectClip);
    const QRectF r(left + it.x, itTop + dy, it.w, it.h);
    switch (e.kind) {
      case ElementKind::Line: {
        QPen pen(e.color);
        pen.setWidthF(std::max(1.0, it.pen));
        pen.setCapStyle(Qt::FlatCap);
        painter->setPen(pen);
        painter->drawLine(QLineF(r.topLeft(), r.bottomRight()));
        break;
      }
      case ElementKind::Box: {
        if (e.fill.isValid()) painter->fillRect(r, e.fill);
        if (e.pen > 0) {
          QPen pen(e.color);
          pen.setWidthF(std::max(1.0, it.pen));
          painter->setPen(pen);
          painter->setBrush(Qt::NoBrush);
          painter->drawRect(r);
        }
        break;
      }
      case ElementKind::Image: {
        QImage image = it.image;
        if (image.isNull() && !it.imagePath.isEmpty()) {
          QImageReader reader(it.imagePath);
          reader.setAutoTransform(true);
          if (it.imagePixels.isValid()) reader.setScaledSize(it.imagePixels);
          image = reader.read();  // an undecodable file leaves the box blank
        }
        if (!image.isNull()) painter->drawImage(it.imageRect.translated(r.topLeft()), image);
        if (it.notice) {
          painter->setPen(QColor(0x6b, 0x74, 0x80));
          const QPointF at = r.topLeft() + it.noticeAt;
          for (int l = 0; l < it.notice->lineCount(); ++l)
            if (it.notice->lineAt(l).y() < 1e8) it.notice->lineAt(l).draw(painter, at);
        }
        break;
      }
      default:
        break;
    }
    painter->restore();
  }
}

}  // namespace reports
