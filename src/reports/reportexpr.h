// Expressions of report definitions: xBase expressions (see
// xbase/expression.h for operators, functions and error numbers), plus
// money(n[, decimals]) for amounts with thousands separators.
//
// Names are resolved once, when a report starts, against the row source, the
// report's variables and the context; evaluation then only indexes. Values
// are QVariants: QString, double, bool, QDate, QDateTime, or null for blank.
// Text crosses into the expressions in the tables' code page.
#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <stdexcept>
#include <vector>

#include "xbase/expression.h"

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

// Raised while evaluating (type mismatch, bad argument, division by zero);
// the engine turns it into a status with the definition's file and line.
struct EvalError : std::runtime_error {
  EvalError(int n, const QString& m, int c = 0) : std::runtime_error(m.toStdString()), number(n), column(c) {}
  explicit EvalError(const QString& m) : EvalError(107, m) {}
  int number;  // xBase error number
  int column;  // 1-based column in the expression, 0 when not known
};

// Why an expression could not be bound: unknown name (12, with the name),
// unknown function (1), argument count (11), operands that never fit (107).
struct BindError {
  int number = 0;
  QString message;
  int column = 0;
  QString name;  // the unknown name, lower case, for 12
};

// An expression of a definition, parsed and evaluated by the one expression
// core of the table store (xbase/expression.h); this binds its names to the
// report's rows, variables and context, and carries values as QVariants.
class Expression {
 public:
  // Parses `text`. On a syntax error returns null and sets *error (with the
  // column, 1-based, where it was noticed; also in *column when given).
  static std::unique_ptr<Expression> parse(const QString& text, QString* error, int* column = nullptr);
  ~Expression();

  const QString& text() const { return text_; }
  // Every name the expression uses, lower case, as written.
  std::vector<QString> names() const;
  // Resolves every name and function; false with the reason otherwise.
  bool bind(const NameScope& scope, BindError* error);
  // The same; *unknown gets the first unknown name (or the reason's text).
  bool bind(const NameScope& scope, QString* unknown);
  // REQUIRES: bind() succeeded with a scope that is still alive.
  // Throws EvalError.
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
double numberOf(const QVariant& v);
QString moneyText(double v, int decimals = 2);  // 1,234,567.89

}  // namespace reports
