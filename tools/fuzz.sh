#!/usr/bin/env bash
# The libFuzzer targets of fuzz/: a clang build with ASan and UBSan in build-fuzz/ (apart from the
# test build), seed corpora made from the data tree, and runs of one target for a given time.
#
#   tools/fuzz.sh build                  configure and build every target
#   tools/fuzz.sh seeds                  (re)make build-fuzz/seeds/<target>/ from data/
#   tools/fuzz.sh run TARGET SECONDS [libFuzzer options...]
#                                        fuzz from the seeds and the target's growing corpus
#   tools/fuzz.sh list                   the target names
#
# Findings go to build-fuzz/findings/<target>/ (crash-*, leak-*, timeout-*, oom-*); replay one with
# build-fuzz/bin/<target> FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-fuzz
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-4}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_odr_violation=0:detect_leaks=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

# The targets of fuzz/ and the behaviour-layer readers' own (behaviour/fuzz, seeds and a
# dictionary each).
targets() {
  (cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
  (cd behaviour/fuzz 2>/dev/null && ls fuzz_*.cpp | grep -v '^fuzz_host' | sed 's/\.cpp$//; s/^fuzz_/qsb_fuzz_/') || true
}

build_all() {
  tools/ensure_deps.sh
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVK_FUZZ=ON -DVK_BENCH=OFF >/dev/null
  cmake --build "$build" --target fuzz_all
}

make_seeds() {
  local seeds=$build/seeds
  rm -rf "$seeds"
  mkdir -p "$seeds"/{fuzz_map,fuzz_prefab,fuzz_def,fuzz_esc,fuzz_segdefs,fuzz_qsm,fuzz_replica,fuzz_aidata}
  mkdir -p "$seeds"/{fuzz_sound,fuzz_timeline,fuzz_config}
  # Sounds: the data tree's Ogg files and stand-ins; timelines: the demos' and two monkey runs';
  # configuration scripts: the start-up scripts.
  find data -name '*.ogg' | head -n 12 | while read -r f; do cp "$f" "$seeds/fuzz_sound/$(echo "$f" | tr / _)"; done
  find demo -name '*.txt' ! -name README.md | while read -r f; do
    cp "$f" "$seeds/fuzz_timeline/$(echo "$f" | tr / _)"; done
  python3 tools/monkey.py --seed 1 --frames 600 --where career >"$seeds/fuzz_timeline/monkey_career"
  python3 tools/monkey.py --seed 2 --frames 600 --where editor >"$seeds/fuzz_timeline/monkey_editor"
  cp data/vk/init.cfg "$seeds/fuzz_config/init.cfg"
  cp demo/console/autoexec.cfg "$seeds/fuzz_config/autoexec.cfg"
  printf 'set g_name "a \\"quoted\\" name"\nbindimp up im_forward 0 1\nexec config.cfg\n' \
    >"$seeds/fuzz_config/self_exec.cfg"
  cp data/maps/*.mbd "$seeds/fuzz_map/"
  find data -name '*.def' | while read -r f; do cp "$f" "$seeds/fuzz_def/$(echo "$f" | tr / _)"; done
  find data -name '*.esc' | while read -r f; do cp "$f" "$seeds/fuzz_esc/$(echo "$f" | tr / _)"; done
  cat data/defs/seg_server/*.def >"$seeds/fuzz_segdefs/seg_server.def"
  python3 - "$seeds" <<'PY'
import glob, os, re, struct, sys
seeds = sys.argv[1]
# Prefabs: u32 length, the binary file, then its def file with the object renamed "input".
for pfb in sorted(glob.glob("data/prefabs/*.pfb")):
    name = os.path.splitext(os.path.basename(pfb))[0]
    binary = open(pfb, "rb").read()
    text = open(pfb[:-3] + "def").read()
    text = re.sub(r"^%s\s*\{" % re.escape(name), "input {", text, count=1, flags=re.M)
    open(os.path.join(seeds, "fuzz_prefab", name), "wb").write(
        struct.pack("<I", len(binary)) + binary + text.encode())
# AI data and route tables: u32 length of the AI data, its bytes, then the route table.
for aid in sorted(glob.glob("data/maps/*.aid")):
    name = os.path.splitext(os.path.basename(aid))[0]
    ai = open(aid, "rb").read()
    routes = open(aid[:-3] + "rte", "rb").read() if os.path.exists(aid[:-3] + "rte") else b""
    open(os.path.join(seeds, "fuzz_aidata", name), "wb").write(struct.pack("<I", len(ai)) + ai + routes)
# Models alone, and each animation after the model of its folder's name.
for qsm in sorted(glob.glob("data/models/**/*.qsm", recursive=True)):
    out = os.path.join(seeds, "fuzz_qsm", qsm.replace("/", "_"))
    model = open(qsm, "rb").read()
    open(out, "wb").write(model)
    qsa = qsm[:-1] + "a"
    if os.path.exists(qsa):
        open(out + ".anim", "wb").write(model.rstrip(b"\n") + b"\n" + open(qsa, "rb").read())
# Dictionaries of the definition-file targets: every key and object name of the data tree's files.
for target, pattern in (("fuzz_segdefs", "data/defs/seg_server/*.def"), ("fuzz_def", "data/**/*.def"),
                        ("fuzz_esc", "data/**/*.esc")):
    words = set()
    for path in glob.glob(pattern, recursive=True):
        for line in open(path, errors="replace"):
            m = re.match(r"\s*([A-Za-z_][A-Za-z_0-9.]*)\s*(=|\{|\")", line)
            if m:
                words.add(m.group(1))
    with open(os.path.join(seeds, target + ".dict"), "w") as out:
        for word in sorted(words):
            out.write('"%s"\n' % word)
# Sounds: two small PCM WAVs (16-bit mono, 8-bit stereo) and a stand-in.
def wav(channels, rate, bits, frames):
    block = channels * bits // 8
    body = bytes((i * 37) & 0xFF for i in range(frames * block))
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * block, block, bits)
    riff = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(body)) + body
    return b"RIFF" + struct.pack("<I", len(riff)) + riff
