#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need. Idempotent and quick when
# everything is already there; uses sudo when not run as root.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev
  libcurl4-openssl-dev zlib1g-dev libssl-dev openssl
  libcpp-httplib-dev
  libglib2.0-dev libxcb1-dev xvfb
  curl tinyproxy iputils-ping
  # The desktop interface and the keyring; Dutch texts of Qt's own dialogs; fonts with Arial metrics.
  qt6-base-dev qt6-translations-l10n libsecret-1-dev fonts-liberation2
  # The keyring adapter's test: a private session bus with a Secret Service.
  dbus gnome-keyring
  # scripts/screenshots.sh: finding the agent's windows on its Xvfb display and taking their pictures.
  x11-utils x11-apps netpbm
  # The format and lint checks, libFuzzer and its sanitizers.
  clang clang-format clang-tidy libclang-rt-14-dev
)
# Benchmarks only: nginx as the yardstick for the gateway.
if [[ "${TESSARY_BENCH_DEPS:-0}" == 1 ]]; then
  packages+=(nginx-light)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
