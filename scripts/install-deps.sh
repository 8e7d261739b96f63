#!/usr/bin/env bash
# Installs the Debian packages the build needs and the comma-decimal locale the tokenizer's test
# switches to. Does nothing when they are all present, so that `make run` and `make test` stay
# quick after the first time.
set -euo pipefail
PACKAGES=(
  cmake ninja-build g++ make pkg-config ccache python3
  clang libclang-rt-14-dev lld  # the sanitizer build of the tests and `make fuzz`: clang, its runtimes and linker
  libgtest-dev libgmock-dev libbenchmark-dev
  libbullet-dev  # the collision benchmark's peer; nothing else links it
  zlib1g-dev
  libsdl2-dev libepoxy-dev libegl-dev libgl-dev libglvnd-dev libegl-mesa0 libgl1-mesa-dri
  libfreetype-dev fonts-dejavu-core
  libopenal-dev libsndfile1-dev  # the sound layer: OpenAL Soft for voices, libsndfile for music tracks
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev  # movies
  ffmpeg  # ffprobe: the end-to-end test reads the replay videos back
  libimgui-dev  # the dialog layer: Dear ImGui with its SDL2 and OpenGL 3 back ends
  locales
  xvfb xauth xfonts-base xdotool x11-utils  # the end-to-end tests that type real keys into a window (xwininfo finds it)
  libx11-dev libpng-dev  # the image clipboard: the X display's CLIPBOARD selection, PNG images on it
  xclip  # the clipboard test: another program that copies and pastes images
  libenet-dev  # the network layer: ENet over UDP
)
# A locale that writes a comma for the decimal point: the descriptor reader must not follow it.
TEST_LOCALE="de_DE.UTF-8"

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi

# Generates the test locale unless the system already has it.
ensure_locale() {
  local folded
  folded=$(echo "$TEST_LOCALE" | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
  if locale -a 2>/dev/null | tr 'A-Z' 'a-z' | grep -qx "$folded"; then
    return 0
  fi
  echo "Generating the locale $TEST_LOCALE"
  if grep -q "^# *$TEST_LOCALE UTF-8" /etc/locale.gen 2>/dev/null; then
    $SUDO sed -i "s/^# *$TEST_LOCALE UTF-8/$TEST_LOCALE UTF-8/" /etc/locale.gen
  elif ! grep -q "^$TEST_LOCALE UTF-8" /etc/locale.gen 2>/dev/null; then
    echo "$TEST_LOCALE UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen
}

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
ensure_locale
