// The program's own artwork: icon, background, splash logos and the tutorial
// persona, rendered from the SVG sources in installation/pictures.
#pragma once

#include <QImage>
#include <QString>

namespace gen {

bool renderArtwork(const QString& svgFolder, const QString& out, QString* error);

// The program icon in the sizes of the hicolor icon theme, as
// <themeFolder>/<n>x<n>/apps/lumivel.png.
bool renderIcons(const QString& svgFolder, const QString& themeFolder, QString* error);

// A GIF89a file of `image` (reduced to at most 256 colours).
bool writeGif(const QImage& image, const QString& path);

}  // namespace gen
