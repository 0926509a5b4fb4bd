#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Does nothing
# when they are all present.
set -euo pipefail

PAQUETES=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libpcre2-dev libcurl4-openssl-dev libidn2-dev dpkg-dev nlohmann-json3-dev libpng-dev libturbojpeg0-dev
  libssl-dev libasio-dev libcpp-httplib-dev libfreetype-dev
  libutf8proc-dev libqrencode-dev libzbar-dev
  qt6-base-dev qt6-translations-l10n fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
  clang libclang-rt-14-dev
)

faltan=()
for p in "${PAQUETES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    faltan+=("$p")
  fi
done

if [ ${#faltan[@]} -eq 0 ]; then
  echo "dependencias: todo instalado"
  exit 0
fi

echo "dependencias: instalando ${faltan[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${faltan[@]}"
