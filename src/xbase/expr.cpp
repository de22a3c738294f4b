// Key and filter expressions: a small recursive-descent compiler to a tree
// that is evaluated straight over raw record bytes.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "expr_impl.h"
#include "keys.h"

namespace xbase {
namespace exprtree {

using Rec = const std::uint8_t*;

struct Node {
  FieldType type = FieldType::Character;
  int width = 0;  // character results only
  virtual ~Node() = default;
  virtual Value eval(Rec r) const = 0;
  // Appends a character result; the default goes through eval().
  virtual void chars(Rec r, std::string* out) const {
    Value v = eval(r);
    if (auto p = std::get_if<std::string>(&v)) out->append(*p);
  }
};
using NodeP = std::unique_ptr<Node>;

namespace {

std::string asString(const Value& v) {
  if (auto p = std::get_if<std::string>(&v)) return *p;
  return {};
}

bool asBool(const Value& v) {
  if (auto p = std::get_if<bool>(&v)) return *p;
  return false;
}

bool isNumericType(FieldType t) {
  return t == FieldType::Numeric || t == FieldType::Float || t == FieldType::Currency ||
         t == FieldType::Integer;
}

std::int32_t le32(Rec p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) |
                                   static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 |
                                   static_cast<std::uint32_t>(p[3]) << 24);
}

// A field read straight from the record bytes.
struct FieldNode : Node {
  char raw = 'C';
  std::uint32_t off = 0;
  int len = 0;
  Value eval(Rec r) const override {
    Rec p = r + off;
    switch (raw) {
      case 'C':
        return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len));
      case 'N':
      case 'F':
      case 'B': {
        char buf[64];
        int n = std::min(len, 63);
        std::memcpy(buf, p, static_cast<std::size_t>(n));
        buf[n] = 0;
        char* s = buf;
        while (*s == ' ') ++s;
        if (!*s) return std::monostate{};
        return std::strtod(s, nullptr);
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
      case 'T':
      case '@':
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
  void chars(Rec r, std::string* out) const override {
    if (raw == 'C')
      out->append(reinterpret_cast<const char*>(r + off), static_cast<std::size_t>(len));
    else
      Node::chars(r, out);
  }
};

struct ConstNode : Node {
  Value v;
  Value eval(Rec) const override { return v; }
};

struct DeletedNode : Node {
  Value eval(Rec r) const override { return r[0] == '*'; }
};

enum class Fn { Upper, Lower, AllTrim, LTrim, RTrim, Left, Right, Substr, Str, Dtos, Ttoc, Val,
                Iif, Empty, Padr, Padl, Recno };

struct FuncNode : Node {
  Fn fn;
  std::vector<NodeP> a;
  int n1 = 0, n2 = 0;  // constant numeric arguments (lengths, positions, decimals)

  Value eval(Rec r) const override {
    switch (fn) {
      case Fn::Val: {
        std::string s = asString(a[0]->eval(r));
        return std::strtod(s.c_str(), nullptr);
      }
      case Fn::Iif:
        return asBool(a[0]->eval(r)) ? a[1]->eval(r) : a[2]->eval(r);
      case Fn::Empty: {
        Value v = a[0]->eval(r);
        if (std::holds_alternative<std::monostate>(v)) return true;
        if (auto p = std::get_if<std::string>(&v))
          return p->find_first_not_of(" \t\r\n") == std::string::npos;
        if (auto p = std::get_if<bool>(&v)) return !*p;
        if (auto p = std::get_if<Date>(&v)) return p->julian == 0;
        if (auto p = std::get_if<DateTime>(&v)) return p->julian == 0;
        return keys::numberOf(v) == 0;
      }
      default: {
        std::string s;
        chars(r, &s);
        return s;
      }
    }
  }

