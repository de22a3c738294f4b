// The readable record files of installation/source.
//
//   # comment
//   [folder/table]          one record of `table`, written into `folder`
//   field = value           one field; an empty value leaves the field blank
//     more text             a line that starts with blanks continues the value
//                           in the same paragraph; a line of blanks only
//                           starts a new paragraph
//   picture = file.jpg kind arguments...   a picture to draw (not a field)
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace gen {

struct Block {
  QString folder;  // "shared", "default" or "sample"
  QString table;
  QList<QPair<QString, QString>> fields;
  QStringList pictures;  // "file.jpg kind args..."
  QString origin;        // "file:line", for messages
};

// Parses `path`; on a malformed line returns false and sets `error`.
bool readBlocks(const QString& path, QList<Block>* blocks, QString* error);

}  // namespace gen
