// A small open collection for the search tests: object, preferences,
// labels and category made from the data layer's layouts in a temporary
// folder and opened in a workspace that globals() points at.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/schema.h"
#include "platform/globals.h"
#include "xbase/table.h"
#include "../status_check.h"

namespace searchfixture {

inline void check(const xbase::Status& s) {
  if (!s.ok()) throw std::runtime_error("fixture: " + s.toString());
}

// One object: any field of `object` by name; numbers for the numeric ones.
struct Obj {
  std::map<std::string, std::string> text;
  std::map<std::string, double> number;
  bool deleted = false;
};

class Collection {
 public:
  explicit Collection(std::vector<std::string> categories = {"Art", "Coins", "Silverware"},
                      bool useNumber = false)
      : useNumber_(useNumber) {
    folder_ = dir_.path().toStdString() + "/";
    for (const char* t : {"object", "preferences", "labels", "category", "scategory", "location"})
      check(lumivel::data::createTable(t, folder_));
    std::unique_ptr<xbase::Table> t;
    check(xbase::Table::open(folder_ + "category.dbf", xbase::OpenMode::Exclusive, &t));
    for (const auto& c : categories) {
      check(t->appendBlank());
      check(t->replace("category", c));
    }
    check(xbase::Table::open(folder_ + "preferences.dbf", xbase::OpenMode::Exclusive, &t));
    check(t->appendBlank());
    check(t->replace("use_number", useNumber));
    check(xbase::Table::open(folder_ + "labels.dbf", xbase::OpenMode::Exclusive, &t));
    check(t->appendBlank());
    t.reset();
    open();
  }
  ~Collection() {
    lumivel::globals().workspace = nullptr;
    ws_.reset();
  }

  void open() {
    lumivel::globals().workspace = nullptr;
    ws_ = std::make_unique<xbase::Workspace>();
    for (const char* t : {"category", "scategory", "location", "preferences", "labels", "object"})
      check(ws_->use(folder_ + t + ".dbf", xbase::OpenMode::Exclusive, t));
    MUST(ws_->area("category")->setOrder("category"));
    MUST(ws_->area("scategory")->setOrder("category"));
    MUST(ws_->area("location")->setOrder("location"));
    for (const char* t : {"category", "scategory", "location"}) MUST(ws_->area(t)->goTop());
    MUST(ws_->area("object")->setOrder(useNumber_ ? "id_own" : "id"));
    MUST(ws_->area("object")->goTop());
    MUST(ws_->select("object"));
    lumivel::globals().workspace = ws_.get();
    lumivel::globals().global = QStringLiteral("Testing");
  }

  xbase::Workspace& workspace() { return *ws_; }
  xbase::Table* table(const char* alias) const { return ws_->area(alias); }
  xbase::Table* object() const { return table("object"); }
  const std::string& folder() const { return folder_; }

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
  QTemporaryDir dir_;
  std::string folder_;
  bool useNumber_ = false;
  std::unique_ptr<xbase::Workspace> ws_;
};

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
