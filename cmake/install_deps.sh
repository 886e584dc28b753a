#!/usr/bin/env bash
# Installs, from Debian's packages, what is missing of what building and running the program
# need; each flag adds a group:
#   --test   what the tests need besides (test libraries, the real servers and peers, media tools)
#   --bench  what the benchmarks need besides (their library, peers, a real X server, strace)
#   --fuzz   what the libFuzzer build needs besides (clang 14 and its runtime, the test libraries)
# Service packages must not start when installed (tests start their own servers): a
# policy-rc.d that forbids it is in place for the install only, unless one was there before.
#
# For the script's own test only: ZEMTU_POLICY_ROOT is a folder that stands for "/" (the
# policy file is then written there, without sudo), and apt-get and dpkg-query are taken from
# PATH.
set -euo pipefail

# Building and running the program.
program_packages=(
  build-essential cmake ninja-build ccache pkg-config python3 lld
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-multimedia-dev libqt6opengl6-dev
  # The HTML editor: the bridge between its page and the program.
  qt6-webchannel-dev
  libsqlite3-dev libcurl4-openssl-dev libxml2-dev libssl-dev
  # Media attributes; ICU's charset detector for undeclared pages.
  libavformat-dev libavutil-dev libavcodec-dev libicu-dev
  # The browser views: the engine's helper process.
  libqt6webenginecore6-bin
  # Media: Qt Multimedia plays through GStreamer; AAC (M4A) and H.264 only with the libav plugin.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  # Opening addresses and mail, the file-type registration (xdg-open, xdg-email, xdg-mime,
  # update-mime-database).
  xdg-utils shared-mime-info
  # The store repair reads what a damaged database file still holds with it.
  sqlite3
  # Device sync: the Android Debug Bridge client.
  adb
)
# Building the tests (also the fuzz replayers and the benchmarks' loopback servers).
test_library_packages=(libgtest-dev libgmock-dev googletest libcpp-httplib-dev)
test_packages=(
  "${test_library_packages[@]}"
  # xdg-mime answers text/xml headless without File::MimeInfo; desktop entries checked.
  libfile-mimeinfo-perl desktop-file-utils
  # Documents we write checked by xmllint; real servers: nginx, apache2 (Digest), a proxy that
  # asks for an account, FTP resume against vsftpd; a test CA.
  libxml2-utils nginx-light apache2 tinyproxy vsftpd wget openssl
  # Feed and OPML peers.
  newsboat gpodder python3-feedparser golang-github-mmcdole-gofeed-dev liferea-data
  # Text analysis: real CJK text and real pages.
  fortunes-zh manpages-zh manpages-ja debian-reference-en debian-reference-zh-cn
  # Media tests: generated WAV/MP3/OGG/M4A files, ffprobe beside the attribute reader, the M3U peer.
  ffmpeg sox libsox-fmt-mp3 mpg123
  # The browser's service-page tests: WebEngine trusts the test CA through an NSS database.
  libnss3-tools
  # Print in the browser pane: the tests read the printed PDF back as text.
  poppler-utils
)
bench_packages=(
  "${test_library_packages[@]}" libbenchmark-dev
  # Peers and servers: the feed farm on nginx, newsboat, wget and curl, the extraction peer.
  nginx-light newsboat wget curl python3-readability
  # The program's memory under a real X server; strace counts a peer's syncs.
  xvfb xauth strace
)
fuzz_packages=("${test_library_packages[@]}" clang-14 libclang-rt-14-dev)

packages=("${program_packages[@]}")
for flag in "$@"; do
  case "$flag" in
    --test) packages+=("${test_packages[@]}") ;;
    --bench) packages+=("${bench_packages[@]}") ;;
    --fuzz) packages+=("${fuzz_packages[@]}") ;;
    *) echo "install_deps.sh: unknown option $flag (known: --test --bench --fuzz)" >&2; exit 2 ;;
  esac
done

missing=()
declare -A seen=()
for p in "${packages[@]}"; do
  [ -n "${seen[$p]:-}" ] && continue
  seen[$p]=1
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
policy_root=""
if [ -n "${ZEMTU_POLICY_ROOT:-}" ]; then
  policy_root="$ZEMTU_POLICY_ROOT"
  SUDO=""
fi
policy="$policy_root/usr/sbin/policy-rc.d"

# The policy file we make goes again however the script ends: done, failed or interrupted.
made_policy=0
remove_policy() {
  if [ "$made_policy" -eq 1 ]; then
    $SUDO rm -f "$policy" || true
    made_policy=0
  fi
}
trap remove_policy EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
if [ ! -e "$policy" ] && [ ! -L "$policy" ]; then
  made_policy=1
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod +x "$policy"
fi
$SUDO apt-get update -q
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
