// libFuzzer harness for the table readers. The input becomes one file of a
// small valid table (FUZZ_FILE_EXT: ".dbf", ".fpt" or ".cdx"); the other two
// files stay as they were. The table is then opened, walked record by record
// and along every tag, every field and memo is read, and the files are
// verified as `dbftool verify` does. Damaged input must give errors, never a
// crash, a hang or a leak. Last, the table is changed and packed in
// exclusive use, which must fail cleanly as well.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "cdx.h"
#include "check.h"
#include "xbase/table.h"

#ifndef FUZZ_FILE_EXT
#error "FUZZ_FILE_EXT must name the extension the input replaces"
#endif

namespace {
namespace fs = std::filesystem;
using xbase::Status;
using xbase::Table;

// The base table, read once: every field type, memos, deleted records and
// nine tags of every key kind.
struct Base {
  std::string dbf, fpt, cdx;
  fs::path dir;
  std::string path;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void spit(const fs::path& p, const void* data, std::size_t n) {
  std::FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) {
    std::perror(p.c_str());
    std::abort();
  }
  if (n && std::fwrite(data, 1, n, f) != n) std::abort();
  std::fclose(f);
}

Base& base() {
  static Base b = [] {
    Base x;
    const char* env = std::getenv("LUMIVEL_FUZZ_BASE");
    fs::path src = env ? fs::path(env) : fs::path(LUMIVEL_FIXTURES_DIR) / "outside-engine" / "types.dbf";
    x.dbf = slurp(src);
    x.fpt = slurp(fs::path(src).replace_extension(".fpt"));
    x.cdx = slurp(fs::path(src).replace_extension(".cdx"));
    if (x.dbf.empty()) {
      std::fprintf(stderr, "fuzz: no base table at %s\n", src.c_str());
      std::abort();
    }
    std::string tmpl = (fs::temp_directory_path() / "lumivel-fuzz.XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    x.dir = tmpl;
    x.path = (x.dir / "t.dbf").string();
    return x;
  }();
  return b;
}

void cleanup() {
  std::error_code ec;
  fs::remove_all(base().dir, ec);
}

// A walk longer than this cannot be a walk of a finite tag: the tag would need
// more entries than its file has bytes.
[[noreturn]] void endless(const char* what) {
  std::fprintf(stderr, "fuzz: %s does not end\n", what);
  __builtin_trap();
}

// LUMIVEL_FUZZ_SKIP="shared-walk,verify,write" leaves out parts of the exercise, to
// explore past a known failure there until it is fixed. scripts/fuzz.sh never
// sets it.
bool skipped(const char* part) {
  static const std::string skip = std::getenv("LUMIVEL_FUZZ_SKIP") ? std::getenv("LUMIVEL_FUZZ_SKIP") : "";
  return skip.find(part) != std::string::npos;
}

// Results go here so the optimiser keeps every read.
std::size_t g_sink = 0;

void readCurrent(const Table& t) {
  const auto& fields = t.fields();
  for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
    xbase::Value v = t.get(i);
    g_sink += v.index();
    g_sink += t.getString(fields[i].name).size();
    if (fields[i].type == xbase::FieldType::Memo) g_sink += t.getMemo(fields[i].name).size();
  }
  g_sink += t.deleted();
}

void walkTable(Table& t, std::uint64_t bound) {
  std::uint64_t steps = 0;
  for (Status s = t.goTop(); s.ok() && !t.eof(); s = t.skip()) {
    g_sink += t.recno();
    if (++steps > bound) endless("a forward walk");
  }
  steps = 0;
  for (Status s = t.goBottom(); s.ok() && !t.bof() && !t.eof(); s = t.skip(-1)) {
    g_sink += t.recno();
    if (++steps > bound) endless("a backward walk");
  }
}

void seekAround(Table& t, const xbase::TagDef& tag) {
  // The key of the first record in this order, a prefix of it, and misses.
  if (t.goTop().ok() && !t.eof()) {
    xbase::Value v = t.get(tag.expression);
    if (std::holds_alternative<std::monostate>(v)) v = xbase::Value(t.trimmed(tag.expression));
    g_sink += t.seek(v);
    if (auto* text = std::get_if<std::string>(&v))
      g_sink += t.seek(xbase::Value(text->substr(0, text->size() / 2)), true);
  }
  g_sink += t.seek(xbase::Value(1.5));
  g_sink += t.seek(xbase::Value(std::string("\xff\xff")), true);
}

// A value of the field's own type, so that a replace reaches the record,
// the memo file and the index.
xbase::Value sample(const xbase::FieldDef& f) {
  switch (f.type) {
    case xbase::FieldType::Character: return std::string("fuzz");
    case xbase::FieldType::Memo: return std::string(300, 'm');
    case xbase::FieldType::Numeric:
    case xbase::FieldType::Float: return 42.0;
    case xbase::FieldType::Currency: return xbase::Currency{123456};
    case xbase::FieldType::Integer: return std::int32_t{-7};
    case xbase::FieldType::Logical: return true;
    case xbase::FieldType::Date: return xbase::Date::fromYmd(2001, 2, 3);
    case xbase::FieldType::DateTime: return xbase::DateTime{2451944, 1000};
  }
  return {};
}

// Changes to a damaged table must fail cleanly too: replace every field of
// the first record, append one, delete one, pack.
void change(Table& t) {
  if (!t.setOrder("").ok()) return;
  const auto& fields = t.fields();
  if (t.recordCount() > 0 && t.go(1).ok()) {
    for (int i = 0; i < static_cast<int>(fields.size()); ++i) g_sink += t.replace(i, sample(fields[i])).ok();
  }
  if (t.appendBlank().ok()) {
    for (int i = 0; i < static_cast<int>(fields.size()); ++i) g_sink += t.replace(i, sample(fields[i])).ok();
  }
  if (t.goTop().ok() && !t.eof()) g_sink += t.markDeleted().ok();
  g_sink += t.flush().ok();
  g_sink += t.pack().ok();
}

void exercise(const std::string& path, std::uint64_t fileBytes) {
  if (!skipped("verify")) {
    dbfcheck::Report report;
    (void)dbfcheck::check(path, &report);
    g_sink += report.findings.size();
  }

  // As the program reads a shared table: every record, field and memo, and
  // each tag once (in this mode every step re-reads the index from the file).
  {
    std::unique_ptr<Table> t;
    if (!Table::open(path, xbase::OpenMode::ReadOnly, &t).ok()) return;
    std::uint32_t n = t->recordCount();
    std::uint64_t bound = std::uint64_t(n) + fileBytes + 16;
    for (std::uint32_t r = 1; r <= n && r <= 2000; ++r) {
      if (t->go(r).ok()) readCurrent(*t);
    }
    g_sink += t->liveCount();
    walkTable(*t, bound);
    bool walked = skipped("shared-walk");
    for (const xbase::TagDef& tag : t->tags()) {
      if (!t->setOrder(tag.name).ok()) continue;
      if (!walked) walkTable(*t, bound);
      walked = true;
      seekAround(*t, tag);
    }
  }
  // Exclusive, where the index cursor keeps its place between steps.
  {
    std::unique_ptr<Table> t;
    if (!Table::open(path, xbase::OpenMode::Exclusive, &t).ok()) return;
    std::uint64_t bound = std::uint64_t(t->recordCount()) + fileBytes + 16;
    for (const xbase::TagDef& tag : t->tags()) {
      if (!t->setOrder(tag.name).ok()) continue;
      walkTable(*t, bound);
      seekAround(*t, tag);
    }
    if (!skipped("write")) change(*t);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  base();
  std::atexit(cleanup);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Base& b = base();
  fs::path stem = b.dir / "t";
  const std::string ext = FUZZ_FILE_EXT;
  spit(fs::path(stem).replace_extension(".dbf"), ext == ".dbf" ? static_cast<const void*>(data) : b.dbf.data(),
       ext == ".dbf" ? size : b.dbf.size());
  spit(fs::path(stem).replace_extension(".fpt"), ext == ".fpt" ? static_cast<const void*>(data) : b.fpt.data(),
       ext == ".fpt" ? size : b.fpt.size());
  spit(fs::path(stem).replace_extension(".cdx"), ext == ".cdx" ? static_cast<const void*>(data) : b.cdx.data(),
       ext == ".cdx" ? size : b.cdx.size());
  exercise(b.path, b.dbf.size() + b.fpt.size() + b.cdx.size() + size);
  return 0;
}