  void chars(Rec r, std::string* out) const override {
    switch (fn) {
      case Fn::Upper:
      case Fn::Lower: {
        std::size_t start = out->size();
        a[0]->chars(r, out);
        for (std::size_t i = start; i < out->size(); ++i) {
          unsigned char c = static_cast<unsigned char>((*out)[i]);
          (*out)[i] = static_cast<char>(fn == Fn::Upper ? keys::upper1252(c) : keys::lower1252(c));
        }
        return;
      }
      case Fn::AllTrim:
      case Fn::LTrim:
      case Fn::RTrim: {
        std::string s;
        a[0]->chars(r, &s);
        std::size_t b = 0, e = s.size();
        if (fn != Fn::RTrim)
          while (b < e && s[b] == ' ') ++b;
        if (fn != Fn::LTrim)
          while (e > b && s[e - 1] == ' ') --e;
        out->append(s, b, e - b);
        return;
      }
      case Fn::Left:
      case Fn::Right:
      case Fn::Substr: {
        std::string s;
        a[0]->chars(r, &s);
        std::size_t start = 0, count = 0;
        if (fn == Fn::Left) {
          count = static_cast<std::size_t>(std::max(n1, 0));
        } else if (fn == Fn::Right) {
          count = std::min(s.size(), static_cast<std::size_t>(std::max(n1, 0)));
          start = s.size() - count;
        } else {
          start = static_cast<std::size_t>(std::max(n1 - 1, 0));
          count = n2 >= 0 ? static_cast<std::size_t>(n2) : std::string::npos;
        }
        if (start < s.size()) out->append(s.substr(start, count));
        return;
      }
      case Fn::Padr:
      case Fn::Padl: {
        std::string s;
        a[0]->chars(r, &s);
        std::size_t w = static_cast<std::size_t>(std::max(n1, 0));
        if (s.size() >= w) {
          out->append(s, 0, w);
        } else if (fn == Fn::Padr) {
          out->append(s);
          out->append(w - s.size(), ' ');
        } else {
          out->append(w - s.size(), ' ');
          out->append(s);
        }
        return;
      }
      case Fn::Str: {
        double v = keys::numberOf(a[0]->eval(r));
        char buf[400];
        int len = std::clamp(n1, 1, 255);
        int dec = std::clamp(n2, 0, 18);
        if (dec > 0 && dec >= len - 1) dec = std::max(0, len - 2);
        // Halves round away from zero, as STR() does (printf would round to even).
        double scale = std::pow(10.0, dec);
        double rounded = std::round(v * scale) / scale;
        if (std::isfinite(rounded)) v = rounded;
        int k = std::snprintf(buf, sizeof buf, "%*.*f", len, dec, v);
        if (k > len) {
          // Too wide: drop decimals first, then give up with asterisks, as STR() does.
          k = std::snprintf(buf, sizeof buf, "%*.0f", len, std::round(v));
          if (k > len) {
            out->append(static_cast<std::size_t>(len), '*');
            return;
          }
        }
        out->append(buf, static_cast<std::size_t>(k));
        return;
      }
      case Fn::Dtos: {
        Value v = a[0]->eval(r);
        std::int32_t jd = 0;
        if (auto p = std::get_if<Date>(&v)) jd = p->julian;
        if (auto p = std::get_if<DateTime>(&v)) jd = p->julian;
        out->append(keys::dtos(jd));
        return;
      }
      case Fn::Ttoc: {
        Value v = a[0]->eval(r);
        std::int32_t jd = 0, ms = 0;
        if (auto p = std::get_if<DateTime>(&v)) {
          jd = p->julian;
          ms = p->millis;
        }
        if (auto p = std::get_if<Date>(&v)) jd = p->julian;
        if (jd <= 0) {
          out->append(14, ' ');
          return;
        }
        std::string d = keys::dtos(jd);
        int secs = std::clamp(ms / 1000, 0, 86399);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d%02d%02d", secs / 3600, secs / 60 % 60, secs % 60);
        out->append(d);
        out->append(buf, 6);
        return;
      }
      default:
        Node::chars(r, out);
    }
  }
};

enum class Op { Add, Sub, Mul, Div, Eq, ExactEq, Ne, Lt, Le, Gt, Ge, Contains, And, Or };

struct BinNode : Node {
  Op op;
  NodeP l, r;

  static int cmpChars(const std::string& a, const std::string& b) {
    std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
      unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
      if (x != y) return x < y ? -1 : 1;
    }
    return 0;
  }

