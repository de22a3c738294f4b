// xBase expressions: a recursive-descent parser to a tree that is bound once
// to its names and then evaluated, straight over raw record bytes for record
// fields. Character results can be appended without going through a Value,
// which is how index keys are built.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

#include "bytes.h"
#include "expr_impl.h"
#include "sys.h"
#include "keys.h"
#include "numtext.h"
#include "table_impl.h"

namespace xbase {
namespace exprtree {

using Rec = const std::uint8_t*;

struct Ctx {
  Rec rec;
  const Names* names;
};

// A failure while evaluating; caught by Expression::evaluate().
struct Failure {
  Status status;
};

[[noreturn]] void raise(Err code, const std::string& message, int col) {
  Status s(code, message);
  s.setColumn(col);
  throw Failure{std::move(s)};
}

[[noreturn]] void mismatch(int col) { raise(Err::TypeMismatch, "Operator/operand type mismatch.", col); }
[[noreturn]] void badArgument(int col) {
  raise(Err::InvalidArgument, "Function argument value, type, or count is invalid.", col);
}

bool isNumeric(FieldType t) {
  return t == FieldType::Numeric || t == FieldType::Float || t == FieldType::Currency ||
         t == FieldType::Integer;
}

// The kind of a value: C, N, L, D, T, or 0 for blank.
char kindOf(const Value& v) {
  switch (v.index()) {
    case 1: return 'C';
    case 2: case 3: case 4: return 'N';
    case 5: return 'L';
    case 6: return 'D';
    case 7: return 'T';
    default: return 0;
  }
}

char kindOf(FieldType t) {
  if (isNumeric(t)) return 'N';
  switch (t) {
    case FieldType::Character: case FieldType::Memo: return 'C';
    case FieldType::Logical: return 'L';
    case FieldType::Date: return 'D';
    case FieldType::DateTime: return 'T';
    default: return 0;
  }
}

double num(const Value& v, int col) {
  switch (v.index()) {
    case 0: return 0;
    case 2: return std::get<double>(v);
    case 3: return std::get<std::int32_t>(v);
    case 4: return std::get<Currency>(v).toDouble();
    default: mismatch(col);
  }
}

const std::string& str(const Value& v, int col) {
  static const std::string empty;
  if (auto p = std::get_if<std::string>(&v)) return *p;
  if (v.index() == 0) return empty;
  mismatch(col);
}

bool logic(const Value& v, int col) {
  if (auto p = std::get_if<bool>(&v)) return *p;
  if (v.index() == 0) return false;
  mismatch(col);
}

// Dates as (day, milliseconds); blank is day 0.
void moment(const Value& v, int col, std::int32_t* day, std::int32_t* ms) {
  *ms = 0;
  if (auto p = std::get_if<Date>(&v)) {
    *day = p->julian;
  } else if (auto t = std::get_if<DateTime>(&v)) {
    *day = t->julian;
    *ms = t->millis;
  } else if (v.index() == 0) {
    *day = 0;
  } else {
    mismatch(col);
  }
}

std::int32_t dayOf(const Value& v, int col) {
  std::int32_t d, ms;
  moment(v, col, &d, &ms);
  return d;
}

std::int32_t le32(Rec p) { return static_cast<std::int32_t>(rd32le(p)); }

// A numeral as numeric fields hold them ("-123.45", blanks after it at
// most) of up to 15 digits: its digits and its power of ten are exact
// doubles, so the one division rounds as strtod() does. Anything else
// (exponents, more digits) is left to numtext::parse().
bool plainNumeral(const char* s, double* out) {
  static constexpr double kTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  std::uint64_t m = 0;
  int digits = 0, decimals = -1;
  for (;; ++s) {
    if (*s >= '0' && *s <= '9') {
      m = m * 10 + static_cast<std::uint64_t>(*s - '0');
      ++digits;
      if (decimals >= 0) ++decimals;
    } else if (*s == '.' && decimals < 0) {
      decimals = 0;
    } else {
      break;
    }
  }
  while (*s == ' ') ++s;
  if (*s || digits == 0 || digits > 15) return false;
  const double v = static_cast<double>(m) / kTen[decimals > 0 ? decimals : 0];
  *out = negative ? -v : v;
  return true;
}

void rtrim(std::string* s) {
  while (!s->empty() && s->back() == ' ') s->pop_back();
}

struct Node {
  FieldType type = FieldType::Character;
  bool typed = false;  // type (and width, for character results) known before evaluation
  int width = 0;
  int col = 0;  // 1-based column where the node's text starts
  std::vector<std::unique_ptr<Node>> kids;

  virtual ~Node() = default;
  virtual Value eval(const Ctx& c) const = 0;
  // Appends a character result; the default goes through eval().
  virtual void chars(const Ctx& c, std::string* out) const { out->append(str(eval(c), col)); }
  virtual Status bind(const Names& names) {
    for (auto& k : kids)
      if (Status s = k->bind(names); !s.ok()) return s;
    return settle();
  }
  // Works out the node's type once its children are bound.
  virtual Status settle() { return Status::OK(); }
  virtual void collect(std::vector<std::string>* names) const {
    for (const auto& k : kids) k->collect(names);
  }
  virtual void collectFields(std::vector<int>* out) const {
    for (const auto& k : kids) k->collectFields(out);
  }
  virtual const Value* constant() const { return nullptr; }

  void setType(FieldType t, int w = 0) {
    type = t;
    typed = true;
    width = w;
  }
  bool isChar() const { return typed && type == FieldType::Character; }
  char kind() const { return typed ? kindOf(type) : 0; }
};
using NodeP = std::unique_ptr<Node>;

Status error(Err code, const std::string& message, int col) {
  Status s(code, message);
  s.setColumn(col);
  return s;
}

Status mismatchAt(int col) { return error(Err::TypeMismatch, "Operator/operand type mismatch.", col); }

// ---- Leaves ------------------------------------------------------------------

struct ConstNode : Node {
  Value v;
  Value eval(const Ctx&) const override { return v; }
  void chars(const Ctx&, std::string* out) const override {
    if (auto p = std::get_if<std::string>(&v)) out->append(*p);
    else Node::chars({}, out);
  }
  const Value* constant() const override { return &v; }
};

// A name: a field read straight from the raw record, or whatever the
// binding gives for it.
struct NameNode : Node {
  std::string name;
  NameRef ref;
  const Names* names = nullptr;

  Status bind(const Names& n) override {
    names = &n;
    if (!n.resolve(name, &ref)) return error(Err::FieldNotFound, n.notFound(name), col);
    if (ref.fieldType) {
      switch (ref.fieldType) {
        case 'C': setType(FieldType::Character, ref.length); break;
        case 'N': case 'B': setType(FieldType::Numeric); break;
        case 'F': setType(FieldType::Float); break;
        case 'I': setType(FieldType::Integer); break;
        case 'Y': setType(FieldType::Currency); break;
        case 'D': setType(FieldType::Date); break;
        case 'T': case '@': setType(FieldType::DateTime); break;
        case 'L': setType(FieldType::Logical); break;
        default: return error(Err::BadExpression, "Field " + name + " cannot be used in this expression.", col);
      }
    } else if (ref.typed) {
      setType(ref.type, ref.type == FieldType::Character ? ref.width : 0);
      if (ref.type == FieldType::Memo) {
        type = FieldType::Character;
        typed = false;  // width unknown
      }
    }
    return Status::OK();
  }

