// Internal: the compiled form of an Expression, so that the index can build
// key bytes without going through a Value for every record.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "expr.h"

namespace xbase {

namespace exprtree {
struct Node;
}

class CompiledExpression final : public Expression {
 public:
  CompiledExpression(std::unique_ptr<exprtree::Node> root, std::string text);
  ~CompiledExpression() override;

  FieldType resultType() const override;
  int resultWidth() const override;
  Value evaluate(const std::uint8_t* record) const override;

  // The index key of `record`, `keyLength` bytes, into *out.
  void key(const std::uint8_t* record, int keyLength, std::string* out) const;
  // For FOR clauses: true when the result is logical true.
  bool test(const std::uint8_t* record) const;
  const std::string& text() const { return text_; }
  // The fields the expression reads, by index in the layout.
  const std::vector<int>& fieldsUsed() const { return used_; }
  void setFieldsUsed(std::vector<int> used) { used_ = std::move(used); }

 private:
  std::unique_ptr<exprtree::Node> root_;
  std::string text_;
  std::vector<int> used_;
};

}  // namespace xbase
