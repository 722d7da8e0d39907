#!/usr/bin/env bash
# Installs what building, running and testing need, from Debian's packages.
# Idempotent: when everything is present it only checks (or, with nothing changed since the last
# check, only looks at its stamp) and returns.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
  # the linker every build uses (cmake/Tvx.cmake, TVX_LINKER): GNU ld takes several times its time
  lld
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries
  libplist-dev libmpg123-dev libsndfile1-dev libmp3lame-dev
  libudev-dev nlohmann-json3-dev libcdio-dev libicu-dev
  # the CRCs of a GPT read from a disc
  zlib1g-dev
  # outside readers used by the tests
  genisoimage xorriso hfsutils hfsplus p7zip-full cdrskin libcdio-utils
  sox libsox-fmt-mp3 mpg123 lame libplist-utils util-linux python3
  # CD audio resampling (the resampler of sox's rate effect)
  libsoxr-dev
  # the Linux drive back-end's tests: a mocked udev tree and device nodes
  umockdev libumockdev-dev
  # real burning and reading programs run against the mocked drives (cdrskin, cd-info and cd-read
  # come with the readers above)
  wodim cdrdao growisofs dvd+rw-tools
  # reads audio tracks of exported discs, to check track extraction
  cd-paranoia
  # cdparanoia and util-linux's eject, run on the mocked drives as on a real one
  cdparanoia eject
  # downloads over HTTPS (the drive-database updater), and the certificate and client of its tests
  libcurl4-openssl-dev openssl curl
  # the application: Qt 6 (Widgets, Network, Test)
  qt6-base-dev
  # screenshots and scripted runs of the application under a virtual display
  xvfb xauth x11-utils imagemagick xdotool fonts-dejavu-core
  # toolbox hosts on the session bus (sd-bus), and the bus tools the tests run in a bus of their own
  libsystemd-dev dbus-daemon dbus-bin systemd
  # checkers of the desktop entry, the MIME globs and XML resources; the icon's PNGs made from its SVG
  desktop-file-utils shared-mime-info libxml2-utils librsvg2-bin
  # audio preview through Qt's audio sink, and a private sound server with a null sink for its test
  qt6-multimedia-dev
  pulseaudio
  pulseaudio-utils
  # reads back the rate and channels of converted files
  mediainfo
  # profiles the benchmarks (perf record/report)
  linux-perf
  # Halvard: named forks read back, the trash listed, the clipboard read, opening through the desktop,
  # the user's folders, launching desktop entries, a private network namespace for the address item
  attr
  trash-cli
  xclip
  xxd
  xdg-utils
  xdg-user-dirs
  libglib2.0-bin
  # the desktop's services: GLib (desktop entries, the recently-used list), X (EWMH), and the tests'
  # stand-ins for FileManager1, UDisks2, NetworkManager, the portal and a StatusNotifierWatcher
  # (python3-dbus, python3-gi)
  libglib2.0-dev libxcb1-dev python3-dbus python3-gi
  # a window manager for the Force Quit window's test (EWMH: the desktop's window list)
  openbox
  iproute2
  # MP3 CDs: encoded files checked by mp3val and mediainfo, the autorun program told apart by file,
  # and that program cross-built for the discs' Windows readers
  mp3val
  file
  gcc-mingw-w64-x86-64-win32
  # KeystavePane: its TIFF icon, its rich texts read back, translucency shown under Xvfb
  qt6-image-formats-plugins
  unrtf
  xcompmgr
)

# A check that found everything leaves a stamp; while neither this list nor the installed packages
# changed since, there is nothing to ask.
stamp=$(dirname "$0")/../build/.install-deps.stamp
if [ -f "$stamp" ] && [ "$stamp" -nt "$0" ] && [ "$stamp" -nt /var/lib/dpkg/status ]; then
  exit 0
fi

# One question to dpkg for all of them (a question per package costs seconds on every `make run`).
declare -A installed=()
while read -r name want ok state; do
  [ "$want $ok $state" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

# Everything found is a pass for whoever asked: the stamp only spares the next check, and one that
# cannot be written (a build folder or stamp of root's, after a `make deps` as root, to an ordinary
# user) leaves that check to be asked again.
if [ ${#missing[@]} -eq 0 ]; then
  { mkdir -p "$(dirname "$stamp")" && touch "$stamp"; } 2>/dev/null || true
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
