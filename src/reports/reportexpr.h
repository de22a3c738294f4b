// Expressions of report definitions: xBase expressions (see
// xbase/expression.h for operators, functions and error numbers), plus
// money(n[, decimals]) for amounts with thousands separators.
//
// Failures are xbase::Status values whose messages are UTF-8 text (they quote
// the expression as written); evaluation throws the failed Status (type
// mismatch, bad argument, division by zero), and the engine adds the
// definition's file and line.
//
// Names are resolved once, when a report starts, against the row source, the
// report's variables and the context; evaluation then only indexes. Values
// are QVariants: QString, double, bool, QDate, QDateTime, or null for blank.
// Text crosses into the expressions in the tables' code page.
#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

#include "xbase/expression.h"
#include "xbase/status.h"

namespace reports {

// Where a resolved name's value comes from; the meaning of `index` belongs
// to the resolver that made it.
struct NameRef {
  int space = -1;
  int index = -1;
};

class NameScope {
 public:
  virtual ~NameScope() = default;
  // `name` is lower case, possibly qualified ("company.firstname").
  virtual bool resolve(const QString& name, NameRef* ref) const = 0;
  virtual QVariant valueOf(const NameRef& ref) const = 0;
};

// An expression of a definition, parsed and evaluated by the one expression
// core of the table store (xbase/expression.h); this binds its names to the
// report's rows, variables and context, and carries values as QVariants.
class Expression {
 public:
  // Parses `text` into *out. On a syntax error *out is null and the status
  // names the position (its column, 1-based, is where it was noticed).
  static xbase::Status parse(const QString& text, std::unique_ptr<Expression>* out);
  ~Expression();

  const QString& text() const { return text_; }
  // Every name the expression uses, lower case, as written.
  std::vector<QString> names() const;
  // Resolves every name and function: an unknown name (12), an unknown
  // function (1), an argument count (11), operands that never fit (107).
  xbase::Status bind(const NameScope& scope);
  // The first name `scope` does not know, lower case as written; "" when none.
  QString unknownName(const NameScope& scope) const;
  // REQUIRES: bind() succeeded with a scope that is still alive.
  // Throws the failed xbase::Status.
  QVariant evaluate() const;

  class Binding;

 private:
  Expression();
  QString text_;
  std::unique_ptr<xbase::Expression> core_;
  std::unique_ptr<Binding> binding_;
};

// Printing helpers shared by expressions and fields.
bool isBlank(const QVariant& v);  // null, blank string, zero, empty date, false
bool truthOf(const QVariant& v);  // logical value for "print when" and iif()
QString displayText(const QVariant& v);  // how a field prints a value by default
double numberOf(const QVariant& v);  // throws a failed xbase::Status (107) for text or dates
QString moneyText(double v, int decimals = 2);  // 1,234,567.89

}  // namespace reports
