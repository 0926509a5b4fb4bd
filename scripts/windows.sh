#!/usr/bin/env bash
# Cross-builds Koltra for Windows x86-64 on Debian and tests it under Wine.
#   scripts/windows.sh [MODE]
#     deps  toolchain, Wine, source packages, static dependencies (no Qt)
#     ci    (default) deps + core + koltra.exe + test suites under Wine
#     qt    Qt 6.4.2 (qtbase, shared) only; the first build is long
#     todo  ci + Qt + koltra-agente.exe + zip + NSIS installer, installed
#           and started under Wine
# Everything built from source goes to ~/.cache/koltra/windows/<key>/ (key:
# source package versions and the compiler), reused while the key holds.
# KOLTRA_JOBS (6) caps parallel jobs; KOLTRA_WINDOWS_CACHE moves the cache.
set -euo pipefail
cd "$(dirname "$0")/.."
RAIZ="$PWD"
MODO="${1:-ci}"
J="${KOLTRA_JOBS:-6}"
CACHE="${KOLTRA_WINDOWS_CACHE:-$HOME/.cache/koltra/windows}"
FUENTES="$CACHE/fuentes"
TRABAJO="$CACHE/trabajo"
TC="$RAIZ/cmake/mingw-w64.cmake"
MINGW=x86_64-w64-mingw32
# Bump when the recipes below change, so the cache is rebuilt.
RECETA=2
T0=$(date +%s)

paso() { printf '== windows [%4ss] %s\n' "$(( $(date +%s) - T0 ))" "$*"; }
fallo() { echo "windows: $*" >&2; exit 1; }

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
APT=($SUDO apt-get -o DPkg::Lock::Timeout=600 -q)
export DEBIAN_FRONTEND=noninteractive