  Value eval(const Ctx& c) const override {
    if (!ref.fieldType || !c.rec) {
      Value v;
      Status s = names->read(ref, &v);
      if (!s.ok()) {
        if (!s.column()) s.setColumn(col);
        throw Failure{std::move(s)};
      }
      return v;
    }
    Rec p = c.rec + ref.offset;
    const int len = ref.length;
    switch (ref.fieldType) {
      case 'C':
        return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len));
      case 'N': case 'F': case 'B': {
        char buf[64];
        int n = std::min(len, 63);
        std::memcpy(buf, p, static_cast<std::size_t>(n));
        buf[n] = 0;
        char* s = buf;
        while (*s == ' ') ++s;
        if (!*s) return std::monostate{};
        double d;
        if (plainNumeral(s, &d)) return d;
        return numtext::parse(s);
      }
      case 'I':
        return le32(p);
      case 'Y': {
        std::uint64_t u = 0;
        for (int i = 7; i >= 0; --i) u = (u << 8) | p[i];
        return Currency{static_cast<std::int64_t>(u)};
      }
      case 'D':
        return Date{keys::julianFromDtos(reinterpret_cast<const char*>(p))};
      case 'T': case '@':
        return DateTime{le32(p), le32(p + 4)};
      case 'L':
        switch (p[0]) {
          case 'T': case 't': case 'Y': case 'y': return true;
          case 'F': case 'f': case 'N': case 'n': return false;
          default: return std::monostate{};
        }
      default:
        return std::monostate{};
    }
  }
  void chars(const Ctx& c, std::string* out) const override {
    if (ref.fieldType == 'C' && c.rec)
      out->append(reinterpret_cast<const char*>(c.rec + ref.offset), static_cast<std::size_t>(ref.length));
    else
      Node::chars(c, out);
  }
  void collect(std::vector<std::string>* out) const override { out->push_back(name); }
  void collectFields(std::vector<int>* out) const override {
    if (ref.fieldType) out->push_back(ref.index);
  }
};

// ---- Operators -----------------------------------------------------------------

enum class Op { Add, Sub, Mul, Div, Mod, Pow, Eq, ExactEq, Ne, Lt, Le, Gt, Ge, Contains, And, Or, Not, Neg };

