#!/usr/bin/env bash
# The committed data that tools/datagen makes: every generator runs again into a temporary tree
# and each file it writes must equal the committed one byte for byte.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
gen="$root/tools/datagen"
data="$root/data"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cd "$gen"

made=()
mkdir -p "$work/maps" "$work/prefabs"
python3 mbd.py maps/tavenor.json "$work/maps/tavenor.mbd" >/dev/null
made+=(maps/tavenor.mbd)
for piece in prefab_maps/*.json; do
  name=$(basename "$piece" .json)
  python3 mbd.py "$piece" "$work/prefabs/$name.mbd" >/dev/null
  made+=("prefabs/$name.mbd")
done
for prefab in prefabs/*.json; do
  name=$(basename "$prefab" .json)
  python3 prefab.py "$prefab" "$work/prefabs/$name.pfb"
  made+=("prefabs/$name.pfb")
  [ -f "$work/prefabs/$name.def" ] && made+=("prefabs/$name.def")
done
python3 aidata.py maps/tavenor.json "$work/maps/tavenor" >/dev/null
made+=(maps/tavenor.aid maps/tavenor.rte)
python3 economy.py economy.json "$work"
while IFS= read -r path; do made+=("$path"); done < <(python3 economy.py --list economy.json "$work")
python3 truck.py trucks/*.json "$work"
for desc in worldmaps/*.json; do
  name=$(basename "$desc" .json)
  python3 worldmap.py "$desc" "$work/worldmaps/$name"
  while IFS= read -r path; do made+=("${path#"$work"/}"); done < <(
    python3 worldmap.py --list "$desc" "$work/worldmaps/$name")
done
while IFS= read -r path; do made+=("$path"); done < <(python3 truck.py --list trucks/*.json "$work")
python3 aicars.py aicars/cars.json "$work"
while IFS= read -r path; do made+=("$path"); done < <(python3 aicars.py --list aicars/cars.json "$work")
python3 ui_comps.py "$work"
while IFS= read -r path; do made+=("$path"); done < <(python3 ui_comps.py --list "$work")
python3 city.py "$work"
while IFS= read -r path; do made+=("$path"); done < <(python3 city.py --list "$work")
python3 ui_options.py "$work"
while IFS= read -r path; do made+=("$path"); done < <(python3 ui_options.py --list "$work")
python3 notebook.py economy.json "$work"
while IFS= read -r path; do made+=("$path"); done < <(python3 notebook.py --list economy.json "$work")
python3 synth.py "$work"
while IFS= read -r path; do made+=("$path"); done < <(python3 synth.py --list "$work")
python3 effects.py "$work"
while IFS= read -r path; do made+=("$path"); done < <(python3 effects.py --list "$work")
python3 voices.py economy.json "$work"
while IFS= read -r path; do made+=("$path"); done < <(python3 voices.py --list economy.json "$work")
# A truck make's folder holds only what its description makes.
python3 truck.py --check trucks/*.json "$data" >/dev/null || {
  python3 truck.py --check trucks/*.json "$data"; exit 1; }

status=0
for path in "${made[@]}"; do
  if ! cmp -s "$work/$path" "$data/$path"; then
    echo "data/$path differs from what tools/datagen writes"
    status=1
  fi
done
[ $status -eq 0 ] && echo "${#made[@]} generated files match the data tree"
exit $status