  Value eval(Rec rec) const override {
    switch (op) {
      case Op::And: return asBool(l->eval(rec)) && asBool(r->eval(rec));
      case Op::Or: return asBool(l->eval(rec)) || asBool(r->eval(rec));
      default: break;
    }
    if (type == FieldType::Character) {
      std::string s;
      chars(rec, &s);
      return s;
    }
    if (op == Op::Add || op == Op::Sub || op == Op::Mul || op == Op::Div) {
      Value a = l->eval(rec), b = r->eval(rec);
      double x = keys::numberOf(a), y = keys::numberOf(b);
      double z = op == Op::Add ? x + y : op == Op::Sub ? x - y : op == Op::Mul ? x * y
                                                                 : (y == 0 ? 0 : x / y);
      if (type == FieldType::Date) return Date{static_cast<std::int32_t>(std::lround(z))};
      return z;
    }
    // Comparisons.
    int c;
    if (l->type == FieldType::Character && r->type == FieldType::Character) {
      std::string a, b;
      l->chars(rec, &a);
      r->chars(rec, &b);
      if (op == Op::Contains) return a.empty() ? false : b.find(a) != std::string::npos;
      if (op == Op::Eq || op == Op::Ne) {
        // Without SET EXACT: the left side only has to start with the right one.
        bool eq = a.compare(0, b.size(), b) == 0 && a.size() >= b.size();
        return op == Op::Eq ? eq : !eq;
      }
      if (op == Op::ExactEq) {
        auto trim = [](std::string& s) { while (!s.empty() && s.back() == ' ') s.pop_back(); };
        trim(a);
        trim(b);
        return a == b;
      }
      c = cmpChars(a, b);
    } else {
      Value a = l->eval(rec), b = r->eval(rec);
      if (l->type == FieldType::Logical) {
        c = static_cast<int>(asBool(a)) - static_cast<int>(asBool(b));
      } else {
        double x = keys::numberOf(a), y = keys::numberOf(b);
        c = x < y ? -1 : x > y ? 1 : 0;
      }
    }
    switch (op) {
      case Op::Eq:
      case Op::ExactEq: return c == 0;
      case Op::Ne: return c != 0;
      case Op::Lt: return c < 0;
      case Op::Le: return c <= 0;
      case Op::Gt: return c > 0;
      case Op::Ge: return c >= 0;
      default: return false;
    }
  }

  void chars(Rec rec, std::string* out) const override {
    if (type != FieldType::Character) return Node::chars(rec, out);
    if (op == Op::Add) {
      l->chars(rec, out);
      r->chars(rec, out);
      return;
    }
    // a - b: the trailing blanks of a move to the end of the result.
    std::string a;
    l->chars(rec, &a);
    std::size_t e = a.size();
    while (e > 0 && a[e - 1] == ' ') --e;
    out->append(a, 0, e);
    r->chars(rec, out);
    out->append(a.size() - e, ' ');
  }
};

struct NotNode : Node {
  NodeP x;
  Value eval(Rec r) const override { return !asBool(x->eval(r)); }
};

struct NegNode : Node {
  NodeP x;
  Value eval(Rec r) const override { return -keys::numberOf(x->eval(r)); }
};

// ---- Parser ----------------------------------------------------------------

struct Parser {
  const std::string& s;
  const RecordLayout& layout;
  std::size_t pos = 0;
  Status err;
  std::vector<int> used;  // fields met, by index

  Parser(const std::string& text, const RecordLayout& l) : s(text), layout(l) {}

  // Records the first error; parsing goes on to unwind, and err is checked at the end.
  void fail(const std::string& what) {
    if (err.ok())
      err = Status(Err::BadExpression,
                   what + " at position " + std::to_string(pos + 1) + " of \"" + s + "\"");
  }

  void ws() {
    while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
  }
  bool peek(const char* t) {
    ws();
    std::size_t n = std::strlen(t);
    if (s.size() - pos < n) return false;
    for (std::size_t i = 0; i < n; ++i)
      if (std::toupper(static_cast<unsigned char>(s[pos + i])) != t[i]) return false;
    return true;
  }
  bool eat(const char* t) {
    if (!peek(t)) return false;
    pos += std::strlen(t);
    return true;
  }

