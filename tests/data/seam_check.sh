#!/bin/sh
# Outside src/data and src/xbase, tables are opened and changed through the
# seam (data/tables.h): no Table::open, no locks, appends, replaces or
# whole-table operations called on a table directly. The files that still do
# are listed in seam_allowed.txt; a file not listed that does fails here.
# A listed file that no longer does is named, so that it can leave the list.
# The work areas are reached through the seam as well (data::area,
# data::useTable, data::closeArea...): outside src/data only the error log,
# which sits below the data layer, looks at them itself.
# usage: seam_check.sh SOURCE_DIR
set -eu
root=$1
allowed=$(dirname "$0")/seam_allowed.txt
calls='Table::open\(|(->|\.)(appendBlank|lockRecord|lockCurrent|lockTable|unlockRecord|unlockAll|addTag|deleteTag|reindex|addField|zap)\(|->(replace|pack|markDeleted|recall)\('
found=$(cd "$root" && grep -rEn "$calls" src --include='*.cpp' --include='*.h' |
  grep -v '^src/data/' | grep -v '^src/xbase/' |
  grep -Ev '^[^:]+:[0-9]+:[[:space:]]*//' | cut -d: -f1 | sort -u)
status=0
for f in $found; do
  if ! grep -qxF "$f" "$allowed"; then
    echo "$f reaches the table store around data/tables.h:" >&2
    (cd "$root" && grep -En "$calls" "$f") >&2
    status=1
  fi
done
for f in $(grep -v '^#' "$allowed"); do
  case " $(echo $found) " in
    *" $f "*) ;;
    *) echo "note: $f no longer goes around the seam; take it off $allowed" ;;
  esac
done
areas='globals\(\)\.workspace|data::workspace\(\)'
if (cd "$root" && grep -rEn "$areas" src --include='*.cpp' --include='*.h' |
    grep -v '^src/data/' | grep -v '^src/errors/errorlog.cpp:' |
    grep -Ev '^[^:]+:[0-9]+:[[:space:]]*//') >&2; then
  echo "the lines above reach the work areas around data/tables.h" >&2
  status=1
fi
exit $status
