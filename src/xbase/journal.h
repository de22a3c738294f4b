// Internal: replacing several files of one table as one step.
//
// The new files are written beside the old ones first (synced). Then a small
// journal naming every rename is written atomically; it is the commit point.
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
// `ownFiles` are the table's files (DBF, FPT, CDX): every step must put
// "<own file>.new" in place of an own file, or remove one, beside the DBF. A
// journal naming anything else is damage (Corrupted): nothing is renamed or
// removed and the journal stays for someone to look at.
Status recoverReplacements(const std::string& journal, const std::vector<std::string>& ownFiles,
                           bool* found);

}  // namespace xbase
