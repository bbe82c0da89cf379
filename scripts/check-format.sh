#!/usr/bin/env bash
# Fails when a C++ file of src/, tests/, tools/ or bench/ is not formatted as the
# repository's .clang-format says, naming each file and what clang-format would change.
# Fix with: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' \
  'tools/*.cpp' 'tools/*.h' 'bench/*.cpp' 'bench/*.h')
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no C++ files"
  exit 0
fi
if clang-format --dry-run --Werror "${files[@]}"; then
  echo "check-format: ${#files[@]} files formatted as .clang-format says"
else
  echo "check-format: the files above are not formatted as .clang-format says (clang-format -i FILE)" >&2
  exit 1
fi
