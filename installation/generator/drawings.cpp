#include "drawings.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStringList>
#include <QtMath>
#include <functional>
#include <map>
#include <random>

namespace gen {
namespace {

constexpr int W = 800;
constexpr int H = 600;

// A studio backdrop: a soft sweep from light to darker with a floor shadow.
void backdrop(QPainter& p, QColor top = QColor(236, 233, 226), QColor bottom = QColor(176, 170, 160)) {
  QLinearGradient g(0, 0, 0, H);
  g.setColorAt(0, top);
  g.setColorAt(0.62, top.darker(108));
  g.setColorAt(1, bottom);
  p.fillRect(0, 0, W, H, g);
}

void floorShadow(QPainter& p, QPointF centre, qreal rx, qreal ry) {
  QRadialGradient g(centre, rx);
  g.setColorAt(0, QColor(0, 0, 0, 110));
  g.setColorAt(1, QColor(0, 0, 0, 0));
  p.save();
  p.translate(centre);
  p.scale(1, ry / rx);
  p.translate(-centre);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(centre, rx, rx);
  p.restore();
}

QLinearGradient metal(QPointF a, QPointF b, QColor base) {
  QLinearGradient g(a, b);
  g.setColorAt(0.00, base.darker(170));
  g.setColorAt(0.18, base.lighter(125));
  g.setColorAt(0.32, QColor(255, 255, 255));
  g.setColorAt(0.45, base);
  g.setColorAt(0.75, base.darker(150));
  g.setColorAt(1.00, base.darker(120));
  return g;
}

const QColor kSilver(196, 200, 206);
const QColor kGold(214, 170, 72);

// ---- Silver -----------------------------------------------------------------

void teapot(QPainter& p, const QStringList&) {
  backdrop(p);
  floorShadow(p, {400, 505}, 260, 34);
  // Handle and spout behind the body.
  p.setPen(QPen(QColor(96, 58, 30), 22, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  QPainterPath handle;
  handle.moveTo(560, 260);
  handle.cubicTo(690, 230, 700, 420, 575, 430);
  p.drawPath(handle);
  QPainterPath spout;
  spout.moveTo(250, 400);
  spout.cubicTo(190, 380, 170, 300, 110, 250);
  spout.lineTo(100, 262);
  spout.cubicTo(150, 320, 170, 410, 260, 455);
  spout.closeSubpath();
  p.setPen(QPen(QColor(90, 92, 98), 2));
  p.setBrush(metal({100, 250}, {260, 460}, kSilver));
  p.drawPath(spout);
  // Body.
  p.setBrush(metal({220, 0}, {590, 0}, kSilver));
  p.drawEllipse(QRectF(220, 230, 370, 270));
  // Garland band.
  p.setPen(QPen(QColor(110, 114, 120), 3));
  p.setBrush(Qt::NoBrush);
  for (int i = 0; i < 7; ++i) {
    const qreal x = 250 + i * 46;
    p.drawArc(QRectF(x, 300, 46, 34), 180 * 16, 180 * 16);
    p.drawEllipse(QPointF(x, 316), 4, 4);
  }
  // Cartouche.
  p.setPen(QPen(QColor(120, 124, 130), 2));
  p.drawEllipse(QRectF(365, 365, 80, 60));
  // Lid and finial.
  p.setPen(QPen(QColor(90, 92, 98), 2));
  p.setBrush(metal({300, 0}, {510, 0}, kSilver));
  p.drawChord(QRectF(300, 185, 210, 110), 0, 180 * 16);
  p.drawRect(QRectF(290, 236, 230, 12));
  p.drawEllipse(QRectF(385, 160, 40, 34));
  // Base rim.
  p.drawRoundedRect(QRectF(300, 485, 210, 22), 6, 6);
}

void spoons(QPainter& p, const QStringList&) {
  // A green baize roll.
  QLinearGradient g(0, 0, 0, H);
  g.setColorAt(0, QColor(38, 84, 52));
  g.setColorAt(1, QColor(20, 52, 30));
  p.fillRect(0, 0, W, H, g);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> d(0, 255);
  for (int i = 0; i < 9000; ++i) {
    p.setPen(QColor(60, 110, 70, d(rng) % 40));
    p.drawPoint(d(rng) * W / 256, d(rng) * H / 256);
  }
  for (int i = 0; i < 6; ++i) {
    p.save();
    p.translate(140 + i * 104, 300);
    p.rotate(-6 + i * 2.4);
    floorShadow(p, {8, 12}, 60, 230);
    QPainterPath s;
    s.addEllipse(QRectF(-32, -230, 64, 100));  // bowl
    QPainterPath stem;
    stem.moveTo(-7, -140);
    stem.cubicTo(-5, -40, -8, 80, -20, 150);
    stem.cubicTo(-22, 200, 22, 200, 20, 150);
    stem.cubicTo(8, 80, 5, -40, 7, -140);
    stem.closeSubpath();
    p.setPen(QPen(QColor(80, 84, 90), 1.5));
    p.setBrush(metal({-32, 0}, {32, 0}, kSilver));
    p.drawPath(s.united(stem));
    // Thread line and shell drop.
    p.setPen(QPen(QColor(120, 124, 130), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(-14, 138, 28, 40));
    p.drawEllipse(QRectF(-8, -138, 16, 14));
    p.setFont(QFont("DejaVu Serif", 14, QFont::Bold, true));
    p.setPen(QColor(110, 112, 118));
    p.drawText(QRectF(-14, 100, 28, 30), Qt::AlignCenter, "M");
    p.restore();
  }
}

void candlestick(QPainter& p, qreal cx) {
  p.setPen(QPen(QColor(90, 92, 98), 2));
  const QLinearGradient g = metal({cx - 70, 0}, {cx + 70, 0}, kSilver);
  p.setBrush(g);
  // Stepped square base.
  p.drawRect(QRectF(cx - 80, 470, 160, 30));
  p.drawRect(QRectF(cx - 62, 445, 124, 28));
  // Stem with knops.
  QPainterPath stem;
  stem.moveTo(cx - 16, 445);
  stem.cubicTo(cx - 10, 380, cx - 14, 260, cx - 22, 190);
  stem.lineTo(cx + 22, 190);
  stem.cubicTo(cx + 14, 260, cx + 10, 380, cx + 16, 445);
  stem.closeSubpath();
  p.drawPath(stem);
  p.drawEllipse(QRectF(cx - 34, 380, 68, 30));
  p.drawEllipse(QRectF(cx - 28, 290, 56, 26));
  p.drawEllipse(QRectF(cx - 38, 205, 76, 30));
  // Sconce and nozzle.
  p.drawRect(QRectF(cx - 30, 140, 60, 60));
  p.drawRect(QRectF(cx - 46, 130, 92, 14));
  // Gadrooning on the base edge.
  p.setPen(QPen(QColor(110, 112, 118), 1.5));
  for (int i = 0; i < 10; ++i) p.drawLine(QPointF(cx - 75 + i * 16, 472), QPointF(cx - 70 + i * 16, 498));
}

void candlesticks(QPainter& p, const QStringList&) {
  backdrop(p, QColor(228, 224, 236), QColor(150, 146, 164));
  floorShadow(p, {270, 505}, 130, 24);
  floorShadow(p, {530, 505}, 130, 24);
  candlestick(p, 270);
  candlestick(p, 530);
}

// ---- Coins ------------------------------------------------------------------

void coinBlank(QPainter& p, QPointF c, qreal r, QColor base) {
  QRadialGradient g(c + QPointF(-r * 0.35, -r * 0.4), r * 1.5);
  g.setColorAt(0, base.lighter(150));
  g.setColorAt(0.45, base);
  g.setColorAt(1, base.darker(180));
  p.setPen(QPen(base.darker(200), 3));
  p.setBrush(g);
  p.drawEllipse(c, r, r);
  p.setPen(QPen(base.darker(140), 6));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(c, r - 12, r - 12);
  // Denticles.
  p.setPen(QPen(base.darker(160), 2));
  for (int i = 0; i < 120; ++i) {
    const qreal a = i * 2 * M_PI / 120;
    p.drawLine(c + QPointF(qCos(a), qSin(a)) * (r - 4), c + QPointF(qCos(a), qSin(a)) * (r - 10));
  }
}

// Legend around the inside of the rim, centred on the top.
void legend(QPainter& p, QPointF c, qreal r, const QString& text, QColor colour, bool top = true) {
  QFont f("DejaVu Serif", 22, QFont::Bold);
  p.setFont(f);
  p.setPen(colour);
  const QFontMetricsF fm(f);
  const qreal total = fm.horizontalAdvance(text);
  qreal angle = (top ? -M_PI / 2 : M_PI / 2) - (top ? 1 : -1) * total / (2 * r);
  for (QChar ch : text) {
    const qreal w = fm.horizontalAdvance(ch);
    const qreal mid = angle + (top ? 1 : -1) * w / (2 * r);
    p.save();
    p.translate(c + QPointF(qCos(mid), qSin(mid)) * r);
    p.rotate(qRadiansToDegrees(mid) + (top ? 90 : -90));
    p.drawText(QPointF(-w / 2, top ? fm.ascent() * 0.5 : fm.ascent() * 0.5), QString(ch));
    p.restore();
    angle += (top ? 1 : -1) * w / r;
  }
}

void headProfile(QPainter& p, QPointF c, qreal s, QColor relief, bool laurel) {
  QPainterPath h;
  h.moveTo(c + QPointF(-40, -110) * s);
  h.cubicTo(c + QPointF(40, -130) * s, c + QPointF(80, -60) * s, c + QPointF(70, -20) * s);
  h.lineTo(c + QPointF(92, 10) * s);
  h.lineTo(c + QPointF(72, 22) * s);
  h.cubicTo(c + QPointF(80, 40) * s, c + QPointF(70, 60) * s, c + QPointF(52, 66) * s);
  h.cubicTo(c + QPointF(50, 90) * s, c + QPointF(20, 100) * s, c + QPointF(10, 96) * s);
  h.lineTo(c + QPointF(20, 150) * s);
  h.lineTo(c + QPointF(-70, 150) * s);
  h.cubicTo(c + QPointF(-60, 90) * s, c + QPointF(-110, 40) * s, c + QPointF(-100, -30) * s);
  h.cubicTo(c + QPointF(-95, -80) * s, c + QPointF(-70, -105) * s, c + QPointF(-40, -110) * s);
  QLinearGradient g(c + QPointF(-100, -100) * s, c + QPointF(90, 150) * s);
  g.setColorAt(0, relief.lighter(140));
  g.setColorAt(1, relief.darker(150));
  p.setPen(QPen(relief.darker(190), 2));
  p.setBrush(g);
  p.drawPath(h);
  if (laurel) {
    p.setPen(QPen(relief.darker(200), 2));
    p.setBrush(relief.darker(130));
    for (int i = 0; i < 8; ++i) {
      p.save();
      p.translate(c + QPointF(-85 + i * 16, -70 - qSin(i * 0.45) * 30) * s);
      p.rotate(-40 + i * 12);
      p.drawEllipse(QRectF(-6 * s, -14 * s, 12 * s, 28 * s));
      p.restore();
    }
  }
}

void standingFigure(QPainter& p, QPointF c, qreal s, QColor relief) {
  QPainterPath f;
  f.moveTo(c + QPointF(-10, -150) * s);
  f.cubicTo(c + QPointF(20, -160) * s, c + QPointF(25, -120) * s, c + QPointF(8, -112) * s);
  f.lineTo(c + QPointF(30, -100) * s);
  f.lineTo(c + QPointF(70, -190) * s);  // raised arm with torch
  f.lineTo(c + QPointF(84, -184) * s);
  f.lineTo(c + QPointF(44, -86) * s);
  f.cubicTo(c + QPointF(60, 0) * s, c + QPointF(70, 80) * s, c + QPointF(60, 150) * s);
  f.lineTo(c + QPointF(-60, 150) * s);
  f.cubicTo(c + QPointF(-60, 60) * s, c + QPointF(-40, -40) * s, c + QPointF(-30, -100) * s);
  f.lineTo(c + QPointF(-80, -40) * s);  // arm with branch
  f.lineTo(c + QPointF(-74, -30) * s);
  f.lineTo(c + QPointF(-22, -90) * s);
  f.cubicTo(c + QPointF(-30, -120) * s, c + QPointF(-30, -145) * s, c + QPointF(-10, -150) * s);
  QLinearGradient g(c + QPointF(-60, -150) * s, c + QPointF(60, 150) * s);
  g.setColorAt(0, relief.lighter(140));
  g.setColorAt(1, relief.darker(150));
  p.setPen(QPen(relief.darker(190), 2));
  p.setBrush(g);
  p.drawPath(f);
  // Torch flame and rays.
  p.setPen(QPen(relief.lighter(130), 2));
  for (int i = 0; i < 12; ++i) {
    const qreal a = -M_PI / 2 + (i - 6) * 0.16;
    const QPointF t = c + QPointF(78, -196) * s;
    p.drawLine(t, t + QPointF(qCos(a), qSin(a)) * 40 * s);
  }
}

void eagle(QPainter& p, QPointF c, qreal s, QColor relief) {
  QPainterPath e;
  e.moveTo(c + QPointF(-150, -10) * s);
  e.cubicTo(c + QPointF(-100, -80) * s, c + QPointF(-40, -70) * s, c + QPointF(-10, -20) * s);
  e.lineTo(c + QPointF(30, -40) * s);   // head
  e.lineTo(c + QPointF(48, -30) * s);
  e.lineTo(c + QPointF(20, -10) * s);
  e.cubicTo(c + QPointF(60, -70) * s, c + QPointF(120, -80) * s, c + QPointF(160, -20) * s);
  e.cubicTo(c + QPointF(100, -10) * s, c + QPointF(60, 10) * s, c + QPointF(20, 20) * s);
  e.lineTo(c + QPointF(30, 70) * s);   // tail
  e.lineTo(c + QPointF(-20, 70) * s);
  e.lineTo(c + QPointF(-10, 20) * s);
  e.cubicTo(c + QPointF(-60, 10) * s, c + QPointF(-100, -10) * s, c + QPointF(-150, -10) * s);
  QLinearGradient g(c + QPointF(-150, -80) * s, c + QPointF(160, 70) * s);
  g.setColorAt(0, relief.lighter(140));
  g.setColorAt(1, relief.darker(150));
  p.setPen(QPen(relief.darker(190), 2));
  p.setBrush(g);
  p.drawPath(e);
  // Feather lines.
  p.setPen(QPen(relief.darker(170), 1.5));
  for (int i = 1; i < 6; ++i) {
    p.drawLine(c + QPointF(-20 - i * 22, -20 + i * 2) * s, c + QPointF(-30 - i * 22, -50 + i * 4) * s);
    p.drawLine(c + QPointF(30 + i * 22, -14 + i * 2) * s, c + QPointF(40 + i * 22, -46 + i * 4) * s);
  }
}

void coinDisplay(QPainter& p) {
  QRadialGradient g(QPointF(400, 280), 520);
  g.setColorAt(0, QColor(54, 48, 70));
  g.setColorAt(1, QColor(14, 12, 22));
  p.fillRect(0, 0, W, H, g);
  floorShadow(p, {410, 320}, 260, 250);
}

void coin(QPainter& p, const QStringList& a) {
  const QColor base = a.value(0) == "gold" ? kGold : kSilver;
  const QString year = a.value(1);
  const QString text = a.mid(2).join(' ');
  coinDisplay(p);
  const QPointF c(400, 300);
  coinBlank(p, c, 240, base);
  legend(p, c, 196, text, base.darker(190));
  if (a.value(0) == "gold")
    standingFigure(p, c + QPointF(0, 20), 0.82, base);
  else
    headProfile(p, c + QPointF(0, -10), 0.95, base, false);
  QFont f("DejaVu Serif", 26, QFont::Bold);
  p.setFont(f);
  p.setPen(base.darker(190));
  p.drawText(QRectF(c.x() - 100, c.y() + 150, 200, 40), Qt::AlignCenter, year);
}

void coinReverse(QPainter& p, const QStringList& a) {
  const QColor base = a.value(0) == "gold" ? kGold : kSilver;
  coinDisplay(p);
  const QPointF c(400, 300);
  coinBlank(p, c, 240, base);
  // Rising sun.
  p.setPen(QPen(base.lighter(120), 2));
  for (int i = 0; i < 19; ++i) {
    const qreal ang = M_PI + i * M_PI / 18;
    p.drawLine(c + QPointF(0, 130) + QPointF(qCos(ang), qSin(ang)) * 50,
               c + QPointF(0, 130) + QPointF(qCos(ang), qSin(ang)) * 150);
  }
  eagle(p, c + QPointF(0, -10), 1.05, base);
  legend(p, c, 196, "UNITED STATES OF AMERICA", base.darker(190));
  legend(p, c, 196, a.mid(1).join(' '), base.darker(190), false);
}

void ancient(QPainter& p, const QStringList&) {
  coinDisplay(p);
  const QPointF c(400, 300);
  std::mt19937 rng(11);
  std::uniform_real_distribution<qreal> d(-9, 9);
  QPainterPath flan;
  for (int i = 0; i <= 48; ++i) {
    const qreal ang = i * 2 * M_PI / 48;
    const qreal r = 215 + d(rng) + 8 * qSin(ang * 3);
    const QPointF pt = c + QPointF(qCos(ang), qSin(ang)) * r;
    if (i == 0) flan.moveTo(pt); else flan.lineTo(pt);
  }
  const QColor base(150, 150, 146);
  QRadialGradient g(c + QPointF(-60, -80), 330);
  g.setColorAt(0, base.lighter(140));
  g.setColorAt(0.6, base);
  g.setColorAt(1, QColor(84, 80, 92));
  p.setPen(QPen(base.darker(200), 3));
  p.setBrush(g);
  p.drawPath(flan);
  headProfile(p, c + QPointF(10, 0), 1.0, base, true);
  legend(p, c, 178, "IMP CAES NERVA TRAIAN AVG", base.darker(200));
}

// ---- Stamps -----------------------------------------------------------------

void ship(QPainter& p, QRectF r, QColor ink) {
  p.setPen(QPen(ink, 2));
  // Waves.
  for (int i = 0; i < 6; ++i) {
    QPainterPath w;
    const qreal y = r.bottom() - 14 - i * 9;
    w.moveTo(r.left(), y);
    for (qreal x = r.left(); x < r.right(); x += 24) w.quadTo(x + 6, y - 5, x + 12, y), w.quadTo(x + 18, y + 5, x + 24, y);
    p.drawPath(w);
  }
  QPainterPath hull;
  const qreal cx = r.center().x(), base = r.bottom() - 60;
  hull.moveTo(cx - 80, base);
  hull.lineTo(cx + 90, base);
  hull.lineTo(cx + 60, base + 26);
  hull.lineTo(cx - 64, base + 26);
  hull.closeSubpath();
  p.setBrush(ink);
  p.drawPath(hull);
  p.setBrush(Qt::NoBrush);
  for (int m = -1; m <= 1; ++m) {
    const qreal mx = cx + m * 50;
    p.drawLine(QPointF(mx, base), QPointF(mx, base - 150 + std::abs(m) * 20));
    for (int s = 0; s < 3; ++s) {
      const qreal top = base - 140 + std::abs(m) * 20 + s * 44;
      QPainterPath sail;
      sail.moveTo(mx - 30, top);
      sail.quadTo(mx, top + 8, mx + 30, top);
      sail.lineTo(mx + 34, top + 36);
      sail.quadTo(mx, top + 44, mx - 34, top + 36);
      sail.closeSubpath();
      p.drawPath(sail);
    }
  }
  // Coast.
  QPainterPath coast;
  coast.moveTo(r.left(), r.top() + r.height() * 0.55);
  coast.cubicTo(r.left() + 40, r.top() + r.height() * 0.4, r.left() + 90, r.top() + r.height() * 0.5, r.left() + 120, r.top() + r.height() * 0.62);
  p.drawPath(coast);
}

void plane(QPainter& p, QRectF r, QColor ink) {
  p.setPen(QPen(ink, 1.6));
  for (int i = 0; i < 5; ++i) {
    const qreal y = r.bottom() - 10 - i * 7;
    p.drawLine(QPointF(r.left() + i * 6, y), QPointF(r.right() - i * 6, y));
  }
  const QPointF c = r.center() - QPointF(0, 10);
  p.setBrush(ink);
  QPainterPath hull;
  hull.moveTo(c + QPointF(-70, 8));
  hull.cubicTo(c + QPointF(-40, 22), c + QPointF(40, 22), c + QPointF(70, 2));
  hull.lineTo(c + QPointF(60, -6));
  hull.lineTo(c + QPointF(-60, -4));
  hull.closeSubpath();
  p.drawPath(hull);
  p.drawRect(QRectF(c.x() - 80, c.y() - 22, 160, 6));  // wing
  p.drawEllipse(QRectF(c.x() - 44, c.y() - 30, 22, 12));
  p.drawEllipse(QRectF(c.x() + 22, c.y() - 30, 22, 12));
  p.drawRect(QRectF(c.x() + 56, c.y() - 26, 6, 22));  // tail
  p.setBrush(Qt::NoBrush);
}

void stampAt(QPainter& p, QRectF r, QColor ink, const QString& value, const QString& motif, const QString& top) {
  // Paper with perforations.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(250, 247, 236));
  p.drawRect(r);
  p.setBrush(QColor(58, 40, 32));
  const qreal hole = 6;
  for (qreal x = r.left(); x <= r.right(); x += 15) {
    p.drawEllipse(QPointF(x, r.top()), hole, hole);
    p.drawEllipse(QPointF(x, r.bottom()), hole, hole);
  }
  for (qreal y = r.top(); y <= r.bottom(); y += 15) {
    p.drawEllipse(QPointF(r.left(), y), hole, hole);
    p.drawEllipse(QPointF(r.right(), y), hole, hole);
  }
  // Engraved frame.
  const QRectF f = r.adjusted(20, 20, -20, -20);
  p.setPen(QPen(ink, 3));
  p.setBrush(Qt::NoBrush);
  p.drawRect(f);
  p.setPen(QPen(ink, 1));
  p.drawRect(f.adjusted(6, 6, -6, -6));
  QFont tf("DejaVu Serif", 20, QFont::Bold);
  while (tf.pointSize() > 7 && QFontMetricsF(tf).horizontalAdvance(top) > f.width() - 20)
    tf.setPointSize(tf.pointSize() - 1);
  p.setFont(tf);
  p.setPen(ink);
  p.drawText(QRectF(f.left(), f.top() + 8, f.width(), 30), Qt::AlignCenter, top);
  const QRectF vignette = f.adjusted(14, 44, -14, -64);
  p.save();
  p.setClipRect(vignette);
  p.fillRect(vignette, QColor(ink.red(), ink.green(), ink.blue(), 26));
  if (motif == "ship") ship(p, vignette, ink); else plane(p, vignette, ink);
  p.restore();
  p.setPen(QPen(ink, 1.5));
  p.drawRect(vignette);
  QFont vf("DejaVu Serif", qMax(10, int(f.width() / 9)), QFont::Black);
  p.setFont(vf);
  p.setPen(ink);
  p.drawText(QRectF(f.left(), f.bottom() - 60, f.width(), 52), Qt::AlignCenter, value.toUpper());
}

void stamp(QPainter& p, const QStringList& a) {
  QLinearGradient g(0, 0, W, H);
  g.setColorAt(0, QColor(70, 48, 36));
  g.setColorAt(1, QColor(40, 26, 20));
  p.fillRect(0, 0, W, H, g);
  const QColor ink = a.value(0) == "green" ? QColor(22, 104, 62) : QColor(28, 58, 138);
  const QString value = a.value(1), motif = a.value(2);
  if (motif == "plane") {
    const QString top = "AIR MAIL";
    for (int i = 0; i < 4; ++i)
      stampAt(p, QRectF(190 + (i % 2) * 212, 40 + (i / 2) * 260, 206, 254), ink, value, motif, top);
    QFont f("DejaVu Sans", 12);
    p.setFont(f);
    p.setPen(QColor(250, 247, 236));
    p.drawText(QRectF(610, 540, 180, 30), Qt::AlignLeft, "21456");
  } else {
    stampAt(p, QRectF(220, 40, 360, 520), ink, value, motif, "UNITED STATES POSTAGE");
  }
}

// ---- Paintings ----------------------------------------------------------------

void gilt(QPainter& p, QRectF outer, qreal width) {
  QLinearGradient g(outer.topLeft(), outer.bottomRight());
  g.setColorAt(0, QColor(240, 206, 120));
  g.setColorAt(0.3, QColor(168, 122, 44));
  g.setColorAt(0.6, QColor(230, 190, 100));
  g.setColorAt(1, QColor(120, 82, 26));
  QPainterPath frame;
  frame.addRect(outer);
  frame.addRect(outer.adjusted(width, width, -width, -width));
  p.setPen(QPen(QColor(90, 60, 20), 2));
  p.setBrush(g);
  p.drawPath(frame);
  p.setPen(QPen(QColor(255, 236, 170, 160), 2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(outer.adjusted(width * 0.35, width * 0.35, -width * 0.35, -width * 0.35));
  for (QPointF c : {outer.topLeft(), outer.topRight(), outer.bottomLeft(), outer.bottomRight()}) {
    const QPointF in = c + QPointF(c.x() < outer.center().x() ? width / 2 : -width / 2,
                                   c.y() < outer.center().y() ? width / 2 : -width / 2);
    p.setBrush(QColor(200, 160, 70));
    p.drawEllipse(in, width * 0.42, width * 0.42);
  }
}

void riverScene(QPainter& p, QRectF r) {
  QLinearGradient sky(r.topLeft(), QPointF(r.left(), r.top() + r.height() * 0.55));
  sky.setColorAt(0, QColor(120, 150, 186));
  sky.setColorAt(0.7, QColor(240, 206, 150));
  sky.setColorAt(1, QColor(246, 222, 170));
  p.fillRect(r, sky);
  std::mt19937 rng(3);
  std::uniform_real_distribution<qreal> u(0, 1);
  auto at = [&](qreal fx, qreal fy) { return QPointF(r.left() + fx * r.width(), r.top() + fy * r.height()); };
  // Distant hills.
  QPainterPath hills;
  hills.moveTo(at(0, 0.5));
  hills.cubicTo(at(0.2, 0.36), at(0.35, 0.44), at(0.5, 0.4));
  hills.cubicTo(at(0.7, 0.34), at(0.85, 0.46), at(1, 0.42));
  hills.lineTo(at(1, 0.6));
  hills.lineTo(at(0, 0.6));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(122, 120, 140));
  p.drawPath(hills);
  // Far bank.
  p.setBrush(QColor(110, 120, 60));
  p.drawRect(QRectF(at(0, 0.5), at(1, 0.6)));
  // Autumn trees.
  const QColor leaves[] = {QColor(214, 110, 30), QColor(190, 60, 30), QColor(230, 160, 40), QColor(150, 110, 40)};
  for (int i = 0; i < 70; ++i) {
    const qreal x = u(rng), y = 0.47 + u(rng) * 0.07;
    p.setBrush(leaves[i % 4]);
    p.drawEllipse(at(x, y), r.width() * (0.015 + u(rng) * 0.02), r.height() * (0.03 + u(rng) * 0.03));
  }
  // Farmhouse.
  p.setBrush(QColor(236, 228, 210));
  p.drawRect(QRectF(at(0.62, 0.48), at(0.7, 0.56)));
  p.setBrush(QColor(120, 40, 30));
  QPolygonF roof;
  roof << at(0.61, 0.485) << at(0.66, 0.43) << at(0.71, 0.485);
  p.drawPolygon(roof);
  p.setBrush(QColor(60, 50, 40));
  p.drawRect(QRectF(at(0.645, 0.51), at(0.655, 0.56)));
  // River bend.
  QPainterPath river;
  river.moveTo(at(0, 0.6));
  river.lineTo(at(1, 0.6));
  river.cubicTo(at(0.9, 0.72), at(0.5, 0.7), at(0.45, 1.0));
  river.lineTo(at(0, 1.0));
  river.closeSubpath();
  QLinearGradient water(at(0, 0.6), at(0, 1));
  water.setColorAt(0, QColor(200, 190, 170));
  water.setColorAt(1, QColor(70, 96, 120));
  p.setBrush(water);
  p.drawPath(river);
  // Near bank with the cow path.
  QPainterPath bank;
  bank.moveTo(at(1, 0.6));
  bank.cubicTo(at(0.9, 0.72), at(0.5, 0.7), at(0.45, 1.0));
  bank.lineTo(at(1, 1));
  bank.closeSubpath();
  p.setBrush(QColor(96, 100, 40));
  p.drawPath(bank);
  p.setPen(QPen(QColor(170, 140, 90), r.width() * 0.012));
  QPainterPath path;
  path.moveTo(at(0.95, 1.0));
  path.cubicTo(at(0.8, 0.9), at(0.8, 0.8), at(0.66, 0.74));
  p.drawPath(path);
  // Brush texture.
  for (int i = 0; i < 2500; ++i) {
    const QPointF pt = at(u(rng), u(rng));
    p.setPen(QPen(QColor(255, 255, 255, 18), 2));
    p.drawLine(pt, pt + QPointF(6 * u(rng), 2 * u(rng)));
  }
}

void landscape(QPainter& p, const QStringList& a) {
  p.fillRect(0, 0, W, H, QColor(92, 30, 34));  // a red gallery wall
  if (a.value(0) == "detail") {
    // The farmhouse, close up: paint the scene large and look through a window.
    p.save();
    p.setClipRect(QRectF(40, 40, W - 80, H - 80));
    const qreal sx = 3.2;
    p.translate(-0.62 * (W * sx) + 200, -0.43 * (H * sx) + 60);
    riverScene(p, QRectF(0, 0, W * sx, H * sx));
    p.restore();
    gilt(p, QRectF(20, 20, W - 40, H - 40), 26);
    return;
  }
  floorShadow(p, {400, 560}, 300, 20);
  riverScene(p, QRectF(100, 100, 600, 400));
  gilt(p, QRectF(60, 60, 680, 480), 42);
}

void seascape(QPainter& p, const QStringList&) {
  p.fillRect(0, 0, W, H, QColor(60, 64, 70));
  // Cream mat.
  p.fillRect(QRectF(40, 40, W - 80, H - 80), QColor(240, 234, 218));
  const QRectF r(120, 110, 560, 380);
  QLinearGradient sky(r.topLeft(), QPointF(r.left(), r.top() + r.height() * 0.55));
  sky.setColorAt(0, QColor(150, 170, 196));
  sky.setColorAt(1, QColor(222, 226, 228));
  p.fillRect(r, sky);
  auto at = [&](qreal fx, qreal fy) { return QPointF(r.left() + fx * r.width(), r.top() + fy * r.height()); };
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(120, 150, 170, 200));
  p.drawRect(QRectF(at(0, 0.55), at(1, 0.72)));
  p.setBrush(QColor(204, 180, 140, 230));  // wet sand
  QPainterPath sand;
  sand.moveTo(at(0, 0.7));
  sand.cubicTo(at(0.3, 0.66), at(0.7, 0.74), at(1, 0.68));
  sand.lineTo(at(1, 1));
  sand.lineTo(at(0, 1));
  p.drawPath(sand);
  // Breakwater and lighthouse.
  p.setBrush(QColor(110, 100, 96));
  p.drawRect(QRectF(at(0.62, 0.5), at(1, 0.57)));
  p.setBrush(QColor(246, 244, 236));
  QPolygonF tower;
  tower << at(0.84, 0.5) << at(0.86, 0.22) << at(0.9, 0.22) << at(0.92, 0.5);
  p.drawPolygon(tower);
  p.setBrush(QColor(170, 40, 40));
  p.drawRect(QRectF(at(0.855, 0.17), at(0.905, 0.23)));
  p.drawRect(QRectF(at(0.848, 0.34), at(0.912, 0.38)));
  // Beached boats with red sails.
  for (int i = 0; i < 3; ++i) {
    const QPointF b = at(0.16 + i * 0.2, 0.8 + (i % 2) * 0.06);
    p.setBrush(QColor(70, 60, 60));
    QPainterPath hull;
    hull.moveTo(b + QPointF(-50, 0));
    hull.quadTo(b + QPointF(0, 30), b + QPointF(56, -4));
    hull.lineTo(b + QPointF(-50, 0));
    p.drawPath(hull);
    p.setPen(QPen(QColor(60, 50, 40), 2));
    p.drawLine(b + QPointF(0, 4), b + QPointF(0, -110));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(184, 64 + i * 14, 40, 230));
    QPolygonF sail;
    sail << b + QPointF(3, -104) << b + QPointF(52, -20) << b + QPointF(3, -14);
    p.drawPolygon(sail);
  }
  // A watercolour edge: soft, uneven, the paper showing through.
  std::mt19937 rng(5);
  std::uniform_real_distribution<qreal> u(0, 1);
  for (int i = 0; i < 900; ++i) {
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawEllipse(at(u(rng), u(rng)), 6 * u(rng), 4 * u(rng));
  }
  p.setPen(QPen(QColor(80, 70, 60), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(r);
  QFont f("DejaVu Serif", 12, QFont::Normal, true);
  p.setFont(f);
  p.setPen(QColor(80, 70, 110));
  p.drawText(at(0.03, 0.96), "J.W. 1912");
  // Frame.
  QPainterPath frame;
  frame.addRect(QRectF(0, 0, W, H));
  frame.addRect(QRectF(40, 40, W - 80, H - 80));
  p.setPen(Qt::NoPen);
  QLinearGradient fg(0, 0, W, H);
  fg.setColorAt(0, QColor(70, 50, 34));
  fg.setColorAt(1, QColor(30, 20, 14));
  p.setBrush(fg);
  p.drawPath(frame);
}

// ---- Ceramics -----------------------------------------------------------------

void blossom(QPainter& p, QPointF c, qreal r, QColor ink) {
  p.setPen(QPen(ink, 1.5));
  p.setBrush(QColor(250, 250, 255));
  for (int i = 0; i < 5; ++i) {
    const qreal a = i * 2 * M_PI / 5;
    p.drawEllipse(c + QPointF(qCos(a), qSin(a)) * r * 0.7, r * 0.55, r * 0.55);
  }
  p.setBrush(ink);
  p.drawEllipse(c, r * 0.25, r * 0.25);
}

void vase(QPainter& p, const QStringList&) {
  backdrop(p, QColor(232, 230, 222), QColor(170, 166, 150));
  floorShadow(p, {400, 540}, 190, 26);
  // Stand.
  p.setPen(QPen(QColor(40, 20, 10), 2));
  p.setBrush(QColor(70, 34, 20));
  p.drawRoundedRect(QRectF(250, 500, 300, 40), 10, 10);
  const QColor ink(30, 50, 140);
  QPainterPath body;
  body.moveTo(330, 150);
  body.cubicTo(200, 170, 190, 420, 290, 505);
  body.lineTo(510, 505);
  body.cubicTo(610, 420, 600, 170, 470, 150);
  body.closeSubpath();
  QLinearGradient g(200, 0, 600, 0);
  g.setColorAt(0, QColor(200, 206, 220));
  g.setColorAt(0.35, QColor(255, 255, 255));
  g.setColorAt(1, QColor(170, 176, 196));
  p.setPen(QPen(QColor(120, 126, 150), 2));
  p.setBrush(g);
  p.drawPath(body);
  // Cracked-ice ground in blue, blossoms reserved in white.
  p.save();
  p.setClipPath(body);
  p.fillRect(QRectF(180, 150, 440, 360), QColor(ink.red(), ink.green(), ink.blue(), 150));
  std::mt19937 rng(9);
  std::uniform_real_distribution<qreal> u(0, 1);
  p.setPen(QPen(QColor(230, 236, 255, 170), 1.6));
  for (int i = 0; i < 90; ++i) {
    const QPointF a(200 + u(rng) * 400, 150 + u(rng) * 360);
    p.drawLine(a, a + QPointF((u(rng) - 0.5) * 90, (u(rng) - 0.5) * 90));
  }
  p.setPen(QPen(QColor(20, 30, 90), 5));
  QPainterPath branch;
  branch.moveTo(240, 470);
  branch.cubicTo(320, 400, 360, 300, 470, 230);
  p.drawPath(branch);
  for (int i = 0; i < 12; ++i) blossom(p, QPointF(260 + u(rng) * 280, 200 + u(rng) * 260), 16 + u(rng) * 8, ink);
  p.restore();
  // Cover.
  p.setPen(QPen(QColor(120, 126, 150), 2));
  p.setBrush(g);
  p.drawChord(QRectF(320, 90, 160, 110), 0, 180 * 16);
  p.drawRect(QRectF(318, 140, 164, 14));
  p.setBrush(ink);
  p.drawEllipse(QRectF(385, 78, 30, 24));
}

void plate(QPainter& p, const QStringList&) {
  p.fillRect(0, 0, W, H, QColor(84, 64, 50));
  const QPointF c(400, 300);
  floorShadow(p, c + QPointF(14, 16), 290, 290);
  const QColor ink(26, 44, 120);
  QRadialGradient g(c - QPointF(80, 80), 360);
  g.setColorAt(0, QColor(255, 255, 252));
  g.setColorAt(1, QColor(210, 214, 220));
  p.setPen(QPen(QColor(150, 150, 160), 2));
  p.setBrush(g);
  p.drawEllipse(c, 270, 270);
  // Floral border.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(ink.red(), ink.green(), ink.blue(), 210));
  QPainterPath ring;
  ring.addEllipse(c, 258, 258);
  ring.addEllipse(c, 190, 190);
  p.drawPath(ring);
  for (int i = 0; i < 16; ++i) {
    const qreal a = i * 2 * M_PI / 16;
    blossom(p, c + QPointF(qCos(a), qSin(a)) * 224, 20, ink);
  }
  // Centre scene: a castle on a lake.
  p.save();
  QPainterPath well;
  well.addEllipse(c, 176, 176);
  p.setClipPath(well);
  p.setPen(QPen(ink, 2));
  for (int i = 0; i < 12; ++i) p.drawLine(QPointF(220, 330 + i * 10), QPointF(580, 330 + i * 10));
  p.setBrush(QColor(ink.red(), ink.green(), ink.blue(), 190));
  p.drawRect(QRectF(350, 210, 100, 110));
  p.drawRect(QRectF(330, 170, 36, 150));
  p.drawRect(QRectF(434, 180, 36, 140));
  for (int i = 0; i < 5; ++i) p.drawRect(QRectF(350 + i * 22, 198, 12, 14));
  p.setBrush(Qt::NoBrush);
  QPainterPath tree;
  tree.moveTo(250, 320);
  tree.cubicTo(240, 250, 260, 200, 290, 160);
  p.drawPath(tree);
  for (int i = 0; i < 9; ++i) p.drawEllipse(QPointF(250 + i * 7, 170 + (i % 3) * 18), 22, 14);
  p.restore();
}

void crock(QPainter& p, const QStringList&) {
  backdrop(p, QColor(214, 206, 190), QColor(140, 128, 110));
  floorShadow(p, {400, 540}, 200, 28);
  QPainterPath body;
  body.moveTo(270, 120);
  body.cubicTo(240, 250, 240, 440, 280, 535);
  body.lineTo(520, 535);
  body.cubicTo(560, 440, 560, 250, 530, 120);
  body.closeSubpath();
  QLinearGradient g(240, 0, 560, 0);
  g.setColorAt(0, QColor(150, 146, 136));
  g.setColorAt(0.35, QColor(222, 218, 206));
  g.setColorAt(1, QColor(128, 122, 110));
  p.setPen(QPen(QColor(90, 86, 78), 2));
  p.setBrush(g);
  // Lug handles.
  p.drawRoundedRect(QRectF(220, 160, 60, 34), 14, 14);
  p.drawRoundedRect(QRectF(520, 160, 60, 34), 14, 14);
  p.drawPath(body);
  p.drawRect(QRectF(262, 106, 276, 22));
  // Orange-peel salt glaze.
  std::mt19937 rng(13);
  std::uniform_real_distribution<qreal> u(0, 1);
  p.save();
  p.setClipPath(body);
  for (int i = 0; i < 3000; ++i) {
    p.setPen(QColor(255, 255, 255, 22));
    p.drawPoint(QPointF(240 + u(rng) * 320, 120 + u(rng) * 420));
  }
  p.restore();
  // Cobalt bird on a branch.
  const QColor cobalt(36, 52, 150, 220);
  p.setPen(QPen(cobalt, 7, Qt::SolidLine, Qt::RoundCap));
  QPainterPath branch;
  branch.moveTo(300, 430);
  branch.cubicTo(360, 400, 440, 420, 500, 380);
  p.drawPath(branch);
  p.setPen(QPen(cobalt, 3));
  p.setBrush(cobalt);
  // Body, head, beak and a fanned tail, drawn in quick slip strokes.
  p.save();
  p.translate(400, 340);
  p.rotate(-12);
  p.drawEllipse(QRectF(-60, -30, 120, 60));
  p.restore();
  p.drawEllipse(QPointF(462, 300), 24, 22);
  QPolygonF beak;
  beak << QPointF(482, 292) << QPointF(512, 298) << QPointF(484, 306);
  p.drawPolygon(beak);
  for (int i = 0; i < 3; ++i) {
    QPainterPath tail;
    tail.moveTo(350, 360);
    tail.quadTo(320, 370 + i * 10, 280, 360 + i * 22);
    tail.quadTo(315, 385 + i * 8, 352, 376);
    p.drawPath(tail);
  }
  p.setPen(QPen(QColor(230, 226, 214), 3, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(360, 318, 80, 44), 200 * 16, 120 * 16);  // wing line scratched through
  p.setBrush(QColor(230, 226, 214));
  p.drawEllipse(QPointF(468, 296), 4, 4);  // eye
  p.setPen(QPen(cobalt, 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(392, 366), QPointF(386, 404));  // legs to the branch
  p.drawLine(QPointF(414, 362), QPointF(414, 400));
  QFont f("DejaVu Serif", 40, QFont::Bold);
  p.setFont(f);
  p.setPen(QColor(60, 56, 50));
  p.drawText(QRectF(370, 150, 60, 70), Qt::AlignCenter, "3");
}

// ---- Watches ------------------------------------------------------------------

void watch(QPainter& p, const QStringList&) {
  QRadialGradient bg(QPointF(400, 300), 520);
  bg.setColorAt(0, QColor(92, 22, 30));
  bg.setColorAt(1, QColor(30, 6, 10));
  p.fillRect(0, 0, W, H, bg);
  const QPointF c(420, 330);
  floorShadow(p, c + QPointF(20, 20), 240, 240);
  // Open front cover behind, seen edge-on.
  p.setPen(QPen(kGold.darker(200), 2));
  p.setBrush(metal({130, 0}, {300, 0}, kGold));
  p.drawEllipse(QRectF(110, 120, 150, 420));
  // Bow and crown.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kGold, 12));
  p.drawArc(QRectF(c.x() - 55, c.y() - 300, 110, 110), 0, 180 * 16);
  p.setPen(QPen(kGold.darker(200), 2));
  p.setBrush(metal({c.x() - 22, 0}, {c.x() + 22, 0}, kGold));
  p.drawRoundedRect(QRectF(c.x() - 22, c.y() - 262, 44, 50), 8, 8);
  // Case and dial.
  QRadialGradient cg(c - QPointF(60, 60), 300);
  cg.setColorAt(0, kGold.lighter(150));
  cg.setColorAt(0.6, kGold);
  cg.setColorAt(1, kGold.darker(200));
  p.setBrush(cg);
  p.drawEllipse(c, 220, 220);
  p.setBrush(QColor(250, 248, 240));
  p.setPen(QPen(QColor(150, 140, 120), 2));
  p.drawEllipse(c, 188, 188);
  QFont f("DejaVu Serif", 22, QFont::Bold);
  p.setFont(f);
  p.setPen(QColor(20, 20, 24));
  static const char* roman[] = {"XII", "I", "II", "III", "IIII", "V", "VI", "VII", "VIII", "IX", "X", "XI"};
  for (int i = 0; i < 12; ++i) {
    const qreal a = -M_PI / 2 + i * M_PI / 6;
    const QPointF pt = c + QPointF(qCos(a), qSin(a)) * 150;
    p.drawText(QRectF(pt.x() - 40, pt.y() - 18, 80, 36), Qt::AlignCenter, roman[i]);
  }
  p.setPen(QPen(QColor(20, 20, 24), 1.5));
  for (int i = 0; i < 60; ++i) {
    const qreal a = i * M_PI / 30;
    p.drawLine(c + QPointF(qCos(a), qSin(a)) * 180, c + QPointF(qCos(a), qSin(a)) * 172);
  }
  // Sunk seconds.
  const QPointF s = c + QPointF(0, 80);
  p.setBrush(QColor(238, 236, 228));
  p.drawEllipse(s, 36, 36);
  p.drawLine(s, s + QPointF(18, -26));
  // Blued steel hands at ten past ten.
  p.setPen(QPen(QColor(30, 40, 110), 6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(c, c + QPointF(qCos(-M_PI / 2 - M_PI / 3), qSin(-M_PI / 2 - M_PI / 3)) * 100);
  p.setPen(QPen(QColor(30, 40, 110), 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(c, c + QPointF(qCos(-M_PI / 2 + M_PI / 3), qSin(-M_PI / 2 + M_PI / 3)) * 150);
  p.setBrush(QColor(30, 40, 110));
  p.drawEllipse(c, 8, 8);
  // Glass highlight.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 40));
  p.drawChord(QRectF(c.x() - 180, c.y() - 180, 360, 360), 70 * 16, 120 * 16);
}

using Painter = std::function<void(QPainter&, const QStringList&)>;

const std::map<QString, Painter>& painters() {
  static const std::map<QString, Painter> m{
      {"teapot", teapot},     {"spoons", spoons},       {"candlesticks", candlesticks},
      {"coin", coin},         {"coinrev", coinReverse}, {"ancient", ancient},
      {"stamp", stamp},       {"landscape", landscape}, {"seascape", seascape},
      {"vase", vase},         {"plate", plate},         {"crock", crock},
      {"watch", watch},
  };
  return m;
}

}  // namespace

bool drawSamplePicture(const QString& spec, const QString& folder, QString* error) {
  QStringList parts = spec.split(' ', Qt::SkipEmptyParts);
  if (parts.size() < 2) {
    *error = "picture needs a file and a kind: " + spec;
    return false;
  }
  const QString file = parts.takeFirst();
  const QString kind = parts.takeFirst();
  auto it = painters().find(kind);
  if (it == painters().end()) {
    *error = "no picture kind " + kind;
    return false;
  }
  QImage img(W, H, QImage::Format_RGB32);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    it->second(p, parts);
  }
  if (!img.save(folder + "/" + file, "JPG", 88)) {
    *error = folder + "/" + file + ": cannot be written";
    return false;
  }
  return true;
}

}  // namespace gen