open(os.path.join(seeds, "fuzz_sound", "mono16.wav"), "wb").write(wav(1, 8000, 16, 400))
open(os.path.join(seeds, "fuzz_sound", "stereo8.wav"), "wb").write(wav(2, 22050, 8, 300))
open(os.path.join(seeds, "fuzz_sound", "stub"), "wb").write(b"SNDSTUB 2.5\n")
# Replication frames: replicate, update, accept, an unknown type, disconnect.
def replicate(ebid, name):
    return bytes([10]) + struct.pack("<HB", ebid, len(name)) + name.encode()
def update(rid, ebid, value):
    return bytes([11, rid & 0xff, rid >> 8]) + struct.pack("<HI", ebid, value)
frames = {
    "replicate": replicate(7, "/scripts/game/car_actor.esc") + update(0, 7, 5),
    "two_frames": replicate(3, "/scripts/game/car_actor.esc") + b"\xff\xfe" + update(0, 3, 9) + bytes([2]),
    "unknown": bytes([42, 1, 2, 3]),
    "disconnect": update(1, 2, 3) + bytes([5]),
}
for name, data in frames.items():
    open(os.path.join(seeds, "fuzz_replica", name), "wb").write(data)
# The editor's settings: a file of the stored size with every field 0; the map trailer: each map
# with the offset of its end (no trailer) and of its start.
os.makedirs(os.path.join(seeds, "fuzz_edit_ini"), exist_ok=True)
open(os.path.join(seeds, "fuzz_edit_ini", "zeros"), "wb").write(bytes(1008))
# The world map's folder: each file of the test folder after the byte that names it (the order of
# fuzz/fuzz_worldmap.cpp).
os.makedirs(os.path.join(seeds, "fuzz_worldmap"), exist_ok=True)
worldmap_files = ["mesh.dat", "textures", "vtree.bsp", "mesh0000.gdt", "mesh0001.gdt", "lmap0000",
                  "lmap0001", "aabb.dat", "aabb000300020003.btr"]
for index, name in enumerate(worldmap_files):
    open(os.path.join(seeds, "fuzz_worldmap", name), "wb").write(
        bytes([index]) + open(os.path.join("data/worldmaps/test", name), "rb").read())
os.makedirs(os.path.join(seeds, "fuzz_edit_trailer"), exist_ok=True)
for mbd in sorted(glob.glob("data/maps/*.mbd")):
    name = os.path.splitext(os.path.basename(mbd))[0]
    body = open(mbd, "rb").read()
    for label, offset in (("end", len(body)), ("start", 0)):
        open(os.path.join(seeds, "fuzz_edit_trailer", name + "_" + label), "wb").write(
            struct.pack("<I", offset) + body)
PY
  # Inputs that once found a fault stay in the seeds of their target.
  for dir in fuzz/corpus/*/; do
    [ -d "$dir" ] && mkdir -p "$seeds/$(basename "$dir")" && cp "$dir"* "$seeds/$(basename "$dir")/"
  done
  for dir in behaviour/fuzz/seeds/*/; do
    [ -d "$dir" ] && cp -r "$dir" "$seeds/qsb_fuzz_$(basename "$dir")"
  done
  VK_FUZZ_SEEDS="$seeds/fuzz_save" "$build/bin/fuzz_save" >/dev/null 2>&1
  VK_FUZZ_SEEDS="$seeds/fuzz_ctrl_section" "$build/bin/fuzz_ctrl_section" >/dev/null 2>&1
  for t in $(targets); do
    [ -n "$(ls -A "$seeds/$t" 2>/dev/null)" ] || { echo "no seeds for $t" >&2; exit 1; }
  done
}

case "${1:-}" in
  build) build_all ;;
  seeds) make_seeds ;;
  list) targets ;;
  run)
    target=${2:?target}
    seconds=${3:?seconds}
    shift 3
    [ -x "$build/bin/$target" ] || build_all
    # Targets without seeds of their own (the editor's and the behaviour layer's readers) start
    # from an empty folder; the seeds are made once, never again under a run in progress.
    [ -d "$build/seeds" ] || make_seeds
    mkdir -p "$build/seeds/$target"
    mkdir -p "$build/corpus/$target" "$build/findings/$target"
    dict=()
    reader=${target#qsb_fuzz_}
    [ -f "behaviour/fuzz/$reader.dict" ] && dict=(-dict="behaviour/fuzz/$reader.dict")
    [ -f "$build/seeds/$target.dict" ] && dict=(-dict="$build/seeds/$target.dict")
    exec "$build/bin/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$build/findings/$target/" "${dict[@]}" "$@" \
      "$build/corpus/$target" "$build/seeds/$target"
    ;;
  *)
    sed -n '2,12p' "$0"
    exit 2
    ;;
esac
