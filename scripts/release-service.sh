# Sourced by the scripts that run korvane_check against a local release service
# (service/release_service.cpp); they set $build first and call
# stop_release_services when they end.

release_services=""
release_address=$(mktemp)

# Starts a service with its arguments (an answer file, or a mode; see
# service/release_service.cpp) and sets
# $website to its address.
start_release_service() {
    : >"$release_address"
    "$build/korvane_release_service" "$@" >"$release_address" &
    release_services="$release_services $!"
    tries=0
    until [ -s "$release_address" ]; do
        if [ "$tries" -ge 100 ]; then
            echo "korvane: the local release service did not start" >&2
            return 1
        fi
        sleep 0.05
        tries=$((tries + 1))
    done
    website=$(head -n 1 "$release_address")
}

stop_release_services() {
    # shellcheck disable=SC2086
    [ -z "$release_services" ] || kill $release_services 2>/dev/null || true
    rm -f "$release_address"
}
