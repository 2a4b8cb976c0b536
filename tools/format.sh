#!/bin/bash
# Formats the project's C++ files with the repository's .clang-format, or with --check only names
# the files that are off (and fails), changing nothing.
#   tools/format.sh           format every file in place
#   tools/format.sh --check   fail, naming each file that is not formatted
set -eu
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null 2>&1; then
    echo "clang-format is missing: apt-get install clang-format (or make deps-test)" >&2
    exit 1
fi

# The files git knows, new ones included (and deleted ones left out); without git, every source
# file outside the build trees.
list() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h' |
            while IFS= read -r -d '' file; do
                if [ -f "$file" ]; then printf '%s\0' "$file"; fi
            done
    else
        find . \( -path './build*' -o -path './dist' -o -path './.git' \) -prune -o \
            -type f \( -name '*.cpp' -o -name '*.h' \) -print0
    fi
}

if [ "${1:-}" = --check ]; then
    # clang-format names each file and line that is off.
    if ! list | xargs -0 -r clang-format --dry-run --Werror; then
        echo "Not formatted, see above: run make format" >&2
        exit 1
    fi
else
    list | xargs -0 -r clang-format -i
fi
