#include "artwork.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <climits>
#include <vector>

namespace gen {
namespace {

bool render(const QString& svg, QSize size, QImage* out, QString* error, QColor fill = Qt::transparent) {
  QSvgRenderer r(svg);
  if (!r.isValid()) {
    *error = svg + ": not a readable SVG picture";
    return false;
  }
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.fill(fill);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  r.render(&p);
  p.end();
  *out = img;
  return true;
}

// The 256 most common colours (at 5 bits per channel) make a better palette
// for soft gradients than a fixed colour cube.
QList<QRgb> popularPalette(const QImage& img) {
  QHash<quint16, int> counts;
  for (int y = 0; y < img.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      const QRgb c = line[x];
      ++counts[quint16(((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3))];
    }
  }
  std::vector<std::pair<int, quint16>> v;
  for (auto it = counts.begin(); it != counts.end(); ++it) v.push_back({it.value(), it.key()});
  std::sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.first > b.first; });
  QList<QRgb> palette;
  for (size_t i = 0; i < v.size() && palette.size() < 256; ++i) {
    const quint16 k = v[i].second;
    palette.append(qRgb(((k >> 10) & 31) * 255 / 31, ((k >> 5) & 31) * 255 / 31, (k & 31) * 255 / 31));
  }
  while (palette.size() < 256) palette.append(qRgb(0, 0, 0));
  return palette;
}

// LZW-compressed image data as GIF sub-blocks. Codes grow from 9 to 12 bits;
// a clear code starts a new table when it is full.
QByteArray lzw(const QImage& indexed) {
  constexpr int kMinCode = 8, kClear = 256, kEnd = 257, kMax = 4095;
  std::vector<std::uint16_t> table(4096 * 256, 0);  // (prefix, byte) -> code, 0 = none
  QByteArray out;
  QByteArray block;
  std::uint32_t bits = 0;
  int nbits = 0, codeSize = kMinCode + 1, next = kEnd + 1;
  auto put = [&](int code) {
    bits |= std::uint32_t(code) << nbits;
    nbits += codeSize;
    while (nbits >= 8) {
      block.append(char(bits & 0xFF));
      bits >>= 8;
      nbits -= 8;
      if (block.size() == 255) {
        out.append(char(255));
        out.append(block);
        block.clear();
      }
    }
  };
  put(kClear);
  int prefix = -1;
  for (int y = 0; y < indexed.height(); ++y) {
    const uchar* line = indexed.constScanLine(y);
    for (int x = 0; x < indexed.width(); ++x) {
      const int k = line[x];
      if (prefix < 0) {
        prefix = k;
        continue;
      }
      const std::uint16_t code = table[size_t(prefix) * 256 + k];
      if (code) {
        prefix = code;
        continue;
      }
      put(prefix);
      if (next <= kMax) {
        table[size_t(prefix) * 256 + k] = std::uint16_t(next);
        if (next >= (1 << codeSize) && codeSize < 12) ++codeSize;
        ++next;
      }
      if (next > kMax) {
        put(kClear);
        std::fill(table.begin(), table.end(), 0);
        codeSize = kMinCode + 1;
        next = kEnd + 1;
      }
      prefix = k;
    }
  }
  if (prefix >= 0) put(prefix);
  put(kEnd);
  if (nbits > 0) block.append(char(bits & 0xFF));
  if (!block.isEmpty()) {
    out.append(char(block.size()));
    out.append(block);
  }
  out.append(char(0));
  return out;
}

// Floyd-Steinberg error diffusion onto `palette`: gradients stay smooth
// instead of breaking into bands.
QImage ditherTo(const QImage& rgb, const QList<QRgb>& palette) {
  QImage out(rgb.size(), QImage::Format_Indexed8);
  out.setColorTable(palette);
  std::vector<int> nearest(1 << 18, -1);  // 6 bits per channel -> palette index
  auto lookup = [&](int r, int g, int b) {
    const int key = ((r >> 2) << 12) | ((g >> 2) << 6) | (b >> 2);
    if (nearest[key] >= 0) return nearest[key];
    int best = 0, bestD = INT_MAX;
    for (int i = 0; i < palette.size(); ++i) {
      const int dr = qRed(palette[i]) - r, dg = qGreen(palette[i]) - g, db = qBlue(palette[i]) - b;
      const int d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
      if (d < bestD) bestD = d, best = i;
    }
    return nearest[key] = best;
  };
  const int w = rgb.width();
  std::vector<int> err(size_t(w + 2) * 3 * 2, 0);  // two rows of errors, x16
  for (int y = 0; y < rgb.height(); ++y) {
    int* cur = err.data() + size_t(y % 2) * (w + 2) * 3;
    int* nxt = err.data() + size_t((y + 1) % 2) * (w + 2) * 3;
    std::fill(nxt, nxt + (w + 2) * 3, 0);
    const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    uchar* o = out.scanLine(y);
    for (int x = 0; x < w; ++x) {
      int c[3] = {qRed(line[x]), qGreen(line[x]), qBlue(line[x])};
      for (int k = 0; k < 3; ++k) c[k] = std::clamp(c[k] + cur[(x + 1) * 3 + k] / 16, 0, 255);
      const int idx = lookup(c[0], c[1], c[2]);
      o[x] = uchar(idx);
      const int got[3] = {qRed(palette[idx]), qGreen(palette[idx]), qBlue(palette[idx])};
      for (int k = 0; k < 3; ++k) {
        const int e = c[k] - got[k];
        cur[(x + 2) * 3 + k] += e * 7;
        nxt[(x + 0) * 3 + k] += e * 3;
        nxt[(x + 1) * 3 + k] += e * 5;
        nxt[(x + 2) * 3 + k] += e * 1;
      }
    }
  }
  return out;
}

