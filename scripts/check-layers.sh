#!/usr/bin/env bash
# Checks that the agent's source folders include only from folders below them (see the README's
# Layout). Prints every include that points up or sideways and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# Folders from the top down; a folder may include from itself and from every folder after it.
layers=(app scripts apps transfer gateway core files settings http platform/adapters base platform)

rank() {
  local folder=$1 i
  case "$folder" in
    platform/*/*) folder=platform/adapters ;;  # platform/posix/x.h, platform/headless/x.h ...
  esac
  for i in "${!layers[@]}"; do
    [[ "${layers[$i]}" == "$folder" ]] && { echo "$i"; return; }
  done
  echo -1
}

folder_of() {  # src/gateway/requests.cpp -> gateway; src/platform/posix/files.cpp -> platform/posix/x
  local path=${1#src/}
  case "$path" in
    platform/*/*) echo "platform/adapters/x" ;;
    */*) echo "${path%%/*}" ;;
    *) echo main ;;
  esac
}

bad=0
while IFS= read -r file; do
  from=$(folder_of "$file")
  [[ "$from" == main ]] && continue
  from_rank=$(rank "$from")
  while IFS= read -r included; do
    to=$(folder_of "src/$included")
    to_rank=$(rank "$to")
    if (( to_rank < 0 || from_rank < 0 )); then
      echo "$file: unknown folder in #include \"$included\"" && bad=1
    elif (( to_rank < from_rank )); then
      echo "$file: #include \"$included\" points up (${from%%/x} may use only the folders below it)" && bad=1
    fi
  done < <(sed -n 's/^#include "\([a-z_]*\/[^"]*\)".*/\1/p' "$file")
done < <(git ls-files 'src/*.h' 'src/*.cpp')
exit $bad