  NodeP expr() { return orExpr(); }

  NodeP bin(Op op, NodeP l, NodeP r, FieldType t) {
    auto n = std::make_unique<BinNode>();
    n->op = op;
    n->type = t;
    if (t == FieldType::Character) n->width = l->width + r->width;
    n->l = std::move(l);
    n->r = std::move(r);
    return n;
  }

  bool needLogical(const NodeP& n) {
    if (n->type == FieldType::Logical) return true;
    fail("Logical value expected");
    return false;
  }

  NodeP orExpr() {
    NodeP l = andExpr();
    while (l && eat(".OR.")) {
      NodeP r = andExpr();
      if (!r || !needLogical(l) || !needLogical(r)) return nullptr;
      l = bin(Op::Or, std::move(l), std::move(r), FieldType::Logical);
    }
    return l;
  }

  NodeP andExpr() {
    NodeP l = notExpr();
    while (l && eat(".AND.")) {
      NodeP r = notExpr();
      if (!r || !needLogical(l) || !needLogical(r)) return nullptr;
      l = bin(Op::And, std::move(l), std::move(r), FieldType::Logical);
    }
    return l;
  }

  NodeP notExpr() {
    if (eat(".NOT.") || (peek("!") && !peek("!=") && eat("!"))) {
      NodeP x = notExpr();
      if (!x || !needLogical(x)) return nullptr;
      auto n = std::make_unique<NotNode>();
      n->type = FieldType::Logical;
      n->x = std::move(x);
      return n;
    }
    return cmpExpr();
  }

  NodeP cmpExpr() {
    NodeP l = addExpr();
    if (!l) return nullptr;
    static const struct { const char* t; Op op; } ops[] = {
        {"==", Op::ExactEq}, {"<>", Op::Ne}, {"!=", Op::Ne}, {"<=", Op::Le}, {">=", Op::Ge},
        {"=", Op::Eq},       {"#", Op::Ne},  {"<", Op::Lt},  {">", Op::Gt},  {"$", Op::Contains}};
    for (const auto& o : ops) {
      if (eat(o.t)) {
        NodeP r = addExpr();
        if (!r) return nullptr;
        bool lc = l->type == FieldType::Character, rc = r->type == FieldType::Character;
        if (lc != rc || (o.op == Op::Contains && !lc)) {
          fail("Operands of different types");
          return nullptr;
        }
        return bin(o.op, std::move(l), std::move(r), FieldType::Logical);
      }
    }
    return l;
  }

  NodeP addExpr() {
    NodeP l = mulExpr();
    while (l) {
      Op op;
      if (eat("+"))
        op = Op::Add;
      else if (peek("-") && !peek("->") && eat("-"))
        op = Op::Sub;
      else
        break;
      NodeP r = mulExpr();
      if (!r) return nullptr;
      FieldType t;
      if (l->type == FieldType::Character && r->type == FieldType::Character)
        t = FieldType::Character;
      else if (l->type == FieldType::Date && isNumericType(r->type))
        t = FieldType::Date;
      else if (isNumericType(l->type) && isNumericType(r->type))
        t = FieldType::Numeric;
      else if (op == Op::Sub && l->type == FieldType::Date && r->type == FieldType::Date)
        t = FieldType::Numeric;
      else {
        fail("Operands of different types");
        return nullptr;
      }
      l = bin(op, std::move(l), std::move(r), t);
    }
    return l;
  }

  NodeP mulExpr() {
    NodeP l = unary();
    while (l) {
      Op op;
      if (eat("*"))
        op = Op::Mul;
      else if (eat("/"))
        op = Op::Div;
      else
        break;
      NodeP r = unary();
      if (!r) return nullptr;
      if (!isNumericType(l->type) || !isNumericType(r->type)) {
        fail("Numeric value expected");
        return nullptr;
      }
      l = bin(op, std::move(l), std::move(r), FieldType::Numeric);
    }
    return l;
  }

