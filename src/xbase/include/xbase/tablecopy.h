// Copying files and tables into a folder that no one uses yet (a folder
// being prepared that gets its real name last): the copies are written in
// place, not through temporary files and renames, and made durable in one
// pass at the end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xbase/status.h"
#include "xbase/table.h"

namespace xbase {

struct CopyOptions {
  // Starts writing each copy to the disk as soon as it is made (without
  // waiting), so that syncFiles() at the end finds little left to wait for.
  bool startWriteback = false;
};

// Copies the bytes of `from` into a new file `to` (created, or emptied when
// there), in the kernel (copy_file_range) where the system can, else by
// reads and writes. A source that changes size meanwhile is an error.
Status copyFile(const std::string& from, const std::string& to, const CopyOptions& options = {});

// Copies the table `fromDbf`, with its memo file and structural index, to
// `toDbf` (the companions get toDbf's name with their own extension, in the
// letter case of toDbf's), with `field` set to `value` in every record,
// deleted ones included, and the header dated today. The records are
// changed as they are copied; the memo file is copied as it is; of the
// index, the tags whose expressions name `field` are built again from the
// new records and the others are copied page for page. The field must be
// of a fixed width (not memo, not variable length). On failure the files
// made so far are left for the caller to remove with its folder.
Status copyTableSettingField(const std::string& fromDbf, const std::string& toDbf, std::string_view field,
                             const Value& value, const CopyOptions& options = {});

// Waits until each file (or folder) is on the disk: fdatasync for files,
// fsync for folders. The first failure is returned, after every path was
// tried.
Status syncFiles(const std::vector<std::string>& paths);

}  // namespace xbase
