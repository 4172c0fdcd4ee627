# Sourced by the benchmarks after they set $build: times two sides in turn, pair by
# pair, so that the machine's drift touches both alike, and reports the figures.

measure="$build/korvane_bench_measure"

# An awk function both reports use: "met" when the figure as printed is within
# the goal; under a load past the cores (busy=yes), said to be no figure to hold.
verdict='function verdict(figure, goal,    said) {
    said = figure + 0 <= goal + 0 ? "met" : "not met in this run"
    return busy == "yes" ? said ", under a load past the cores: no figure to hold" : said
}
'
busy=no

# machine_load: the line that says what the machine was doing before the runs. On
# a machine with every core busy the programs wait for a core, a wait that is the
# same for both sides, and the ratios drift towards 1: a load at or past the
# count of cores is said, and so is each verdict then (busy).
machine_load() {
    cores=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo "?")
    load=$(cut -d " " -f 1 /proc/loadavg 2>/dev/null || echo "?")
    busy=$(awk -v load="$load" -v cores="$cores" \
        'BEGIN { print (cores + 0 > 0 && load + 0 >= cores + 0) ? "yes" : "no" }')
    if [ "$busy" = yes ]; then
        echo "$cores cores, load average $load before the runs: past the cores, so the" \
            "figures do not hold"
    else
        echo "$cores cores, load average $load before the runs: the figures hold" \
            "while a core is free"
    fi
}

# run_pairs PAIRS SIDE_A SIDE_B: after three warm-up runs of each side, runs the
# two sides PAIRS times, A first in one pair and B first in the next, so that
# neither side always meets the machine as the other left it. A side is a
# function that prints what korvane_bench_measure does ("seconds peak-KiB"); each
# pair is printed as "seconds-A KiB-A seconds-B KiB-B".
run_pairs() {
    for _ in 1 2 3; do "$2" >/dev/null; "$3" >/dev/null; done
    i=0
    while [ "$i" -lt "$1" ]; do
        if [ $((i % 2)) = 0 ]; then
            a=$("$2")
            b=$("$3")
        else
            b=$("$3")
            a=$("$2")
        fi
        printf '%s %s\n' "$a" "$b"
        i=$((i + 1))
    done
}

# report LABEL-A LABEL-B [GOAL] < pairs: the median time and the peak memory of
# each side, and the ratio A / B of every pair: its median, smallest and largest;
# with a GOAL, whether the median as printed is at most GOAL.
report() {
    awk -v a="$1" -v b="$2" -v goal="${3:-}" -v busy="$busy" "$verdict"'
    function sort(v, n,    i, j, x) {
        for (i = 2; i <= n; i++) {
            x = v[i]
            for (j = i - 1; j > 0 && v[j] > x; j--) v[j + 1] = v[j]
            v[j + 1] = x
        }
    }
    function median(v, n) {
        sort(v, n)
        return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    {
        n++; ta[n] = $1; tb[n] = $3; r[n] = $1 / $3
        if ($2 > ka) ka = $2
        if ($4 > kb) kb = $4
    }
    END {
        printf "%-44s median %8.3f ms   peak memory %6d KiB\n", a, median(ta, n) * 1000, ka
        printf "%-44s median %8.3f ms   peak memory %6d KiB\n", b, median(tb, n) * 1000, kb
        sort(r, n)
        m = sprintf("%.2f", median(r, n))
        printf "ratio, %d pairs: median %s (smallest %.2f, largest %.2f)\n",
            n, m, r[1], r[n]
        if (goal != "")
            printf "goal, a median of at most %s: %s\n", goal, verdict(m, goal)
    }'
}

# worst_of RUNS SIDE GOAL: the longest of RUNS runs of the side, in seconds, and
# whether it is at most GOAL seconds.
worst_of() {
    i=0
    while [ "$i" -lt "$1" ]; do
        "$2"
        i=$((i + 1))
    done | awk -v goal="$3" -v busy="$busy" "$verdict"'
    $1 > worst { worst = $1 }
    END {
        w = sprintf("%.3f", worst)
        printf "%s s (goal, at most %s s: %s)\n", w, goal, verdict(w, goal)
    }'
}