// -1, 0, 1 under xBase rules: `exactLeft` false means SET EXACT OFF for =.
int compareChars(const std::string& a, const std::string& b) {
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool equalNotExact(const std::string& a, const std::string& b) {
  return a.size() >= b.size() && a.compare(0, b.size(), b) == 0;
}

bool exactEqual(std::string a, std::string b) {
  rtrim(&a);
  rtrim(&b);
  return a == b;
}

// Orders two values of one kind (blank counts as the other's empty value).
int compareValues(const Value& a, const Value& b, int col) {
  char ka = kindOf(a), kb = kindOf(b);
  const char k = ka ? ka : kb;
  if (ka && kb && ka != kb && !((ka == 'D' || ka == 'T') && (kb == 'D' || kb == 'T'))) mismatch(col);
  switch (k) {
    case 0: return 0;
    case 'C': return compareChars(str(a, col), str(b, col));
    case 'N': {
      const double x = num(a, col), y = num(b, col);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    case 'L': return static_cast<int>(logic(a, col)) - static_cast<int>(logic(b, col));
    default: {
      std::int32_t da, ma, db, mb;
      moment(a, col, &da, &ma);
      moment(b, col, &db, &mb);
      if (da != db) return da < db ? -1 : 1;
      return ma < mb ? -1 : ma > mb ? 1 : 0;
    }
  }
}

bool equalValues(const Value& a, const Value& b, bool exact, int col) {
  if (kindOf(a) == 'C' || kindOf(b) == 'C') {
    const std::string& x = str(a, col);
    const std::string& y = str(b, col);
    return exact ? exactEqual(x, y) : equalNotExact(x, y);
  }
  return compareValues(a, b, col) == 0;
}

struct OpNode : Node {
  Op op;
  const Node& l() const { return *kids[0]; }
  const Node& r() const { return *kids[1]; }

  Status settle() override {
    const char a = kids[0]->kind();
    const char b = kids.size() > 1 ? kids[1]->kind() : 0;
    const bool known = kids[0]->typed && (kids.size() < 2 || kids[1]->typed);
    auto need = [&](char k) -> Status {
      for (const auto& kid : kids)
        if (kid->typed && kid->kind() != k) return mismatchAt(col);
      return Status::OK();
    };
    switch (op) {
      case Op::And: case Op::Or: case Op::Not:
        if (Status s = need('L'); !s.ok()) return s;
        setType(FieldType::Logical);
        return Status::OK();
      case Op::Neg: case Op::Mul: case Op::Div: case Op::Mod: case Op::Pow:
        if (Status s = need('N'); !s.ok()) return s;
        setType(FieldType::Numeric);
        return Status::OK();
      case Op::Contains:
        if (Status s = need('C'); !s.ok()) return s;
        setType(FieldType::Logical);
        return Status::OK();
      case Op::Eq: case Op::ExactEq: case Op::Ne: case Op::Lt: case Op::Le: case Op::Gt: case Op::Ge:
        if (known && a != b && !((a == 'D' || a == 'T') && (b == 'D' || b == 'T'))) return mismatchAt(col);
        setType(FieldType::Logical);
        return Status::OK();
      case Op::Add: case Op::Sub:
        if (!known) return Status::OK();  // found out when evaluated
        if (a == 'C' && b == 'C') setType(FieldType::Character, kids[0]->width + kids[1]->width);
        else if (a == 'N' && b == 'N') setType(FieldType::Numeric);
        else if ((a == 'D' || a == 'T') && b == 'N') setType(kids[0]->type);
        else if (op == Op::Add && a == 'N' && (b == 'D' || b == 'T')) setType(kids[1]->type);
        else if (op == Op::Sub && a == 'D' && b == 'D') setType(FieldType::Numeric);
        else if (op == Op::Sub && a == 'T' && b == 'T') setType(FieldType::Numeric);
        else return mismatchAt(col);
        return Status::OK();
    }
    return Status::OK();
  }

  Value eval(const Ctx& c) const override {
    switch (op) {
      case Op::And: return logic(l().eval(c), col) && logic(r().eval(c), col);
      case Op::Or: return logic(l().eval(c), col) || logic(r().eval(c), col);
      case Op::Not: return !logic(l().eval(c), col);
      case Op::Neg: return -num(l().eval(c), col);
      default: break;
    }
    if (isChar()) {
      std::string s;
      chars(c, &s);
      return s;
    }
    const Value a = l().eval(c), b = r().eval(c);
    switch (op) {
      case Op::Add: case Op::Sub: return addSub(a, b, c);
      case Op::Mul: return num(a, col) * num(b, col);
      case Op::Div: {
        const double y = num(b, col);
        if (y == 0) raise(Err::DivisionByZero, "Division by zero.", col);
        return num(a, col) / y;
      }
      case Op::Mod: {
        const double x = num(a, col), y = num(b, col);
        if (y == 0) raise(Err::DivisionByZero, "Division by zero.", col);
        // The sign follows the divisor, as MOD() and % do in xBase.
        return x - y * std::floor(x / y);
      }
      case Op::Pow: return std::pow(num(a, col), num(b, col));
      case Op::Contains: {
        const std::string& x = str(a, col);
        return !x.empty() && str(b, col).find(x) != std::string::npos;
      }
      case Op::Eq: return equalValues(a, b, false, col);
      case Op::ExactEq: return equalValues(a, b, true, col);
      case Op::Ne: return !equalValues(a, b, false, col);
      case Op::Lt: return compareValues(a, b, col) < 0;
      case Op::Le: return compareValues(a, b, col) <= 0;
      case Op::Gt: return compareValues(a, b, col) > 0;
      case Op::Ge: return compareValues(a, b, col) >= 0;
      default: return std::monostate{};
    }
  }

  Value addSub(const Value& a, const Value& b, const Ctx&) const {
    const char ka = kindOf(a), kb = kindOf(b);
    if (ka == 'C' || kb == 'C') {
      std::string x = str(a, col);
      const std::string& y = str(b, col);
      if (op == Op::Add) return x + y;
      return minusChars(x, y);
    }
    const bool plus = op == Op::Add;
    if (ka == 'D' && kb != 'D' && kb != 'T')
      return Date{dayOf(a, col) + static_cast<std::int32_t>(std::lround(plus ? num(b, col) : -num(b, col)))};
    if (plus && kb == 'D' && ka != 'T') return Date{dayOf(b, col) + static_cast<std::int32_t>(std::lround(num(a, col)))};
    if (ka == 'T' && kb != 'D' && kb != 'T') return shiftSeconds(std::get<DateTime>(a), plus ? num(b, col) : -num(b, col));
    if (plus && kb == 'T' && ka != 'D') return shiftSeconds(std::get<DateTime>(b), num(a, col));
    if (!plus && (ka == 'D' || ka == 'T') && ka == kb) {
      std::int32_t da, ma, db, mb;
      moment(a, col, &da, &ma);
      moment(b, col, &db, &mb);
      if (ka == 'D') return static_cast<double>(da - db);
      return (static_cast<double>(da - db) * 86400000.0 + (ma - mb)) / 1000.0;
    }
    if ((ka && ka != 'N') || (kb && kb != 'N')) mismatch(col);
    if (!ka && !kb) return std::monostate{};
    return plus ? num(a, col) + num(b, col) : num(a, col) - num(b, col);
  }

  static Value shiftSeconds(DateTime t, double seconds) {
    const double ms = static_cast<double>(t.julian) * 86400000.0 + t.millis + std::round(seconds * 1000.0);
    const double day = std::floor(ms / 86400000.0);
    return DateTime{static_cast<std::int32_t>(day), static_cast<std::int32_t>(ms - day * 86400000.0)};
  }

  // a - b: the trailing blanks of a move to the end of the result.
  static std::string minusChars(const std::string& a, const std::string& b) {
    std::size_t e = a.size();
    while (e > 0 && a[e - 1] == ' ') --e;
    std::string out(a, 0, e);
    out += b;
    out.append(a.size() - e, ' ');
    return out;
  }

  void chars(const Ctx& c, std::string* out) const override {
    if (!isChar()) return Node::chars(c, out);
    if (op == Op::Add) {
      l().chars(c, out);
      r().chars(c, out);
      return;
    }
    std::string a;
    l().chars(c, &a);
    std::size_t e = a.size();
    while (e > 0 && a[e - 1] == ' ') --e;
    out->append(a, 0, e);
    r().chars(c, out);
    out->append(a.size() - e, ' ');
  }
};

// ---- Functions -------------------------------------------------------------------

enum class Fn {
  Upper, Lower, AllTrim, LTrim, RTrim, Left, Right, Substr, Padr, Padl, Padc, Space, Replicate, Len,
  At, Chr, Asc, Str, Val, Transform, Dtos, Dtoc, Ctod, Ttoc, Date, DateTime, Time, Year, Month, Day,
  CMonth, Dow, Iif, Empty, IsNull, Nvl, Deleted, Recno, Round, Int, Abs, Max, Min, Mod, Between,
  Inlist, User
};

struct FnDef {
  const char* name;
  Fn fn;
  int minArgs, maxArgs;
};

// Exact names first; otherwise the first function the name abbreviates
// (four letters at least).
const FnDef kFunctions[] = {
    {"UPPER", Fn::Upper, 1, 1},      {"LOWER", Fn::Lower, 1, 1},       {"ALLTRIM", Fn::AllTrim, 1, 1},
    {"LTRIM", Fn::LTrim, 1, 1},      {"RTRIM", Fn::RTrim, 1, 1},       {"TRIM", Fn::RTrim, 1, 1},
    {"LEFT", Fn::Left, 2, 2},        {"RIGHT", Fn::Right, 2, 2},       {"SUBSTR", Fn::Substr, 2, 3},
    {"PADR", Fn::Padr, 2, 3},        {"PADL", Fn::Padl, 2, 3},         {"PADC", Fn::Padc, 2, 3},
    {"SPACE", Fn::Space, 1, 1},      {"REPLICATE", Fn::Replicate, 2, 2}, {"LEN", Fn::Len, 1, 1},
    {"AT", Fn::At, 2, 2},            {"CHR", Fn::Chr, 1, 1},           {"ASC", Fn::Asc, 1, 1},
    {"STR", Fn::Str, 1, 3},          {"VAL", Fn::Val, 1, 1},           {"TRANSFORM", Fn::Transform, 1, 2},
    {"DTOS", Fn::Dtos, 1, 1},        {"DTOC", Fn::Dtoc, 1, 2},         {"CTOD", Fn::Ctod, 1, 1},
    {"TTOC", Fn::Ttoc, 1, 2},        {"DATE", Fn::Date, 0, 3},         {"DATETIME", Fn::DateTime, 0, 0},
    {"TIME", Fn::Time, 0, 1},        {"YEAR", Fn::Year, 1, 1},         {"MONTH", Fn::Month, 1, 1},
    {"DAY", Fn::Day, 1, 1},          {"CMONTH", Fn::CMonth, 1, 1},     {"DOW", Fn::Dow, 1, 1},
    {"IIF", Fn::Iif, 3, 3},          {"EMPTY", Fn::Empty, 1, 1},       {"ISNULL", Fn::IsNull, 1, 1},
    {"NVL", Fn::Nvl, 2, 2},          {"DELETED", Fn::Deleted, 0, 0},   {"RECNO", Fn::Recno, 0, 0},
    {"ROUND", Fn::Round, 2, 2},      {"INT", Fn::Int, 1, 1},           {"ABS", Fn::Abs, 1, 1},
    {"MAX", Fn::Max, 2, 2},          {"MIN", Fn::Min, 2, 2},           {"MOD", Fn::Mod, 2, 2},
    {"BETWEEN", Fn::Between, 3, 3},  {"INLIST", Fn::Inlist, 2, 99},
};

const FnDef* findFunction(const std::string& name) {
  for (const FnDef& f : kFunctions)
    if (name == f.name) return &f;
  if (name.size() < 4) return nullptr;
  for (const FnDef& f : kFunctions)
    if (std::strlen(f.name) > name.size() && std::strncmp(f.name, name.c_str(), name.size()) == 0) return &f;
  return nullptr;
}

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

// VAL(): leading blanks, a sign, digits with one point, an exponent; the
// rest is ignored, and text without a number is 0.
double valOf(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  std::size_t start = i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool digits = false;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, digits = true;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, digits = true;
  }
  if (!digits) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      i = j;
    }
  }
  return numtext::parse(std::string_view(s).substr(start, i - start));
}

bool isEmptyValue(const Value& v) {
  switch (v.index()) {
    case 0: return true;
    case 1: return std::get<std::string>(v).find_first_not_of(" \t\r\n") == std::string::npos;
    case 5: return !std::get<bool>(v);
    case 6: return std::get<Date>(v).julian == 0;
    case 7: return std::get<DateTime>(v).julian == 0;
    default: return keys::numberOf(v) == 0;
  }
}

