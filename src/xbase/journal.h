// Internal: replacing several files of one table as one step.
//
// The new files are written beside the old ones first (synced). Then a small
// journal naming every rename is written atomically; it is the commit point.
// It names the files without their folder, so whoever reaches the folder by
// another path (a share mounted elsewhere) can still finish it.
// The renames follow and the journal is removed. Whoever opens the table
// next and finds a journal finishes the renames it lists, so a crash at any
// moment leaves either the old table or the new one, never a mix of an old
// DBF with a new memo or index file.
#pragma once

#include <string>
#include <vector>

#include "xbase/status.h"

namespace xbase {

struct Replacement {
  std::string from;  // new file; empty: `to` is removed
  std::string to;
};

std::string journalPathFor(const std::string& dbfPath);

// Writes the journal (the commit point), then performs its steps.
Status commitReplacements(const std::string& journal, const std::vector<Replacement>& steps);
// Only the first half: the journal without the renames, as a crash leaves it.
Status writeJournal(const std::string& journal, const std::vector<Replacement>& steps);

// Finishes an interrupted commit. *found tells whether there was one.
// `ownFiles` are the table's files (DBF, FPT, CDX). The journal names files
// without their folder (older journals: full paths, taken when the folder
// is the table's or cannot be reached from here); each step may only put
// "<own file>.new" in place of an own file beside the DBF, when it is a
// regular file that is whole by its header, or remove a memo or index file
// the table that stays does not use. Anything else is damage (Corrupted,
// saying why): nothing is renamed or removed and the journal stays for
// someone to look at.
Status recoverReplacements(const std::string& journal, const std::vector<std::string>& ownFiles,
                           bool* found);

}  // namespace xbase
