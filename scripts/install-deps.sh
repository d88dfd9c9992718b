#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only those
# that are missing. Pass extra package names to install them as well.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libicu-dev libsqlite3-dev sqlite3 libncurses-dev
  libpq-dev postgresql postgresql-client
  libcli11-dev nlohmann-json3-dev libcsv-dev libcpp-httplib-dev
  googletest libgtest-dev libgmock-dev
  clang libclang-rt-dev clang-tidy-14
  tmux python3 chromium chromium-driver python3-selenium
  dpkg-dev file man-db groff-base bash-completion
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Another package manager may hold the dpkg lock (helpers install at the
# same time): wait for it rather than fail at once.
lock=(-o DPkg::Lock::Timeout=600)
$sudo apt-get "${lock[@]}" update -qq
$sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >&2
