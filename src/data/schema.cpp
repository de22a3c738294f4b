#include "data/schema.h"

#include <algorithm>
#include <cctype>

namespace lumivel::data {
namespace {

using xbase::FieldDef;
using xbase::FieldType;
using xbase::TagDef;

FieldDef C(const char* n, int w) { return {n, FieldType::Character, static_cast<std::uint8_t>(w), 0, 0}; }
FieldDef N(const char* n, int w, int d = 0) {
  return {n, FieldType::Numeric, static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(d), 0};
}
FieldDef M(const char* n) { return {n, FieldType::Memo, 0, 0, 0}; }
FieldDef L(const char* n) { return {n, FieldType::Logical, 0, 0, 0}; }
FieldDef Y(const char* n) { return {n, FieldType::Currency, 0, 0, 0}; }
FieldDef D(const char* n) { return {n, FieldType::Date, 0, 0, 0}; }
FieldDef T(const char* n) { return {n, FieldType::DateTime, 0, 0, 0}; }
FieldDef I(const char* n) { return {n, FieldType::Integer, 0, 0, 0}; }
TagDef tag(const char* n, const char* key) { return {n, key, {}, false}; }

bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::vector<TableSchema> build() {
  std::vector<TableSchema> t;

  // -- Per-collection tables
  {
    TableSchema s{"object", Home::Collection, {}, {}};
    s.fields = {N("serialno", 10), N("id", 9), C("id_own", 20), C("app_id", 30),
                C("category", 40), C("subcat", 40), C("location", 40), Y("value"), Y("cost")};
    for (const char* m : {"descriptio", "type", "material", "measure", "inscript", "features",
                          "title", "subject", "date", "maker", "condition", "provenance",
                          "origin", "flex1", "flex2", "flex3", "flex4", "flex5", "flex6",
                          "flex7", "flex8", "image1", "image2", "image3", "image1c", "image2c",
                          "image3c", "video"})
      s.fields.push_back(M(m));
    s.tags = {tag("id", "id"),
              tag("id_own", "UPPER(id_own)"),
              tag("category", "category"),
              tag("catsub", "category+subcat"),
              tag("serialno", "serialno"),
              tag("value", "value"),
              tag("app_id", "app_id")};
    t.push_back(std::move(s));
  }
  t.push_back({"preferences", Home::Collection,
               {C("rep_title", 50), C("sum_title", 50), C("footer", 65), L("p_app_id"),
                L("p_app_nam"), L("p_app_comp"), L("p_app_ph"), L("p_app_fax"), L("p_app_mail"),
                L("p_app_web"), L("p_newpage"), L("p_itm_obj"), L("use_sub"), L("use_number"),
                L("draft"), M("img_loc"), N("nextobjno", 9), N("nextserial", 10),
                L("show_prof")},
               {}});
  {
    TableSchema s{"labels", Home::Collection, {}, {}};
    for (const char* c : {"desc", "type", "material", "measure", "inscript", "features", "title",
                          "subject", "date", "maker", "condition", "provenance", "origin",
                          "flex1", "flex2", "flex3", "flex4", "flex5", "flex6", "flex7", "flex8"})
      s.fields.push_back(C(c, 15));
    s.fields.push_back(C("cat", 20));
    s.fields.push_back(C("scat", 20));
    t.push_back(std::move(s));
  }
  // The value history of the objects: one row per valuation, keyed on the
  // object's serial number (never reassigned, unlike the renumbered id).
  t.push_back({"valuation", Home::Collection,
               {N("serialno", 10), D("vdate"), Y("amount"), C("kind", 10), C("source", 40), M("note")},
               {tag("serdate", "STR(serialno,10)+DTOS(vdate)"), tag("vdate", "vdate")}});
  t.push_back({"transfer", Home::Collection,
               {T("date"), N("objects", 4, 2), C("appraisal", 30), C("desc", 40), M("pict"),
                C("ver", 10), M("artist"), L("inc_pict"), L("inc_apict")},
               {}});

  // -- Shared tables
  t.push_back({"company", Home::Shared,
               {C("orgname", 40), C("firstname", 15), C("lastname", 20), C("suffix", 10),
                M("address"), C("city", 30), C("state", 2), C("postalcode", 10),
                C("country", 15), C("workphone", 14), C("homephone", 14), C("fax", 14),
                C("emailname", 60), M("website"), C("affiliate", 40), C("lastdb", 30),
                L("collection"), L("show_prof"), L("multi")},
               {tag("orgname", "orgname")}});
  t.push_back({"database", Home::Shared,
               {C("database", 30), C("descript", 40)},
               {tag("database", "database")}});
  t.push_back({"category", Home::Shared,
               {C("category", 40), C("cat_desc", 60)},
               {tag("category", "category")}});
  t.push_back({"scategory", Home::Shared,
               {C("category", 40), C("cat_desc", 60)},
               {tag("category", "category")}});
  t.push_back({"location", Home::Shared,
               {C("location", 40), C("loc_desc", 60)},
               {tag("location", "location")}});
  t.push_back({"expcat", Home::Shared,
               {C("categoryid", 15), C("desc", 40)},
               {tag("categoryid", "categoryid")}});
  t.push_back({"exptype", Home::Shared,
               {C("expenstype", 20), C("desc", 40)},
               {tag("expenstype", "expenstype")}});
  t.push_back({"expense", Home::Shared,
               {N("expenseid", 10), C("employeeid", 15), C("app_id", 30), C("categoryid", 15),
                C("expenstype", 20), M("purposeexp"), N("amtspent", 12, 2), M("descexpens"),
                D("datepurch"), D("datesubmit"), N("advamount", 12, 2), C("pymtmethod", 15)},
               {tag("expenseid", "expenseid")}});
  t.push_back({"prof", Home::Shared,
               {M("s1"), M("s2"), M("s3"), M("s4"), M("s5"), M("s6"), M("s7"), M("s8"),
                I("update")},
               {}});
  t.push_back({"words1", Home::Shared, {C("word", kWords1Width)}, {tag("TEXT", "word")}});
  t.push_back({"words2", Home::Shared, {C("word", kWords2Width)}, {tag("TEXT", "word")}});
  t.push_back({"words3", Home::Shared, {C("word", kWords3Width)}, {tag("TEXT", "word")}});
  t.push_back({"errorlog", Home::Shared,
               {T("datetime"), C("error", 5), M("message"), M("message1"), C("program", 50),
                C("lineno", 5), M("what")},
               {tag("datetime", "datetime")}});
  // temp is a file copy of database, made while a collection is created.
  t.push_back({"temp", Home::Shared,
               {C("database", 30), C("descript", 40)},
               {tag("database", "database")}});
  t.push_back({"dirtemp", Home::Shared,
               {C("filename", 50), N("size", 9), D("date"), C("time", 20), C("attrib", 10)},
               {}});

  // -- Outside the data folder
  t.push_back({"network", Home::Outside, {C("location", 254)}, {}});
  return t;
}

}  // namespace

bool TableSchema::hasMemo() const {
  return std::any_of(fields.begin(), fields.end(),
                     [](const FieldDef& f) { return f.type == FieldType::Memo; });
}

std::vector<std::string> TableSchema::extensions() const {
  std::vector<std::string> e{"dbf"};
  if (!tags.empty()) e.push_back("cdx");
  if (hasMemo()) e.push_back("fpt");
  return e;
}

const FieldDef* TableSchema::field(std::string_view n) const {
  for (const auto& f : fields)
    if (iequal(f.name, n)) return &f;
  return nullptr;
}

const std::vector<TableSchema>& tables() {
  static const std::vector<TableSchema> all = build();
  return all;
}

const TableSchema* schema(std::string_view name) {
  for (const auto& s : tables())
    if (iequal(s.name, name)) return &s;
  return nullptr;
}

const std::vector<std::string>& seededSharedTables() {
  static const std::vector<std::string> v{"database", "prof",   "category", "scategory",
                                          "location", "company", "expcat",  "exptype",
                                          "expense",  "words1", "words2",   "words3"};
  return v;
}

const std::vector<std::string>& collectionTables() {
  static const std::vector<std::string> v{"object", "labels", "preferences"};
  return v;
}

const std::vector<std::string>& ownedCollectionTables() {
  static const std::vector<std::string> v = [] {
    std::vector<std::string> out;
    for (const TableSchema& s : tables())
      if (s.home == Home::Collection) out.push_back(s.name);
    return out;
  }();
  return v;
}

const std::vector<std::string>& openCollectionTables() {
  static const std::vector<std::string> v{"company",  "database",  "expense",
                                          "expcat",   "exptype",   "category",
                                          "scategory", "location", "preferences",
                                          "labels",   "object"};
  return v;
}

xbase::Status createTable(std::string_view name, const std::string& folder) {
  const TableSchema* s = schema(name);
  if (!s)
    return {xbase::Err::InvalidArgument, "No table layout named " + std::string(name)};
  return xbase::Table::create(tableFile(*s, folder), s->fields, s->tags);
}

std::string tableFile(const TableSchema& s, const std::string& folder) {
  if (folder.empty()) return s.name + ".dbf";
  return folder + (folder.back() == '/' ? "" : "/") + s.name + ".dbf";
}

xbase::Status rebuildIndex(std::string_view name, const std::string& dbfPath) {
  const TableSchema* s = schema(name);
  if (!s) return {xbase::Err::InvalidArgument, "No table layout named " + std::string(name)};
  if (s->tags.empty()) return {xbase::Err::InvalidArgument, "Table " + s->name + " has no index tags", dbfPath};
  return xbase::Table::rebuildIndex(dbfPath, s->tags);
}

}  // namespace lumivel::data