  NodeP unary() {
    if (peek("-") && !peek("->")) {
      eat("-");
      NodeP x = unary();
      if (!x) return nullptr;
      if (!isNumericType(x->type)) {
        fail("Numeric value expected");
        return nullptr;
      }
      auto n = std::make_unique<NegNode>();
      n->type = FieldType::Numeric;
      n->x = std::move(x);
      return n;
    }
    return primary();
  }

  NodeP constant(Value v, FieldType t, int width = 0) {
    auto n = std::make_unique<ConstNode>();
    n->v = std::move(v);
    n->type = t;
    n->width = width;
    return n;
  }

  // A constant whole number argument (lengths, positions, decimals).
  bool intArg(int* out) {
    ws();
    std::size_t start = pos;
    if (pos < s.size() && (s[pos] == '-' || s[pos] == '+')) ++pos;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) ++pos;
    if (pos == start) {
      fail("Whole number expected");
      return false;
    }
    *out = std::atoi(s.substr(start, pos - start).c_str());
    return true;
  }

  bool close() {
    if (eat(")")) return true;
    fail("Missing )");
    return false;
  }

  NodeP primary() {
    ws();
    if (pos >= s.size()) {
      fail("Unexpected end");
      return nullptr;
    }
    char c = s[pos];
    if (c == '(') {
      ++pos;
      NodeP n = expr();
      if (!n || !close()) return nullptr;
      return n;
    }
    if (c == '\'' || c == '"' || c == '[') {
      char endc = c == '[' ? ']' : c;
      std::size_t e = s.find(endc, pos + 1);
      if (e == std::string::npos) {
        fail("Unterminated string");
        return nullptr;
      }
      std::string lit = s.substr(pos + 1, e - pos - 1);
      pos = e + 1;
      int w = static_cast<int>(lit.size());
      return constant(lit, FieldType::Character, w);
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      if (eat(".T.") || eat(".Y.")) return constant(true, FieldType::Logical);
      if (eat(".F.") || eat(".N.")) return constant(false, FieldType::Logical);
      std::size_t start = pos;
      while (pos < s.size() &&
             (std::isdigit(static_cast<unsigned char>(s[pos])) || s[pos] == '.'))
        ++pos;
      return constant(std::strtod(s.substr(start, pos - start).c_str(), nullptr),
                      FieldType::Numeric);
    }
    if (!(std::isalpha(static_cast<unsigned char>(c)) || c == '_')) {
      fail(std::string("Unexpected character '") + c + "'");
      return nullptr;
    }
    std::string name = ident();
    // alias.field and alias->field name the field of this table.
    if (pos < s.size() && ((s[pos] == '.' && !peek(".AND.") && !peek(".OR.") && !peek(".NOT.")) ||
                           s.compare(pos, 2, "->") == 0)) {
      std::size_t save = pos;
      pos += s[pos] == '.' ? 1 : 2;
      ws();
      if (pos < s.size() && (std::isalpha(static_cast<unsigned char>(s[pos])) || s[pos] == '_'))
        name = ident();
      else
        pos = save;
      ws();
    }
    if (pos < s.size() && s[pos] == '(') {
      ++pos;
      return call(name);
    }
    return field(name);
  }

  std::string ident() {
    std::size_t start = pos;
    while (pos < s.size() &&
           (std::isalnum(static_cast<unsigned char>(s[pos])) || s[pos] == '_'))
      ++pos;
    std::string n = s.substr(start, pos - start);
    for (auto& ch : n) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return n;
  }

