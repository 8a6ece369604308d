#!/usr/bin/env bash
# Fails when a tracked C++ file differs from the house style in .clang-format
# (clang-format -i the files it names to fix them).
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
echo "format check passed"
