# Shared by the paired whole-process benchmarks (sourced, not run): each pair times our program
# and then its peers, each as a whole process from outside, on the same input, and the figures
# are medians (min-max) over the pairs with the per-pair ratios of ours to each peer.
# shellcheck shell=sh disable=SC2154  # work and pin come from the caller or bench_setup
#
# Two forms of the same pieces:
#   bench_setup NAME       makes $work (removed on exit), sets $pin from BENCH_PIN, checks bc
#   bench_timed TAG CMD…   one side, its output in $work/TAG.out and its errors in $work/TAG.err;
#                          prints "wall cpu"; a failing command ends the script with its errors
#   bench_load             the 1, 5 and 15 minute load averages
#   bench_report RUNS NAME…  per side, from RUNS (one line a pair, "wall cpu" columns side by
#                          side): median seconds and CPU seconds (min-max), and after the first
#                          side the ratio of the first side's time and CPU to this side's
# and, for callers that set $work and $pin themselves and append pairs to $work/runs:
#   pair_timed LABEL CMD…  one side, output and errors together in $work/LABEL.out; prints
#                          "wall cpu"; a failing command prints its output and fails
#   pair_load_start        notes the load for pair_report
#   pair_report TITLE AMOUNT UNIT NAME…  medians, ranges, the rate of AMOUNT UNIT at the median
#                          time (none when AMOUNT is 0) and the per-pair ratios ours/peer
# CPU seconds are user + system of the process and its children.

# Times one whole process (pinned by $pin, reading nothing): CPU_FILE OUT ERR COMMAND…; OUT and
# ERR may name the same file. Prints "wall cpu", or fails as the command did.
pair_clock() {
    cpu=$1 out=$2 err=$3
    shift 3
    t0=$(date +%s.%N)
    if [ "$out" = "$err" ]; then
        # shellcheck disable=SC2086  # pin is empty or a command and its arguments
        /usr/bin/time -f "%U %S" -o "$cpu" $pin "$@" >"$out" 2>&1 </dev/null || return 1
    else
        # shellcheck disable=SC2086
        /usr/bin/time -f "%U %S" -o "$cpu" $pin "$@" >"$out" 2>"$err" </dev/null || return 1
    fi
    t1=$(date +%s.%N)
    echo "$(echo "$t1 - $t0" | bc -l) $(tail -n 1 "$cpu" | awk '{print $1 + $2}')"
}

pair_median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
# The range of a column as "min-max" with DIGITS decimals (default 3).
pair_spread() { sort -g | awk -v d="${1:-3}" 'NR == 1 {lo = $1} {hi = $1} END {printf "%.*f-%.*f", d, lo, d, hi}'; }

# ---- the bench_ form ----------------------------------------------------------------------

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
    if ! pair_clock "$work/$tag.cpu" "$work/$tag.out" "$work/$tag.err" "$@"; then
        echo "$tag failed: $*" >&2
        tail -20 "$work/$tag.err" >&2
        exit 1
    fi
}

bench_load() { cut -d' ' -f1-3 /proc/loadavg; }
bench_median() { pair_median; }
bench_spread() { pair_spread 2; }

bench_report() {
    runs_file=$1
    shift
    k=1
    for name in "$@"; do
        w=$(awk "{print \$$k}" "$runs_file" | pair_median)
        wr=$(awk "{print \$$k}" "$runs_file" | pair_spread 2)
        c=$(awk "{print \$$((k + 1))}" "$runs_file" | pair_median)
        cr=$(awk "{print \$$((k + 1))}" "$runs_file" | pair_spread 2)
        if [ $k -eq 1 ]; then
            printf '  %-22s %7.2f s (%s)  CPU %7.2f s (%s)\n' "$name" "$w" "$wr" "$c" "$cr"
        else
            printf '  %-22s %7.2f s (%s)  CPU %7.2f s (%s)  ours/it: time %.2f (%s), CPU %.2f (%s)\n' "$name" "$w" "$wr" \
                "$c" "$cr" "$(awk "{print \$1 / \$$k}" "$runs_file" | pair_median)" \
                "$(awk "{print \$1 / \$$k}" "$runs_file" | pair_spread 2)" \
                "$(awk "{print \$2 / \$$((k + 1))}" "$runs_file" | pair_median)" \
                "$(awk "{print \$2 / \$$((k + 1))}" "$runs_file" | pair_spread 2)"
        fi
        k=$((k + 2))
    done
}

# ---- the pair_ form -----------------------------------------------------------------------

pair_timed() {
    label=$1
    shift
    if ! pair_clock "$work/$label.cpu" "$work/$label.out" "$work/$label.out" "$@"; then
        echo "$label failed: $*" >&2
        cat "$work/$label.out" >&2
        return 1
    fi
}

pair_col() { awk "{print $1}" "$work/runs" | pair_median; }
pair_rng() { awk "{print $1}" "$work/runs" | pair_spread; }

pair_load_start() { pair_load0=$(cut -d' ' -f1-3 /proc/loadavg); }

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