std::string transformText(const Value& v, const std::string* picture, const DateStyle& style, int col) {
  switch (kindOf(v)) {
    case 'N': {
      const double x = num(v, col);
      if (picture && !picture->empty()) return transformNumber(x, *picture);
      // Without a picture: the number as written, without blanks.
      std::string s = strNumber(x, 30, 10);
      s.erase(0, s.find_first_not_of(' '));
      if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
      }
      return s;
    }
    case 'C': {
      std::string s = std::get<std::string>(v);
      if (!picture || picture->empty()) return s;
      if (*picture == "@!") {
        for (auto& ch : s) ch = static_cast<char>(keys::upper1252(static_cast<unsigned char>(ch)));
        return s;
      }
      // A template: X 9 # A N ! take the next character (! in upper case).
      std::string out;
      std::size_t k = 0;
      for (char p : *picture) {
        if (std::strchr("X9#AN!", p)) {
          char ch = k < s.size() ? s[k++] : ' ';
          if (p == '!') ch = static_cast<char>(keys::upper1252(static_cast<unsigned char>(ch)));
          out += ch;
        } else {
          out += p;
        }
      }
      return out;
    }
    case 'L': return std::get<bool>(v) ? ".T." : ".F.";
    case 'D': return formatDate(std::get<Date>(v), style);
    case 'T': return formatDateTime(std::get<DateTime>(v), style);
    default: return {};
  }
}

struct FuncNode : Node {
  std::string name;
  const FnDef* def = nullptr;
  FunctionRef user;
  const Names* names = nullptr;

  int intConst(std::size_t i, int fallback) const {
    if (i >= kids.size()) return fallback;
    const Value* v = kids[i]->constant();
    if (!v || kindOf(*v) != 'N') return fallback;
    return static_cast<int>(std::lround(keys::numberOf(*v)));
  }

  Status bind(const Names& n) override {
    names = &n;
    if (!def && n.resolveFunction(name, &user)) {
      for (auto& k : kids)
        if (Status s = k->bind(n); !s.ok()) return s;
      const int count = static_cast<int>(kids.size());
      if (count < user.minArgs || count > user.maxArgs)
        return error(Err::InvalidArgument, "Function argument value, type, or count is invalid.", col);
      if (user.typed) setType(user.type);
      return Status::OK();
    }
    if (!def) return error(Err::FileNotFound, "Function " + name + "() does not exist.", col);
    return Node::bind(n);
  }

  Status settle() override {
    const int count = static_cast<int>(kids.size());
    if (count < def->minArgs || count > def->maxArgs)
      return error(Err::InvalidArgument, "Function argument value, type, or count is invalid.", col);
    auto arg = [&](std::size_t i, char k) -> Status {
      const Node& a = *kids[i];
      if (!a.typed || k == '?') return Status::OK();
      if (k == 'd' ? (a.kind() != 'D' && a.kind() != 'T') : a.kind() != k)
        return error(Err::InvalidArgument, "Function argument value, type, or count is invalid.", a.col);
      return Status::OK();
    };
    auto args = [&](const char* kinds) -> Status {
      for (std::size_t i = 0; i < kids.size() && kinds[i]; ++i)
        if (Status s = arg(i, kinds[i]); !s.ok()) return s;
      return Status::OK();
    };
    const int w0 = kids.empty() ? 0 : kids[0]->width;
    const bool c0 = !kids.empty() && kids[0]->isChar();
    Status s;
    switch (def->fn) {
      case Fn::Upper: case Fn::Lower: case Fn::AllTrim: case Fn::LTrim: case Fn::RTrim:
        s = args("C");
        if (c0) setType(FieldType::Character, w0);
        else type = FieldType::Character;
        break;
      case Fn::Left: case Fn::Right:
        s = args("CN");
        if (c0) setType(FieldType::Character, std::clamp(intConst(1, w0), 0, w0));
        break;
      case Fn::Substr: {
        s = args("CNN");
        if (c0) {
          const int rest = std::max(0, w0 - std::max(intConst(1, 1) - 1, 0));
          setType(FieldType::Character, count == 3 ? std::clamp(intConst(2, rest), 0, rest) : rest);
        }
        break;
      }
      case Fn::Padr: case Fn::Padl: case Fn::Padc:
        s = args("CNC");
        if (kids[0]->typed) setType(FieldType::Character, std::max(intConst(1, 0), 0));
        break;
      case Fn::Space:
        s = args("N");
        setType(FieldType::Character, std::max(intConst(0, 0), 0));
        break;
      case Fn::Replicate:
        s = args("CN");
        setType(FieldType::Character, c0 ? w0 * std::max(intConst(1, 0), 0) : 0);
        break;
      case Fn::Len: s = args("C"); setType(FieldType::Numeric); break;
      case Fn::At: s = args("CC"); setType(FieldType::Numeric); break;
      case Fn::Chr: s = args("N"); setType(FieldType::Character, 1); break;
      case Fn::Asc: s = args("C"); setType(FieldType::Numeric); break;
      case Fn::Str:
        s = args("NNN");
        setType(FieldType::Character, std::clamp(intConst(1, 10), 1, 255));
        break;
      case Fn::Val: s = args("C"); setType(FieldType::Numeric); break;
      case Fn::Transform: {
        const Value* pic = count == 2 ? kids[1]->constant() : nullptr;
        s = args("?C");
        if (count == 1 || (pic && kindOf(*pic) == 'C'))
          setType(FieldType::Character, pic ? static_cast<int>(std::get<std::string>(*pic).size()) : 0);
        break;
      }
      case Fn::Dtos: s = args("d"); setType(FieldType::Character, 8); break;
      case Fn::Dtoc: s = args("dN"); setType(FieldType::Character, 10); break;
      case Fn::Ctod: s = args("C"); setType(FieldType::Date); break;
      case Fn::Ttoc: s = args("dN"); setType(FieldType::Character, intConst(1, 0) == 1 ? 14 : 22); break;
      case Fn::Date: s = args("NNN"); setType(FieldType::Date); break;
      case Fn::DateTime: setType(FieldType::DateTime); break;
      case Fn::Time: setType(FieldType::Character, 8); break;
      case Fn::Year: case Fn::Month: case Fn::Day: case Fn::Dow:
        s = args("d");
        setType(FieldType::Numeric);
        break;
      case Fn::CMonth: s = args("d"); setType(FieldType::Character, 9); break;
      case Fn::Iif: {
        s = args("L");
        const Node& a = *kids[1];
        const Node& b = *kids[2];
        if (s.ok() && a.typed && b.typed) {
          if (a.kind() != b.kind()) {
            s = mismatchAt(b.col);
          } else {
            setType(a.type, std::max(a.width, b.width));
          }
        }
        break;
      }
      case Fn::Empty: case Fn::IsNull: case Fn::Deleted: case Fn::Between: case Fn::Inlist:
        setType(FieldType::Logical);
        break;
      case Fn::Nvl:
        if (kids[0]->typed) setType(kids[0]->type, kids[0]->width);
        break;
      case Fn::Recno: setType(FieldType::Numeric); break;
      case Fn::Round: case Fn::Mod: s = args("NN"); setType(FieldType::Numeric); break;
      case Fn::Int: case Fn::Abs: s = args("N"); setType(FieldType::Numeric); break;
      case Fn::Max: case Fn::Min:
        if (kids[0]->typed && kids[1]->typed && kids[0]->kind() != kids[1]->kind())
          s = mismatchAt(kids[1]->col);
        else if (kids[0]->typed)
          setType(kids[0]->type, std::max(kids[0]->width, kids[1]->width));
        break;
      case Fn::User: break;
    }
    return s;
  }

  [[noreturn]] void bad(std::size_t i) const { badArgument(i < kids.size() ? kids[i]->col : col); }

