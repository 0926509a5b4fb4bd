# Debian source packages for the libraries we build ourselves. Sourced by
# windows.sh and curl-linux.sh, which set FUENTES (downloads), TRABAJO
# (unpacked trees), APT, SUDO and the functions paso and fallo.

fuentes_apt() {
  local lista=/etc/apt/sources.list.d/koltra-deb-src.sources
  if [ ! -f "$lista" ]; then
    paso "fuentes: entrada deb-src y apt-get update"
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$lista" >/dev/null
    "${APT[@]}" update
  elif ! apt-cache showsrc curl >/dev/null 2>&1 || [ -z "$(apt-cache showsrc curl 2>/dev/null)" ]; then
    "${APT[@]}" update
  fi
}

# Downloads one source package (NAME or NAME=VERSION) into fuentes/NAME.
fuente() {
  local pedido="$1" nombre="${1%%=*}"
  local dir="$FUENTES/$nombre"
  if compgen -G "$dir/*.dsc" >/dev/null; then return; fi
  fuentes_apt
  paso "fuentes: $pedido"
  mkdir -p "$dir.parcial"
  # The .dsc and the upstream tarball are what every build needs; some
  # Debian diffs answer 404.
  (cd "$dir.parcial" && apt-get source --download-only -q "$pedido" >/dev/null 2>&1) || true
  compgen -G "$dir.parcial/*.orig.tar.*" >/dev/null && compgen -G "$dir.parcial/*.dsc" >/dev/null \
    || fallo "fuentes: $pedido no se pudo descargar"
  rm -rf "$dir" && mv "$dir.parcial" "$dir"
}

# Version of a downloaded source package, from its .dsc.
version() { sed -n 's/^Version: //p' "$FUENTES/$1"/*.dsc | head -1; }

# Unpacks the upstream tarball of a package into trabajo/NAME, prints the folder.
desempaquetar() {
  local nombre="$1" dir="$TRABAJO/$1"
  rm -rf "$dir" && mkdir -p "$dir"
  local orig
  orig=$(ls "$FUENTES/$nombre"/*.orig.tar.* | grep -v '\.asc$' | head -1)
  tar -xf "$orig" -C "$dir"
  local sub
  sub=$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -1)
  echo "$sub"
}

# Unpacks a package with Debian's patches applied (its security fixes among
# them) into trabajo/NAME/fuente, prints the folder. Needs the Debian diff.
desempaquetar_parcheado() {
  local nombre="$1" dir="$TRABAJO/$1"
  compgen -G "$FUENTES/$nombre/*.debian.tar.*" >/dev/null \
    || fallo "fuentes: $nombre sin los parches de Debian (borre $FUENTES/$nombre y repita)"
  rm -rf "$dir" && mkdir -p "$dir"
  dpkg-source --no-check -x "$(ls "$FUENTES/$nombre"/*.dsc | head -1)" "$dir/fuente" >/dev/null \
    || fallo "fuentes: $nombre no se pudo desempaquetar"
  echo "$dir/fuente"
}