  NodeP field(const std::string& name) {
    int idx = -1;
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
      const std::string& f = layout.fields[i].name;
      if (f.size() == name.size() &&
          std::equal(f.begin(), f.end(), name.begin(), [](char a, char b) {
            return std::toupper(static_cast<unsigned char>(a)) == b;
          })) {
        idx = static_cast<int>(i);
        break;
      }
    }
    // Tables of a database container are also known by its long names.
    if (idx < 0 && !layout.longNames.empty()) idx = layout.find(name);
    if (idx < 0) {
      if (err.ok())
        err = Status(Err::FieldNotFound, "Variable '" + name + "' is not found in \"" + s + "\"");
      return nullptr;
    }
    used.push_back(idx);
    const FieldDef& f = layout.fields[static_cast<std::size_t>(idx)];
    auto n = std::make_unique<FieldNode>();
    n->raw = static_cast<char>(f.type);
    n->off = static_cast<std::size_t>(idx) < layout.offsets.size() ? layout.offsets[static_cast<std::size_t>(idx)] : 0;
    n->len = f.length;
    switch (n->raw) {
      case 'C': n->type = FieldType::Character; n->width = f.length; break;
      case 'N': case 'B': n->type = FieldType::Numeric; break;
      case 'F': n->type = FieldType::Float; break;
      case 'I': n->type = FieldType::Integer; n->len = 4; break;
      case 'Y': n->type = FieldType::Currency; n->len = 8; break;
      case 'D': n->type = FieldType::Date; n->len = 8; break;
      case 'T': case '@': n->type = FieldType::DateTime; n->len = 8; break;
      case 'L': n->type = FieldType::Logical; n->len = 1; break;
      default:
        fail("Field " + name + " cannot be used in an expression");
        return nullptr;
    }
    if (n->off + static_cast<std::uint32_t>(n->len) > layout.recordLength) {
      fail("Field " + name + " lies outside the record");
      return nullptr;
    }
    return n;
  }

  // Matches a function name or its four-letter abbreviation, as xBase allows.
  static bool named(const std::string& got, const char* full) {
    std::size_t n = std::strlen(full);
    if (got.size() > n) return false;
    if (got.size() < std::min<std::size_t>(4, n)) return false;
    return std::strncmp(got.c_str(), full, got.size()) == 0;
  }

  NodeP call(const std::string& name) {
    auto f = std::make_unique<FuncNode>();
    auto charArg = [&]() -> bool {
      NodeP a = expr();
      if (!a) return false;
      if (a->type != FieldType::Character) {
        fail("Character value expected");
        return false;
      }
      f->a.push_back(std::move(a));
      return true;
    };
    auto anyArg = [&]() -> bool {
      NodeP a = expr();
      if (!a) return false;
      f->a.push_back(std::move(a));
      return true;
    };
    auto comma = [&]() -> bool {
      if (eat(",")) return true;
      fail("Missing ,");
      return false;
    };
    f->type = FieldType::Character;
    if (name == "DELETED") {
      if (!close()) return nullptr;
      auto d = std::make_unique<DeletedNode>();
      d->type = FieldType::Logical;
      return d;
    }
    if (named(name, "UPPER") || named(name, "LOWER")) {
      f->fn = named(name, "UPPER") ? Fn::Upper : Fn::Lower;
      if (!charArg() || !close()) return nullptr;
      f->width = f->a[0]->width;
    } else if (named(name, "ALLTRIM") || named(name, "LTRIM") || named(name, "RTRIM") ||
               named(name, "TRIM")) {
      f->fn = named(name, "ALLTRIM") ? Fn::AllTrim : named(name, "LTRIM") ? Fn::LTrim : Fn::RTrim;
      if (!charArg() || !close()) return nullptr;
      f->width = f->a[0]->width;
    } else if (named(name, "LEFT") || named(name, "RIGHT")) {
      f->fn = named(name, "LEFT") ? Fn::Left : Fn::Right;
      if (!charArg() || !comma() || !intArg(&f->n1) || !close()) return nullptr;
      f->width = std::clamp(f->n1, 0, f->a[0]->width);
    } else if (named(name, "SUBSTR")) {
      f->fn = Fn::Substr;
      f->n2 = -1;
      if (!charArg() || !comma() || !intArg(&f->n1)) return nullptr;
      if (eat(",") && !intArg(&f->n2)) return nullptr;
      if (!close()) return nullptr;
      int rest = std::max(0, f->a[0]->width - std::max(f->n1 - 1, 0));
      f->width = f->n2 >= 0 ? std::min(f->n2, rest) : rest;
    } else if (named(name, "PADR") || named(name, "PADL")) {
      f->fn = named(name, "PADR") ? Fn::Padr : Fn::Padl;
      if (!charArg() || !comma() || !intArg(&f->n1) || !close()) return nullptr;
      f->width = std::max(f->n1, 0);
    } else if (named(name, "STR")) {
      f->fn = Fn::Str;
      f->n1 = 10;
      f->n2 = 0;
      if (!anyArg()) return nullptr;
      if (!isNumericType(f->a[0]->type)) {
        fail("Numeric value expected");
        return nullptr;
      }
      if (eat(",")) {
        if (!intArg(&f->n1)) return nullptr;
        if (eat(",") && !intArg(&f->n2)) return nullptr;
      }
      if (!close()) return nullptr;
      f->width = std::clamp(f->n1, 1, 255);
    } else if (named(name, "DTOS")) {
      f->fn = Fn::Dtos;
      if (!anyArg() || !close()) return nullptr;
      if (f->a[0]->type != FieldType::Date && f->a[0]->type != FieldType::DateTime) {
        fail("Date value expected");
        return nullptr;
      }
      f->width = 8;
    } else if (named(name, "TTOC")) {
      f->fn = Fn::Ttoc;
      if (!anyArg() || !comma() || !intArg(&f->n1) || !close()) return nullptr;
      if (f->n1 != 1) {
        fail("Only TTOC(t, 1) is supported");
        return nullptr;
      }
      f->width = 14;
    } else if (named(name, "VAL")) {
      f->fn = Fn::Val;
      if (!charArg() || !close()) return nullptr;
      f->type = FieldType::Numeric;
    } else if (named(name, "EMPTY")) {
      f->fn = Fn::Empty;
      if (!anyArg() || !close()) return nullptr;
      f->type = FieldType::Logical;
    } else if (name == "IIF") {
      f->fn = Fn::Iif;
      if (!anyArg() || !comma() || !anyArg() || !comma() || !anyArg() || !close()) return nullptr;
      if (f->a[0]->type != FieldType::Logical) {
        fail("Logical value expected");
        return nullptr;
      }
      bool c1 = f->a[1]->type == FieldType::Character, c2 = f->a[2]->type == FieldType::Character;
      if (c1 != c2) {
        fail("Operands of different types");
        return nullptr;
      }
      f->type = f->a[1]->type;
      f->width = std::max(f->a[1]->width, f->a[2]->width);
    } else {
      fail("Unknown function " + name + "()");
      return nullptr;
    }
    return f;
  }
};

}  // namespace
}  // namespace exprtree

