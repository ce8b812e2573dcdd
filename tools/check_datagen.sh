#!/usr/bin/env bash
# The committed data that tools/datagen makes: tools/datagen/make_data.sh writes the whole tree
# again into a temporary folder and each file it writes must equal the committed one, byte for
# byte, or for an Ogg Vorbis sound by its decoded samples (tools/datagen/same_sound.py: another
# libvorbis build writes other header bytes). That covers data/ and the small test map's overlay
# testdata/tavenor_small/, which must hold nothing else.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
gen="$root/tools/datagen"
small=testdata/tavenor_small
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

"$gen/make_data.sh" "$work"
# A truck make's folder holds only what its description makes.
(cd "$gen" && python3 truck.py --check trucks/*.json "$root/data" >/dev/null) || {
  cd "$gen" && python3 truck.py --check trucks/*.json "$root/data"; exit 1; }

files() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
# same MADE COMMITTED
same() {
  cmp -s "$1" "$2" && return 0
  [[ "$1" == *.ogg && -f "$2" ]] && python3 "$gen/same_sound.py" "$2" "$1"
}

status=0
# compare DIR: each file made under $work/DIR equals the committed $root/DIR one; counts them.
compare() {
  count=0
  while IFS= read -r path; do
    count=$((count + 1))
    same "$work/$1/$path" "$root/$1/$path" || {
      echo "$1/$path differs from what tools/datagen writes"; status=1; }
  done < <(files "$work/$1")
}
compare data
made=$count
compare "$small"
small_made=$count
# The overlay holds only what its generator writes.
while IFS= read -r path; do
  [ -f "$work/$small/$path" ] || { echo "$small/$path is written by no generator"; status=1; }
done < <(files "$root/$small")
[ $status -eq 0 ] &&
  echo "$made generated files match the data tree, $small_made the small map's overlay"
exit $status
