#include "fspath.h"
#include "writer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "sys.h"

namespace xbase {
namespace fs = std::filesystem;

namespace {
constexpr const char* kMarkSuffix = ".writer";

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool allDigits(std::string_view s) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// "<dbf>.writer<PID>_<N>"
bool isMark(const std::string& name, const std::string& dbfName) {
  const std::string prefix = dbfName + kMarkSuffix;
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string rest = name.substr(prefix.size());
  const auto us = rest.find('_');
  return us != std::string::npos && allDigits(rest.substr(0, us)) && allDigits(rest.substr(us + 1));
}

// The PID `name` ends with after `prefix` + one of `suffixes`, or -1.
long pidAfter(const std::string& name, const std::string& prefix, std::initializer_list<const char*> suffixes) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
  const std::string rest = name.substr(prefix.size());
  for (const char* suf : suffixes) {
    const std::string s(suf);
    if (rest.size() > s.size() && rest.compare(0, s.size(), s) == 0 && allDigits(rest.substr(s.size())))
      return std::stol(rest.substr(s.size()));
  }
  return -1;
}
}  // namespace

Status WriterMark::begin(const std::string& dbfPath) {
  if (busy_) return Status::OK();
  if (!f_.isOpen()) {
    // One per open: a process may have the table open more than once.
    static std::atomic<unsigned> serial{0};
    const std::string p =
        dbfPath + kMarkSuffix + std::to_string(sys::processId()) + "_" + std::to_string(++serial);
    // Locked under another name first and then renamed into place, so
    // that nobody looking for gone writers' marks ever sees it unlocked.
    // It is on the disk, named, before the open writes anything: after a
    // power cut the next open finds it.
    const std::string fresh = p + "~";
    File f;
    Status s = f.open(fresh, File::Access::CreateNew);
    if (!s.ok()) return s;
    s = f.tryLock(0, 1, true);
    std::string head(kMarkHeader, '\0');
    head[0] = '1';
    const std::string boot = bootId();
    head.replace(8, std::min<std::size_t>(boot.size(), 63), boot.substr(0, 63));
    // Only its name needs the disk now (the folder is synced): a mark a
    // power cut left empty counts as made under another boot.
    if (s.ok()) s = f.writeAt(0, head.data(), head.size());
    if (s.ok()) s = renameInto(fresh, p);
    if (!s.ok()) {
      f.close();
      (void)removeFile(fresh);  // the failure is what the caller hears about
      return s;
    }
    f_ = std::move(f);
    path_ = p;
    busy_ = true;
    // From here on the byte is set through a shared mapping of the file:
    // a store in the page cache, as a write would be, that outlives the
    // process the same way, without a system call for every change.
    map_ = mapFirstByte(f_);  // null: the byte is written each time
    return Status::OK();
  }
  busy_ = true;
  return set('1');
}

Status WriterMark::end() {
  if (!busy_) return Status::OK();
  Status s = set('0');
  if (s.ok()) busy_ = false;
  return s;
}

Status WriterMark::recordIntent(const std::string& intent) {
  Status s = f_.writeAt(kMarkHeader, intent.data(), intent.size());
  if (s.ok()) s = f_.sync();
  return s;
}

Status WriterMark::dropIntent() {
  const char none[4] = {};
  return f_.writeAt(kMarkHeader, none, sizeof none);
}

Status WriterMark::set(char state) {
  if (map_) {
    *map_ = state;
    return Status::OK();
  }
  Status s = f_.writeAt(0, &state, 1);
  // A mark that could not be set to '1' is not up.
  if (!s.ok() && state == '1') busy_ = false;
  return s;
}

void WriterMark::close() {
  if (map_) {
    unmapFirstByte(map_);
    map_ = nullptr;
  }
  if (!f_.isOpen()) return;
  // Removed while still locked, so nobody takes it for a gone writer's.
  if (!busy_) (void)removeFile(path_);  // a mark left at '0' is only removed later
  f_.close();
  path_.clear();
  busy_ = false;
}

LeftBehind findLeftBehind(const std::string& dbfPath, const std::vector<std::string>& ownFiles) {
  LeftBehind out;
  fs::path dir = fsPath(dbfPath).parent_path();
  if (dir.empty()) dir = ".";
  const std::string dbfName = lower(pathText(fsPath(dbfPath).filename()));
  std::vector<std::string> owns;
  for (const std::string& o : ownFiles)
    if (!o.empty()) owns.push_back(lower(pathText(fsPath(o).filename())));
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = pathText(it->path().filename());
    const std::string low = lower(name);
    const std::string full = pathText(dir / fsPath(name));
    if (isMark(low, dbfName)) {
      // Gone when nobody holds its lock (the PID may have been reused).
      File m;
      if (!m.open(full, File::Access::ReadWrite).ok() || !m.tryLock(0, 1, true).ok()) continue;
      std::uint64_t size = 0;
      std::string bytes;
      if (m.size(&size).ok()) {
        bytes.resize(static_cast<std::size_t>(size));
        std::size_t got = 0;
        if (!m.readSome(0, bytes.data(), bytes.size(), &got).ok()) got = 0;
        bytes.resize(got);
      }
      if (!bytes.empty() && bytes[0] == '1') out.cutShort = true;
      // A mark without its boot (left empty by a power cut, or of an
      // older build) is taken for one made under another boot: that repair
      // covers what a kill can leave too.
      std::string boot = bytes.size() >= kMarkHeader ? bytes.substr(8, 64) : std::string();
      boot.resize(std::strlen(boot.c_str()));
      if (boot != bootId()) out.powerCut = true;
      if (bytes.size() > kMarkHeader) out.intents.push_back(bytes.substr(kMarkHeader));
      out.marks.push_back(full);
      continue;
    }
    if (!low.empty() && low.back() == '~' && isMark(low.substr(0, low.size() - 1), dbfName)) {
      // A mark its writer never got to rename into place.
      const std::string rest = low.substr(dbfName.size() + std::strlen(kMarkSuffix));
      if (sys::processGone(std::stol(rest.substr(0, rest.find('_'))))) out.temps.push_back(full);
      continue;
    }
    long pid = pidAfter(low, dbfName, {".replacing.tmp"});
    for (const std::string& own : owns) {
      if (pid >= 0) break;
      pid = pidAfter(low, own, {".tmp", ".new.tmp", ".srt", ".new.srt"});
    }
    if (pid >= 0 && sys::processGone(pid)) out.temps.push_back(full);
  }
  return out;
}

}  // namespace xbase
