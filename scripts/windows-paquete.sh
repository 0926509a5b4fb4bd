#!/usr/bin/env bash
# Packages the windows-todo build: dist/koltra-<version>-windows-x64.zip (a
# portable folder) and dist/koltra-setup-<version>.exe (NSIS), then installs
# the installer under Wine, checks the files and the Run key, and starts the
# installed agent under Xvfb (screenshot in dist/). Run by scripts/windows.sh todo.
set -euo pipefail
cd "$(dirname "$0")/.."
RAIZ="$PWD"
CACHE="${KOLTRA_WINDOWS_CACHE:-$HOME/.cache/koltra/windows}"
QT="${KOLTRA_WINDOWS_QT:-$(readlink -f "$CACHE/qt")}"
B="$RAIZ/build/windows-todo"
MINGW=x86_64-w64-mingw32
T0=$(date +%s)
paso() { printf '== paquete [%4ss] %s\n' "$(( $(date +%s) - T0 ))" "$*"; }
fallo() { echo "paquete: $*" >&2; exit 1; }

VERSION=$(sed -n 's/^project(koltra VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$VERSION" ] || fallo "sin versión en CMakeLists.txt"
[ -f "$B/src/koltra-agente.exe" ] || fallo "falta $B/src/koltra-agente.exe (scripts/windows.sh todo)"

NOMBRE="koltra-$VERSION-windows-x64"
CARPETA="$B/paquete/$NOMBRE"
paso "carpeta portátil $CARPETA"
rm -rf "$B/paquete" && mkdir -p "$CARPETA"/{platforms,styles,imageformats,translations,fuentes}
cp "$B/src/koltra-agente.exe" "$B/src/koltra.exe" "$CARPETA/"
for dll in Qt6Core Qt6Gui Qt6Widgets Qt6Network; do cp "$QT/bin/$dll.dll" "$CARPETA/"; done
GCCDIR=$(dirname "$($MINGW-g++-posix -print-libgcc-file-name)")
for dll in libstdc++-6.dll libgcc_s_seh-1.dll; do cp "$GCCDIR/$dll" "$CARPETA/"; done
cp "/usr/$MINGW/lib/libwinpthread-1.dll" "$CARPETA/"
cp "$QT/plugins/platforms/qwindows.dll" "$CARPETA/platforms/"
# koltra.exe draws previews with QtGui on the offscreen platform.
cp "$QT/plugins/platforms/qoffscreen.dll" "$CARPETA/platforms/"
cp "$QT/plugins/styles/"*.dll "$CARPETA/styles/"
cp "$QT/plugins/imageformats/qico.dll" "$CARPETA/imageformats/"  # koltra.ico beside the program
cp /usr/share/qt6/translations/qtbase_es.qm "$CARPETA/translations/"
cp /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf "$CARPETA/fuentes/"
sed "s/@VERSION@/$VERSION/g" paquete/windows/LEEME.txt | sed 's/$/\r/' >"$CARPETA/LEEME.txt"
find "$CARPETA" -name '*.exe' -o -name '*.dll' | xargs $MINGW-strip --strip-unneeded

# Nothing but system DLLs and the ones shipped may be needed.
for f in $(find "$CARPETA" -name '*.exe' -o -name '*.dll'); do
  for d in $($MINGW-objdump -p "$f" | sed -n 's/.*DLL Name: //p'); do
    case "${d,,}" in
      qt6*|libstdc++-6.dll|libgcc_s_seh-1.dll|libwinpthread-1.dll)
        [ -f "$CARPETA/$d" ] || fallo "$f necesita $d, que no está en el paquete" ;;
    esac
  done
done

mkdir -p dist
ZIP="$RAIZ/dist/$NOMBRE.zip"
SETUP="$RAIZ/dist/koltra-setup-$VERSION.exe"
paso "zip $ZIP"
rm -f "$ZIP"
(cd "$B/paquete" && zip -qr9 "$ZIP" "$NOMBRE")
paso "instalador NSIS $SETUP"
makensis -V2 -DVERSION="$VERSION" -DCARPETA="$CARPETA" -DICONO="$RAIZ/src/recursos/koltra.ico" \
  -DSALIDA="$SETUP" paquete/windows/koltra.nsi
