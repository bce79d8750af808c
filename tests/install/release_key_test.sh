#!/usr/bin/env bash
# The build settings generator refuses the test key (its secret half is in the repository) as the release key,
# and embeds any other minisign key.
#
# release_key_test.sh <embed_settings> <tests/fixtures/update_test_key.pub>
set -euo pipefail
tool="$1"
test_key="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
embed() { "$tool" "$work/settings.cpp" 0.0.0 app.brevanto.desktop https://updates.example.com/updates/latest.json "$1" "$test_key"; }

if embed "$(base64 -w0 "$test_key")" 2>"$work/err"; then
  echo "the test key was embedded as the release key" >&2
  exit 1
fi
grep -q "test key" "$work/err" || { cat "$work/err" >&2; exit 1; }

minisign -G -W -f -p "$work/release.pub" -s "$work/release.sec" >/dev/null
embed "$(base64 -w0 "$work/release.pub")"
grep -qF "$(base64 -w0 "$work/release.pub")" "$work/settings.cpp"

# minisign names the key id without leading zeros: a key whose id starts with a zero is embedded too.
for _ in $(seq 400); do
  minisign -G -W -f -p "$work/short.pub" -s "$work/short.sec" >/dev/null
  id="$(head -n1 "$work/short.pub" | sed 's/.* //')"
  [ "${#id}" -lt 16 ] && break
done
[ "${#id}" -lt 16 ] || { echo "no key with a short id was made" >&2; exit 1; }
embed "$(base64 -w0 "$work/short.pub")"
grep -qF "$(base64 -w0 "$work/short.pub")" "$work/settings.cpp"

# No key: the build embeds none (and has no updater client).
embed ""
grep -qF '.update_pubkey = ""' "$work/settings.cpp"
echo ok
