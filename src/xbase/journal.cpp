#include "fspath.h"
#include "journal.h"


#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "cdx.h"
#include "dbf.h"
#include "file.h"
#include "fpt.h"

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
    if (!fs::exists(fs::symlink_status(fsPath(r.from), ec))) continue;  // renamed before an interruption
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
    // One entry per line: the new file, a TAB, the final file. Both lie
    // beside the journal and are named without their folder, so that the
    // journal still holds when the folder is reached by another path (a
    // share mounted elsewhere on the next workstation).
    text += r.from.empty() ? std::string() : pathText(fsPath(r.from).filename());
    text += '\t';
    text += pathText(fsPath(r.to).filename());
    text += '\n';
  }
  return replaceFileAtomically(journal, text);
}

namespace {
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string nameOf(const std::string& path) { return pathText(fsPath(path).filename()); }

// The file name a journal entry spells, when the entry names a file in the
// table's folder `dir`; `why` says otherwise. Journals name files without
// their folder; older ones spelled full paths, which are taken when their
// folder is the table's, or when that folder cannot be reached from here (a
// journal written through another mount path of the same share).
bool nameInFolder(const std::string& spelled, const fs::path& dir, std::string* name, std::string* why) {
  const fs::path p = fsPath(spelled);
  if (!p.has_parent_path()) {
    *name = spelled;
    return true;
  }
  if (!p.is_absolute()) {
    *why = "it names " + spelled + ", outside the table's folder";
    return false;
  }
  std::error_code ec;
  const fs::path folder = p.parent_path();
  if (fs::exists(folder, ec) && !fs::equivalent(folder, dir, ec)) {
    *why = "it names " + spelled + ", a file in another folder";
    return false;
  }
  *name = pathText(p.filename());
  return true;
}

// Whether `path` is a whole memo file: its header, a block size and a next
// free block the file reaches.
Status checkMemoFile(const std::string& path) {
  File f;
  Status s = f.open(path, File::Access::Read);
  if (!s.ok()) return s;
  std::uint64_t size = 0;
  s = f.size(&size);
  if (!s.ok()) return s;
  std::uint8_t h[8];
  if (size < kFptHeaderSize || !f.readAt(0, h, sizeof h).ok())
    return Status(Err::MemoDamaged, "it is shorter than a memo file's header", path);
  std::uint32_t bs = std::uint32_t(h[6]) << 8 | h[7];
  if (bs == 0) bs = rd32be(h + 4);
  if (bs == 0 || bs > 65535) return Status(Err::MemoDamaged, "its block size is invalid", path);
  const std::uint64_t next = rd32be(h);
  if (next * bs < kFptHeaderSize || next * bs > size + bs)
    return Status(Err::MemoDamaged, "its next free block does not match its size", path);
  return Status::OK();
}

bool usesMemos(const DbfHeader& h) {
  if (h.flags & kFlagMemo) return true;
  for (const FieldDef& f : h.layout.fields)
    if (isMemoField(f)) return true;
  return false;
}

enum Kind { kDbf = 0, kFpt = 1, kCdx = 2 };
const char* kKindName[] = {"table", "memo file", "index file"};

struct Step {
  int kind = kDbf;
  std::string own;  // the table's file, as the table store spells it
  bool remove = false;
};
}  // namespace