paso "tamaños: zip $(du -h "$ZIP" | cut -f1), instalador $(du -h "$SETUP" | cut -f1)"

# Under Wine: a throwaway prefix with fonts for Qt's fallbacks.
export WINEPREFIX="$B/wine-instalacion" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
paso "wine: prefijo de instalación"
wineboot -i >/dev/null 2>&1 || true
wineserver -w
cp /usr/share/fonts/truetype/dejavu/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
for f in "Segoe UI" "Segoe UI Symbol" "Segoe UI Emoji" "Consolas" "MS Shell Dlg 2"; do
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$f" /d "DejaVu Sans" /f >/dev/null 2>&1
done
wineserver -w

paso "wine: instalación silenciosa"
wine "$SETUP" /S >/dev/null 2>&1
wineserver -w
USUARIO=$(ls "$WINEPREFIX/drive_c/users" | grep -v -x Public | head -1)
DESTINO="$WINEPREFIX/drive_c/users/$USUARIO/AppData/Local/Programs/Koltra"
for f in koltra-agente.exe koltra.exe Qt6Core.dll platforms/qwindows.dll fuentes/DejaVuSansMono.ttf \
         desinstalar.exe; do
  [ -f "$DESTINO/$f" ] || fallo "instalado sin $f"
done
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Koltra 2>/dev/null \
  | grep -q 'koltra-agente.exe' || fallo "sin la clave Run de Koltra"
paso "instalado en $DESTINO; clave Run presente"

paso "wine: koltra.exe demo del programa instalado"
(cd "$B" && timeout 120 wine "$DESTINO/koltra.exe" demo --out 'C:\demo' >"$B/demo.txt" 2>&1 </dev/null) \
  || fallo "koltra.exe demo falló: $(tail -5 "$B/demo.txt")"
tail -3 "$B/demo.txt"

paso "wine: arranque del agente instalado sin URL, bajo Xvfb"
# Hidden at start with its tray icon; a second start asks the first to show
# its window (single instance), which is then captured. A virtual desktop
# gives Wine a notification area.
CAPTURA="$RAIZ/dist/koltra-agente-sin-url.png"
MEMORIA="$B/memoria.txt"
xvfb-run -a -s "-screen 0 1280x800x24" bash -c "
  wine explorer /desktop=Koltra,1100x700 '$DESTINO/koltra-agente.exe' >/dev/null 2>&1 </dev/null &
  sleep 20
  pid=\$(pgrep -x 'koltra-agente.e' | head -1)
  if [ -n \"\$pid\" ]; then
    grep -E '^(Rss|Private_Dirty|Private_Clean):' /proc/\$pid/smaps_rollup > '$MEMORIA'
  fi
  import -window root '${CAPTURA%.png}-oculto.png'
  wine '$DESTINO/koltra-agente.exe' >/dev/null 2>&1 </dev/null
  sleep 8
  import -window root '$CAPTURA'
  wine taskkill /IM koltra-agente.exe /F >/dev/null 2>&1 </dev/null || true
  sleep 2
"
[ -s "$MEMORIA" ] && paso "memoria del agente oculto bajo Wine: $(tr -s ' \n' ' ' <"$MEMORIA")"
paso "captura: $CAPTURA"

paso "wine: desinstalación silenciosa"
# The uninstaller copies itself away and returns at once: wait for Wine's programs.
wine "$DESTINO/desinstalar.exe" /S >/dev/null 2>&1 </dev/null
wineserver -w
[ ! -e "$DESTINO/koltra-agente.exe" ] || fallo "la desinstalación dejó el programa"
if wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Koltra >/dev/null 2>&1; then
  fallo "la desinstalación dejó la clave Run"
fi
[ -d "$WINEPREFIX/drive_c/users/$USUARIO/AppData/Roaming/Koltra" ] \
  || fallo "la desinstalación borró la carpeta de ajustes"
paso "desinstalado; la carpeta de ajustes sigue"
wineserver -k || true
paso "listo: $ZIP, $SETUP"
