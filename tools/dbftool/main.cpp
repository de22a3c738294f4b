// dbftool: looks into xBase tables (DBF + FPT + CDX) and repairs them.
//
//   dbftool info FILE      structure, counts, memo file and tags
//   dbftool dump FILE      every record as CSV, deleted ones included
//   dbftool verify FILE    checks header, memos and tags; exit 1 on any finding
//   dbftool reindex FILE [--tag NAME=EXPR ...]
//                          rebuilds every tag from the records; builds the
//                          index anew from the DBF alone when it cannot be
//                          opened (with the named tags, or those its
//                          damaged file still shows)
//   dbftool pack FILE      removes deleted records, rewrites memos and tags
//
// Exit status: 0 success, 1 the file is not a sound table or the operation
// failed, 2 bad arguments.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cdx.h"
#include "check.h"
#include "file.h"
#include "fspath.h"
#include "sys.h"
#include "table_impl.h"
#include "xbase/codepage.h"
#include "xbase/table.h"

namespace {
using xbase::FieldType;
using xbase::Status;
using xbase::Table;

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Goes to stdout when help was asked for and to stderr after a bad command line, so an error does
// not mix with output that is piped on.
void usage(std::FILE* to) {
  std::fputs(
      "usage: dbftool COMMAND FILE [OPTIONS]\n"
      "\n"
      "Commands:\n"
      "  info FILE      structure, record count, memo file and index tags\n"
      "  dump FILE      every record as CSV (memos included; _DELETED column is T or F;\n"
      "                 text in UTF-8, read in the table's code page)\n"
      "  verify FILE    check header, memo pointers and every index tag;\n"
      "                 prints each problem and exits with 1 when there is one\n"
      "  reindex FILE [--tag NAME=EXPR ...]\n"
      "                 rebuild every index tag from the records; when the index\n"
      "                 cannot be opened (or is missing) it is built anew from the\n"
      "                 table alone, with the tags named by --tag or, without\n"
      "                 them, those still readable in the damaged index; with\n"
      "                 --tag the new index holds exactly the named tags\n"
      "  pack FILE      remove deleted records, rewrite the memo file, rebuild the tags\n"
      "\n"
      "FILE is the .dbf of a table; its .fpt and .cdx are found beside it.\n",
      to);
}

// A negative offset means that the status names no place in the file. The failure exit status is
// returned so that a command can report and leave in one statement.
int fail(const std::string& path, const Status& s) {
  std::string where = s.offset() >= 0 ? " (at byte " + std::to_string(s.offset()) + ")" : "";
  std::fprintf(stderr, "dbftool: %s: %s%s\n", path.c_str(), s.message().c_str(), where.c_str());
  return kFailed;
}

// Every command starts here so that non-tables get the same clear message.
bool readableTable(const std::string& path, dbfcheck::RawHeader* h, int* rc) {
  Status s = dbfcheck::readHeader(path, h);
  if (s.ok()) return true;
  *rc = fail(path, s);
  return false;
}

// The header check, then the open itself; either failure is reported and
// its exit status left in *rc.
bool openTable(const std::string& path, xbase::OpenMode mode, std::unique_ptr<Table>* table, int* rc) {
  dbfcheck::RawHeader h;
  if (!readableTable(path, &h, rc)) return false;
  Status s = Table::open(path, mode, table);
  if (!s.ok()) {
    *rc = fail(path, s);
    return false;
  }
  // Warnings do not stop a command. They go to stderr, which keeps the CSV that cmdDump writes to
  // stdout free of them.
  for (const std::string& w : (*table)->warnings())
    std::fprintf(stderr, "dbftool: %s: warning: %s\n", path.c_str(), w.c_str());
  return true;
}

const char* plural(std::size_t n) { return n == 1 ? "" : "s"; }

// The name is only for display; an unlisted version byte falls back to the general name and is not
// an error.
const char* versionName(std::uint8_t v) {
  switch (v) {
    case 0x02: return "FoxBASE";
    case 0x03: return "dBase III / FoxPro, no memo";
    case 0x30: return "Visual FoxPro";
    case 0x31: return "Visual FoxPro, autoincrement";
    case 0x32: return "Visual FoxPro, varchar/varbinary";
    case 0x83: return "dBase III with memo";
    case 0x8B: return "dBase IV with memo";
    case 0xF5: return "FoxPro 2 with memo";
    case 0xFB: return "FoxBASE with memo";
    default: return "xBase";
  }
}

// Bits other than these three are not named, so a value such as 0x08 shows as "none" beside its
// hex form.
std::string flagNames(std::uint8_t f) {
  std::string s;
  auto add = [&](const char* n) { s += s.empty() ? n : std::string(", ") + n; };
  if (f & 0x01) add("structural index");
  if (f & 0x02) add("memo file");
  if (f & 0x04) add("database container");
  return s.empty() ? "none" : s;
}

std::string tagLine(const xbase::TagDef& t) {
  // Pads the name to ten columns so that the expressions line up; with a 16-byte buffer, anything
  // beyond 15 characters is cut.
  char name[16];
  std::snprintf(name, sizeof name, "%-10s", t.name.c_str());
  std::string s = std::string("  ") + name + " " + t.expression;
  if (!t.forExpr.empty()) s += "  FOR " + t.forExpr;
  if (t.unique) s += "  UNIQUE";
  return s;
}

// Prints whatever can be read, even from a table that the store refuses to open. The header facts
// come from the raw header, and the failed open is remembered and reported at the end.
int cmdInfo(const std::string& path) {
  dbfcheck::RawHeader h;
  int rc = kOk;
  if (!readableTable(path, &h, &rc)) return rc;

  std::unique_ptr<Table> table;
  // The status is kept rather than acted on; `table` may be used below only where opened.ok() has
  // been tested.
  Status opened = Table::open(path, xbase::OpenMode::ReadOnly, &table);

  std::printf("table      %s\n", path.c_str());
  std::printf("version    0x%02X (%s)\n", h.version, versionName(h.version));
  std::printf("updated    %04d-%02d-%02d\n", h.year, h.month, h.day);
  // The number of records not deleted comes from the open table, while the total is the header's
  // own count.
  if (opened.ok())
    std::printf("records    %u (%u not deleted)\n", h.recordCount, table->liveCount());
  else
    std::printf("records    %u\n", h.recordCount);
  std::printf("header     %u bytes; record length %u bytes; file %" PRIu64 " bytes\n", h.headerLength,
              h.recordLength, h.fileSize);
  std::printf("flags      0x%02X (%s)\n", h.tableFlags, flagNames(h.tableFlags).c_str());
  const std::string page = xbase::codePageName(h.codePage);
  if (page.empty()) std::printf("code page  0x%02X (%s: text read as cp1252)\n", h.codePage, h.codePage ? "unknown" : "none");
  else std::printf("code page  0x%02X (%s)\n", h.codePage, page.c_str());
  if (opened.ok())
    for (const std::string& w : table->warnings()) std::printf("warning    %s\n", w.c_str());

  std::string fpt = dbfcheck::companion(path, ".fpt");
  if (!fpt.empty()) {
    xbase::File f;
    std::uint8_t b[8] = {};
    if (f.open(fpt, xbase::File::Access::Read).ok() && f.readAt(0, b, sizeof b).ok()) {
      // The first byte is widened to unsigned before its shift, since as a plain int a value of
      // 0x80 or more would be shifted into the sign bit. The bytes are big-endian: 0, 0, 1, 2 give
      // 258.
      std::uint32_t next = (std::uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
      unsigned block = (b[6] << 8) | b[7];
      std::printf("memo file  %s; block size %u; next free block %u\n",
                  xbase::pathText(xbase::fsPath(fpt).filename()).c_str(), block, next);
    } else {
      std::printf("memo file  %s (unreadable header)\n", xbase::pathText(xbase::fsPath(fpt).filename()).c_str());
    }
  }

  std::printf("fields     %zu\n", h.fields.size());
  for (const auto& f : h.fields) {
    std::string flags;
    if (f.flags & 0x01) flags += " system";
    if (f.flags & 0x02) flags += " nullable";
    if (f.flags & 0x04) flags += " binary";
    std::printf("  %-10s %c %3u %2u%s\n", f.name.c_str(), f.type, f.length, f.decimals, flags.c_str());
  }

  std::vector<xbase::TagDef> tags;
  std::string cdx = dbfcheck::companion(path, ".cdx");
  Status tagStatus;
  // An open table already knows its tags. Otherwise the index is opened on its own with a layout
  // made from the raw header, so the tags can be listed even though the table cannot be opened.
  if (opened.ok()) {
    tags = table->tags();
  } else if (!cdx.empty()) {
    std::unique_ptr<xbase::CompoundIndex> index;
    tagStatus = xbase::CompoundIndex::open(cdx, dbfcheck::layoutOf(h, fpt), xbase::OpenMode::ReadOnly, &index);
    if (tagStatus.ok()) tags = index->tags();
  }
  if (cdx.empty())
    std::printf("tags       none (no structural index)\n");
  else
    std::printf("tags       %zu in %s\n", tags.size(), xbase::pathText(xbase::fsPath(cdx).filename()).c_str());
  for (const auto& t : tags) std::printf("%s\n", tagLine(t).c_str());

  // The failures go to stderr after the listing, and the index adds its own line when it could not
  // be opened either. The exit status is 1 even though most of the listing was printed.
  if (!opened.ok()) {
    fail(path, opened);
    if (!tagStatus.ok()) fail(cdx, tagStatus);
    return kFailed;
  }
  return kOk;
}

// Quotes a value that holds a comma, a quote or a line break, and also one that begins or ends
// with a blank, since some CSV readers trim those. Quotes inside are doubled, so a"b becomes
// "a""b".
void csvField(std::string* line, const std::string& v) {
  bool quote = v.find_first_of(",\"\r\n") != std::string::npos ||
               (!v.empty() && (v.front() == ' ' || v.back() == ' '));
  if (!quote) {
    *line += v;
    return;
  }
  *line += '"';
  for (char c : v) {
    if (c == '"') *line += '"';
    *line += c;
  }
  *line += '"';
}

// Removes the padding of fixed-width fields, NUL bytes as well as blanks. An all-blank value
// becomes empty.
std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string currencyText(std::int64_t scaled) {
  bool neg = scaled < 0;
  // The sign is removed in unsigned arithmetic because the lowest 64-bit value has no positive
  // counterpart.
  std::uint64_t a = neg ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  char buf[40];
  // The value is scaled by 10000: -12345 prints as -1.2345. The sign is written separately, since
  // for -5 the whole part is 0 and the result must still be -0.0005.
  std::snprintf(buf, sizeof buf, "%s%" PRIu64 ".%04" PRIu64, neg ? "-" : "", a / 10000, a % 10000);
  return buf;
}

// One value as text: text in UTF-8, read in the table's code page (binary
// fields and G, W and Q fields as stored), dates as YYYYMMDD, date-times as
// YYYYMMDDhhmmssfff, numbers with the field's decimals, logicals T/F,
// blanks empty.
std::string valueText(const Table& t, int i, Status* memoError) {
  const xbase::FieldDef& f = t.fields()[i];
  // Flag 0x04 marks a binary field, whose bytes must not pass through the code page conversion.
  const bool text = (f.type == FieldType::Character || f.type == FieldType::Memo || f.type == FieldType{'V'}) &&
                    !(f.flags & 0x04);
  auto shown = [&](std::string bytes) { return text ? xbase::decodeText(t.codePage(), bytes) : bytes; };
  // The record holds just a pointer for these types, so the content comes from readMemo. This is
  // the one branch that sets `memoError`, so the caller must pass in a fresh Status.
  if (f.type == FieldType::Memo || f.type == FieldType{'G'} || f.type == FieldType{'W'}) {
    std::string memo;
    *memoError = t.readMemo(f.name, &memo);
    return shown(memo);
  }
  xbase::Value v = t.get(i);
  // A blank value gives an empty column, which keeps it distinct from a stored zero or F.
  if (std::holds_alternative<std::monostate>(v)) return {};
  // The padding is taken off the stored bytes, before any conversion to UTF-8.
  if (auto* s = std::get_if<std::string>(&v)) return shown(rtrim(*s));
  if (auto* d = std::get_if<double>(&v)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", f.decimals, *d);
    return buf;
  }
  if (auto* n = std::get_if<std::int32_t>(&v)) return std::to_string(*n);
  if (auto* c = std::get_if<xbase::Currency>(&v)) return currencyText(c->scaled);
  if (auto* b = std::get_if<bool>(&v)) return *b ? "T" : "F";
  if (auto* d = std::get_if<xbase::Date>(&v)) return d->empty() ? std::string() : d->dtos();
  if (auto* dt = std::get_if<xbase::DateTime>(&v)) {
    if (dt->empty()) return {};
    char ms[8];
    // Adds the last three digits of the milliseconds, padded with zeros so the text keeps a fixed
    // width: 7 becomes 007.
    std::snprintf(ms, sizeof ms, "%03d", dt->millis % 1000);
    return dt->ttoc1() + ms;
  }
  return {};
}

int cmdDump(const std::string& path) {
  std::unique_ptr<Table> table;
  int rc = kOk;
  if (!openTable(path, xbase::OpenMode::ReadOnly, &table, &rc)) return rc;

  const auto& fields = table->fields();
  std::string line = "_DELETED";
  for (const auto& f : fields) {
    line += ',';
    csvField(&line, f.name);
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  // A memo that cannot be read is dumped empty and reported; the rest goes
  // on. Without its memo file every memo is unavailable: said once.
  rc = kOk;
  bool memoFileMissing = false;
  // Record numbers start at 1, and deleted records are included, with T in the first column.
  for (std::uint32_t r = 1; r <= table->recordCount(); ++r) {
    Status s = table->go(r);
    // A record that cannot be reached ends the dump, unlike a memo that cannot be read. The rows
    // before it have already been written.
    if (!s.ok()) return fail(path, s);
    line = table->deleted() ? "T" : "F";
    for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
      line += ',';
      // Declared anew for each field, so one unreadable memo does not mark the fields after it as
      // failed.
      Status memo;
      csvField(&line, valueText(*table, i, &memo));
      if (!memo.ok()) {
        // Set before the early `continue`, so the exit status is 1 even for memos whose message is
        // not repeated.
        rc = kFailed;
        if (memoFileMissing) continue;
        // The missing file is recognised by how the message begins, together with a warning from
        // the open. If that wording changes, each memo gets its own line again.
        memoFileMissing = !table->warnings().empty() && memo.message().rfind("Memo file is missing", 0) == 0;
        if (memoFileMissing)
          std::fprintf(stderr, "dbftool: %s: memos are left empty: %s\n", path.c_str(), memo.message().c_str());
        else
          std::fprintf(stderr, "dbftool: %s: record %u field %s: %s\n", path.c_str(), r,
                       fields[i].name.c_str(), memo.message().c_str());
      }
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  // Output is buffered, so a full disk may show only when the rest is written out here.
  if (std::fflush(stdout) != 0) return kFailed;
  return rc;
}

// Findings alone decide the exit status; a table with notes but no findings is still reported as
// ok. Both kinds go to stdout, and only a file that is no table at all goes through fail.
int cmdVerify(const std::string& path) {
  dbfcheck::Report report;
  Status s = dbfcheck::check(path, &report);
  if (!s.ok()) return fail(path, s);
  for (const auto& n : report.notes) std::printf("note: %s\n", n.c_str());
  for (const auto& f : report.findings) std::printf("%s\n", f.c_str());
  if (report.findings.empty()) {
    std::printf("%s: ok\n", path.c_str());
    return kOk;
  }
  std::printf("%s: %zu problem%s found\n", path.c_str(), report.findings.size(),
              plural(report.findings.size()));
  return kFailed;
}

std::string tagNames(const std::vector<xbase::TagDef>& tags) {
  std::string s;
  for (const auto& t : tags) s += (s.empty() ? "" : ", ") + t.name;
  return s;
}

// Index files of other programs that a rebuild renamed out of the way.
void printSetAside(const std::string& path, const std::vector<std::string>& setAside) {
  for (const std::string& n : setAside)
    std::printf("%s: set aside the index file of another program, which is not kept up to date here, as %s\n",
                path.c_str(), n.c_str());
}

// The index built anew from the records alone, with `tags`.
int rebuildFromTable(const std::string& path, const std::vector<xbase::TagDef>& tags) {
  std::uint32_t records = 0;
  std::vector<std::string> setAside;
  Status s = Table::rebuildIndex(path, tags, &records, &setAside);
  if (!s.ok()) return fail(path, s);
  std::printf("%s: built a new index with %zu tag%s (%s) over %u records; the table and memo file are unchanged\n",
              path.c_str(), tags.size(), plural(tags.size()), tagNames(tags).c_str(), records);
  printSetAside(path, setAside);
  return kOk;
}

// Takes one of four ways. Named tags build a new index at once; index files of other programs are
// set aside while the table's own tags are rebuilt; an index that opens is rebuilt in place; and a
// damaged or missing one is built anew from the tags that can still be read.
int cmdReindex(const std::string& path, const std::vector<xbase::TagDef>& named) {
  dbfcheck::RawHeader h;
  int rc = kOk;
  if (!readableTable(path, &h, &rc)) return rc;
  // Comes before the old index is looked at, so its state does not matter, and its tags are not
  // merged with the named ones.
  if (!named.empty()) return rebuildFromTable(path, named);
  // Index files of other programs keep the table read-only. A structural
  // index of its own is rebuilt with its tags as they are, once they are set
  // aside; without one, the tags to build must be named.
  const std::string fpt = dbfcheck::companion(path, ".fpt");
  const std::vector<std::string> others = xbase::otherIndexFiles(path, dbfcheck::layoutOf(h, fpt));
  if (!others.empty()) {
    std::string names;
    for (const std::string& n : others) names += (names.empty() ? "" : ", ") + n;
    // Both the header flag and the .cdx file are needed to know which tags to rebuild. If either
    // is absent, the command stops without having changed anything.
    if (!(h.tableFlags & 0x01) || dbfcheck::companion(path, ".cdx").empty()) {
      std::fprintf(stderr,
                   "dbftool: %s: the table has index files of another program (%s) and no structural index; "
                   "name the tags to build into one: dbftool reindex %s --tag NAME=EXPR [--tag NAME=EXPR ...]\n",
                   path.c_str(), names.c_str(), path.c_str());
      return kFailed;
    }
    // Until the tags are rebuilt the index may be stale: when that fails,
    // the files come back and the table stays read-only.
    std::vector<std::string> setAside;
    Status s = Table::reindexSettingAside(path, &setAside);
    std::unique_ptr<Table> table;
    // Opened again only to count tags and records for the message, so read-only access is enough.
    if (s.ok()) s = Table::open(path, xbase::OpenMode::ReadOnly, &table);
    if (!s.ok()) return fail(path, s);
    printSetAside(path, setAside);
    std::printf("%s: rebuilt %zu tag%s over %u records\n", path.c_str(), table->tags().size(),
                plural(table->tags().size()), table->recordCount());
    return kOk;
  }
  std::unique_ptr<Table> table;
  Status s = Table::open(path, xbase::OpenMode::Exclusive, &table);
  const std::string cdx = dbfcheck::companion(path, ".cdx");
  // The index counts as lost in two cases: the open reports damage, or it succeeds with less than
  // the exclusive access asked for while the header promises a structural index and no .cdx is
  // there. Any other failure to open is an ordinary error.
  const bool indexLost =
      s.is(xbase::Err::IndexDamaged) || (s.ok() && table->mode() != xbase::OpenMode::Exclusive && cdx.empty() &&
                                         (h.tableFlags & 0x01));
  if (!indexLost) {
    if (!s.ok()) return fail(path, s);
    for (const std::string& w : table->warnings())
      std::fprintf(stderr, "dbftool: %s: warning: %s\n", path.c_str(), w.c_str());
    std::size_t tags = table->tags().size();
    // Having no tags is a success with nothing to do, so the index is left as it is.
    if (tags == 0) {
      std::printf("%s: no tags to rebuild\n", path.c_str());
      return kOk;
    }
    s = table->reindex();
    if (!s.ok()) return fail(path, s);
    std::printf("%s: rebuilt %zu tag%s over %u records\n", path.c_str(), tags, plural(tags),
                table->recordCount());
    return kOk;
  }
  // Lets go of a table that did open, since rebuildFromTable works on the same path and this
  // handle would still be holding it.
  table.reset();
  // The tags are taken from what the damaged file still shows.
  std::vector<xbase::TagDef> tags;
  std::vector<std::string> notes;
  if (!cdx.empty()) {
    std::fprintf(stderr, "dbftool: %s: the index cannot be opened: %s\n", path.c_str(), s.message().c_str());
    Status salvaged = xbase::CompoundIndex::salvageTags(cdx, dbfcheck::layoutOf(h, dbfcheck::companion(path, ".fpt")),
                                                        &tags, &notes);
    // A failed salvage is only noted. Whether any tag was recovered decides below if the command
    // can go on.
    if (!salvaged.ok()) notes.push_back(salvaged.message());
  } else {
    std::fprintf(stderr, "dbftool: %s: the structural index file is missing\n", path.c_str());
  }
  for (const std::string& n : notes) std::fprintf(stderr, "dbftool: %s: %s\n", path.c_str(), n.c_str());
  // The rebuild needs at least one definition. A missing .cdx leads here too, because there is
  // nothing to read tags from.
  if (tags.empty()) {
    std::fprintf(stderr,
                 "dbftool: %s: no tag definitions are known; name the tags to build: "
                 "dbftool reindex %s --tag NAME=EXPR [--tag NAME=EXPR ...]\n",
                 path.c_str(), path.c_str());
    return kFailed;
  }
  std::printf("%s: tags read from the damaged index:\n", path.c_str());
  // The recovered definitions are listed before the rebuild, so they are on screen even if it
  // fails and can be given again with --tag.
  for (const auto& t : tags) std::printf("%s\n", tagLine(t).c_str());
  return rebuildFromTable(path, tags);
}

int cmdPack(const std::string& path) {
  std::unique_ptr<Table> table;
  int rc = kOk;
  if (!openTable(path, xbase::OpenMode::Exclusive, &table, &rc)) return rc;
  // Must be read before pack() changes the count: 10 records before and 7 after are reported as 3
  // removed.
  std::uint32_t before = table->recordCount();
  Status s = table->pack();
  if (!s.ok()) return fail(path, s);
  std::uint32_t after = table->recordCount();
  std::printf("%s: removed %u deleted record%s, %u remain\n", path.c_str(), before - after,
              plural(before - after), after);
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  // The arguments are taken from this list and not from argv, but argc still bounds the indexes,
  // so the list must have at least argc entries.
  const std::vector<std::string> args = xbase::sys::arguments(argc, argv);
  if (argc == 2 && (args[1] == "-h" || args[1] == "--help" || args[1] == "help")) {
    usage(stdout);
    return kOk;
  }
  // Every command needs a file, so this test comes before the command name is looked at.
  if (argc < 3) {
    usage(stderr);
    return kUsage;
  }
  const std::string& cmd = args[1];
  const std::string& path = args[2];
  // Options: only reindex takes any (--tag NAME=EXPR, repeated).
  std::vector<xbase::TagDef> named;
  for (int i = 3; i < argc; ++i) {
    const std::string& a = args[i];
    // Looks for the first '=' in the argument after this one. No such argument and no '=' in it
    // both give npos, so one test below covers both.
    const std::size_t eq = i + 1 < argc ? args[i + 1].find('=') : std::string::npos;
    // A position of 0 means an empty name, and an '=' at the very end means an empty expression;
    // both are refused. The command name is checked here as well, so extra arguments to any other
    // command end in a usage error before the table is touched.
    if (cmd != "reindex" || a != "--tag" || eq == std::string::npos || eq == 0 || eq + 1 == args[i + 1].size()) {
      if (cmd == "reindex" && a == "--tag")
        std::fprintf(stderr, "dbftool: --tag needs NAME=EXPR, e.g. --tag NAME=UPPER(name)\n\n");
      else
        std::fprintf(stderr, "dbftool: unexpected argument '%s'\n\n", a.c_str());
      usage(stderr);
      return kUsage;
    }
    // Steps over the definition so that the loop does not take it for an option.
    const std::string& def = args[++i];
    // Splitting at the first '=' leaves later ones in the expression: OPEN=PAID=.F. gives the name
    // OPEN and the expression PAID=.F. Tags named this way have no FOR condition and are not
    // unique.
    named.push_back({def.substr(0, eq), def.substr(eq + 1), {}, false});
  }
  if (cmd == "info") return cmdInfo(path);
  if (cmd == "dump") return cmdDump(path);
  if (cmd == "verify") return cmdVerify(path);
  if (cmd == "reindex") return cmdReindex(path, named);
  if (cmd == "pack") return cmdPack(path);
  // Reached only when no command matched, and treated as a bad argument with exit status 2, not as
  // a failure of the table.
  std::fprintf(stderr, "dbftool: unknown command '%s'\n\n", cmd.c_str());
  usage(stderr);
  return kUsage;
}
