#include "fspath.h"
#include "dbc.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "file.h"
#include "xbase/table.h"

namespace xbase {
namespace fs = std::filesystem;

namespace {
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

Status containerNames(const std::string& dbfPath, const std::string& backlink, const RecordLayout& layout,
                      std::vector<std::string>* names, std::string* dbcPath) {
  names->clear();
  std::string rel = backlink;
  std::replace(rel.begin(), rel.end(), '\\', '/');
  fs::path p = fsPath(rel).is_absolute() ? fsPath(rel) : fsPath(dbfPath).parent_path() / fsPath(rel);
  *dbcPath = resolveCaseInsensitive(pathText(p.lexically_normal()));
  std::error_code ec;
  if (!fs::exists(fsPath(*dbcPath), ec)) return Status(Err::FileNotFound, "Database container is missing", *dbcPath);

  std::unique_ptr<Table> dbc;
  Status s = Table::open(*dbcPath, OpenMode::ReadOnly, &dbc);
  if (!s.ok()) return s;
  for (const char* f : {"OBJECTID", "PARENTID", "OBJECTTYPE", "OBJECTNAME"})
    if (!dbc->hasField(f)) return Status(Err::NotATable, "Not a database container: it has no field " + std::string(f), *dbcPath);

  const std::string table = upper(pathText(fsPath(dbfPath).stem()));
  std::int32_t tableId = 0;
  std::vector<std::string> found;
  for (std::uint32_t r = 1; r <= dbc->recordCount(); ++r) {
    s = dbc->go(r);
    if (!s.ok()) return s;
    if (dbc->deleted()) continue;
    const std::string type = upper(dbc->trimmed("OBJECTTYPE"));
    const auto id = static_cast<std::int32_t>(dbc->getNumber("OBJECTID"));
    const auto parent = static_cast<std::int32_t>(dbc->getNumber("PARENTID"));
    if (type == "TABLE" && !tableId && upper(dbc->trimmed("OBJECTNAME")) == table) tableId = id;
    else if (type == "FIELD" && tableId && parent == tableId) found.push_back(dbc->trimmed("OBJECTNAME"));
  }
  if (!tableId) return Status(Err::IndexMismatch, "The database container does not list table " + table, *dbcPath);
  std::size_t userFields = 0;
  for (const FieldDef& f : layout.fields)
    if (!(f.flags & 0x01)) ++userFields;
  if (found.size() != userFields)
    return Status(Err::IndexMismatch,
                  "The database container lists " + std::to_string(found.size()) + " fields for table " + table +
                      ", the table has " + std::to_string(userFields),
                  *dbcPath);
  std::size_t k = 0;
  for (const FieldDef& f : layout.fields) names->push_back(f.flags & 0x01 ? std::string() : found[k++]);
  return Status::OK();
}

}  // namespace xbase
