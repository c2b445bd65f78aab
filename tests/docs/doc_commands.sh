#!/usr/bin/env bash
# Runs every command the README, the documents of docs/ and the manual pages show, as
# the section "Commands in the documents" of docs/design.md describes: each block of
# commands is marked, and run in a sandbox (`sh`), compared with its output (`console`),
# or found in the script that runs it (`run by FILE`); a block without a marker fails,
# and so does a link to a file of the tree that is not there.
#
#   doc_commands.sh SOURCE_DIR
#
# The sandbox: a scratch copy of the source tree as working directory (where the
# README's release build is made), a scratch HOME for each document, /usr moved into a
# scratch root, stubs for sudo and apt. Nothing outside the scratch directory is written.
set -euo pipefail

source_dir=$(realpath "$1")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/puntamov-docs-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

tree=$scratch/tree root=$scratch/root stubs=$scratch/stubs
mkdir -p "$tree" "$root/usr" "$stubs" "$scratch/blocks"
# The source tree as a fresh clone has it: no build directories, no package builds.
tar -C "$source_dir" -c --exclude='./build*' --exclude='./obj-*' --exclude=./.git \
  --exclude=./debian/puntamov --exclude=./debian/.debhelper . | tar -C "$tree" -x

version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
cat >"$stubs/sudo" <<'STUB'
#!/bin/sh
exec "$@"
STUB
# apt: the package's install (as dpkg-buildpackage leaves it in the directory above the
# tree, with or without its debugging symbols) and removal, as the package would do
# them, from the sandbox's release build; anything else the documents may not show.
deb=../puntamov_${version}_${arch}.deb dbgsym=../puntamov-dbgsym_${version}_${arch}.deb
cat >"$stubs/apt" <<STUB
#!/bin/sh
set -e
case "\$*" in
  "install $deb"|"install $deb $dbgsym")
    cmake --install "$tree/build-release" --prefix "$root/usr" >/dev/null
    cp "$tree/build-release/install_manifest.txt" "$scratch/apt-manifest" ;;
  "remove puntamov")
    xargs -d '\n' rm -f <"$scratch/apt-manifest" ;;
  *) echo "apt: the documents may show 'apt install $deb [$dbgsym]' and 'apt remove puntamov', not 'apt \$*'" >&2
     exit 1 ;;
esac
STUB
chmod +x "$stubs/sudo" "$stubs/apt"
sandbox_path=$stubs:$root/usr/bin:$root/usr/local/bin:$PATH

# /usr paths of the commands into the scratch root.
rerooted() { sed -E "s#(^|[[:space:]=:'\"(<>])/usr/#\\1$root/usr/#g"; }

# Runs one block of commands in the sandbox, answering 0 and CR on standard input.
run_sh() {  # run_sh LABEL FILE
  rerooted <"$2" >"$2.run"
  printf '0\r' >"$scratch/answer"
  if ! (cd "$tree" && HOME=$HOME_DIR PATH=$sandbox_path bash -e -o pipefail "$2.run" \
          <"$scratch/answer" >"$2.out" 2>&1); then
    fail "$1: a command failed:"
    sed 's/^/    /' "$2" >&2
    tail -20 "$2.out" | sed 's/^/  | /' >&2
  fi
}

# `$ command` lines, each followed by its output (a line's CR, which a document cannot
# show, aside); a `cd` holds for the block's later commands, as in a shell.
run_console() {  # run_console LABEL FILE
  local cmd="" expected="" line
  echo "$tree" >"$scratch/console-cwd"
  printf '0\r' >"$scratch/answer"
  check() {
    [ -n "$cmd" ] || return 0
    local got
    got=$(cd "$(cat "$scratch/console-cwd")" && HOME=$HOME_DIR PATH=$sandbox_path \
            bash -c "$(rerooted <<<"$cmd")"' && pwd >"$0"' "$scratch/console-cwd" \
            <"$scratch/answer" 2>&1 | sed 's/\r$//') || true
    [ "$got" = "${expected%$'\n'}" ] ||
      fail "$1: '\$ $cmd' printed:"$'\n'"$got"$'\n'"and not:"$'\n'"${expected%$'\n'}"
  }
  while IFS= read -r line; do
    if [[ $line == '$ '* ]]; then
      check "$1"
      cmd=${line#\$ } expected=""
    else
      expected+=$line$'\n'
    fi
  done <"$2"
  check "$1"
}

# Each command of the block is run by FILE: found in one of its lines that is not a
# comment (a leading ./ and sudo aside).
run_by() {  # run_by LABEL FILE BLOCK
  local file=$source_dir/$2 cmd
  [ -f "$file" ] || { fail "$1: 'run by $2': no such file"; return; }
  while IFS= read -r cmd; do
    cmd=${cmd#sudo } cmd=${cmd#./}
    [ -n "$cmd" ] || continue
    grep -v '^[[:space:]]*#' "$file" | grep -qF -- "$cmd" ||
      fail "$1: '$cmd' is not run by $2"
  done <"$3"
}

do_block() {  # do_block LABEL KIND FILE
  case $2 in
    sh) run_sh "$1" "$3" ;;
    console) run_console "$1" "$3" ;;
    text) ;;
    "run by "*) run_by "$1" "${2#run by }" "$3" ;;
    *) fail "$1: a code block marked '$2', not sh, console, text or 'run by FILE'" ;;
  esac
}

