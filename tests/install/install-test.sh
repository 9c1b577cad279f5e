#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed programs from another folder as
# a user who cannot write the prefix, with the XDG_* variables unset and set, checking where every
# file lands. Usage: install-test.sh BUILD_DIR [live]
#   without "live": --version, the preset folder, --presets-dir, a render of the demo, and the live
#                   program's log and lock when no JACK server runs;
#   with "live":    the live program over a dummy JACK server of its own: Settings.dat read and
#                   written in the configuration folder, the lock in the runtime folder.
set -euo pipefail
build=$(cd "$1" && pwd)
mode=${2:-files}
version=$(sed -n 's/.*kProgramVersion = "\(.*\)";/\1/p' "$build/generated/BuildInfo.h")

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

work=$(mktemp -d /tmp/vx-install.XXXXXX)
server=""
server_and_live=""
cleanup() {
    for pid in $server_and_live $server; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
bin=$prefix/bin
data=$prefix/share/vexaphon
for f in "$bin/vexaphon-live" "$bin/vexaphon-render" "$data/demo/guitar-dry.wav" \
    "$prefix/share/man/man1/vexaphon-live.1.gz" "$prefix/share/man/man1/vexaphon-render.1.gz"; do
    [ -e "$f" ] || fail "not installed: ${f#"$prefix"/}"
done

# The user: nobody when the test runs as root, else the test's own user with the prefix read-only.
if [ "$(id -u)" -eq 0 ]; then
    uid=65534
    gid=65534
else
    uid=$(id -u)
    gid=$(id -g)
    chmod -R a-w "$prefix"
fi
home=$work/home
mkdir -p "$home/started-here"
chown -R "$uid:$gid" "$home"
# Runs a command as that user from $home/started-here, replacing the calling shell: run it in the
# background with "as_exec ... &" so that $! is the program itself.
as_exec() {
    local cmd=(env -i PATH=/usr/bin:/bin HOME="$home" JACK_NO_START_SERVER=1 "${extra_env[@]}" "$@")
    cd "$home/started-here"
    if [ "$(id -u)" -eq 0 ]; then
        exec setpriv --reuid="$uid" --regid="$gid" --clear-groups "${cmd[@]}"
    fi
    exec "${cmd[@]}"
}
as_user() { (as_exec "$@"); }

# Runs vexaphon-live as the user with the options after the first two and fails unless it ends with
# the status given; its messages go to the file given.
expect_live_status() {
    local want=$1 messages=$2 got=0
    shift 2
    as_user "$bin/vexaphon-live" "$@" >/dev/null 2>"$messages" || got=$?
    [ "$got" -eq "$want" ] || fail "vexaphon-live ended with $got, not $want: $(cat "$messages")"
}
as_user touch "$prefix/written" 2>/dev/null && fail "the user can write the prefix"
touch "$work/before"

# Lists the files below the home folder, relative to it.
files() { (cd "$home" && find . -type f | sed 's|^\./||' | sort); }

# One round: XDG variables as given in extra_env; cfg, state, share and runtime are where the files
# must land.
round() {
    local cfg=$1 state=$2 share=$3 runtime=$4
    local what="${extra_env[*]:-XDG unset}"
    for p in vexaphon-live vexaphon-render; do
        out=$(as_user "$bin/$p" --version) || fail "$p --version failed"
        [ "$out" = "$p $version" ] || fail "$p --version printed \"$out\", not \"$p $version\""
    done

    # The preset folder is made on first use, and presets saved there come back in the list.
    as_user "$bin/vexaphon-render" --list-presets >/dev/null || fail "--list-presets failed ($what)"
    [ -d "$share/Presets" ] || fail "no preset folder $share/Presets ($what)"
    as_user "$bin/vexaphon-render" --preset Hall --save-preset "$share/Presets/Mine" ||
        fail "--save-preset failed ($what)"
    as_user "$bin/vexaphon-render" --list-presets | grep -q '^ 36  Mine$' ||
        fail "the saved preset is not in the list ($what)"
    mkdir -p "$home/elsewhere"
    chown -R "$uid:$gid" "$home/elsewhere"
    as_user "$bin/vexaphon-render" --preset Hall --save-preset "$home/elsewhere/Other" ||
        fail "--save-preset into another folder failed ($what)"
    listed=$(as_user "$bin/vexaphon-render" --presets-dir "$home/elsewhere" --list-presets | sed -n '37p')
    [ "$listed" = " 36  Other" ] || fail "--presets-dir listed \"$listed\" ($what)"

    # A render of the demo take, with the log asked for.
    as_user "$bin/vexaphon-render" --preset Hall --log render.log "$data/demo/guitar-dry.wav" wet.wav ||
        fail "the demo render failed ($what)"
    [ -s "$home/started-here/wet.wav" ] || fail "the demo render wrote nothing ($what)"

    # The live program without a server: it says so, and its log lands in the state folder.
    expect_live_status 3 "$work/live.err"
    grep -q "Program version =  $version" "$state/Logfile.txt" || fail "no version in $state/Logfile.txt"
    grep -q "GetInstallPath() InstallPath :  $share\$" "$state/Logfile.txt" ||
        fail "the log names another install path ($what)"
    [ -e "$runtime/Vexaphon.lock" ] || fail "no lock in $runtime ($what)"
    # A preset of another folder: found there (so the missing server is what stops it), not without.
    expect_live_status 2 "$work/other.err" --preset Other
    expect_live_status 3 "$work/other.err" --presets-dir "$home/elsewhere" --preset Other
    for f in Logfile.txt Settings.dat Vexaphon.lock; do
        [ -e "$home/started-here/$f" ] && fail "$f was written in the current folder ($what)"
    done
    [ -z "$(find "$prefix" -newer "$work/before" -print -quit)" ] || fail "the prefix was written to"
    return 0
}

if [ "$mode" = files ]; then
    extra_env=()
    round "$home/.config/vexaphon" "$home/.local/state/vexaphon" "$home/.local/share/vexaphon" \
        "$home/.config/vexaphon"
    expected="$(printf '%s\n' .config/vexaphon/Vexaphon.lock .local/share/vexaphon/Presets/Mine.qpr \
        .local/state/vexaphon/Logfile.txt elsewhere/Other.qpr started-here/render.log started-here/wet.wav)"
    [ "$(files)" = "$expected" ] || fail "files with XDG unset:
$(files)"

    rm -rf "${home:?}"/* "$home"/.[a-z]*
    mkdir -p "$home/started-here" "$home/run"
    chmod 700 "$home/run"
    chown -R "$uid:$gid" "$home"
    extra_env=(XDG_CONFIG_HOME="$home/cfg" XDG_STATE_HOME="$home/state" XDG_DATA_HOME="$home/share"
        XDG_RUNTIME_DIR="$home/run")
    round "$home/cfg/vexaphon" "$home/state/vexaphon" "$home/share/vexaphon" "$home/run"
    expected="$(printf '%s\n' elsewhere/Other.qpr run/Vexaphon.lock share/vexaphon/Presets/Mine.qpr \
        started-here/render.log started-here/wet.wav state/vexaphon/Logfile.txt)"
    [ "$(files)" = "$expected" ] || fail "files with XDG set:
$(files)"
    echo "installed programs keep their files in the user's folders (XDG unset and set)"
    exit 0
fi

# live: a dummy JACK server of the user's own, the live program over it, stopped with SIGTERM.
name="vx-install-$$"
mkdir -p "$home/run"
chmod 700 "$home/run"
chown -R "$uid:$gid" "$home"
extra_env=(XDG_RUNTIME_DIR="$home/run" JACK_DEFAULT_SERVER="$name")
command -v jackd >/dev/null || fail "jackd is not installed (package jackd2)"
as_exec jackd -n "$name" -r -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
server=$!
if ! as_user jack_wait -w -t 10 >/dev/null 2>&1; then
    grep -q "Too many servers" "$work/jackd.log" &&
        fail "JACK's server registry (/dev/shm/jack-shm-registry) is full: eight servers hold its places; stop one"
    fail "the JACK server did not start: $(cat "$work/jackd.log")"
fi
mkdir -p "$home/.config/vexaphon"
printf '48000\n600\n1\n32\n0\n0\n' >"$home/.config/vexaphon/Settings.dat"
chown -R "$uid:$gid" "$home/.config"
as_exec "$bin/vexaphon-live" >/dev/null 2>"$work/live.err" &
live=$!
server_and_live="$live"
for _ in $(seq 100); do
    grep -q 'playing at' "$work/live.err" && break
    sleep 0.1
done
grep -q 'playing at 48000 Hz, 600 frames a block' "$work/live.err" ||
    fail "vexaphon-live did not take Settings.dat's block size: $(cat "$work/live.err")"
[ -e "$home/run/Vexaphon.lock" ] || fail "no lock in the runtime folder"
expect_live_status 5 "$work/second.err"
grep -q 'already running for this user' "$work/second.err" || fail "second run said: $(cat "$work/second.err")"
kill -TERM "$live"
for _ in $(seq 100); do
    kill -0 "$live" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$live" 2>/dev/null; then
    kill -KILL "$live"
    fail "vexaphon-live did not stop within 10 s of SIGTERM"
fi
wait "$live" || fail "vexaphon-live did not stop cleanly: $(cat "$work/live.err")"
[ "$(sed -n 2p "$home/.config/vexaphon/Settings.dat")" = 600 ] || fail "Settings.dat was not written back"
grep -q 'End of Marvolund Logfile' "$home/.local/state/vexaphon/Logfile.txt" || fail "the log has no trailer"
for f in Logfile.txt Settings.dat Vexaphon.lock; do
    [ -e "$home/started-here/$f" ] && fail "$f was written in the current folder"
done
echo "the installed live program reads and writes its settings in the user's folders"
