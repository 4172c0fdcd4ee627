# Sourced by the benchmarks after they set $build: times two sides in turn, pair by
# pair, so that the machine's drift touches both alike, and reports the figures.

measure="$build/korvane_bench_measure"

# run_pairs PAIRS SIDE_A SIDE_B: after three warm-up runs of each side, runs A then
# B, PAIRS times. A side is a function that prints what korvane_bench_measure does
# ("seconds peak-KiB"); each pair is printed as "seconds-A KiB-A seconds-B KiB-B".
run_pairs() {
    for _ in 1 2 3; do "$2" >/dev/null; "$3" >/dev/null; done
    i=0
    while [ "$i" -lt "$1" ]; do
        printf '%s %s\n' "$("$2")" "$("$3")"
        i=$((i + 1))
    done
}

# report LABEL-A LABEL-B < pairs: the median time and the peak memory of each side,
# and the ratio A / B of every pair: its median, smallest and largest.
report() {
    awk -v a="$1" -v b="$2" '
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
        printf "ratio, %d pairs: median %.2f (smallest %.2f, largest %.2f)\n",
            n, median(r, n), r[1], r[n]
    }'
}

# worst_of RUNS SIDE: the longest of RUNS runs of the side, in seconds.
worst_of() {
    i=0
    while [ "$i" -lt "$1" ]; do
        "$2"
        i=$((i + 1))
    done | awk '$1 > worst { worst = $1 } END { printf "%.3f s\n", worst }'
}
