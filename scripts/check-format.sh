#!/usr/bin/env bash
# Fails when a C++ file tracked in git differs from the repository's .clang-format, and names each one.
# Fix with: git ls-files '*.h' '*.cpp' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
drift=()
while IFS= read -r file; do
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || drift+=("$file")
done < <(git ls-files '*.h' '*.cpp')
if [[ ${#drift[@]} -gt 0 ]]; then
  echo "Not formatted with .clang-format ($(clang-format --version)):" >&2
  printf '  %s\n' "${drift[@]}" >&2
  exit 1
fi
