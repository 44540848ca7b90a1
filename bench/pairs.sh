# Shared by the paired whole-process benchmarks (sourced, not run): each pair times our
# program and then its peers, each as a whole process from outside, on the same input.
# The caller sets $work (a temporary folder it removes) and $pin (empty, or "taskset -c N"
# from BENCH_PIN), then for each pair appends one line of "wall cpu" columns to $work/runs:
#   line="$(pair_timed ours "$bin" ...) $(pair_timed peer tool ...)"; echo "$line" >> "$work/runs"
# and ends with pair_report. CPU seconds are user + system of the process and its children.
# shellcheck shell=sh disable=SC2154  # work and pin come from the caller

# Runs one side: LABEL COMMAND...; its output goes to $work/LABEL.out. Prints "wall cpu";
# a failing command stops the benchmark with its output, so a broken side cannot look fast.
pair_timed() {
    label=$1
    shift
    t0=$(date +%s.%N)
    # shellcheck disable=SC2086  # pin is empty or a command and its arguments
    if ! /usr/bin/time -f "%U %S" -o "$work/$label.cpu" $pin "$@" >"$work/$label.out" 2>&1 </dev/null; then
        echo "$label failed: $*" >&2
        cat "$work/$label.out" >&2
        return 1
    fi
    t1=$(date +%s.%N)
    echo "$(echo "$t1 - $t0" | bc -l) $(tail -n 1 "$work/$label.cpu" | awk '{print $1 + $2}')"
}

pair_median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
pair_spread() { sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%.3f-%.3f", lo, hi}'; }
pair_col() { awk "{print $1}" "$work/runs" | pair_median; }
pair_rng() { awk "{print $1}" "$work/runs" | pair_spread; }

pair_load_start() { pair_load0=$(cut -d' ' -f1-3 /proc/loadavg); }

# pair_report TITLE AMOUNT UNIT NAME... : the names of the sides in column order, ours first.
# AMOUNT of UNIT is the work of one run (e.g. 4488 MiB); with AMOUNT 0 no rate is printed.
# Prints for each side the median (min-max) of seconds and CPU seconds and the rate at the
# median time, and for each peer the median (min-max) of the per-pair ratio ours/peer of
# time and of CPU seconds (below 1 when ours takes less).
pair_report() {
    title=$1 amount=$2 unit=$3
    shift 3
    n=$(wc -l < "$work/runs")
    echo "$title: medians (min-max) of $n pairs in turn, load ${pair_load0:-?} -> $(cut -d' ' -f1-3 /proc/loadavg)"
    k=1
    for side in "$@"; do
        wall=$(pair_col "\$$k")
        rate=""
        if [ "$amount" != 0 ]; then rate=$(echo "$amount $wall $unit" | awk '{printf "  %.1f %s/s", $1 / $2, $3}'); fi
        printf '  %-16s %8.3f s (%s)  CPU %7.3f s (%s)%s\n' "$side" "$wall" "$(pair_rng "\$$k")" \
            "$(pair_col "\$$((k + 1))")" "$(pair_rng "\$$((k + 1))")" "$rate"
        k=$((k + 2))
    done
    k=3
    shift
    for side in "$@"; do
        printf '  ours/%-11s time %.3f (%s), CPU %.3f (%s)\n' "$side" "$(pair_col "\$1 / \$$k")" \
            "$(pair_rng "\$1 / \$$k")" "$(pair_col "\$2 / \$$((k + 1))")" "$(pair_rng "\$2 / \$$((k + 1))")"
        k=$((k + 2))
    done
}
