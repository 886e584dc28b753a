#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the program and the tests need and is
# missing. Service packages must not start when installed (tests start their own servers).
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config python3 lld
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-multimedia-dev libqt6opengl6-dev
  libsqlite3-dev libcurl4-openssl-dev libxml2-dev libssl-dev
  libavformat-dev libavutil-dev libavcodec-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcpp-httplib-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  libfile-mimeinfo-perl xdg-utils desktop-file-utils shared-mime-info
  libxml2-utils nginx-light apache2 tinyproxy wget openssl
  # Also at run time: the store repair reads what a damaged database file still holds with it.
  sqlite3
  newsboat gpodder python3-feedparser golang-github-mmcdole-gofeed-dev liferea-data
  # Text analysis: real CJK text and real pages for the tests, the extraction bench's peer.
  # The browser views: the engine's helper process, ICU's charset detector for undeclared pages.
  libqt6webenginecore6-bin libicu-dev
  fortunes-zh manpages-zh manpages-ja debian-reference-en debian-reference-zh-cn python3-readability
  # episode downloads: FTP resume against vsftpd, a proxy that asks for an account, wget as a bench peer
  vsftpd tinyproxy wget
  # Media: AAC (M4A) and H.264 episodes play only with the libav plugin, at run time too.
  gstreamer1.0-libav
  # Media tests: generated WAV/MP3/OGG/M4A files, ffprobe beside the attribute reader, the M3U peer.
  ffmpeg sox libsox-fmt-mp3 mpg123
  # Media attributes at build time (also listed above).
  libavformat-dev
  # The browser's service-page tests: WebEngine trusts the test CA through an NSS database.
  libnss3-tools
  # The HTML editor: the bridge between its page and the program.
  qt6-webchannel-dev
  # Device sync: the Android Debug Bridge client (the tests answer it with a loopback server).
  adb
  # Print in the browser pane: the tests read the printed PDF back as text.
  poppler-utils
)
[ "${1:-}" = "--fuzz" ] && packages+=(clang-14 libclang-rt-14-dev)
# The benchmarks: a real X server for the program's memory under X, strace to count a peer's syncs.
[ "${1:-}" = "--bench" ] && packages+=(xvfb xauth strace)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod +x /usr/sbin/policy-rc.d
fi
$SUDO apt-get update -q
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