herramientas() {
  local paquetes=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine nsis
                  libz-mingw-w64-dev nasm xvfb zip dpkg-dev)
  local faltan=()
  for p in "${paquetes[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || faltan+=("$p")
  done
  if [ ${#faltan[@]} -eq 0 ]; then
    paso "herramientas: todo instalado"
    return
  fi
  paso "herramientas: instalando ${faltan[*]}"
  "${APT[@]}" install -y --no-install-recommends "${faltan[@]}"
}

# Source packages: Debian's own versions, so the key names what was built.
# pcre2 and libpng1.6 are pinned to the main archive: their security updates
# publish no .dsc.
PAQUETES_FUENTE=(pcre2=10.42-1 libpng1.6=1.6.39-2+deb12u5 libjpeg-turbo curl freetype
                 utf8proc qrencode cpp-httplib)

# fuentes_apt, fuente, version and desempaquetar.
source "$RAIZ/scripts/fuentes-debian.sh"

# Configures, builds and installs one CMake project into $PREFIJO.
cmake_dep() {
  local nombre="$1" fuente="$2"
  shift 2
  local b="$TRABAJO/build-$nombre"
  rm -rf "$b"
  KOLTRA_WINDOWS_PREFIX="$PREFIJO" cmake -S "$fuente" -B "$b" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$TC" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIJO" -DCMAKE_PREFIX_PATH="$PREFIJO" \
    -DBUILD_SHARED_LIBS=OFF "$@" >"$b.log" 2>&1 || { tail -30 "$b.log"; fallo "$nombre: configuración"; }
  cmake --build "$b" -j "$J" >>"$b.log" 2>&1 || { tail -30 "$b.log"; fallo "$nombre: compilación"; }
  cmake --install "$b" >>"$b.log" 2>&1 || { tail -30 "$b.log"; fallo "$nombre: instalación"; }
  rm -rf "$b"
}

clave_deps() {
  local s="receta=$RECETA gcc=$($MINGW-gcc-posix -dumpfullversion)"
  s+=" zlib=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)"
  s+=" gtest=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || dpkg-query -W -f='${Version}' libgtest-dev)"
  s+=" json=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev) asio=$(dpkg-query -W -f='${Version}' libasio-dev)"
  for p in "${PAQUETES_FUENTE[@]}"; do s+=" ${p%%=*}=$(version "${p%%=*}")"; done
  echo "deps-$(echo "$s" | sha256sum | cut -c1-12)"
}

dependencias() {
  herramientas
  for p in "${PAQUETES_FUENTE[@]}"; do fuente "$p"; done
  local clave
  clave=$(clave_deps)
  DEPS="$CACHE/$clave"
  if [ -f "$DEPS/.completo" ]; then
    paso "dependencias: en caché ($DEPS)"
  else
    paso "dependencias: compilando en $DEPS (unos minutos)"
    PREFIJO="$DEPS.parcial"
    rm -rf "$PREFIJO" && mkdir -p "$PREFIJO/include" "$PREFIJO/lib/pkgconfig" "$TRABAJO"
    local src

    paso "  pcre2 $(version pcre2)"
    src=$(desempaquetar pcre2)
    cmake_dep pcre2 "$src" -DPCRE2_SUPPORT_JIT=ON -DPCRE2_BUILD_PCRE2GREP=OFF \
      -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBZ=OFF \
      -DPCRE2_SUPPORT_LIBREADLINE=OFF -DPCRE2_SUPPORT_LIBEDIT=OFF

    paso "  libpng $(version libpng1.6)"
    src=$(desempaquetar libpng1.6)
    cmake_dep libpng "$src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
      -DPNG_EXECUTABLES=OFF -DPNG_BUILD_ZLIB=OFF

    paso "  libjpeg-turbo $(version libjpeg-turbo)"
    src=$(desempaquetar libjpeg-turbo)
    cmake_dep libjpeg-turbo "$src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON \
      -DWITH_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm

    # Schannel: Windows' own TLS and certificate store; no OpenSSL to ship.
    paso "  curl $(version curl) (Schannel)"
    src=$(desempaquetar curl)
    cmake_dep curl "$src" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON \
      -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_NGHTTP2=OFF \
      -DUSE_LIBIDN2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=ON -DENABLE_UNICODE=ON \
      -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none

    paso "  freetype $(version freetype)"
    src=$(desempaquetar freetype)
    cmake_dep freetype "$src" -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BZIP2=ON \
      -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_PNG=ON -DFT_REQUIRE_ZLIB=ON

    paso "  utf8proc $(version utf8proc)"
    src=$(desempaquetar utf8proc)
    cmake_dep utf8proc "$src" -DUTF8PROC_ENABLE_TESTING=OFF

    paso "  qrencode $(version qrencode)"
    src=$(desempaquetar qrencode)
    cmake_dep qrencode "$src" -DWITH_TOOLS=OFF -DWITH_TESTS=OFF -DWITHOUT_PNG=ON

    paso "  googletest (/usr/src/googletest)"
    cmake_dep googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

    # Header-only parts: Debian's headers and CMake files, and the whole
    # httplib.h (Debian's /usr/include one holds declarations only).
    paso "  cabeceras: nlohmann-json, asio, cpp-httplib $(version cpp-httplib)"
    cp -r /usr/include/nlohmann "$PREFIJO/include/"
    mkdir -p "$PREFIJO/share/cmake"
    cp -r /usr/share/cmake/nlohmann_json "$PREFIJO/share/cmake/"
    cp -r /usr/include/asio /usr/include/asio.hpp "$PREFIJO/include/"
    src=$(desempaquetar cpp-httplib)
    cp "$src/httplib.h" "$PREFIJO/include/"
    cat >"$PREFIJO/lib/pkgconfig/cpp-httplib.pc" <<EOF
prefix=\${pcfiledir}/../..
includedir=\${prefix}/include
Name: cpp-httplib
Description: A C++ HTTP/HTTPS server and client library (header only)
Version: $(version cpp-httplib | cut -d+ -f1 | cut -d- -f1)
Cflags: -I\${includedir}
Libs: -lws2_32 -lcrypt32
EOF
    touch "$PREFIJO/.completo"
    rm -rf "$DEPS" && mv "$PREFIJO" "$DEPS"
    # The installed CMake and pkg-config files name the folder they were built in.
    grep -rlF "$PREFIJO" "$DEPS" 2>/dev/null | xargs -r sed -i "s|$PREFIJO|$DEPS|g"
  fi
  ln -sfn "$(basename "$DEPS")" "$CACHE/deps"
  export KOLTRA_WINDOWS_PREFIX="$DEPS"
}

# Qt 6.4.2 qtbase, shared, with the host's Qt tools (moc, rcc, uic).
qt() {
  herramientas
  fuente qt6-base
  local clave
  clave="qt-$(version qt6-base | cut -d+ -f1)-$(echo "receta=$RECETA $($MINGW-gcc-posix -dumpfullversion) $(dpkg-query -W -f='${Version}' qt6-base-dev)" | sha256sum | cut -c1-12)"
  QT="$CACHE/$clave"
  if [ -f "$QT/.completo" ]; then
    paso "qt: en caché ($QT)"
  else
    paso "qt: compilando qtbase $(version qt6-base) en $QT"
    paso "qt: AVISO: la primera vez tarda ~6 min con 15 núcleos y ~37 min con 2"
    local src b="$TRABAJO/build-qt" pre="$QT.parcial"
    src=$(desempaquetar qt6-base)
    rm -rf "$b" "$pre"
    cmake -S "$src" -B "$b" -G Ninja -Wno-dev \
      -DCMAKE_TOOLCHAIN_FILE="$TC" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$pre" \
      -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
      -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
      -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
      -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF \
      -DFEATURE_openssl=OFF -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=ON \
      -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
      -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
      -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_md4c=OFF \
      -DINPUT_openssl=no >"$b.log" 2>&1 || { tail -40 "$b.log"; fallo "qt: configuración"; }
    cmake --build "$b" -j "$J" >>"$b.log" 2>&1 || { tail -40 "$b.log"; fallo "qt: compilación"; }
    cmake --install "$b" >>"$b.log" 2>&1 || { tail -40 "$b.log"; fallo "qt: instalación"; }
    grep -rlIF "$pre" "$pre" 2>/dev/null | xargs -r sed -i "s|$pre|$QT|g"
    touch "$pre/.completo"
    rm -rf "$QT" && mv "$pre" "$QT"
    rm -rf "$b"
  fi
  ln -sfn "$(basename "$QT")" "$CACHE/qt"
  export KOLTRA_WINDOWS_QT="$QT"
}

# A Wine prefix for the tests, outside the work tree, and one wineserver kept
# alive for the whole run (a new one per program costs seconds).
wine_preparar() {
  export WINEPREFIX="$CACHE/wine"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    paso "wine: prefijo nuevo en $WINEPREFIX"
    wineboot -i >/dev/null 2>&1 </dev/null || true
    wineserver -w
  fi
  # The preview draws with DejaVu Sans Mono, as a Windows with it installed
  # does; Wine's prefix has no fonts of its own in C:\windows\Fonts.
  local fuentes="$WINEPREFIX/drive_c/windows/Fonts"
  mkdir -p "$fuentes"
  cp -u /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf "$fuentes/"
  wineserver -p >/dev/null 2>&1 </dev/null || true
  # Wine's own services start with the first program and outlive it: start
  # them here, away from ctest's pipes (a service holding a test's output
  # pipe open makes ctest wait for it until the time-out).
  wine cmd /c exit >/dev/null 2>&1 </dev/null || true
}

wine_terminar() { WINEPREFIX="$CACHE/wine" wineserver -k >/dev/null 2>&1 || true; }

compilar() {
  local preset="$1"
  paso "compilar: preset $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$J"
}

pruebas() {
  local preset="$1"
  wine_preparar
  trap wine_terminar EXIT
  if [ -n "${KOLTRA_WINDOWS_QT:-}" ]; then
    # Programs of the Qt build find Qt, its offscreen plugin and the C++
    # runtime beside them, as on Windows.
    local gcc b="$RAIZ/build/$preset"
    gcc=$(dirname "$($MINGW-g++-posix -print-libgcc-file-name)")
    for d in "$b/src" "$b/tests" "$b/tests/fuzz"; do
      mkdir -p "$d/platforms"
      cp -u "$KOLTRA_WINDOWS_QT"/bin/Qt6{Core,Gui,Widgets,Network,Test}.dll "$gcc/libstdc++-6.dll" \
        "$gcc/libgcc_s_seh-1.dll" "/usr/$MINGW/lib/libwinpthread-1.dll" "$d/"
      cp -u "$KOLTRA_WINDOWS_QT/plugins/platforms/qoffscreen.dll" "$d/platforms/"
      mkdir -p "$d/imageformats"  # the tray icon's .ico, as the package ships it
      cp -u "$KOLTRA_WINDOWS_QT/plugins/imageformats/qico.dll" "$d/imageformats/"
    done
  fi
  paso "pruebas: ctest --preset $preset (cada programa de pruebas bajo Wine)"
  ctest --preset "$preset" -j "${KOLTRA_WINE_JOBS:-3}"
}

case "$MODO" in
  deps) dependencias ;;
  ci)
    dependencias
    compilar windows
    pruebas windows
    ;;
  qt) qt ;;
  todo)
    dependencias
    qt
    compilar windows-todo
    pruebas windows-todo
    bash "$RAIZ/scripts/windows-paquete.sh"
    ;;
  *) fallo "modo desconocido: $MODO (deps, ci, qt o todo)" ;;
esac
paso "listo ($MODO)"