  std::string sArg(const Ctx& c, std::size_t i) const {
    Value v = kids[i]->eval(c);
    if (v.index() == 0) return {};
    if (v.index() != 1) bad(i);
    return std::move(std::get<std::string>(v));
  }
  double nArg(const Ctx& c, std::size_t i) const {
    Value v = kids[i]->eval(c);
    if (kindOf(v) != 'N' && v.index() != 0) bad(i);
    return num(v, kids[i]->col);
  }
  int iArg(const Ctx& c, std::size_t i, int fallback) const {
    if (i >= kids.size()) return fallback;
    const double d = nArg(c, i);
    if (!std::isfinite(d) || std::fabs(d) > 1e9) bad(i);
    return static_cast<int>(std::lround(d));
  }
  std::int32_t dArg(const Ctx& c, std::size_t i, std::int32_t* ms = nullptr) const {
    Value v = kids[i]->eval(c);
    const char k = kindOf(v);
    if (k && k != 'D' && k != 'T') bad(i);
    std::int32_t d, m;
    moment(v, col, &d, &m);
    if (ms) *ms = m;
    return d;
  }

  Value eval(const Ctx& c) const override {
    if (!def) {
      std::vector<Value> a;
      a.reserve(kids.size());
      for (const auto& k : kids) a.push_back(k->eval(c));
      Value out;
      Status s = names->call(user, a, &out);
      if (!s.ok()) {
        if (!s.column()) s.setColumn(col);
        throw Failure{std::move(s)};
      }
      return out;
    }
    switch (def->fn) {
      case Fn::Len: return static_cast<double>(sArg(c, 0).size());
      case Fn::At: {
        const std::string needle = sArg(c, 0), hay = sArg(c, 1);
        if (needle.empty()) return 0.0;
        const std::size_t p = hay.find(needle);
        return p == std::string::npos ? 0.0 : static_cast<double>(p + 1);
      }
      case Fn::Asc: {
        const std::string s = sArg(c, 0);
        return s.empty() ? 0.0 : static_cast<double>(static_cast<unsigned char>(s[0]));
      }
      case Fn::Val: return valOf(sArg(c, 0));
      case Fn::Ctod: return parseDate(sArg(c, 0), names->dateStyle());
      case Fn::Date: {
        if (kids.empty()) return Date{names->now().julian};
        if (kids.size() != 3) bad(0);
        const Date d = Date::fromYmd(iArg(c, 0, 0), iArg(c, 1, 0), iArg(c, 2, 0));
        if (d.empty()) bad(0);
        return d;
      }
      case Fn::DateTime: return names->now();
      case Fn::Year: case Fn::Month: case Fn::Day: {
        const std::int32_t jd = dArg(c, 0);
        if (jd <= 0) return 0.0;
        int y, m, d;
        Date{jd}.toYmd(&y, &m, &d);
        return static_cast<double>(def->fn == Fn::Year ? y : def->fn == Fn::Month ? m : d);
      }
      case Fn::Dow: {
        const std::int32_t jd = dArg(c, 0);
        return jd <= 0 ? 0.0 : static_cast<double>((jd + 1) % 7 + 1);  // 1 = Sunday
      }
      case Fn::Iif: return logic(kids[0]->eval(c), kids[0]->col) ? kids[1]->eval(c) : kids[2]->eval(c);
      case Fn::Empty: return isEmptyValue(kids[0]->eval(c));
      case Fn::IsNull: return kids[0]->eval(c).index() == 0;
      case Fn::Nvl: {
        Value v = kids[0]->eval(c);
        return v.index() == 0 ? kids[1]->eval(c) : v;
      }
      case Fn::Deleted: return names->deleted(c.rec);
      case Fn::Recno: return static_cast<double>(names->recno());
      case Fn::Round: return roundNumber(nArg(c, 0), iArg(c, 1, 0));
      case Fn::Int: return std::trunc(nArg(c, 0));
      case Fn::Abs: return std::fabs(nArg(c, 0));
      case Fn::Mod: {
        const double x = nArg(c, 0), y = nArg(c, 1);
        if (y == 0) raise(Err::DivisionByZero, "Division by zero.", kids[1]->col);
        return x - y * std::floor(x / y);
      }
      case Fn::Max: case Fn::Min: {
        Value a = kids[0]->eval(c), b = kids[1]->eval(c);
        const int cmp = compareValues(a, b, col);
        return (def->fn == Fn::Max ? cmp >= 0 : cmp <= 0) ? a : b;
      }
      case Fn::Between: {
        Value v = kids[0]->eval(c);
        return compareValues(v, kids[1]->eval(c), col) >= 0 && compareValues(v, kids[2]->eval(c), col) <= 0;
      }
      case Fn::Inlist: {
        Value v = kids[0]->eval(c);
        for (std::size_t i = 1; i < kids.size(); ++i)
          if (equalValues(v, kids[i]->eval(c), false, kids[i]->col)) return true;
        return false;
      }
      default: {
        std::string s;
        chars(c, &s);
        return s;
      }
    }
  }

