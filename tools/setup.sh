#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the suite need.
# Idempotent and quiet: when everything is present it only asks dpkg and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins qt6-webengine-dev qt6-pdf-dev
  libsqlite3-dev libsqlitecpp-dev libssl-dev openssl libarchive-dev libarchive-tools
  adwaita-icon-theme fonts-liberation2 famfamfam-flag-png
  libgtest-dev libgmock-dev libbenchmark-dev clang-format
  clang libclang-rt-14-dev
  dbus dbus-x11 xvfb xdotool
  xdg-utils libxcb1-dev
  procps
  libsecret-1-dev
  libnetfilter-queue-dev libmnl-dev libsystemd-dev iptables iproute2 curl
  libbpf-dev bpftool
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq >/dev/null
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
