#include "journal.h"

#include <unistd.h>

#include <cctype>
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
      Status s = removeFile(r.to);
      if (!s.ok()) return s;
      continue;
    }
    if (!fs::exists(r.from, ec)) continue;  // renamed before an interruption
    Status s = renameInto(r.from, r.to);
    if (!s.ok()) return s;
  }
  return removeFile(journal);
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

namespace {
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool sameFolder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  fs::path da = a.parent_path().empty() ? fs::path(".") : a.parent_path();
  fs::path db = b.parent_path().empty() ? fs::path(".") : b.parent_path();
  return fs::equivalent(da, db, ec) && !ec;
}

// The own file `to` names (its spelling in `ownFiles`), or "" when it names
// none of them.
std::string ownFileNamed(const std::string& to, const std::vector<std::string>& ownFiles) {
  const fs::path t(to);
  for (const std::string& own : ownFiles) {
    if (own.empty()) continue;
    const fs::path o(own);
    if (lower(t.filename().string()) == lower(o.filename().string()) && sameFolder(t, o)) return own;
  }
  return {};
}
}  // namespace

Status recoverReplacements(const std::string& journal, const std::vector<std::string>& ownFiles,
                           bool* found) {
  *found = false;
  std::error_code ec;
  if (!fs::exists(journal, ec)) return Status::OK();
  *found = true;
  std::ifstream in(journal, std::ios::binary);
  if (!in) return Status(Err::AccessDenied, "Cannot read the replacement journal", journal);
  const Status damage(Err::Corrupted,
                      "The table's replacement journal is damaged or names files that are not the "
                      "table's; nothing was renamed or removed",
                      journal);
  std::vector<Replacement> steps;
  std::string line;
  while (std::getline(in, line)) {
    auto tab = line.find('\t');
    if (tab == std::string::npos || line.find('\t', tab + 1) != std::string::npos) return damage;
    const std::string from = line.substr(0, tab), to = line.substr(tab + 1);
    // The steps run on the table's own paths, never on what the journal spells.
    const std::string own = ownFileNamed(to, ownFiles);
    if (own.empty()) return damage;
    if (from.empty()) {
      steps.push_back({std::string(), own});
      continue;
    }
    const fs::path f(from);
    if (lower(f.filename().string()) != lower(fs::path(own).filename().string() + ".new") ||
        !sameFolder(f, fs::path(own)))
      return damage;
    steps.push_back({own + ".new", own});
  }
  if (in.bad()) return Status(Err::IOError, "Cannot read the replacement journal", journal);
  return applySteps(journal, steps);
}

}  // namespace xbase
