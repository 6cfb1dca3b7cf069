# shellcheck shell=bash
# Shared steps of the .deb builds; sourced by build-deb-desktop and build-deb-server.

# Appends a licence file to a copyright file as the body of its last "License:" field.
deb_license_text() {
  sed -e 's/[[:space:]]*$//' -e 's/^$/./' -e 's/^/ /' "$1"
}

# Installs the changelog (its top entry dates the release) and the copyright file.
deb_docs() {
  local stage=$1 package=$2 changelog=$3 copyright=$4
  local doc="$stage/usr/share/doc/$package"
  install -d -m 0755 "$doc"
  gzip -9n <"$changelog" >"$doc/changelog.gz"
  chmod 0644 "$doc/changelog.gz"
  install -m 0644 "$copyright" "$doc/copyright"
}

# Release date of the changelog's top entry, as YYYY-MM-DD.
deb_release_date() {
  date -u -d "$(dpkg-parsechangelog -l "$1" -S Date)" +%F
}

# "shlibs:Depends" of the given ELF files, from the libraries they link against.
deb_shlib_depends() {
  local stage=$1; shift
  local scratch
  scratch=$(mktemp -d)
  mkdir "$scratch/debian"
  printf 'Source: scratch\n\nPackage: scratch\nArchitecture: any\n' >"$scratch/debian/control"
  local args=()
  for file in "$@"; do args+=("-e$stage/$file"); done
  (cd "$scratch" && dpkg-shlibdeps -O "${args[@]}" 2>/dev/null) | sed -n 's/^shlibs:Depends=//p'
  rm -rf "$scratch"
}

# Writes DEBIAN/control from a template with @VERSION@, @SIZE@ and @DEPENDS@.
deb_control() {
  local stage=$1 template=$2 version=$3 depends=$4
  local size
  size=$(du -s -k --apparent-size --exclude=DEBIAN "$stage" | cut -f1)
  install -d -m 0755 "$stage/DEBIAN"
  sed -e "s/@VERSION@/$version/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" "$template" >"$stage/DEBIAN/control"
  chmod 0644 "$stage/DEBIAN/control"
}

# Checksums (dpkg keeps its own for conffiles), then the archive, owned by root whoever builds it.
deb_build() {
  local stage=$1 output=$2
  local conffiles=()
  [[ -f "$stage/DEBIAN/conffiles" ]] && mapfile -t conffiles <"$stage/DEBIAN/conffiles"
  (cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '/%P\n' | LC_ALL=C sort |
    grep -vxF -f <(printf '%s\n' "${conffiles[@]}" '/DEBIAN') | sed 's|^/||' | tr '\n' '\0' | xargs -0 md5sum) \
    >"$stage/DEBIAN/md5sums"
  chmod 0644 "$stage/DEBIAN/md5sums"
  # Written aside and renamed, so an interrupted build never leaves a truncated package.
  dpkg-deb --root-owner-group -Zxz -z6 --threads-max=2 --build "$stage" "$output.part" >/dev/null
  mv "$output.part" "$output"
}
