#!/usr/bin/env bash
# scripts/check-includes finds a planted upward include, a planted link cycle and a planted sideways link in a
# copy of src/, and names each.
#
# check_includes_test.sh <source dir>
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

plant() {  # plant <name> <expected fault text> <command that plants it in $copy>
  local copy="$work/$1"
  mkdir -p "$copy/scripts"
  cp -r "$source_dir/src" "$copy/"
  cp "$source_dir/scripts/check-includes" "$copy/scripts/"
  (cd "$copy" && eval "$3")
  if "$copy/scripts/check-includes" "$copy" 2>"$copy/faults"; then
    echo "$1: check-includes passed" >&2
    exit 1
  fi
  grep -qF "$2" "$copy/faults" || { echo "$1: expected \"$2\" in:" >&2; cat "$copy/faults" >&2; exit 1; }
}

plant upward_include "src/util/text.cpp:1: util includes main/setup.h of main, which is not below it" \
  "sed -i '1i #include \"main/setup.h\"' src/util/text.cpp"
plant link_cycle "shell_state (state) links shell_ui (ui), which is not below it" \
  "echo 'target_link_libraries(shell_state PRIVATE shell_ui)' >> src/CMakeLists.txt"
plant sideways_link "shell_status (status) links shell_resources (resources), which is not below it" \
  "echo 'target_link_libraries(shell_status PRIVATE shell_resources)' >> src/CMakeLists.txt"
plant folder_without_layer "src/newfolder/x.h: its folder has no layer" \
  "mkdir src/newfolder && touch src/newfolder/x.h"
echo "every planted fault was found"
