// fuzz_seed BASE.dbf OUTDIR: writes seed inputs made by our own writer beside
// the outside engine's files: the base table reindexed (a .cdx that matches
// the base records) and packed (a .dbf and .fpt rewritten by us).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "xbase/table.h"

namespace fs = std::filesystem;

// Copies the three files of a table, swapping only the extension: "types.dbf" also brings
// "types.fpt" and "types.cdx". All three must exist; the first failed copy returns false and
// leaves the earlier ones in place.
static bool copyTable(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  for (const char* ext : {".dbf", ".fpt", ".cdx"}) {
    fs::path src = fs::path(from).replace_extension(ext);
    fs::path dst = fs::path(to).replace_extension(ext);
    fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    // The copy can inherit a read-only mode from its source, and the exclusive open that follows
    // needs to write.
    fs::permissions(dst, fs::perms::owner_write, fs::perm_options::add, ec);
  }
  return true;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seed BASE.dbf OUTDIR\n");
    return 2;
  }
  fs::path base = argv[1], out = argv[2];
  fs::create_directories(out);
  fs::path work = out / "work";
  fs::create_directories(work);
  int rc = 0;
  for (const char* step : {"reindexed", "packed"}) {
    // Each step works on its own fresh copy, so packing never sees the result of the reindex.
    fs::path t = work / (std::string(step) + ".dbf");
    if (!copyTable(base, t)) {
      std::fprintf(stderr, "fuzz_seed: cannot copy %s\n", base.c_str());
      return 1;
    }
    std::unique_ptr<xbase::Table> table;
    xbase::Status s = xbase::Table::open(t.string(), xbase::OpenMode::Exclusive, &table);
    // The table is used only after a good open; s then holds whichever error came first.
    if (s.ok()) s = std::string(step) == "reindexed" ? table->reindex() : table->pack();
    // Closes the table before its files are copied out after the loop.
    table.reset();
    if (!s.ok()) {
      std::fprintf(stderr, "fuzz_seed: %s: %s\n", step, s.toString().c_str());
      rc = 1;
    }
  }
  std::error_code ec;
  fs::copy_file(work / "reindexed.cdx", out / "ours.cdx", fs::copy_options::overwrite_existing, ec);
  fs::copy_file(work / "packed.dbf", out / "ours.dbf", fs::copy_options::overwrite_existing, ec);
  fs::copy_file(work / "packed.fpt", out / "ours.fpt", fs::copy_options::overwrite_existing, ec);
  fs::remove_all(work, ec);
  return rc;
}
