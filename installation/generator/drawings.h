// The Sample collection's pictures, drawn rather than photographed so that
// every picture the program ships is made by the build.
#pragma once

#include <QString>

namespace gen {

// `spec` is "file.jpg kind arguments..." from a source block; the picture is
// written as `folder`/file.jpg. False with `error` for an unknown kind.
bool drawSamplePicture(const QString& spec, const QString& folder, QString* error);

}  // namespace gen
