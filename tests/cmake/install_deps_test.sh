#!/usr/bin/env bash
# cmake/install_deps.sh against a stand-in apt-get and dpkg-query on PATH and a temporary root
# for its policy-rc.d: the policy file stands during the install only, removed however the
# install ends (done, failed, interrupted); one that was there before is never touched; each
# flag asks for its own group of packages.
set -uo pipefail
script="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$work/bin"
# Everything is missing unless STANDIN_INSTALLED=all.
cat >"$work/bin/dpkg-query" <<'STANDIN'
#!/bin/sh
[ "${STANDIN_INSTALLED:-none}" = all ] && printf 'install ok installed'
exit 0
STANDIN
# Records each call with what the policy file held at that moment; `install` ends with
# STANDIN_INSTALL_EXIT, and with STANDIN_HOLD waits (up to 10 s) until that file exists.
cat >"$work/bin/apt-get" <<'STANDIN'
#!/bin/sh
policy="$ZEMTU_POLICY_ROOT/usr/sbin/policy-rc.d"
if [ -e "$policy" ]; then state="policy:$(tr '\n' ' ' <"$policy")"; [ -x "$policy" ] && state="$state(x)"; else state="policy:absent"; fi
echo "$1|$state|$*" >>"$STANDIN_LOG"
if [ "$1" = install ]; then
  if [ -n "${STANDIN_HOLD:-}" ]; then
    : >"$STANDIN_HOLD.started"
    i=0; while [ ! -e "$STANDIN_HOLD" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  fi
  exit "${STANDIN_INSTALL_EXIT:-0}"
fi
exit 0
STANDIN
chmod +x "$work/bin/dpkg-query" "$work/bin/apt-get"

# run <name> <present: yes|no> <install exit> [flags...]: one run in a fresh root; sets rc.
run() {
  local name=$1 present=$2 code=$3; shift 3
  root="$work/$name"; log="$root/apt.log"; policy="$root/usr/sbin/policy-rc.d"
  mkdir -p "$root/usr/sbin"; : >"$log"
  [ "$present" = yes ] && printf 'ours\n' >"$policy" && touch -d '2020-01-01' "$policy"
  PATH="$work/bin:$PATH" ZEMTU_POLICY_ROOT="$root" STANDIN_LOG="$log" STANDIN_INSTALL_EXIT="$code" \
    bash "$script" "$@" >"$root/out.txt" 2>&1
  rc=$?
}
install_line() { grep '^install|' "$log"; }

# Success and failure with no policy file before: it stands during both calls, executable and
# forbidding, and is gone afterwards.
for code in 0 100; do
  run "absent-$code" no "$code"
  [ "$code" -eq 0 ] && [ $rc -ne 0 ] && fail "success answered $rc"
  [ "$code" -ne 0 ] && [ $rc -eq 0 ] && fail "a failed install answered success"
  [ -e "$policy" ] && fail "policy file left after an install ending with $code"
  [ "$(grep -c '|policy:#!/bin/sh exit 101 (x)|' "$log")" -eq 2 ] || fail "during the install ($code) the log says: $(cat "$log")"
done

# A policy file that was there before is used as it is and left as it was.
for code in 0 100; do
  run "present-$code" yes "$code"
  [ "$(cat "$policy" 2>/dev/null)" = ours ] || fail "the earlier policy file changed (install ending with $code)"
  [ "$(stat -c %Y "$policy")" = "$(date -d 2020-01-01 +%s)" ] || fail "the earlier policy file was written again"
  [ "$(grep -c '|policy:ours |' "$log")" -eq 2 ] || fail "with an earlier file the log says: $(cat "$log")"
done

# Interrupted while apt-get installs: the file goes too.
root="$work/interrupted"; log="$root/apt.log"; policy="$root/usr/sbin/policy-rc.d"
mkdir -p "$root/usr/sbin"; : >"$log"
PATH="$work/bin:$PATH" ZEMTU_POLICY_ROOT="$root" STANDIN_LOG="$log" STANDIN_HOLD="$root/hold" \
  bash "$script" >"$root/out.txt" 2>&1 &
pid=$!
for _ in $(seq 100); do [ -e "$root/hold.started" ] && break; sleep 0.1; done
[ -e "$root/hold.started" ] || fail "the stand-in install never started"
[ -e "$policy" ] || fail "no policy file while installing"
kill -TERM "$pid"
: >"$root/hold"
wait "$pid"; rc=$?
[ $rc -eq 143 ] || fail "an interrupted install answered $rc"
[ -e "$policy" ] && fail "policy file left after an interruption"

# Nothing missing: no apt-get, no policy file.
root="$work/installed"; log="$root/apt.log"; policy="$root/usr/sbin/policy-rc.d"
mkdir -p "$root/usr/sbin"; : >"$log"
PATH="$work/bin:$PATH" ZEMTU_POLICY_ROOT="$root" STANDIN_LOG="$log" STANDIN_INSTALLED=all bash "$script" --test --bench
[ $? -eq 0 ] || fail "nothing to install answered an error"
[ -s "$log" ] && fail "apt-get ran with nothing missing: $(cat "$log")"
[ -e "$policy" ] && fail "policy file made with nothing to install"

# Each flag asks for its group: the program's alone asks for none of the tests' servers,
# peers or libraries.
has() { install_line | tr ' ' '\n' | grep -qx -- "$1"; }
expect() { # expect <flags> <package> <yes|no>
  if has "$2"; then [ "$3" = yes ] || fail "${1:-no flag} installs $2"; else [ "$3" = no ] || fail "${1:-no flag} misses $2"; fi
}
while read -r flags yes no; do
  run "group${flags:+-}${flags//[- ]/}" no 0 $([ "$flags" = - ] || echo "$flags")
  [ "$flags" = - ] && flags=""
  for p in ${yes//,/ }; do expect "$flags" "$p" yes; done
  for p in ${no//,/ }; do expect "$flags" "$p" no; done
done <<'TABLE'
- qt6-webengine-dev,libqt6webenginecore6-bin,gstreamer1.0-libav,sqlite3,xdg-utils nginx-light,apache2,tinyproxy,vsftpd,newsboat,gpodder,ffmpeg,libgtest-dev,libcpp-httplib-dev,libbenchmark-dev,xvfb,clang-14
--test qt6-webengine-dev,nginx-light,apache2,vsftpd,ffmpeg,libgtest-dev,libcpp-httplib-dev,desktop-file-utils xvfb,libbenchmark-dev,clang-14
--bench qt6-webengine-dev,libbenchmark-dev,xvfb,strace,nginx-light,libgtest-dev apache2,vsftpd,clang-14
--fuzz clang-14,libclang-rt-14-dev,libgtest-dev nginx-light,xvfb
TABLE
# A package asked for by two groups is installed once.
run twice no 0 --test --bench
[ "$(install_line | tr ' ' '\n' | grep -cx nginx-light)" -eq 1 ] || fail "nginx-light asked for twice"

# An unknown flag is refused before anything is installed.
run unknown no 0 --tests
[ $rc -eq 2 ] || fail "an unknown flag answered $rc"
[ -s "$log" ] && fail "apt-get ran for an unknown flag"

[ $failures -eq 0 ] && echo "install_deps: all cases passed"
exit $((failures > 0))
