// Expressions of report definitions.
//
//   expr    -> or
//   or      -> and { (OR | .OR. | "||") and }
//   and     -> not { (AND | .AND. | "&&") not }
//   not     -> (NOT | .NOT. | "!") not | compare
//   compare -> sum [ ("=" | "==" | "!=" | "<>" | "<" | "<=" | ">" | ">=") sum ]
//   sum     -> product { ("+" | "-") product }
//   product -> unary { ("*" | "/" | "%") unary }
//   unary   -> "-" unary | primary
//   primary -> number | string | .T. | .F. | name [ "." name ] | name "(" [expr {"," expr}] ")"
//            | "(" expr ")"
//
// Strings are quoted with ' or ". Names are resolved once, when a report
// starts, against the row source, the report's variables and the context;
// evaluation then only indexes. Values are QVariants: QString, double, bool,
// QDate, QDateTime, or null for blank.
#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <stdexcept>
#include <vector>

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

// Raised while evaluating (type mismatch, bad argument); the engine turns it
// into a status with the definition's file and line.
struct EvalError : std::runtime_error {
  explicit EvalError(const QString& m) : std::runtime_error(m.toStdString()) {}
};

class Expression {
 public:
  // Parses `text`. On a syntax error returns null and sets *error (with the
  // column, 1-based, where it was noticed).
  static std::unique_ptr<Expression> parse(const QString& text, QString* error);
  ~Expression();

  const QString& text() const { return text_; }
  // Every name the expression uses, lower case, as written.
  std::vector<QString> names() const;
  // Resolves every name; returns false and the first unknown name otherwise.
  bool bind(const NameScope& scope, QString* unknown);
  // REQUIRES: bind() succeeded with a scope that is still alive.
  QVariant evaluate() const;

  struct Node;

 private:
  Expression() = default;
  QString text_;
  std::unique_ptr<Node> root_;
  const NameScope* scope_ = nullptr;
};

// Printing helpers shared by expressions and fields.
bool isBlank(const QVariant& v);  // null, blank string, zero, empty date, false
bool truthOf(const QVariant& v);  // logical value for "print when" and iif()
QString displayText(const QVariant& v);  // how a field prints a value by default
double numberOf(const QVariant& v);
QString moneyText(double v, int decimals = 2);  // 1,234,567.89

}  // namespace reports
