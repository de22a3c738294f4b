// A small shared ledger for the expense tests: `expcat`, `exptype` and
// `expense` with the data layer's layouts in a temporary sharedfiles
// folder, open in the program's work areas under their own names.
#pragma once

#include <QDate>
#include <QList>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "data/collection.h"
#include "data/schema.h"
#include "data/tables.h"
#include "errors/errhand.h"
#include "expenses/expensedates.h"
#include "platform/dbftext.h"
#include "platform/globals.h"
#include "platform/statusmessages.h"
#include "platform/testing.h"
#include "xbase/table.h"

namespace fixture {

inline void check(const xbase::Status& s) {
  if (!s.ok()) QTest::qFail(s.toString().c_str(), __FILE__, __LINE__);
}

struct Expense {
  int id = 0;
  std::string category;
  std::string type;
  double amount = 0;  // written as the table writes it
  QDate bought;
  std::string purpose{};  // optional, like advance
  double advance = 0;
};

class Ledger {
 public:
  explicit Ledger(xbase::OpenMode mode = xbase::OpenMode::Exclusive) : mode_(mode) {
    lumivel::globals()._datafolder = dir_.path();
    shared_ = dir_.filePath("sharedfiles").toStdString();
    QDir().mkpath(QString::fromStdString(shared_));
    for (const char* t : {"expcat", "exptype", "expense"}) check(lumivel::data::createTable(t, shared_));
    open();
  }
  ~Ledger() { lumivel::data::closeAll(); }

  void open() {
    lumivel::data::closeAll();
    for (const char* t : {"expcat", "exptype", "expense"})
      check(lumivel::data::workspace().use(path(t), mode_, t));
    check(table("expcat")->setOrder("categoryid"));
    check(table("exptype")->setOrder("expenstype"));
    check(table("expense")->setOrder("expenseid"));
  }

  std::string path(const char* t) const { return shared_ + "/" + t + ".dbf"; }
  const std::string& folder() const { return shared_; }
  xbase::Table* table(const char* alias) const { return lumivel::data::area(alias); }

  void addCode(const char* alias, const char* field, const char* code, const char* desc) {
    xbase::Table* t = table(alias);
    lumivel::data::RecordEdit e = lumivel::data::RecordEdit::append(t);
    check(e.status());
    check(e.set(field, xbase::Value(std::string(code))));
    check(e.set("desc", xbase::Value(std::string(desc))));
    check(e.commit());
  }
  void addCategory(const char* code, const char* desc) { addCode("expcat", "categoryid", code, desc); }
  void addType(const char* code, const char* desc) { addCode("exptype", "expenstype", code, desc); }

  std::uint32_t add(const Expense& x) {
    xbase::Table* t = table("expense");
    lumivel::data::RecordEdit e = lumivel::data::RecordEdit::append(t);
    check(e.status());
    const std::uint32_t rec = e.recno();
    check(e.set("expenseid", double(x.id)));
    check(e.set("categoryid", xbase::Value(x.category)));
    check(e.set("expenstype", xbase::Value(x.type)));
    check(e.set("amtspent", x.amount));
    check(e.set("advamount", x.advance));
    check(e.set("datepurch", lumivel::expenses::toTableDate(x.bought)));
    check(e.set("purposeexp", xbase::Value(x.purpose)));
    check(e.commit());
    return rec;
  }

 private:
  QTemporaryDir dir_;
  std::string shared_;
  xbase::OpenMode mode_;
};

// What the tests of the expense screens share: scripted answers, the errors
// reported, and for each test a new ledger holding the categories TRAVEL
// and FEES.
class ScreenTestBase : public QObject {
 protected:
  lumivel::ScriptedInteraction* script_ = nullptr;
  std::unique_ptr<Ledger> ledger_;
  QList<lumivel::ErrorInfo> errors_;
  std::unique_ptr<lumivel::ScopedErrorHandler> handler_;

  // For init(): nothing left of an earlier test.
  void startLedger() {
    script_ = lumivel::testing::installScript();
    lumivel::clearStatusLog();
    errors_.clear();
    handler_ = std::make_unique<lumivel::ScopedErrorHandler>([this](const lumivel::ErrorInfo& e) { errors_ << e; });
    ledger_.reset();  // a failed test may have left its ledger
    ledger_ = std::make_unique<Ledger>();
    ledger_->addCategory("TRAVEL", "Travel and lodging");
    ledger_->addCategory("FEES", "Appraisal fees");
  }
};

}  // namespace fixture
