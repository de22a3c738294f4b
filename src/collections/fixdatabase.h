// Repairing the collection list from the folders on disk (`fixdatabase`).
#pragma once

#include <QString>

class QFileInfo;

namespace lumivel::collections {

// The five-letter attribute text of an entry of the data folder: R, H, S, A,
// D for read-only, hidden, system, archive and folder, "." for each absent
// one ("....D" for a plain folder). On this platform a folder is read-only
// when the program cannot write into it (no write permission at all, or
// none for this user), hidden when its name starts with a dot; files carry A.
QString attributeText(const QFileInfo& entry);

// Asks first; on Yes the list is rebuilt from the folders of the data folder
// that hold object.dbf (descriptions are lost). The new list replaces the old
// one whole: after any failure it is as it was.
void fixdatabase();

}  // namespace lumivel::collections
