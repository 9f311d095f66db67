#!/usr/bin/env bash
# Makes sure the tools the build needs are there. When they all are, it
# installs nothing and succeeds on any distribution; otherwise it installs the
# missing Debian packages with apt-get, or, without apt-get, names what is
# missing and stops.
set -euo pipefail

# Debian package, and the command or file that shows it is present.
packages=(
  "g++:g++" "cmake:cmake" "ninja-build:ninja" "make:make"
  "libncurses-dev:/usr/include/term.h" "ncurses-term:/usr/share/terminfo/x/xterm-direct"
  "libgtest-dev:/usr/include/gtest/gtest.h"
  "libgmock-dev:/usr/include/gmock/gmock.h" "libbenchmark-dev:/usr/include/benchmark/benchmark.h"
  "tmux:tmux" "groff-base:groff" "pkgconf:pkg-config"
  "nlohmann-json3-dev:/usr/include/nlohmann/json.hpp"
  "libmosquitto-dev:/usr/include/mosquitto.h" "mosquitto:/usr/sbin/mosquitto"
  "mosquitto-clients:mosquitto_pub"
  "libboost-dev:/usr/include/boost/beast.hpp" "libssl-dev:/usr/include/openssl/ssl.h"
  "libsystemd-dev:/usr/include/systemd/sd-daemon.h"
  "chromium:chromium" "nodejs:node" "npm:npm"
)
if [[ "${1:-}" == "--fuzz" ]]; then
  packages+=("clang:clang++" "libclang-rt-14-dev:libclang-rt-14-dev")
fi

present() {
  local package=$1 probe=$2
  if [[ "$probe" == /* ]]; then [[ -e "$probe" ]] && return 0
  elif [[ "$probe" == lib* ]]; then :
  elif command -v "$probe" >/dev/null 2>&1; then return 0
  fi
  command -v dpkg-query >/dev/null 2>&1 &&
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"
}

# The web keypad's browser test drives chromium with puppeteer-core, at the
# version tests/web/package-lock.json pins, installed there (not globally).
web_test_modules() {
  local dir
  dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/web"
  [[ -f "$dir/node_modules/.package-lock.json" &&
     "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ]] && return 0
  command -v npm >/dev/null 2>&1 || return 0
  echo "Installing the browser test's node modules into tests/web"
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error) ||
    echo "setup: npm ci failed in tests/web: the browser test cannot run" >&2
}

missing=()
for entry in "${packages[@]}"; do
  present "${entry%%:*}" "${entry#*:}" || missing+=("${entry%%:*}")
done
[[ ${#missing[@]} -eq 0 ]] && { web_test_modules; exit 0; }

if ! command -v apt-get >/dev/null 2>&1; then
  echo "setup: missing: ${missing[*]} (Debian package names)." >&2
  echo "setup: there is no apt-get here; install them with your distribution's tools." >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
web_test_modules
