# Sourced by the session checks: the lines of a run's output that tell of a fault.
#
#   log_faults FILE   prints the error lines, the sanitizers' reports and the warnings that name a
#                     file the data tree lacks or a window that is no longer open; its status is 0
#                     when it printed any (so `if log_faults out; then fail; fi`)
#
# A warning of a missing file or a stale window is a fault of the data tree or of the code that
# asked for it, which a check that reads only "^error" would not see.
log_faults() {
  grep -E '^error|runtime error:|ERROR: (Address|Leak)Sanitizer|^warning: .*(cannot read|cannot open|Cannot open|failed to read|not found, using|is no open window)' "$1"
}
