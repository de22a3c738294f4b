// Building a table's structural index anew from its records alone, for a
// table whose index file is missing or cannot be opened.
#include <filesystem>

#include "fspath.h"
#include "journal.h"
#include "table_impl.h"

namespace xbase {
namespace fs = std::filesystem;

Status setAsideOtherIndexes(const std::string& dbfPath, const RecordLayout& layout,
                            std::vector<std::string>* setAside) {
  std::error_code ec;
  const fs::path folder = fsPath(dbfPath).parent_path();
  for (const std::string& name : otherIndexFiles(dbfPath, layout)) {
    fs::path to = folder / fsPath(name + ".old");
    for (int n = 2; fs::exists(to, ec); ++n) to = folder / fsPath(name + ".old" + std::to_string(n));
    if (ec) return Status(Err::IOError, "Cannot set aside " + name + ": " + ec.message(), dbfPath);
    Status s = renameInto(pathText(folder / fsPath(name)), pathText(to));
    if (!s.ok()) return s;
    if (setAside) setAside->push_back(pathText(to.filename()));
  }
  return Status::OK();
}

Status Table::reindexSettingAside(const std::string& dbfPath, std::vector<std::string>* setAside) {
  std::vector<std::string> aside;
  if (setAside) setAside->clear();
  std::unique_ptr<Table> t;
  Status s = open(dbfPath, OpenMode::ReadOnly, &t);
  if (!s.ok()) return s;
  if (!t->readOnlyForOtherIndexesOnly())
    return Status(Err::InvalidArgument, "Nothing but index files of other programs may keep the table read-only",
                  t->path());
  if (t->tags().empty())
    return Status(Err::InvalidArgument, "The table has no index tags of its own to rebuild", t->path());
  const std::string path = t->path();
  const std::vector<std::string> others = t->otherIndexFiles();
  const RecordLayout layout = t->impl_->layout();
  t.reset();
  s = setAsideOtherIndexes(path, layout, &aside);
  if (s.ok()) s = open(path, OpenMode::Exclusive, &t);
  if (s.ok() && t->mode() != OpenMode::Exclusive)
    s = Status(Err::ReadOnly, t->warnings().empty() ? "Table is read-only" : t->warnings()[0], path);
  if (s.ok()) s = t->reindex();
  t.reset();
  if (!s.ok()) {
    const fs::path folder = fsPath(path).parent_path();
    for (std::size_t i = 0; i < aside.size() && i < others.size(); ++i)
      (void)renameInto(pathText(folder / fsPath(aside[i])), pathText(folder / fsPath(others[i])));
    return s;
  }
  if (setAside) *setAside = aside;
  return Status::OK();
}

Status Table::rebuildIndex(const std::string& dbfPathIn, const std::vector<TagDef>& tags,
                           std::uint32_t* records, std::vector<std::string>* setAside) {
  if (records) *records = 0;
  if (setAside) setAside->clear();
  std::error_code ec;
  std::string path = resolveCaseInsensitive(dbfPathIn);
  if (!fs::exists(fsPath(path), ec) && !fsPath(dbfPathIn).has_extension()) path = resolveCaseInsensitive(dbfPathIn + ".dbf");
  if (!fs::exists(fsPath(path), ec)) return Status(Err::FileNotFound, "File does not exist", dbfPathIn);
  if (tags.empty()) return Status(Err::InvalidArgument, "No index tags to build were given", path);
  const std::string journal = journalPathFor(path);
  File dbf;
  for (int attempt = 0;; ++attempt) {
    Status s = dbf.open(path, File::Access::ReadWrite);
    if (!s.ok()) return s;
    // The table for us alone, as an exclusive open has it, until the new
    // index is in place.
    s = dbf.tryLock(kOpenModeByte, 1, true);
    if (!s.ok()) {
      if (s.is(Err::RecordLocked)) return Status(Err::FileInUse, "File is in use", path);
      return s;
    }
    // A rewrite cut short is finished first: the index is built for the
    // table that stays.
    bool found = false;
    s = recoverReplacements(journal, {path, companion(path, ".fpt"), companion(path, ".cdx")}, &found);
    if (!s.ok()) return s;
    if (!found) break;
    dbf.close();
    if (attempt > 2) return Status(Err::IOError, "Cannot finish an interrupted table rewrite", path);
  }
  DbfHeader hdr;
  Status s = readDbfHeader(dbf, &hdr);
  if (!s.ok()) return s;
  const std::string cdxPath = companion(path, ".cdx");
  const std::string newCdx = cdxPath + ".new";
  (void)removeFile(newCdx);  // what a rewrite that never reached its journal left
  const std::uint32_t count = hdr.recordCount;
  const RecordWalker walk = [&](const RawCallback& cb) {
    return walkDbfFile(dbf, hdr.headerLength, hdr.layout.recordLength, 1, count, cb);
  };
  {
    std::unique_ptr<CompoundIndex> idx;
    s = CompoundIndex::create(newCdx, hdr.layout, tags, walk, &idx);
  }
  if (s.ok()) s = commitReplacements(journal, {{newCdx, cdxPath}});
  if (!s.ok()) {
    (void)removeFile(newCdx);
    return s;
  }
  // Only a table that had no structural index learns that it has one now:
  // the index is in place before the flag that points at it.
  if (!(hdr.flags & kFlagCdx)) {
    const std::uint8_t f = hdr.flags | kFlagCdx;
    s = dbf.writeAt(28, &f, 1);
    if (s.ok()) s = dbf.sync();
    if (!s.ok()) return s;
  }
  // Index files of other programs go out of the way only now that the new
  // index is in place. A crash before this leaves the table read-only, as
  // it was, until the next rebuild.
  s = setAsideOtherIndexes(path, hdr.layout, setAside);
  if (!s.ok()) return s;
  if (records) *records = count;
  return Status::OK();
}

}  // namespace xbase
