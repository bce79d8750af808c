#!/usr/bin/env bash
# scripts/install-deps, in a copy of the files it reads, against stand-ins of dpkg-query (nothing installed),
# apt-get and npm that record their calls, on a PATH of nothing else: without --tests it asks apt for what
# building and running need and nothing only the tests need, and runs no npm (no registry); with --tests it
# asks for the tests' packages too and runs npm ci for the page's script tests.
#
# install_deps_test.sh <source dir>
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

bin="$work/bin"
mkdir -p "$bin"
for program in bash dirname grep id; do ln -s "$(command -v "$program")" "$bin/$program"; done
stand_in() {  # stand_in <name> <body>
  printf '#!/bin/bash\n%s\n' "$2" >"$bin/$1"
  chmod +x "$bin/$1"
}
stand_in dpkg-query 'exit 1'
# shellcheck disable=SC2016 # the stand-ins expand their own arguments
stand_in apt-get 'echo "apt-get $*" >>"$CALLS"'
# shellcheck disable=SC2016
stand_in npm 'echo "npm $* in $PWD" >>"$CALLS"'
stand_in sudo 'exec "$@"'

run() {  # run <name> [arguments...]: the copy's calls end up in $work/<name>/calls
  local copy="$work/$1"
  shift
  mkdir -p "$copy/scripts" "$copy/tests/ui-js"
  cp "$source_dir/scripts/install-deps" "$copy/scripts/"
  cp "$source_dir/tests/ui-js/package-lock.json" "$copy/tests/ui-js/"
  touch "$copy/calls"
  CALLS="$copy/calls" PATH="$bin" "$copy/scripts/install-deps" "$@" >"$copy/output" 2>&1 ||
    { echo "install-deps $* failed:" >&2; cat "$copy/output" >&2; exit 1; }
}

fail() {
  echo "$1; calls:" >&2
  cat "$2" >&2
  exit 1
}

# Asks apt for each package of $2 and none of $3; npm ci in the copy's tests/ui-js when $4 is "npm".
expect() {  # expect <name> <packages asked for> <packages not asked for> <npm|no-npm>
  local calls="$work/$1/calls" install
  install="$(grep '^apt-get install ' "$calls" || true) "
  for package in $2; do [[ "$install" == *" $package "* ]] || fail "$1: apt-get was not asked for $package" "$calls"; done
  for package in $3; do [[ "$install" != *" $package "* ]] || fail "$1: apt-get was asked for $package" "$calls"; done
  if [ "$4" = npm ]; then
    grep -qxF "npm ci --no-audit --no-fund in $work/$1/tests/ui-js" "$calls" || fail "$1: no npm ci" "$calls"
  elif grep -q '^npm' "$calls"; then
    fail "$1: npm ran" "$calls"
  fi
}

building="build-essential cmake libwebkit2gtk-4.1-dev php-cli php-sqlite3 xvfb dbus-daemon"
testing="googletest libgtest-dev libgmock-dev libseccomp-dev minisign nodejs"

run running
expect running "$building" "$testing" no-npm
run testing --tests
expect testing "$building $testing" "" npm

if CALLS="$work/calls" PATH="$bin" "$source_dir/scripts/install-deps" --test >/dev/null 2>&1; then
  echo "install-deps took an unknown argument" >&2
  exit 1
fi
echo "install-deps: running needs no test package and no npm; --tests installs them: ok"