CompiledExpression::CompiledExpression(std::unique_ptr<exprtree::Node> root, std::string text)
    : root_(std::move(root)), text_(std::move(text)) {}
CompiledExpression::~CompiledExpression() = default;

FieldType CompiledExpression::resultType() const { return root_->type; }
int CompiledExpression::resultWidth() const {
  return root_->type == FieldType::Character ? root_->width : 0;
}
Value CompiledExpression::evaluate(const std::uint8_t* record) const { return root_->eval(record); }

void CompiledExpression::key(const std::uint8_t* record, int keyLength, std::string* out) const {
  if (root_->type == FieldType::Character) {
    out->clear();
    root_->chars(record, out);
    out->resize(static_cast<std::size_t>(keyLength), ' ');
  } else {
    *out = encodeKey(root_->eval(record), root_->type, keyLength);
    // A tag of another engine may give a key length of its own: every key of
    // a tag has the tag's length, whatever it holds.
    out->resize(static_cast<std::size_t>(std::max(keyLength, 0)), '\0');
  }
}

bool CompiledExpression::test(const std::uint8_t* record) const {
  Value v = root_->eval(record);
  auto p = std::get_if<bool>(&v);
  return p && *p;
}

Status Expression::compile(const std::string& text, const RecordLayout& layout,
                           std::unique_ptr<Expression>* out) {
  exprtree::Parser p(text, layout);
  exprtree::NodeP root = p.expr();
  if (root && p.err.ok()) {
    p.ws();
    if (p.pos != text.size()) p.fail("Unexpected text");
  }
  if (!p.err.ok()) return p.err;
  if (!root) return Status(Err::BadExpression, "Empty expression");
  auto c = std::make_unique<CompiledExpression>(std::move(root), text);
  c->setFieldsUsed(std::move(p.used));
  *out = std::move(c);
  return Status::OK();
}

}  // namespace xbase