// Recovery never trusts what the journal says: each step is checked against
// the files as they are before anything is renamed or removed. A rename may
// only put in place the table's own "<file>.new" beside it, a regular file
// (never a link) that is whole by its header; a removal may only take a
// memo or index file the table that stays does not use. Anything else
// refuses the whole journal.
Status recoverReplacements(const std::string& journal, const std::vector<std::string>& ownFiles,
                           bool* found) {
  *found = false;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(fsPath(journal), ec))) return Status::OK();
  *found = true;
  const std::string jname = nameOf(journal);
  auto refuse = [&](const std::string& why) {
    return Status(Err::Corrupted,
                  "The table's unfinished file replacement (" + jname + ") was not carried out: " + why +
                      ". Nothing was renamed or removed; the table can only be opened read-only until " + jname +
                      " has been looked at and removed",
                  journal);
  };
  if (!fs::is_regular_file(fs::symlink_status(fsPath(journal), ec))) return refuse("the journal is not a regular file");
  // Read whole and closed at once: the journal is removed further on,
  // which Windows refuses while a stream has it open.
  std::istringstream in;
  {
    std::ifstream file(fsPath(journal), std::ios::binary);
    if (!file) return Status(Err::AccessDenied, "Cannot read the replacement journal", journal);
    std::ostringstream text;
    text << file.rdbuf();
    in.str(text.str());
  }
  fs::path dir = fsPath(ownFiles.empty() ? journal : ownFiles[0]).parent_path();
  if (dir.empty()) dir = ".";

  std::vector<Step> steps;
  std::string line;
  while (std::getline(in, line)) {
    auto tab = line.find('\t');
    if (tab == std::string::npos || line.find('\t', tab + 1) != std::string::npos)
      return refuse("the journal is damaged");
    std::string why, from, to;
    if (!nameInFolder(line.substr(tab + 1), dir, &to, &why)) return refuse(why);
    const std::string fromSpelled = line.substr(0, tab);
    if (!fromSpelled.empty() && !nameInFolder(fromSpelled, dir, &from, &why)) return refuse(why);
    // The steps run on the table's own paths, never on what the journal spells.
    Step st;
    st.kind = -1;
    for (std::size_t k = 0; k < ownFiles.size() && k < 3; ++k)
      if (!ownFiles[k].empty() && lower(to) == lower(nameOf(ownFiles[k]))) st.kind = static_cast<int>(k);
    if (st.kind < 0) return refuse("it names " + to + ", which is not one of the table's files");
    st.own = ownFiles[static_cast<std::size_t>(st.kind)];
    for (const Step& o : steps)
      if (o.kind == st.kind) return refuse("it names " + to + " twice");
    st.remove = fromSpelled.empty();
    if (!st.remove && lower(from) != lower(nameOf(st.own) + ".new"))
      return refuse("it would put " + from + " in place of " + to);
    steps.push_back(st);
  }
  if (in.bad()) return Status(Err::IOError, "Cannot read the replacement journal", journal);

  // The staged files, each checked by its own kind. One that is gone was
  // renamed before an interruption: its target must then be there.
  auto stagedOf = [](const Step& st) { return st.own + ".new"; };
  auto checkStaged = [&](const Step& st, bool* present) -> std::string {
    const std::string staged = stagedOf(st);
    const fs::file_status fsx = fs::symlink_status(fsPath(staged), ec);
    *present = fs::exists(fsx);
    if (!*present)
      return fs::exists(fs::symlink_status(fsPath(st.own), ec)) ? std::string()
                                                          : "neither " + nameOf(staged) + " nor " + nameOf(st.own) + " exists";
    if (fs::is_symlink(fsx)) return nameOf(staged) + " is a symbolic link";
    if (!fs::is_regular_file(fsx)) return nameOf(staged) + " is not a regular file";
    return {};
  };
  // The table that stays: the new DBF when one is staged, else the one there.
  std::string finalDbf = ownFiles.empty() ? std::string() : ownFiles[0];
  for (const Step& st : steps) {
    if (st.kind != kDbf) continue;
    if (st.remove) return refuse("it would remove the table " + nameOf(st.own));
    bool present = false;
    std::string why = checkStaged(st, &present);
    if (!why.empty()) return refuse(why);
    if (present) finalDbf = stagedOf(st);
  }
  DbfHeader hdr;
  {
    File f;
    Status s = f.open(finalDbf, File::Access::Read);
    if (s.ok()) s = readDbfHeader(f, &hdr);
    if (!s.ok()) return refuse(nameOf(finalDbf) + " is not a whole table (" + s.message() + ")");
  }
  for (const Step& st : steps) {
    if (st.kind == kDbf) continue;
    if (st.remove) {
      const bool needed = st.kind == kFpt ? usesMemos(hdr)
                                          : (hdr.flags & kFlagCdx) != 0;
      if (needed && fs::exists(fs::symlink_status(fsPath(st.own), ec)))
        return refuse("it would remove " + nameOf(st.own) + ", which the table still needs");
      continue;
    }
    bool present = false;
    std::string why = checkStaged(st, &present);
    if (!why.empty()) return refuse(why);
    if (!present) continue;
    Status s;
    if (st.kind == kFpt) {
      s = checkMemoFile(stagedOf(st));
    } else {
      std::unique_ptr<CompoundIndex> ix;
      s = CompoundIndex::open(stagedOf(st), hdr.layout, OpenMode::ReadOnly, &ix);
    }
    if (!s.ok())
      return refuse(nameOf(stagedOf(st)) + " is not a whole " + kKindName[st.kind] + " (" + s.message() + ")");
  }

  std::vector<Replacement> run;
  for (const Step& st : steps) run.push_back({st.remove ? std::string() : stagedOf(st), st.own});
  return applySteps(journal, run);
}

}  // namespace xbase