void le16(QByteArray& b, int v) {
  b.append(char(v & 0xFF));
  b.append(char((v >> 8) & 0xFF));
}

}  // namespace

bool writeGif(const QImage& image, const QString& path) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  const QList<QRgb> palette = popularPalette(rgb);
  const QImage indexed = ditherTo(rgb, palette);
  QByteArray gif("GIF89a");
  le16(gif, indexed.width());
  le16(gif, indexed.height());
  gif.append(char(0xF7));  // global colour table of 256 entries, 8 bits per primary
  gif.append(char(0));
  gif.append(char(0));
  for (int i = 0; i < 256; ++i) {
    const QRgb c = i < indexed.colorCount() ? indexed.color(i) : qRgb(0, 0, 0);
    gif.append(char(qRed(c)));
    gif.append(char(qGreen(c)));
    gif.append(char(qBlue(c)));
  }
  gif.append(char(0x2C));
  le16(gif, 0);
  le16(gif, 0);
  le16(gif, indexed.width());
  le16(gif, indexed.height());
  gif.append(char(0));
  gif.append(char(8));
  gif.append(lzw(indexed));
  gif.append(char(0x3B));
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(gif) == gif.size();
}

bool renderArtwork(const QString& svgFolder, const QString& out, QString* error) {
  QImage img;
  // The program icon, also as PNG for the desktop entry.
  if (!render(svgFolder + "/vantora.svg", {128, 128}, &img, error)) return false;
  QImageWriter ico(out + "/vantora.ico", "ico");
  if (!ico.write(img)) {
    *error = out + "/vantora.ico: " + ico.errorString();
    return false;
  }
  if (!render(svgFolder + "/vantora.svg", {256, 256}, &img, error) || !img.save(out + "/vantora.png")) {
    if (error->isEmpty()) *error = out + "/vantora.png: cannot be written";
    return false;
  }
  // The main window's background, stretched over the window at start-up.
  if (!render(svgFolder + "/back2.svg", {1600, 1000}, &img, error, Qt::white)) return false;
  if (!writeGif(img, out + "/back2.gif")) {
    *error = out + "/back2.gif: cannot be written";
    return false;
  }
  struct Png { const char* svg; QSize size; const char* file; const char* fmt; };
  for (const Png& p : {Png{"splash_vantora.svg", {560, 340}, "splash_vantora.png", "PNG"},
                       Png{"splash_quistory.svg", {560, 340}, "splash_quistory.png", "PNG"},
                       Png{"prof.svg", {300, 360}, "prof.jpg", "JPG"}}) {
    if (!render(svgFolder + "/" + p.svg, p.size, &img, error, Qt::white)) return false;
    if (!img.save(out + "/" + p.file, p.fmt, QByteArray(p.fmt) == "JPG" ? 92 : -1)) {
      *error = out + "/" + p.file + ": cannot be written";
      return false;
    }
  }
  // The About box's "Follow Us" buttons, on a transparent ground.
  for (const char* name : {"follow_social", "follow_photo", "follow_video"}) {
    const QString file = out + "/" + name + ".png";
    if (!render(svgFolder + "/" + name + ".svg", {64, 64}, &img, error)) return false;
    if (!img.save(file, "PNG")) {
      *error = file + ": cannot be written";
      return false;
    }
  }
  return true;
}

bool renderIcons(const QString& svgFolder, const QString& themeFolder, QString* error) {
  for (int n : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(themeFolder).arg(n);
    const QString file = folder + "/lumivel.png";
    QImage img;
    if (!render(svgFolder + "/vantora.svg", {n, n}, &img, error)) return false;
    if (!QDir().mkpath(folder) || !img.save(file, "PNG")) {
      *error = file + ": cannot be written";
      return false;
    }
  }
  return true;
}

}  // namespace gen
