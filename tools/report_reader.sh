# Sourced by the checks that read the reports of a gamehost run (--report and "N report" lines of
# a timeline) from $work/out:
#   split_reports    one file per report, $work/r1, $work/r2, ... (each from its "report: player
#                    truck" line on)
#   shown N W V      the shown text of view V of window W in report N
#   amount TEXT      a money text without "$" and ","
#   truck_at N       "x y z speed" of the player's truck in report N (cm, km/h)
split_reports() {
  awk -v dir="$work" '/^report: player truck$/ { n++ } n { print > (dir "/r" n) }' "$work/out"
}
shown() {
  sed -n "/^  window $2 /,/^  window /p" "$work/r$1" | grep -m1 -- "^    view $3 " |
    sed -n 's/^[^"]*"\([^"]*\)".*/\1/p'
}
amount() { tr -d '$,' <<<"$1"; }
truck_at() {
  sed -n 's/^  truck in [a-z]* at \([^ ]*\) \([^ ]*\) \([^ ]*\) cm speed \([^ ]*\) km\/h.*/\1 \2 \3 \4/p' "$work/r$1"
}