# ---- the Markdown documents: fenced blocks -------------------------------------------
# The README first (its release build serves the others and the manual pages), then the
# documents of docs/; each with a HOME of its own, so that none leans on another's files.
# A relative link must lead to a file of the tree (an anchor after it is not checked).
check_links() {  # check_links DOC
  local doc=$1 target
  while IFS= read -r target; do
    target=${target%%#*}
    [ -n "$target" ] || continue
    [ -e "$(dirname "$source_dir/$doc")/$target" ] || fail "$doc: a link to '$target', which is not there"
  done < <(grep -oE '\]\([^)[:space:]]+\)' "$source_dir/$doc" | sed -E 's/^\]\((.*)\)$/\1/' |
           grep -vE '^[a-z]+:')
}

markdown() {  # markdown DOC MIN_BLOCKS
  local doc=$1 min=$2 n=0 kind="" in_block=false previous="" blocks=0 start=0 block=""
  HOME_DIR=$scratch/home-${doc//\//-}
  mkdir -p "$HOME_DIR"
  while IFS= read -r line || [ -n "$line" ]; do
    n=$((n + 1))
    if $in_block; then
      if [ "$line" = '```' ]; then
        in_block=false blocks=$((blocks + 1))
        do_block "$doc:$start" "$kind" "$block"
      else
        printf '%s\n' "$line" >>"$block"
      fi
    elif [[ $line == '```'* ]]; then
      in_block=true start=$n block=$scratch/blocks/${doc//\//-}-$n
      : >"$block"
      kind=${line#'```'}
      if [[ $previous =~ ^'<!-- run by '(.+)' -->'$ ]]; then
        [ "$kind" = sh ] || fail "$doc:$n: 'run by' marks a block of sh"
        kind="run by ${BASH_REMATCH[1]}"
      fi
      [ -n "$kind" ] || kind="(none)"
    elif [[ $line == '    '* && -z $previous ]]; then
      fail "$doc:$n: an indented code block; fence it and mark it (sh, console, text)"
    fi
    previous=$line
  done <"$source_dir/$doc"
  $in_block && fail "$doc:$start: a code block that never ends"
  [ "$blocks" -ge "$min" ] || fail "$doc: only $blocks code blocks found"
  check_links "$doc"
}

markdown README.md 5
# The README reads in two minutes; the rest belongs in docs/.
readme_lines=$(wc -l <"$source_dir/README.md")
[ "$readme_lines" -le 200 ] || fail "README.md: $readme_lines lines, more than 200: move the rest to docs/"
markdown docs/guide.md 10
markdown docs/design.md 1
for doc in "$source_dir"/docs/*.md; do
  case ${doc#"$source_dir"/} in
    docs/guide.md | docs/design.md) ;;
    *) markdown "${doc#"$source_dir"/}" 0 ;;
  esac
done
markdown CODE-MAP.md 0

# ---- the manual pages: .EX/.EE blocks, after an install of the release build ----------
# Roff to the text the page shows: the escapes the pages use in examples.
deroff() {
  sed -e 's/\\-/-/g' -e 's/\\(ti/~/g' -e 's/\\(aq/'"'"'/g' -e 's/\\(dq/"/g' \
      -e 's/\\~/ /g' -e 's/\\e/\\/g'
}
HOME_DIR=$scratch/home-man
mkdir -p "$HOME_DIR"
if [ -d "$tree/build-release" ]; then
  cmake --install "$tree/build-release" --prefix "$root/usr" >/dev/null
else
  fail "the README's release build was not made: the manual pages' commands cannot run"
fi
for page in man/puntamov.1 man/puntamov-catalogue.1 man/puntamov-link.1; do
  n=0 in_block=false previous="" blocks=0
  while IFS= read -r line || [ -n "$line" ]; do
    n=$((n + 1))
    if $in_block; then
      if [ "$line" = .EE ]; then
        in_block=false blocks=$((blocks + 1))
        do_block "$page:$start" "$kind" "$block"
      else
        printf '%s\n' "$line" | deroff >>"$block"
      fi
    elif [ "$line" = .EX ]; then
      in_block=true start=$n block=$scratch/blocks/${page#man/}-$n
      : >"$block"
      if [[ $previous =~ ^'.\" doc: '(.+)$ ]]; then
        kind=${BASH_REMATCH[1]}
      else
        kind="(none)"
      fi
    fi
    previous=$line
  done <"$source_dir/$page"
  [ "$blocks" -ge 2 ] || fail "$page: only $blocks examples found"
done

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "every command of the README, docs/ and the manual pages: run, or run by its script"
