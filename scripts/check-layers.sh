#!/usr/bin/env bash
# Fails when a folder includes one above it or beside it. The order is the
# way data flows: each folder may include only folders of a lower rank.
# Tests, benchmarks and fuzz targets may include anything.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A rank=(
  [base]=0 [window]=1 [session]=2 [disk]=3 [partition]=4
  [fat]=5 [ntfs]=5 [exfat]=5 [tree]=6 [output]=7
  [scan]=8 [save]=8 [log]=8 [raw]=8
  [wizard]=9 [cli]=10 [ui]=10
)
# Tavrin shares nothing with the main program.
standalone=(inventory-tool)

status=0
for folder in "${!rank[@]}" "${standalone[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"${hit#*:}")
    [ "$target" = "$folder" ] && continue
    mine=${rank[$folder]:-}
    theirs=${rank[$target]:-}
    if [ -z "$mine" ] || [ -z "$theirs" ] || [ "$theirs" -ge "$mine" ]; then
      echo "layer violation: $file includes $target/ (${folder} may include only lower folders)"
      status=1
    fi
  done < <(grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^/"]+/' "$folder" --include='*.h' --include='*.cpp' || true)
done

# Only the window front end may use Qt Widgets.
if grep -rlE '#[[:space:]]*include[[:space:]]*<Q(Widget|Application|Dialog|MainWindow|TreeView|ListView|Abstract)' \
     $(for f in "${!rank[@]}"; do [ "$f" != ui ] && [ -d "$f" ] && echo "$f"; done) 2>/dev/null; then
  echo "layer violation: Qt Widgets used outside ui/"
  status=1
fi
[ $status -eq 0 ] && echo "layers: every include points down"
exit $status
