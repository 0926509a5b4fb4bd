#!/usr/bin/env bash
# Builds the HTTP client the Linux programs link: Debian's curl source, with
# Debian's patches, as a static library that speaks only HTTP and HTTPS
# (OpenSSL, zlib, IDN, threaded name resolution). The distribution's libcurl
# loads about thirty more libraries (LDAP, Kerberos, SSH, RTMP, a second TLS
# stack) that cost every `koltra` command ~5 ms to start and `koltra run`
# ~4 MB resident.
# Prints the install prefix on standard output; progress goes to standard
# error. Cached in ~/.cache/koltra/linux/<key>/ (key: the source version, the
# recipe and the packages it builds against); KOLTRA_LINUX_CACHE moves it.
set -euo pipefail
cd "$(dirname "$0")/.."
RAIZ="$PWD"
CACHE="${KOLTRA_LINUX_CACHE:-$HOME/.cache/koltra/linux}"
FUENTES="$CACHE/fuentes"
TRABAJO="$CACHE/trabajo"
J="${KOLTRA_JOBS:-$(nproc)}"
# Bump when the recipe below changes, so the cache is rebuilt.
RECETA=1
T0=$(date +%s)

paso() { printf '== curl [%4ss] %s\n' "$(( $(date +%s) - T0 ))" "$*" >&2; }
fallo() { echo "curl-linux: $*" >&2; exit 1; }

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
APT=($SUDO apt-get -o DPkg::Lock::Timeout=600 -q)
export DEBIAN_FRONTEND=noninteractive

source "$RAIZ/scripts/fuentes-debian.sh"

# One build at a time per cache (parallel checkouts share it).
mkdir -p "$CACHE"
exec 9>"$CACHE/.cerrojo"
flock 9

fuente curl >&2
clave="curl-$(version curl)-$(echo "receta=$RECETA gcc=$(gcc -dumpfullversion) \
$(dpkg-query -W -f='${Package}=${Version} ' libssl-dev zlib1g-dev libidn2-dev)" \
  | sha256sum | cut -c1-12)"
PREFIJO="$CACHE/$clave"
if [ -f "$PREFIJO/.completo" ]; then
  echo "$PREFIJO"
  exit 0
fi

paso "compilando curl $(version curl) en $PREFIJO"
mkdir -p "$TRABAJO"
con_parches curl || fallo "sin los parches de Debian de curl: borre $FUENTES/curl y repita"
src=$(desempaquetar curl)
b="$TRABAJO/build-curl"
rm -rf "$b" "$PREFIJO.parcial"
cmake -S "$src" -B "$b" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$PREFIJO.parcial" -DBUILD_SHARED_LIBS=OFF \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
  -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_USE_OPENSSL=ON \
  -DCURL_ZLIB=ON -DUSE_LIBIDN2=ON -DENABLE_THREADED_RESOLVER=ON -DCURL_USE_LIBSSH2=OFF \
  -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_USE_LIBPSL=OFF \
  -DCURL_USE_GSSAPI=OFF -DCURL_CA_BUNDLE=/etc/ssl/certs/ca-certificates.crt \
  -DCURL_CA_PATH=/etc/ssl/certs >"$b.log" 2>&1 || { tail -30 "$b.log" >&2; fallo "configuración"; }
cmake --build "$b" -j "$J" >>"$b.log" 2>&1 || { tail -30 "$b.log" >&2; fallo "compilación"; }
cmake --install "$b" >>"$b.log" 2>&1 || { tail -30 "$b.log" >&2; fallo "instalación"; }
rm -rf "$b" "$b.log" "$TRABAJO/curl" "$PREFIJO"
touch "$PREFIJO.parcial/.completo"
mv "$PREFIJO.parcial" "$PREFIJO"
paso "listo"
echo "$PREFIJO"
