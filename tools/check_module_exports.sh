#!/usr/bin/env bash
# The module must define only its four entry points and must reach the engine and the model
# library only through the table it binds at registration, never by importing their names or by
# needing the engine library at load time.
set -euo pipefail
lib="$1"
defined=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBWV]$/ {print $3}' | sort)
expected=$(printf '%s\n' DLL_game_init DLL_register DLL_shutdown DLL_uiedit_init)
if [ "$defined" != "$expected" ]; then
  echo "unexpected exports in $lib:"; diff <(echo "$expected") <(echo "$defined") || true
  exit 1
fi
engine_names=$(sed -n 's/^[EQ]FN\(_PRINTF\)\?([^,]*, *\([a-z0-9_]*\),.*/\2/p' "$(dirname "$0")/../engine/engine_functions.inc" "$(dirname "$0")/../engine/qsm_functions.inc" | sort -u)
imported=$(nm -D --undefined-only "$lib" | awk '{print $2}' | sed 's/@.*//' | sort -u)
bad=$(comm -12 <(echo "$engine_names") <(echo "$imported") || true)
if [ -n "$bad" ]; then
  echo "$lib imports engine or model functions directly:"; echo "$bad"
  exit 1
fi
needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
engine_libs=$(echo "$needed" | grep -E 'hostengine|libqsm' || true)
if [ -n "$engine_libs" ]; then
  echo "$lib needs the engine or the model library at load time:"; echo "$engine_libs"
  exit 1
fi
echo "$lib: exports, imports and needed libraries are as they should be"
