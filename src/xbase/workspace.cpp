// Work areas: open tables under aliases.
#include <algorithm>
#include <filesystem>

#include "fspath.h"
#include "xbase/table.h"

namespace xbase {

namespace {
std::string upperAlias(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}
}  // namespace

struct Workspace::Impl {
  // In the order the areas were opened; aliases are kept upper case.
  std::vector<std::pair<std::string, std::unique_ptr<Table>>> areas;
  std::string selected;

  auto find(std::string_view alias) {
    std::string a = upperAlias(alias);
    return std::find_if(areas.begin(), areas.end(), [&](const auto& p) { return p.first == a; });
  }
};

Workspace::Workspace() : impl_(std::make_unique<Impl>()) {}
Workspace::~Workspace() { closeAll(); }

Status Workspace::use(const std::string& dbfPath, OpenMode mode, std::string alias) {
  if (alias.empty()) alias = pathText(fsPath(dbfPath).stem());
  if (alias.empty()) return Status(Err::InvalidArgument, "Invalid alias", dbfPath);
  // The alias is given up first, as USE in an occupied area closes it.
  close(alias);
  std::unique_ptr<Table> t;
  Status s = Table::open(dbfPath, mode, &t);
  if (!s.ok()) return s;
  adopt(alias, std::move(t));
  return Status::OK();
}

void Workspace::adopt(std::string alias, std::unique_ptr<Table> table) {
  close(alias);
  std::string a = upperAlias(alias);
  impl_->areas.emplace_back(a, std::move(table));
  impl_->selected = a;
}

Status Workspace::select(std::string_view alias) {
  auto it = impl_->find(alias);
  if (it == impl_->areas.end()) return Status(Err::AliasNotFound, "Alias is not found: " + std::string(alias));
  impl_->selected = it->first;
  return Status::OK();
}

Table* Workspace::current() const { return area(impl_->selected); }

Table* Workspace::area(std::string_view alias) const {
  auto it = impl_->find(alias);
  return it == impl_->areas.end() ? nullptr : it->second.get();
}

std::string Workspace::currentAlias() const { return current() ? impl_->selected : std::string(); }

std::vector<std::string> Workspace::aliases() const {
  std::vector<std::string> out;
  for (const auto& p : impl_->areas) out.push_back(p.first);
  return out;
}

void Workspace::close(std::string_view alias) {
  auto it = impl_->find(alias);
  if (it != impl_->areas.end()) impl_->areas.erase(it);
}

Status Workspace::sync() {
  Status first;
  for (auto& area : impl_->areas) {
    Status s = area.second->sync();
    if (first.ok() && !s.ok()) first = s;
  }
  return first;
}

void Workspace::closeAll() {
  // Last opened first, so selection results go before the tables they came from.
  while (!impl_->areas.empty()) impl_->areas.pop_back();
  impl_->selected.clear();
}

}  // namespace xbase
