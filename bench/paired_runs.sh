# Shell pieces shared by the paired whole-process benchmarks (sourced, not run):
#   bench_setup NAME     makes $work (removed on exit), sets $pin from BENCH_PIN, checks bc
#   bench_timed TAG CMD… runs CMD as a whole process (pinned when BENCH_PIN is set), its output
#                        in $work/TAG.out and $work/TAG.err; prints "wall cpu" (seconds, CPU
#                        seconds user + system of the process and its children); a failing
#                        command ends the script with its error output
#   bench_load           the 1, 5 and 15 minute load averages
#   bench_report RUNS NAME…  one line per column pair of RUNS ("wall cpu" of each side, side by
#                        side, one line a pair of runs): median seconds (min-max), median CPU
#                        seconds (min-max); after the first, the median (min-max) of the per-pair
#                        ratio of the first side's time and CPU to this side's
bench_setup() {
  command -v bc >/dev/null || { echo "bc is needed (apt-get install bc)" >&2; exit 2; }
  pin=""
  if [ -n "${BENCH_PIN:-}" ]; then pin="taskset -c $BENCH_PIN"; fi
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
  trap 'rm -rf "$work"' EXIT INT TERM
}

bench_timed() {
  tag=$1
  shift
  t0=$(date +%s.%N)
  if ! /usr/bin/time -f "%U %S" -o "$work/$tag.cpu" $pin "$@" >"$work/$tag.out" 2>"$work/$tag.err"; then
    echo "$tag failed: $*" >&2
    tail -20 "$work/$tag.err" >&2
    exit 1
  fi
  t1=$(date +%s.%N)
  echo "$(echo "$t1 - $t0" | bc -l) $(tail -1 "$work/$tag.cpu" | awk '{print $1 + $2}')"
}

bench_load() { cut -d' ' -f1-3 /proc/loadavg; }

bench_median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
bench_spread() { sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%.2f-%.2f", lo, hi}'; }

bench_report() {
  runs_file=$1
  shift
  k=1
  for name in "$@"; do
    w=$(awk "{print \$$k}" "$runs_file" | bench_median)
    wr=$(awk "{print \$$k}" "$runs_file" | bench_spread)
    c=$(awk "{print \$$((k + 1))}" "$runs_file" | bench_median)
    cr=$(awk "{print \$$((k + 1))}" "$runs_file" | bench_spread)
    if [ $k -eq 1 ]; then
      printf '  %-22s %7.2f s (%s)  CPU %7.2f s (%s)\n' "$name" "$w" "$wr" "$c" "$cr"
    else
      printf '  %-22s %7.2f s (%s)  CPU %7.2f s (%s)  ours/it: time %.2f (%s), CPU %.2f (%s)\n' "$name" "$w" "$wr" \
        "$c" "$cr" "$(awk "{print \$1 / \$$k}" "$runs_file" | bench_median)" \
        "$(awk "{print \$1 / \$$k}" "$runs_file" | bench_spread)" \
        "$(awk "{print \$2 / \$$((k + 1))}" "$runs_file" | bench_median)" \
        "$(awk "{print \$2 / \$$((k + 1))}" "$runs_file" | bench_spread)"
    fi
    k=$((k + 2))
  done
}
