// The open collection of the search tests: the object tests' collection
// (the data layer's layouts in a temporary folder, opened in a workspace that
// globals() points at), with objects given field by field.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QPixmap>
#include <QProcess>
#include <QStringList>
#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "search/query.h"
#include "xbase/table.h"
#include "../objects/objects_fixture.h"

namespace searchfixture {

inline void check(const xbase::Status& s) { fixture::Collection::check(s); }

// One object: any field of `object` by name; numbers for the numeric ones.
struct Obj {
  std::map<std::string, std::string> text;
  std::map<std::string, double> number;
  bool deleted = false;
};

// The object tests' collection with the categories given and no
// subcategories or locations.
class Collection : public fixture::Collection {
 public:
  explicit Collection(std::vector<std::string> categories = {"Art", "Coins", "Silverware"},
                      bool useNumber = false)
      : fixture::Collection(options(std::move(categories), useNumber)) {}

  // Appends an object; serialno and id default to the next record number.
  std::uint32_t add(const Obj& o) {
    xbase::Table* t = object();
    const double n = t->recordCount() + 1;
    check(t->appendBlank());
    check(t->replace("serialno", n));
    check(t->replace("id", n));
    for (const auto& [f, v] : o.text) check(t->replace(f, v));
    for (const auto& [f, v] : o.number) {
      if (t->fields()[t->fieldIndex(f)].type == xbase::FieldType::Currency)
        check(t->replace(f, xbase::Currency::fromDouble(v)));
      else
        check(t->replace(f, v));
    }
    if (o.deleted) check(t->markDeleted());
    check(t->flush());
    const std::uint32_t rec = t->recno();
    check(t->goTop());
    return rec;
  }
  // Both write through at once.
  void setLabel(const char* field, const std::string& value) {
    xbase::Table* l = table("labels");
    check(l->goTop());
    check(l->replace(field, value));
    check(l->flush());
  }
  void setPreference(const char* field, bool v) {
    xbase::Table* p = table("preferences");
    check(p->goTop());
    check(p->replace(field, v));
    check(p->flush());
  }

 private:
  static fixture::Options options(std::vector<std::string> categories, bool useNumber) {
    fixture::Options o;
    o.useNumber = useNumber;
    o.categories = std::move(categories);
    o.subcategories.clear();
    o.locations.clear();
    return o;
  }
};

// With LUMIVEL_SCREENSHOT_DIR set, keeps a picture of `w` there for looking at.
inline void screenshot(QWidget* w, const char* name) {
  const QString dir = qEnvironmentVariable("LUMIVEL_SCREENSHOT_DIR");
  if (!dir.isEmpty()) w->grab().save(dir + "/" + name + ".png");
}

// Python's csv module's reading of `path` (an outside reader of the files
// we write), as rows of strings.
inline QList<QStringList> readCsvWithPython(const QString& path) {
  QProcess p;
  p.start("python3", {"-c",
                      "import csv, json, sys\n"
                      "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                      "    print(json.dumps(list(csv.reader(f))))\n",
                      path});
  p.waitForFinished(30000);
  QList<QStringList> rows;
  for (const QJsonValue& r : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
    QStringList row;
    for (const QJsonValue& v : r.toArray()) row << v.toString();
    rows << row;
  }
  return rows;
}

// serialno of every row of a search result, in its order.
inline std::vector<int> serials(lumivel::search::SearchResult* r) {
  std::vector<int> out;
  if (!r) return out;
  for (int row = 0; row < r->count(); ++row) out.push_back(r->serialno(row));
  return out;
}

// serialno of every record of `t` from the top, in its order.
inline std::vector<int> serials(xbase::Table* t) {
  std::vector<int> out;
  if (!t) return out;
  check(t->goTop());
  while (!t->eof()) {
    out.push_back(int(t->getNumber("serialno")));
    check(t->skip(1));
  }
  return out;
}

}  // namespace searchfixture
