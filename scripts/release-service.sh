# Sourced by the scripts that run korvane_check against a local release service
# (service/release_service.cpp) on a copy of the example; they set $build first,
# make the copy's folder with make_example_copy and call stop_release_services
# when they end.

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

# Leaves the services running for the seconds given, on their own, so that a page
# the run opened is there when the browser asks; then they end.
stop_release_services_after() {
    # shellcheck disable=SC2086
    [ -z "$release_services" ] ||
        (sleep "$1"; kill $release_services) </dev/null >/dev/null 2>&1 &
    release_services=""
    rm -f "$release_address"
}

stop_release_services() {
    # shellcheck disable=SC2086
    [ -z "$release_services" ] || kill $release_services 2>/dev/null || true
    rm -f "$release_address"
}

# Makes an empty folder for a copy of the example and prints its path: directly in
# /tmp, whatever TMPDIR says, so that the user folder the check takes from a
# project's path (its first three parts) is the copy itself. In a TMPDIR below a
# home, that would be the home, and its obsolete template folder would go.
make_example_copy() {
    mktemp -d /tmp/korvane-example.XXXXXX
}
