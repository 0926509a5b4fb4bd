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

# Unpacks a package into trabajo/NAME and prints the folder: with Debian's
# patches (its security fixes among them) when the Debian diff came down,
# else the upstream tarball as it is.
desempaquetar() {
  local nombre="$1" dir="$TRABAJO/$1"
  rm -rf "$dir" && mkdir -p "$dir"
  if con_parches "$nombre"; then
    dpkg-source --no-check -x "$(ls "$FUENTES/$nombre"/*.dsc | head -1)" "$dir/fuente" >/dev/null \
      || fallo "fuentes: $nombre no se pudo desempaquetar"
    echo "$dir/fuente"
    return
  fi
  paso "fuentes: $nombre sin los parches de Debian (solo el original)" >&2
  local orig
  orig=$(ls "$FUENTES/$nombre"/*.orig.tar.* | grep -v '\.asc$' | head -1)
  tar -xf "$orig" -C "$dir"
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -1
}

# True when the Debian diff of a downloaded package is there.
con_parches() {
  compgen -G "$FUENTES/$1/*.debian.tar.*" >/dev/null || compgen -G "$FUENTES/$1/*.diff.gz" >/dev/null
}