  void chars(const Ctx& c, std::string* out) const override {
    if (!def) return Node::chars(c, out);
    switch (def->fn) {
      case Fn::Upper: case Fn::Lower: {
        const std::size_t start = out->size();
        charArg(c, 0, out);
        const bool up = def->fn == Fn::Upper;
        for (std::size_t i = start; i < out->size(); ++i) {
          const unsigned char ch = static_cast<unsigned char>((*out)[i]);
          if (ch < 0x80) {  // ASCII letters differ in one bit
            if (up ? ch >= 'a' && ch <= 'z' : ch >= 'A' && ch <= 'Z') (*out)[i] = static_cast<char>(ch ^ 0x20);
          } else {
            (*out)[i] = static_cast<char>(up ? keys::upper1252(ch) : keys::lower1252(ch));
          }
        }
        return;
      }
      case Fn::AllTrim: case Fn::LTrim: case Fn::RTrim: {
        std::string s;
        charArg(c, 0, &s);
        std::size_t b = 0, e = s.size();
        if (def->fn != Fn::RTrim)
          while (b < e && s[b] == ' ') ++b;
        if (def->fn != Fn::LTrim)
          while (e > b && s[e - 1] == ' ') --e;
        out->append(s, b, e - b);
        return;
      }
      case Fn::Left: case Fn::Right: case Fn::Substr: {
        std::string s;
        charArg(c, 0, &s);
        std::size_t start = 0, count = 0;
        if (def->fn == Fn::Left) {
          count = static_cast<std::size_t>(std::max(iArg(c, 1, 0), 0));
        } else if (def->fn == Fn::Right) {
          count = std::min(s.size(), static_cast<std::size_t>(std::max(iArg(c, 1, 0), 0)));
          start = s.size() - count;
        } else {
          start = static_cast<std::size_t>(std::max(iArg(c, 1, 1) - 1, 0));
          const int n = iArg(c, 2, -1);
          count = n >= 0 ? static_cast<std::size_t>(n) : std::string::npos;
        }
        if (start < s.size()) out->append(s, start, count);
        return;
      }
      case Fn::Padr: case Fn::Padl: case Fn::Padc: {
        std::string s;
        Value v = kids[0]->eval(c);
        s = v.index() == 1 ? std::get<std::string>(v) : transformText(v, nullptr, names->dateStyle(), col);
        const std::size_t w = static_cast<std::size_t>(std::max(iArg(c, 1, 0), 0));
        std::string fill = kids.size() > 2 ? sArg(c, 2) : std::string();
        const char f = fill.empty() ? ' ' : fill[0];
        if (s.size() >= w) {
          out->append(s, 0, w);
        } else {
          const std::size_t gap = w - s.size();
          const std::size_t left = def->fn == Fn::Padr ? 0 : def->fn == Fn::Padl ? gap : gap / 2;
          out->append(left, f);
          out->append(s);
          out->append(gap - left, f);
        }
        return;
      }
      case Fn::Space: out->append(static_cast<std::size_t>(std::clamp(iArg(c, 0, 0), 0, 1 << 24)), ' '); return;
      case Fn::Replicate: {
        const std::string s = sArg(c, 0);
        const int n = iArg(c, 1, 0);
        if (n > 0 && s.size() * static_cast<std::size_t>(n) > (1u << 24)) bad(1);
        for (int i = 0; i < n; ++i) out->append(s);
        return;
      }
      case Fn::Chr: {
        const int n = iArg(c, 0, 0);
        if (n < 0 || n > 255) bad(0);
        out->push_back(static_cast<char>(n));
        return;
      }
      case Fn::Str: {
        const int len = iArg(c, 1, 10), dec = iArg(c, 2, 0);
        if (len < 1 || len > 255 || dec < 0) bad(len < 1 || len > 255 ? 1 : 2);
        out->append(strNumber(nArg(c, 0), len, dec));
        return;
      }
      case Fn::Transform: {
        const Value v = kids[0]->eval(c);
        if (kids.size() == 2) {
          const std::string pic = sArg(c, 1);
          out->append(transformText(v, &pic, names->dateStyle(), col));
        } else {
          out->append(transformText(v, nullptr, names->dateStyle(), col));
        }
        return;
      }
      case Fn::Dtos: out->append(keys::dtos(dArg(c, 0))); return;
      case Fn::Dtoc: {
        const std::int32_t jd = dArg(c, 0);
        if (iArg(c, 1, 0) == 1) out->append(keys::dtos(jd));
        else out->append(formatDate(Date{jd}, names->dateStyle()));
        return;
      }
      case Fn::Ttoc: {
        std::int32_t ms = 0;
        const std::int32_t jd = dArg(c, 0, &ms);
        const int form = iArg(c, 1, 0);
        if (form == 1) {
          if (jd <= 0) {
            out->append(14, ' ');
            return;
          }
          const int secs = std::clamp(ms / 1000, 0, 86399);
          char buf[16];
          std::snprintf(buf, sizeof buf, "%02d%02d%02d", secs / 3600, secs / 60 % 60, secs % 60);
          out->append(keys::dtos(jd));
          out->append(buf, 6);
        } else if (form == 2) {
          const std::string full = formatDateTime(DateTime{jd, ms}, names->dateStyle());
          const std::size_t dateLen = formatDate(Date{}, names->dateStyle()).size() + 1;
          out->append(full, std::min(dateLen, full.size()));
        } else if (form == 0) {
          out->append(formatDateTime(DateTime{jd, ms}, names->dateStyle()));
        } else {
          bad(1);
        }
        return;
      }
      case Fn::Time: {
        const int secs = std::clamp(names->now().millis / 1000, 0, 86399);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", secs / 3600, secs / 60 % 60, secs % 60);
        out->append(buf);
        return;
      }
      case Fn::CMonth: {
        const std::int32_t jd = dArg(c, 0);
        if (jd <= 0) return;
        int y, m, d;
        Date{jd}.toYmd(&y, &m, &d);
        out->append(kMonths[m - 1]);
        return;
      }
      default:
        Node::chars(c, out);
    }
  }

  // A character argument, appended; blank appends nothing.
  void charArg(const Ctx& c, std::size_t i, std::string* out) const {
    const Node& a = *kids[i];
    if (a.isChar()) return a.chars(c, out);
    Value v = a.eval(c);
    if (v.index() == 0) return;
    if (v.index() != 1) bad(i);
    out->append(std::get<std::string>(v));
  }
};

// ---- Parser ------------------------------------------------------------------------

struct Parser {
  const std::string& s;
  std::size_t pos = 0;
  Status err;

  explicit Parser(const std::string& text) : s(text) {}

  int column() const { return static_cast<int>(pos) + 1; }

  NodeP fail(const std::string& what) {
    if (err.ok()) {
      err = Status(Err::BadExpression,
                   "Syntax error. " + what + " at position " + std::to_string(pos + 1) + " of \"" + s + "\"");
      err.setColumn(column());
    }
    return nullptr;
  }

  void ws() {
    while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
  }
  bool peek(const char* t) {
    ws();
    const std::size_t n = std::strlen(t);
    if (s.size() - pos < n) return false;
    for (std::size_t i = 0; i < n; ++i)
      if (std::toupper(static_cast<unsigned char>(s[pos + i])) != t[i]) return false;
    // A word operator ends where a name would not go on.
    if (std::isalpha(static_cast<unsigned char>(t[n - 1])) && pos + n < s.size() &&
        (std::isalnum(static_cast<unsigned char>(s[pos + n])) || s[pos + n] == '_'))
      return false;
    return true;
  }
  bool eat(const char* t) {
    if (!peek(t)) return false;
    pos += std::strlen(t);
    return true;
  }

  static NodeP op(Op o, int col, NodeP a, NodeP b = nullptr) {
    auto n = std::make_unique<OpNode>();
    n->op = o;
    n->col = col;
    n->kids.push_back(std::move(a));
    if (b) n->kids.push_back(std::move(b));
    return n;
  }

  NodeP expr() { return orExpr(); }

  NodeP orExpr() {
    NodeP l = andExpr();
    while (l) {
      ws();
      const int col = column();
      if (!eat(".OR.") && !eat("OR") && !eat("||")) break;
      NodeP r = andExpr();
      if (!r) return nullptr;
      l = op(Op::Or, col, std::move(l), std::move(r));
    }
    return l;
  }

  NodeP andExpr() {
    NodeP l = notExpr();
    while (l) {
      ws();
      const int col = column();
      if (!eat(".AND.") && !eat("AND") && !eat("&&")) break;
      NodeP r = notExpr();
      if (!r) return nullptr;
      l = op(Op::And, col, std::move(l), std::move(r));
    }
    return l;
  }

  NodeP notExpr() {
    ws();
    const int col = column();
    if (eat(".NOT.") || eat("NOT") || (peek("!") && !peek("!=") && eat("!"))) {
      NodeP x = notExpr();
      if (!x) return nullptr;
      return op(Op::Not, col, std::move(x));
    }
    return cmpExpr();
  }

  NodeP cmpExpr() {
    NodeP l = addExpr();
    if (!l) return nullptr;
    static const struct {
      const char* t;
      Op op;
    } ops[] = {{"==", Op::ExactEq}, {"<>", Op::Ne}, {"!=", Op::Ne}, {"<=", Op::Le}, {">=", Op::Ge},
               {"=", Op::Eq},       {"#", Op::Ne},  {"<", Op::Lt},  {">", Op::Gt},  {"$", Op::Contains}};
    ws();
    const int col = column();
    for (const auto& o : ops) {
      if (eat(o.t)) {
        NodeP r = addExpr();
        if (!r) return nullptr;
        return op(o.op, col, std::move(l), std::move(r));
      }
    }
    return l;
  }

  NodeP addExpr() {
    NodeP l = mulExpr();
    while (l) {
      ws();
      const int col = column();
      Op o;
      if (eat("+"))
        o = Op::Add;
      else if (peek("-") && !peek("->") && eat("-"))
        o = Op::Sub;
      else
        break;
      NodeP r = mulExpr();
      if (!r) return nullptr;
      l = op(o, col, std::move(l), std::move(r));
    }
    return l;
  }

