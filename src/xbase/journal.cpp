#include "journal.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "file.h"

namespace xbase {
namespace fs = std::filesystem;

std::string journalPathFor(const std::string& dbfPath) { return dbfPath + ".replacing"; }

namespace {
Status applySteps(const std::string& journal, const std::vector<Replacement>& steps) {
  for (const Replacement& r : steps) {
    std::error_code ec;
    if (r.from.empty()) {
      if (::unlink(r.to.c_str()) != 0 && errno != ENOENT)
        return Status(Err::IOError, "Cannot remove the old file", r.to);
      continue;
    }
    if (!fs::exists(r.from, ec)) continue;  // renamed before an interruption
    Status s = renameInto(r.from, r.to);
    if (!s.ok()) return s;
  }
  if (::unlink(journal.c_str()) != 0 && errno != ENOENT)
    return Status(Err::IOError, "Cannot remove the replacement journal", journal);
  return Status::OK();
}
}  // namespace

Status commitReplacements(const std::string& journal, const std::vector<Replacement>& steps) {
  Status s = writeJournal(journal, steps);
  if (!s.ok()) return s;
  return applySteps(journal, steps);
}

Status writeJournal(const std::string& journal, const std::vector<Replacement>& steps) {
  std::string text;
  for (const Replacement& r : steps) {
    // One entry per line: the new path, a TAB, the final path.
    text += r.from;
    text += '\t';
    text += r.to;
    text += '\n';
  }
  return replaceFileAtomically(journal, text);
}

Status recoverReplacements(const std::string& journal, bool* found) {
  *found = false;
  std::error_code ec;
  if (!fs::exists(journal, ec)) return Status::OK();
  *found = true;
  std::ifstream in(journal, std::ios::binary);
  if (!in) return Status(Err::AccessDenied, "Cannot read the replacement journal", journal);
  std::vector<Replacement> steps;
  std::string line;
  while (std::getline(in, line)) {
    auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    steps.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return applySteps(journal, steps);
}

}  // namespace xbase
