// First-run seeding and the template copy for a new collection.
#pragma once

#include <QString>

#include "xbase/status.h"

namespace lumivel::data {

// Builds the data folder from the installation folder (installationFolder()):
// the folders sharedfiles, default and sample; the template collection; the
// shared tables; the Sample collection with its pictures, whose paths are
// rewritten to point at the copies.
//
// Tables the data folder already holds are never replaced: seeding a folder
// whose Sample collection alone was removed restores Sample and leaves the
// owner's shared tables and template as they are. A table is copied whole
// (.dbf with its .cdx/.fpt) or not at all.
void copydata();

// The Sample collection's part of copydata(): its tables and pictures, with
// the picture paths rewritten. Used by copydata() and when the Sample
// collection is needed but missing.
void seedSample();

// Copies the template collection's tables (object, labels, preferences) from
// <data folder>/default into <data folder>/<na>, a folder the caller made.
// The first form reads the short name from the global `na`.
void copydata3();
void copydata3(const QString& na);

// Points every non-empty image1..image3 of the object table `objectDbf` at
// the file of the same name in `folder`. The old paths may come from any
// machine ("C:\...\teapot.jpg" or "/home/.../teapot.jpg"). False (with the
// failure reported) when the table cannot be opened for exclusive use.
bool rewritePicturePaths(const QString& objectDbf, const QString& folder);

// Copies `from` over `to` through a temporary file and a rename, so that a
// failed copy leaves `to` as it was. A failure (1104) names the file and why.
xbase::Status copyFileReplacing(const QString& from, const QString& to);

}  // namespace lumivel::data
