# Sourced by tools/make-deep-sky.sh: the pinned OpenNGC, as Debian 12's kstars-data
# ships it (an SQLite file of KStars' catalogues), checked by the package's version and
# the file's hash, and dumped as tab-separated text with sqlite3.
openngc_package=kstars-data
openngc_version=5:3.6.2-2
openngc_file=/usr/share/kstars/OpenNGC.kscat
openngc_sha256=ff83d2df89528947c3126666048dfe9c1c5726f832d7631f7ed0d9e5c78fd364

# dump_openngc FILE: every object of the catalogue, one line each: name, identifier, RA
# in hours (8 decimals), DEC in degrees (7 decimals), magnitude (2 decimals, or empty),
# the other names; sorted by name. OpenNGC gives RA to 0.01 s and DEC to 0.1": these
# digits hold them whole.
dump_openngc() {
  local version
  version=$(dpkg-query -W -f='${Version}' "$openngc_package" 2>/dev/null || true)
  if [ "$version" != "$openngc_version" ]; then
    echo "$openngc_package: version '${version:-none}' installed, not the pinned $openngc_version" >&2
    exit 1
  fi
  local actual
  actual=$(sha256sum "$openngc_file" | cut -d' ' -f1)
  if [ "$actual" != "$openngc_sha256" ]; then
    echo "$openngc_file: hash $actual, not the pinned $openngc_sha256" >&2
    exit 1
  fi
  sqlite3 -readonly -batch -noheader -separator $'\t' "file:$openngc_file?immutable=1" \
    "SELECT name, catalog_identifier, printf('%.8f', ra / 15.0), printf('%.7f', dec),
            CASE WHEN magnitude IS NULL THEN '' ELSE printf('%.2f', magnitude) END,
            replace(replace(long_name, char(9), ' '), char(10), ' ')
       FROM cat WHERE catalog = 1 ORDER BY name, catalog_identifier;" > "$1"
}
