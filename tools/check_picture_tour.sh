#!/usr/bin/env bash
# The picture tours of demo/pictures (its README lists the frame images worth a look) still visit
# what the README says. Each tour is played from start-up in a new home with a report at each of
# its frames worth a look:
#   - the menus' tour (tour.txt): the report before the save menu's image shows the save menu
#     with the typed name;
#   - the game's tours (game_tour.txt, station_tour.txt, scales_tour.txt, ticket_tour.txt,
#     hire_tour.txt, the last over the saved game testdata/tour_starts/saves/hire.sav in its
#     home): their "picture at N"
#     comments give the frames, and the report at each shows the window the comment names
#     (the list below, in the comments' order: a shown window "group:name", a window not shown
#     "nowindow:group:name", a text drawn, or a shown window's view and its text
#     "group:name:id:text"; "~" for a blank; "+" joins what one frame shows);
# and every image that the README's tables list for these tours is written.
set -euo pipefail
gamehost="$1"; data="$2"; small="$3"; demo="$4"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail() { cat "$work/out"; echo "$1"; exit 1; }
expect() { grep -qF -- "$1" "$work/out" || fail "missing: $1"; }
# The images of a tour's README rows ("| N |" for tour.txt, "| <name> N |" for the others).
images() {
  local rows=$1 home=$2
  for frame in $(sed -n "s/^| $rows\([0-9][0-9]*\) | .*$/\1/p" "$demo/README.md"); do
    image=$(printf '%s/Varnok/frames/frame_%06d.png' "$home" "$frame")
    [ -s "$image" ] || fail "the tour wrote no image of frame $frame ($rows)"
  done
}

{ cat "$demo/tour.txt"; echo "1545 report"; } | sort -s -n -k1,1 >"$work/tour.txt"
"$gamehost" --data "$data" --data "$small" --home "$work/home" --seed 1 --input "$work/tour.txt" --frames 1700 \
  --frame-images 25 >"$work/out" 2>&1 || fail "gamehost failed"
expect "window menu:save shown handler ui.handler.menu.save"
grep -qE 'view 40 ui\.comp\.common\.inputline visible active (highlight )?"tour' "$work/out" ||
  fail "the save menu's name field does not show the typed name"
images "" "$work/home"

# What each "picture at" frame of a game tour shows, in order.
declare -A shows
shows[game]="window:splash:start window:dialog:msgbox window:notebook:trucks window:notebook:economy
  window:notebook:competition window:notebook:roadmap window:notebook:routes window:service:call911
  window:gameui_map:map text:Week~report:~income"
# The gas window on the tank the start filled: it says so, and that nothing was bought or charged.
shows[station]="window:ico1:gas+view:ico1:gas:120:0+view:ico1:gas:140:The~tank~is~full.\nNothing~bought~or~charged.
  window:ico2:service"
# The scales: the verdict, the chemicals' load weighed and no fine.
shows[scales]="view:ico3:scales:100:Weight~check~passed+view:ico3:scales:120:7~500~kg+view:ico3:scales:110:None"
shows[ticket]="window:gpolice1:ticket_hud"
# The hire tour: the loading screen over the dealer's lot without the notebook, which the dealer
# opens once it has gone; the list, his row chosen, the offer with him as its driver, and the truck
# bought (the money after it: $99,000 less the offer's $80,000).
shows[hire]="window:splash:start+nowindow:menu:notebook window:notebook:trucks+nowindow:splash:start
  window:dialog:driver window:dialog:driver view:notebook:trucks:61:Alan~Brook
  view:notebook:trucks:100:\$19,000"

for tour in game station scales ticket hire; do
  file="$demo/${tour}_tour.txt"
  frames=($(sed -n 's/^# picture at \([0-9][0-9]*\):.*$/\1/p' "$file"))
  last=$(sed -n 's/^# frames \([0-9][0-9]*\)$/\1/p' "$file")
  { cat "$file"; for f in "${frames[@]}"; do echo "$f report"; done; } | sort -s -n -k1,1 >"$work/play.txt"
  rm -rf "$work/home_$tour"
  # The hire tour loads a game saved after meeting a driver and visiting the dealer.
  if [ "$tour" = hire ]; then
    mkdir -p "$work/home_hire/Varnok/saves"
    cp "$(dirname "$small")/tour_starts/saves/hire.sav" "$work/home_hire/Varnok/saves/"
  fi
  # The game's and station tours start Wyndham's and Zennick's careers near their sites, as the
  # overlay beside the small map's says; the scales and ticket tours play the data tree alone.
  trees=(--data "$data")
  case $tour in game | station) trees+=(--data "$(dirname "$small")/tour_starts") ;; esac
  # Images only as often as the README's rows need (every 25th frame at most): the long scales
  # tour writes just its one.
  step=0
  for f in $(sed -n "s/^| ${tour}_tour \([0-9][0-9]*\) | .*$/\1/p" "$demo/README.md"); do
    a=$step b=$f; while [ "$b" -ne 0 ]; do t=$((a % b)); a=$b; b=$t; done; step=$a
  done
  [ "$step" -gt 0 ] || step=25
  "$gamehost" "${trees[@]}" --home "$work/home_$tour" --seed 12 --input "$work/play.txt" \
    --frames "$last" --frame-images "$step" >"$work/out" 2>&1 || fail "gamehost failed on $tour"
  wants=(${shows[$tour]})
  [ "${#wants[@]}" -eq "${#frames[@]}" ] || fail "$tour: ${#frames[@]} pictures, ${#wants[@]} windows listed"
  for k in "${!frames[@]}"; do
    # The k-th report's windows, from its header to the next section.
    awk -v k=$((k + 1)) '/^report: windows/ { n++ } /^report: sounds/ { p = 0 }
      n == k && /^report: windows/ { p = 1 } p' "$work/out" >"$work/windows"
    IFS=+ read -r -a parts <<<"${wants[$k]//\~/ }"
    for want in "${parts[@]}"; do
      case $want in
        nowindow:*)
          ! grep -qE "^  window ${want#nowindow:} shown" "$work/windows" ||
            fail "$tour frame ${frames[$k]}: ${want#nowindow:} is shown" ;;
        window:*)
          grep -qE "^  window ${want#window:} shown" "$work/windows" ||
            fail "$tour frame ${frames[$k]}: ${want#window:} is not shown" ;;
        view:*)
          # view:GROUP:NAME:ID:TEXT: the window is shown and its view ID shows the text. The
          # view's line is taken whole from the window's lines: a reader that stops at the first
          # match (grep -m1) cut sed off mid-write, and under pipefail its broken pipe failed the
          # check now and then.
          IFS=: read -r _ group name id text <<<"$want"
          view=$(awk -v window="^  window $group:$name shown" -v view="^    view $id " '
            $0 ~ window { inside = 1; next } inside && /^  window / { inside = 0 }
            inside && !found && $0 ~ view { print; found = 1 }' "$work/windows")
          [[ "$view" == *"\"$text\""* ]] ||
            fail "$tour frame ${frames[$k]}: view $id of $group:$name does not show \"$text\"" ;;
        text:*)
          grep -qF -- "${want#text:}" "$work/windows" ||
            fail "$tour frame ${frames[$k]}: \"${want#text:}\" is not drawn" ;;
      esac
    done
  done
  images "${tour}_tour " "$work/home_$tour"
done
echo "the picture tours visit their screens and write the images their README lists"
