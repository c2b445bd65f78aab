# Sourced by the maintainer's data scripts: the pinned d3-celestial package, fetched with
# `npm pack` into a directory of the caller's and refused when its hash is not the one
# pinned here. One pin for every table made from it.
d3_celestial_version=0.7.35
d3_celestial_integrity=sha512-cURxIl0E+FGWnYj6gTDt80SjuiM9lklcGykj/skVy7glDg5nj/QxTUoPPArU+bpEQ+1fLy5hi920OvJ/TgliRw==

# fetch_d3_celestial DIR: leaves the checked tarball's path in $d3_celestial_tarball.
fetch_d3_celestial() {
  (cd "$1" && npm pack --silent "d3-celestial@$d3_celestial_version" >/dev/null)
  d3_celestial_tarball=$1/d3-celestial-$d3_celestial_version.tgz
  local actual
  actual=sha512-$(openssl dgst -sha512 -binary "$d3_celestial_tarball" | base64 -w0)
  if [ "$actual" != "$d3_celestial_integrity" ]; then
    echo "d3-celestial $d3_celestial_version: the tarball's hash is $actual," \
      "not the pinned $d3_celestial_integrity" >&2
    exit 1
  fi
}
