// Every table of the data folder, defined once.
//
// The layouts below are the ones other xBase programs and the companion
// appraiser product read, so widths and tag keys are part of the file format:
// change them only together with an upgrade step. Screens, seeding, upgrades
// and the installation generator all build tables from here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xbase/status.h"
#include "xbase/table.h"

namespace lumivel::data {

// Where a table lives.
enum class Home {
  Shared,      // <data folder>/sharedfiles
  Collection,  // <data folder>/<collection>, and the template folder default
  Outside,     // outside the data folder (the network configuration table)
};

struct TableSchema {
  std::string name;  // lower case, also the file base name and the alias
  Home home = Home::Shared;
  std::vector<xbase::FieldDef> fields;
  std::vector<xbase::TagDef> tags;

  bool hasMemo() const;
  // Extensions of the files a table of this layout consists of: "dbf" and,
  // where it has memos or tags, "fpt" and "cdx".
  std::vector<std::string> extensions() const;
  const xbase::FieldDef* field(std::string_view name) const;  // without case
};

// Every table, in a fixed order: the per-collection tables first, then the
// shared ones, then the transient and outside ones.
const std::vector<TableSchema>& tables();

// The layout of `name` (case-insensitive), or nullptr.
const TableSchema* schema(std::string_view name);

// The shared tables the first run copies into sharedfiles, in the order they
// are copied.
const std::vector<std::string>& seededSharedTables();
// The tables a new collection is given from the template (object, labels,
// preferences).
const std::vector<std::string>& collectionTables();
// Every table that lives in a collection's own folder (the template's three,
// the value history, the transfer description, and any added later), in the
// order of tables(): what a restore brings back from a backup.
const std::vector<std::string>& ownedCollectionTables();
// The eleven tables of an open collection, in the order they are opened.
const std::vector<std::string>& openCollectionTables();

// Creates the empty table `name` in `folder` from its layout (replacing a
// closed table of the same name). InvalidArgument for an unknown name.
xbase::Status createTable(std::string_view name, const std::string& folder);
// The DBF of the table `s` in `folder` (paths in the store's UTF-8 spelling).
std::string tableFile(const TableSchema& s, const std::string& folder);

// Builds the structural index of the table `name` at `dbfPath` anew from its
// records alone, with the tags its layout defines: for an index file that
// is missing or too damaged to open. The records and memos stay as they are.
xbase::Status rebuildIndex(std::string_view name, const std::string& dbfPath);

// Folder names inside the data folder.
inline constexpr const char* kSharedFolder = "sharedfiles";
inline constexpr const char* kDefaultFolder = "default";
inline constexpr const char* kSampleFolder = "sample";
inline constexpr const char* kTransferFolder = "transfer";

// Width of the dictionary tables' word field, by table.
inline constexpr int kWords1Width = 8;
inline constexpr int kWords2Width = 12;
inline constexpr int kWords3Width = 30;

}  // namespace lumivel::data
