#!/usr/bin/env bash
# Writes every generated file of the data tree: make_data.sh OUT runs each generator of this folder
# into OUT/data (the data tree) and OUT/testdata/tavenor_small (the small map's overlay). At the
# repository's top, `tools/datagen/make_data.sh .` rewrites the committed files in place; the
# hand-written files of data/ (scripts, definitions, texts) are left as they are.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 OUT   (writes OUT/data and OUT/testdata/tavenor_small)" >&2
  exit 2
fi
mkdir -p "$1"
out="$(cd "$1" && pwd)"
data="$out/data"
small="$out/testdata/tavenor_small"
cd "$(dirname "$0")"

mkdir -p "$data/maps" "$data/prefabs" "$small"
python3 career.py maps/tavenor.json "$data"
python3 smallmap.py maps/tavenor_small.json "$small"
for piece in prefab_maps/*.json; do
  python3 mbd.py "$piece" "$data/prefabs/$(basename "$piece" .json).mbd" >/dev/null
done
for prefab in prefabs/*.json; do
  python3 prefab.py "$prefab" "$data/prefabs/$(basename "$prefab" .json).pfb"
done
python3 economy.py economy.json "$data"
python3 truck.py trucks/*.json "$data"
for desc in worldmaps/*.json; do
  python3 worldmap.py "$desc" "$data/worldmaps/$(basename "$desc" .json)"
done
python3 aicars.py aicars/cars.json "$data"
python3 ui_comps.py "$data"
python3 city.py "$data"
python3 roadside.py "$data"
python3 ui_options.py "$data"
python3 notebook.py economy.json "$data"
python3 synth.py "$data"
python3 effects.py "$data"
python3 voices.py economy.json "$data"