  NodeP mulExpr() {
    NodeP l = powExpr();
    while (l) {
      ws();
      const int col = column();
      Op o;
      if (peek("**"))
        break;
      else if (eat("*"))
        o = Op::Mul;
      else if (eat("/"))
        o = Op::Div;
      else if (eat("%"))
        o = Op::Mod;
      else
        break;
      NodeP r = powExpr();
      if (!r) return nullptr;
      l = op(o, col, std::move(l), std::move(r));
    }
    return l;
  }

  NodeP powExpr() {
    NodeP l = unary();
    if (!l) return nullptr;
    ws();
    const int col = column();
    if (eat("^") || eat("**")) {
      NodeP r = powExpr();  // right-associative
      if (!r) return nullptr;
      return op(Op::Pow, col, std::move(l), std::move(r));
    }
    return l;
  }

  NodeP unary() {
    ws();
    const int col = column();
    if (peek("-") && !peek("->")) {
      eat("-");
      NodeP x = unary();
      if (!x) return nullptr;
      return op(Op::Neg, col, std::move(x));
    }
    if (eat("+")) return unary();
    return primary();
  }

  NodeP constant(Value v, int col) {
    auto n = std::make_unique<ConstNode>();
    switch (kindOf(v)) {
      case 'C': n->setType(FieldType::Character, static_cast<int>(std::get<std::string>(v).size())); break;
      case 'N': n->setType(FieldType::Numeric); break;
      case 'L': n->setType(FieldType::Logical); break;
      default: break;
    }
    n->v = std::move(v);
    n->col = col;
    return n;
  }

  bool close() {
    ws();
    if (eat(")")) return true;
    fail("Missing )");
    return false;
  }

  NodeP primary() {
    ws();
    if (pos >= s.size()) return fail("Unexpected end");
    const int col = column();
    const char c = s[pos];
    if (c == '(') {
      ++pos;
      NodeP n = expr();
      if (!n || !close()) return nullptr;
      return n;
    }
    if (c == '\'' || c == '"' || c == '[') {
      const char endc = c == '[' ? ']' : c;
      const std::size_t e = s.find(endc, pos + 1);
      if (e == std::string::npos) return fail("Unterminated string");
      std::string lit = s.substr(pos + 1, e - pos - 1);
      pos = e + 1;
      return constant(std::move(lit), col);
    }
    if (c == '.') {
      if (eat(".T.") || eat(".Y.")) return constant(true, col);
      if (eat(".F.") || eat(".N.")) return constant(false, col);
      if (eat(".NULL.")) return constant(std::monostate{}, col);
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      const std::size_t start = pos;
      while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) ++pos;
      if (pos < s.size() && s[pos] == '.') {
        ++pos;
        while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) ++pos;
      }
      if (pos - start == 1 && c == '.') {
        pos = start;
        return fail("Unexpected character '.'");
      }
      if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E') && pos + 1 < s.size() &&
          (std::isdigit(static_cast<unsigned char>(s[pos + 1])) ||
           ((s[pos + 1] == '-' || s[pos + 1] == '+') && pos + 2 < s.size() &&
            std::isdigit(static_cast<unsigned char>(s[pos + 2]))))) {
        pos += 2;
        while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) ++pos;
      }
      return constant(numtext::parse(std::string_view(s).substr(start, pos - start)), col);
    }
    if (!(std::isalpha(static_cast<unsigned char>(c)) || c == '_')) {
      return fail(std::string("Unexpected character '") + c + "'");
    }
    std::string name = ident();
    // alias.name and alias->name.
    if (pos < s.size() && ((s[pos] == '.' && !peek(".AND.") && !peek(".OR.") && !peek(".NOT.")) ||
                           s.compare(pos, 2, "->") == 0)) {
      const std::size_t save = pos;
      pos += s[pos] == '.' ? 1 : 2;
      if (pos < s.size() && (std::isalpha(static_cast<unsigned char>(s[pos])) || s[pos] == '_'))
        name += "." + ident();
      else
        pos = save;
    }
    ws();
    if (pos < s.size() && s[pos] == '(' && name.find('.') == std::string::npos) {
      ++pos;
      return call(name, col);
    }
    if (name == "TRUE" || name == "FALSE") return constant(name == "TRUE", col);
    auto n = std::make_unique<NameNode>();
    n->name = std::move(name);
    n->col = col;
    return n;
  }

  std::string ident() {
    const std::size_t start = pos;
    while (pos < s.size() && (std::isalnum(static_cast<unsigned char>(s[pos])) || s[pos] == '_')) ++pos;
    std::string n = s.substr(start, pos - start);
    for (auto& ch : n) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return n;
  }

  NodeP call(const std::string& name, int col) {
    auto f = std::make_unique<FuncNode>();
    f->name = name;
    f->col = col;
    f->def = findFunction(name);
    ws();
    if (!eat(")")) {
      for (;;) {
        NodeP a = expr();
        if (!a) return nullptr;
        f->kids.push_back(std::move(a));
        ws();
        if (eat(",")) continue;
        if (!close()) return nullptr;
        break;
      }
    }
    return f;
  }
};

}  // namespace exprtree

// ---- Names --------------------------------------------------------------------------

Value Names::value(const NameRef&) const { return std::monostate{}; }
Status Names::read(const NameRef& ref, Value* out) const {
  *out = value(ref);
  return Status::OK();
}
bool Names::resolveFunction(const std::string&, FunctionRef*) const { return false; }
Status Names::call(const FunctionRef&, const std::vector<Value>&, Value*) const {
  return Status(Err::InvalidArgument, "Function argument value, type, or count is invalid.");
}

DateTime Names::now() const {
  const auto t = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  const std::tm local = sys::localTime(secs);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  return DateTime{Date::fromYmd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday).julian,
                  static_cast<std::int32_t>((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1000 + ms)};
}

bool TableNames::resolve(const std::string& name, NameRef* ref) const {
  std::string field = name;
  if (const std::size_t dot = name.find('.'); dot != std::string::npos) {
    // alias.field: this table's own name (its file's base name) only.
    std::string base = table_.path();
    if (const std::size_t slash = base.find_last_of('/'); slash != std::string::npos) base.erase(0, slash + 1);
    if (const std::size_t ext = base.find_last_of('.'); ext != std::string::npos) base.erase(ext);
    std::string alias = name.substr(0, dot);
    bool same = alias.size() == base.size();
    for (std::size_t i = 0; same && i < alias.size(); ++i)
      same = std::toupper(static_cast<unsigned char>(base[i])) == alias[i];
    if (!same) return next_ && next_->resolve(name, ref);
    field = name.substr(dot + 1);
  }
  const int i = table_.fieldIndex(field);
  if (i < 0) return next_ && next_->resolve(name, ref);
  const FieldDef& f = table_.fields()[static_cast<std::size_t>(i)];
  *ref = NameRef{};
  ref->space = -2;  // this table
  ref->index = i;
  ref->typed = true;
  ref->type = f.type;
  ref->width = f.type == FieldType::Character ? f.length : 0;
  // Fixed-width fields that cannot hold a null are read from the raw record;
  // memos, nulls and the rarer types through the table.
  const RecordLayout& layout = TableAccess::of(table_)->layout();
  if (layout.nullFlags >= 0) return true;
  int length = 0;
  switch (f.type) {
    case FieldType::Character: case FieldType::Numeric: case FieldType::Float: length = f.length; break;
    case FieldType::Integer: length = 4; break;
    case FieldType::Currency: case FieldType::Date: length = 8; break;
    case FieldType::Logical: length = 1; break;
    default: return true;
  }
  if (static_cast<std::size_t>(i) >= layout.offsets.size() || length > f.length ||
      layout.offsets[static_cast<std::size_t>(i)] + static_cast<std::uint32_t>(length) > layout.recordLength)
    return true;
  ref->fieldType = static_cast<char>(f.type);
  ref->offset = layout.offsets[static_cast<std::size_t>(i)];
  ref->length = length;
  return true;
}

