#!/usr/bin/env bash
# modburn.jar alone, copied into an empty folder with no build beside it, runs the tool: each row
# runs `java [OPTIONS] -jar modburn.jar ARGS` there and names what its output must hold and the
# folder the library must have been loaded from (the jar's copy, unpacked into a new private
# folder that is gone again afterwards). The update row drives a simulated Brocade console.
#   tests/package/jar_alone.sh BUILD SOURCE
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/modburn-jar-alone.XXXXXX")
sim=
cleanup() {
  [[ -z $sim ]] || kill "$sim" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL $*" >&2; exit 1; }

cp "$build/java/modburn.jar" "$work/"
(umask 077; printf 'jar-Sw1tch-pw\n' >"$work/switch.pw"; printf 'jar-Ftp-pw\n' >"$work/ftp.pw")
mkdir "$work/unpack"
"$build/sim/switchsim" --listen 127.205.6.1:23 --scenario "$source/sim/scenarios/brocade/success.scn" \
  --once --accept-timeout-ms 60000 >"$work/sim.out" 2>&1 &
sim=$!
for _ in $(seq 100); do
  grep -q '^switchsim: listening on' "$work/sim.out" && break
  sleep 0.05
done
grep -q '^switchsim: listening on' "$work/sim.out" || fail "switchsim did not start: $(cat "$work/sim.out")"

# name | java options | tool arguments | a line of standard output (pattern) | the library's folder (pattern)
rows=(
  "an update||update brocade 127.205.6.1 admin ftp://fw@127.0.0.1/fos/v9.bin --password-file switch.pw --url-password-file ftp.pw --progress plain|^modburn: Brocade switch 127.205.6.1 updated from ftp://fw:\*+@127.0.0.1/fos/v9.bin$|^/tmp/modburn-[0-9]+$"
  "the families, unpacked where -Dmodburn.library.dir says|-Dmodburn.library.dir=$work/unpack|families|^6 +Brocade |^$work/unpack/modburn-[0-9]+$"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name options args output folder <<<"$row"
  rm -f "$work"/ld.*
  rc=0
  # shellcheck disable=SC2086 # options and arguments are words
  (cd "$work" && LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" java $options -jar modburn.jar $args \
    >"$work/out" 2>"$work/err") || rc=$?
  ((rc == 0)) || fail "$name: status $rc: $(cat "$work/out" "$work/err")"
  grep -Eq "$output" "$work/out" || fail "$name: no line '$output' in: $(cat "$work/out")"
  loaded=$(sed -n 's/.*file=\(\/[^ ]*\/libmodburn\.so\) .*dynamically loaded by.*/\1/p' "$work"/ld.* | sort -u)
  [[ $(wc -l <<<"$loaded") == 1 ]] || fail "$name: libmodburn.so loaded from: $loaded"
  [[ $(dirname "$loaded") =~ $folder ]] || fail "$name: libmodburn.so loaded from $loaded"
  [[ ! -e $(dirname "$loaded") ]] || fail "$name: the unpacked library is left in $(dirname "$loaded")"
  ! grep -q -e jar-Sw1tch-pw -e jar-Ftp-pw "$work/out" "$work/err" || fail "$name: a password was shown"
  echo "ok   $name: libmodburn.so from $loaded"
done
wait "$sim" || fail "the simulated switch's scenario did not run to its end: $(cat "$work/sim.out")"
sim=
