// A small open collection for the object tests: the six tables the object
// screens use, created in a temporary folder with the collection's layouts
// and opened in a workspace that globals() points at.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "data/schema.h"
#include "platform/globals.h"
#include "xbase/table.h"
#include "../status_check.h"

namespace fixture {

// The defaults give automatic numbering without subcategories, counters at 1 and exclusive tables.
// The counters are not adjusted by addObject, so a test that adds objects by hand and then uses
// Add New sets them itself.
struct Options {
  bool useNumber = false;
  bool useSub = false;
  bool draft = false;
  double nextserial = 1;
  double nextobjno = 1;
  // The names are given out of alphabetical order on purpose of the tag order: sorted, the first
  // entries become Art, Gold and Attic.
  std::vector<std::string> categories{"Coins", "Art"};
  std::vector<std::string> subcategories{"Silver", "Gold"};
  std::vector<std::string> locations{"Vault", "Attic"};
  bool catsubTag = true;
  xbase::OpenMode mode = xbase::OpenMode::Exclusive;
};

// The constructor creates the tables, fills them through short exclusive opens and then calls
// open, which publishes the workspace in globals(). That pointer is global, so one Collection at a
// time can be the current one, and it must outlive the forms that use it.
class Collection {
 public:
  explicit Collection(const Options& o = {}) : options_(o) {
    const std::string d = dir_.path().toStdString() + "/";
    folder_ = d;
    // The layouts are the data layer's own, so the screens are tried
    // against the tables the program really has.
    for (const char* t : {"object", "preferences", "labels", "category", "scategory", "location"})
      check(lumivel::data::createTable(t, d));
    // Removes the tag from the object table, for trying the screens on a collection that lacks it.
    if (!o.catsubTag) {
      std::unique_ptr<xbase::Table> t;
      check(xbase::Table::open(d + "object.dbf", xbase::OpenMode::Exclusive, &t));
      check(t->deleteTag("catsub"));
    }
    fillList("category", "category", o.categories);
    fillList("scategory", "category", o.subcategories);
    fillList("location", "location", o.locations);
    {
      std::unique_ptr<xbase::Table> p;
      check(xbase::Table::open(d + "preferences.dbf", xbase::OpenMode::Exclusive, &p));
      check(p->appendBlank());
      check(p->replace("use_sub", o.useSub));
      check(p->replace("use_number", o.useNumber));
      check(p->replace("draft", o.draft));
      check(p->replace("nextobjno", o.nextobjno));
      check(p->replace("nextserial", o.nextserial));
    }
    {
      std::unique_ptr<xbase::Table> l;
      check(xbase::Table::open(d + "labels.dbf", xbase::OpenMode::Exclusive, &l));
      check(l->appendBlank());
    }
    open();
  }
  // The global pointer is cleared before the workspace goes, so nothing can reach closed tables
  // through it. The temporary folder is removed afterwards, with the members.
  ~Collection() {
    lumivel::globals().workspace = nullptr;
    ws_.reset();
  }

  // (Re)opens the six tables as the data layer does: lists in their tag
  // order, object by id (or id_own under own numbering), first record.
  void open() {
    lumivel::globals().workspace = nullptr;
    // The assignment destroys the old workspace before the loop below opens the files, which
    // matters when they are held exclusively.
    ws_ = std::make_unique<xbase::Workspace>();
    for (const char* t : {"category", "scategory", "location", "preferences", "labels", "object"})
      check(ws_->use(folder_ + t + ".dbf", options_.mode, t));
    MUST(ws_->area("category")->setOrder("category"));
    MUST(ws_->area("scategory")->setOrder("category"));
    MUST(ws_->area("location")->setOrder("location"));
    for (const char* t : {"category", "scategory", "location"}) MUST(ws_->area(t)->goTop());
    xbase::Table* obj = ws_->area("object");
    MUST(obj->setOrder(options_.useNumber ? "id_own" : "id"));
    MUST(obj->goTop());
    // Leaves object as the selected area, whatever the steps above touched.
    MUST(ws_->select("object"));
    lumivel::globals().workspace = ws_.get();
    lumivel::globals().global = QStringLiteral("Testing");
  }
  // The new mode is kept in options_, so a later open uses it too. Table pointers taken before
  // this call belong to the destroyed workspace and must be fetched again.
  void reopen(xbase::OpenMode mode) {
    options_.mode = mode;
    open();
  }
  void close() {
    lumivel::globals().workspace = nullptr;
    ws_.reset();
  }

  xbase::Workspace& workspace() { return *ws_; }
  xbase::Table* table(const char* alias) const { return ws_->area(alias); }
  xbase::Table* object() const { return table("object"); }
  const std::string& folder() const { return folder_; }

  // Adds an object directly (not through the form) and returns its recno.
  std::uint32_t addObject(double serial, double id, const std::string& category,
                          const std::string& subcat = {}, const std::string& type = {},
                          const std::string& own = {}) {
    // The new record stays current afterwards, so tests call goTop before showing a form that
    // should start on the first object.
    xbase::Table* t = object();
    check(t->appendBlank());
    check(t->replace("serialno", serial));
    check(t->replace("id", id));
    check(t->replace("category", category));
    check(t->replace("subcat", subcat));
    if (!type.empty()) check(t->replace("type", type));
    if (!own.empty()) check(t->replace("id_own", own));
    const std::uint32_t rec = t->recno();
    // Releases the locks left by the writes, so a later lock check sees just what the form did.
    if (t->mode() == xbase::OpenMode::Shared) MUST(t->unlockAll());
    return rec;
  }

  double pref(const char* field) const {
    xbase::Table* p = table("preferences");
    MUST(p->goTop());
    return p->getNumber(field);
  }
  void setLabel(const char* field, const std::string& value) {
    xbase::Table* l = table("labels");
    MUST(l->goTop());
    check(l->replace(field, value));
  }

  // Throws, so a failed step ends the construction and no test runs on a half-built collection.
  static void check(const xbase::Status& s) {
    if (!s.ok()) throw std::runtime_error("fixture: " + s.toString());
  }

 private:
  // Opens the table for itself and closes it on return, so it has to run before open takes the
  // files. An empty list of names leaves the table without records.
  void fillList(const char* table, const char* field, const std::vector<std::string>& names) {
    std::unique_ptr<xbase::Table> t;
    check(xbase::Table::open(folder_ + table + ".dbf", xbase::OpenMode::Exclusive, &t));
    for (const auto& n : names) {
      check(t->appendBlank());
      check(t->replace(field, n));
    }
  }

  Options options_;
  QTemporaryDir dir_;
  std::string folder_;
  std::unique_ptr<xbase::Workspace> ws_;
};

}  // namespace fixture