const std::uint8_t* TableNames::record() const { return TableAccess::of(table_)->rec.data(); }

Value TableNames::value(const NameRef& ref) const {
  if (ref.space == -2) return table_.get(ref.index);
  return next_ ? next_->value(ref) : Value{};
}

Status TableNames::read(const NameRef& ref, Value* out) const {
  if (ref.space != -2) {
    if (next_) return next_->read(ref, out);
    *out = Value{};
    return Status::OK();
  }
  *out = table_.get(ref.index);
  return table_.lastError();
}

bool TableNames::resolveFunction(const std::string& name, FunctionRef* ref) const {
  return next_ && next_->resolveFunction(name, ref);
}
Status TableNames::call(const FunctionRef& fn, const std::vector<Value>& args, Value* out) const {
  return next_ ? next_->call(fn, args, out) : Names::call(fn, args, out);
}
DateTime TableNames::now() const { return next_ ? next_->now() : Names::now(); }
DateStyle TableNames::dateStyle() const { return next_ ? next_->dateStyle() : DateStyle{}; }

// ---- Expression ---------------------------------------------------------------------

namespace {

// The fields of a raw record of `layout`; memo fields cannot be read from it.
class RecordNames : public Names {
 public:
  explicit RecordNames(const RecordLayout& layout) : layout_(layout) {}
  bool resolve(const std::string& name, NameRef* ref) const override {
    std::string field = name;
    // alias.field names the field of this table.
    if (const std::size_t dot = name.find('.'); dot != std::string::npos) field = name.substr(dot + 1);
    int i = layout_.find(field);
    if (i < 0 && truncations(field).size() == 1) i = truncations(field).front();
    if (i < 0) return false;
    const FieldDef& f = layout_.fields[static_cast<std::size_t>(i)];
    *ref = NameRef{};
    ref->index = i;
    ref->fieldType = static_cast<char>(f.type);
    ref->offset = static_cast<std::size_t>(i) < layout_.offsets.size() ? layout_.offsets[static_cast<std::size_t>(i)] : 0;
    switch (f.type) {
      case FieldType::Character: case FieldType::Numeric: case FieldType::Float: ref->length = f.length; break;
      case FieldType::Integer: ref->length = 4; break;
      case FieldType::Logical: ref->length = 1; break;
      default: ref->length = 8; break;
    }
    if (ref->fieldType == 'M') ref->length = 0;
    if (ref->offset + static_cast<std::uint32_t>(ref->length) > layout_.recordLength) ref->fieldType = 'M';
    return true;
  }
  std::string notFound(const std::string& name) const override {
    const std::vector<int> t = truncations(name);
    if (t.size() < 2) return Names::notFound(name);
    std::string fields;
    for (int i : t) fields += (fields.empty() ? "" : " and ") + layout_.fields[static_cast<std::size_t>(i)].name;
    return "Variable '" + name + "' is ambiguous: without the database container's long names its first " +
           "10 letters name fields " + fields + ".";
  }

 private:
  // A free table keeps only the first 10 letters of a long field name, but
  // tags made while it belonged to a database container still spell the
  // long name: the fields that name's first 10 letters give (more than one
  // only in a table that has a name twice).
  std::vector<int> truncations(std::string_view name) const {
    std::vector<int> out;
    if (const std::size_t dot = name.find_last_of(".>"); dot != std::string_view::npos) name = name.substr(dot + 1);
    if (name.size() <= 10) return out;
    for (std::size_t i = 0; i < layout_.fields.size(); ++i) {
      const std::string& f = layout_.fields[i].name;
      if (f.size() == 10 && std::equal(f.begin(), f.end(), name.begin(), [](char a, char b) {
            return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
          }))
        out.push_back(static_cast<int>(i));
    }
    return out;
  }
  const RecordLayout& layout_;
};

}  // namespace

Expression::Expression() = default;
Expression::~Expression() = default;

Status Expression::parse(const std::string& text, std::unique_ptr<Expression>* out) {
  out->reset();
  exprtree::Parser p(text);
  exprtree::NodeP root = p.expr();
  if (root && p.err.ok()) {
    p.ws();
    if (p.pos != text.size()) p.fail("Unexpected text");
  }
  if (!p.err.ok()) return p.err;
  if (!root) return Status(Err::BadExpression, "Syntax error. Empty expression").setColumn(1);
  std::unique_ptr<Expression> e(new Expression);
  e->text_ = text;
  e->root_ = std::move(root);
  *out = std::move(e);
  return Status::OK();
}

Status Expression::compile(const std::string& text, const RecordLayout& layout, std::unique_ptr<Expression>* out) {
  std::unique_ptr<Expression> e;
  if (Status s = parse(text, &e); !s.ok()) return s;
  // One binding per layout would do; the names only keep a reference to it,
  // and each compiled expression owns its own.
  auto names = std::make_unique<RecordNames>(layout);
  Status s = e->bind(*names);
  if (!s.ok()) {
    out->reset();
    std::string m = s.message();
    if (!m.empty() && m.back() == '.') m.pop_back();  // "... is not found in "expr""
    return Status(s.code(), m + " in \"" + text + "\"").setColumn(s.column());
  }
  e->ownedNames_ = std::move(names);
  e->root_->collectFields(&e->fieldsUsed_);
  *out = std::move(e);
  return Status::OK();
}

std::vector<std::string> Expression::names() const {
  std::vector<std::string> out;
  root_->collect(&out);
  return out;
}

Status Expression::bind(const Names& names) {
  names_ = nullptr;
  Status s = root_->bind(names);
  if (s.ok()) names_ = &names;
  return s;
}

bool Expression::typed() const { return root_->typed; }
FieldType Expression::resultType() const { return root_->type; }
int Expression::resultWidth() const { return root_->isChar() ? root_->width : 0; }

Status Expression::evaluate(Value* out, const std::uint8_t* record) const {
  try {
    *out = root_->eval(exprtree::Ctx{record ? record : names_->record(), names_});
    return Status::OK();
  } catch (const exprtree::Failure& f) {
    *out = std::monostate{};
    return f.status;
  }
}

Value Expression::evaluate(const std::uint8_t* record) const {
  Value v;
  (void)evaluate(&v, record);  // a failed evaluation is blank, as documented
  return v;
}

void Expression::key(const std::uint8_t* record, int keyLength, std::string* out) const {
  const exprtree::Ctx c{record ? record : names_->record(), names_};
  try {
    if (root_->isChar()) {
      out->clear();
      root_->chars(c, out);
      out->resize(static_cast<std::size_t>(std::max(keyLength, 0)), ' ');
      return;
    }
    *out = encodeKey(root_->eval(c), root_->type, keyLength);
  } catch (const exprtree::Failure&) {
    // A key that cannot be computed (division by zero in the expression)
    // is the empty key of the tag's type.
    *out = root_->isChar() ? std::string() : encodeKey(std::monostate{}, root_->type, keyLength);
    if (root_->isChar()) out->assign(static_cast<std::size_t>(std::max(keyLength, 0)), ' ');
  }
  // A tag of another engine may give a key length of its own: every key of
  // a tag has the tag's length, whatever it holds.
  out->resize(static_cast<std::size_t>(std::max(keyLength, 0)), '\0');
}

bool Expression::test(const std::uint8_t* record) const {
  Value v;
  if (!evaluate(&v, record).ok()) return false;
  auto p = std::get_if<bool>(&v);
  return p && *p;
}

}  // namespace xbase
