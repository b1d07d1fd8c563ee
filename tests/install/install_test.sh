#!/usr/bin/env bash
# Installs the build into a fresh prefix and packs it as a .deb, then runs
# what was installed and unpacked: MEMSIFT.COM found beside the binary, the
# man page rendering without warnings and naming every host option, the
# completion knowing every option and preset, the package's contents and
# dependencies.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
scratch=$(mktemp -d /tmp/memsift-install-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for f in bin/memsift share/memsift/MEMSIFT.COM share/man/man1/memsift.1.gz share/doc/memsift/README.md \
         share/doc/memsift/copyright share/doc/memsift/changelog.gz share/doc/memsift/docs/internals.md \
         share/bash-completion/completions/memsift share/memsift/profiles/at-tsr-over-plain.toml \
         share/memsift/memsift.img share/memsift/memsift-360k.img share/memsift/memsift-720k.img \
         share/memsift/memsift-1200k.img; do
  [ -f "$scratch/prefix/$f" ] || fail "not installed: $f"
done

# The installed program runs the installed MEMSIFT.COM and says so.
check_runs() {
  local bin=$1 root=$2
  "$bin" --version | grep -qF "MEMSIFT.COM for --cpu: $root/bin/../share/memsift/MEMSIFT.COM (installed)" ||
    fail "$bin does not take the MEMSIFT.COM installed beside it: $("$bin" --version)"
  "$bin" --cpu --speed max --keys '' | grep -q "Your choice:" || fail "$bin --cpu did not reach the menu"
  # The shipped profiles by name, from any folder.
  (cd / && "$bin" --machine at-tsr-in-top-block --keys '' --quiet >/dev/null) ||
    fail "$bin does not find its installed profile at-tsr-in-top-block by name"
}
check_runs "$scratch/prefix/bin/memsift" "$scratch/prefix"

# The installed README's pictures and pages are where its links say.
for link in $(grep -o '](docs/[^)]*)' "$scratch/prefix/share/doc/memsift/README.md" | sed 's/^](//; s/)$//'); do
  [ -f "$scratch/prefix/share/doc/memsift/$link" ] || fail "the installed README links to $link, which is not there"
done

# The man page: no warnings, the sections, every host option of the table.
man_page="$scratch/man.1"
zcat "$scratch/prefix/share/man/man1/memsift.1.gz" >"$man_page"
warnings=$(groff -man -Tutf8 -ww -z "$man_page" 2>&1 || true)
[ -z "$warnings" ] || fail "the man page renders with warnings: $warnings"
rendered=$(MANWIDTH=100 man -l "$man_page" 2>/dev/null | col -b)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "PROGRAM WORDS" "KEY SCRIPTS" FAULTS PROFILES "EXIT STATUS" \
               FILES EXAMPLES; do
  grep -q "^$section" <<<"$rendered" || fail "the man page has no $section section"
done
options=$(grep -o '{"--[a-z0-9-]*"' "$source/host/input/host_options.cpp" | tr -d '{"')
[ -n "$options" ] || fail "no options found in the option table"
completion=$(cat "$scratch/prefix/share/bash-completion/completions/memsift")
for option in $options; do
  grep -qe "$option" <<<"$rendered" || fail "the man page does not name $option"
  grep -qe "$option\b" <<<"$completion" || fail "the completion does not offer $option"
done
for preset in $("$scratch/prefix/bin/memsift" --list-machines | awk 'NF == 0 { exit } { print $1 }'); do
  grep -qw -e "$preset" <<<"$completion" || fail "the completion does not offer the preset $preset"
  grep -q -e "$preset" <<<"$rendered" || fail "the man page does not name the preset $preset"
done
# The installed profiles, listed with a description and offered by the completion.
profiles=$("$scratch/prefix/bin/memsift" --list-machines | awk '/^Installed profiles/ { on = 1; next } NF == 0 { on = 0 } on { print $1 }')
[ "$(wc -w <<<"$profiles")" -eq "$(ls "$scratch/prefix/share/memsift/profiles" | wc -l)" ] ||
  fail "--list-machines lists the profiles '$profiles', not every installed one"
for profile in $profiles; do
  grep -qw -e "$profile" <<<"$completion" || fail "the completion does not offer the profile $profile"
done
# Every profile field --set takes, and the program words M and B.
for field in $("$scratch/prefix/bin/memsift" --list-machines | awk '/^Profile fields/ { on = 1; next } on && $1 != "base" { print $1 }'); do
  grep -qe " $field=" -e "\"$field=" <<<"$completion" || fail "the completion does not offer the field $field"
done
grep -qw "m" <<<"$(grep 'local words=' <<<"$completion")" || fail "the completion does not offer the word m"
grep -q "M: the march test" <<<"$("$scratch/prefix/bin/memsift" --help)" || fail "--help does not name the word M"
grep -q "^ *M *The march test beside" <<<"$rendered" || fail "the man page's menu keys do not name M"
grep -q "^ *M *Add a march test" <<<"$rendered" || fail "the man page's program words do not name M"
bash -n "$scratch/prefix/share/bash-completion/completions/memsift" || fail "the completion is not valid bash"
# After a colon, which bash breaks words at: the rest of the word, as bash puts it in place.
completed=$(bash -c 'source "$1"; COMP_WORDBREAKS=$'"'"' \t\n:'"'"'; COMP_LINE="memsift --fault parity:e"
  COMP_POINT=${#COMP_LINE}; COMP_WORDS=(memsift --fault parity : e); COMP_CWORD=4; _memsift; echo "${COMPREPLY[*]}"' \
  _ "$scratch/prefix/share/bash-completion/completions/memsift")
[ "$completed" = "ems: ext:" ] || fail "the completion after parity: offers '$completed', not 'ems: ext:'"

# The Debian package: its contents, its dependencies, and the program unpacked from it.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null
deb=$(ls "$scratch"/package/memsift_*.deb)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/memsift ./usr/share/man/man1/memsift.1 ./usr/share/memsift/MEMSIFT.COM; do
  grep -qF " $f" <<<"$contents" || fail "the package does not hold $f"
done
dpkg-deb -f "$deb" Depends | grep -q libncursesw6 || fail "the package does not depend on ncursesw"
dpkg-deb -f "$deb" Recommends | grep -q libunicorn || fail "the package does not recommend libunicorn"
dpkg-deb -x "$deb" "$scratch/unpacked"
check_runs "$scratch/unpacked/usr/bin/memsift" "$scratch/unpacked/usr"
# Lintian, where installed, finds no error in it.
if command -v lintian >/dev/null; then
  said=$(lintian --no-tag-display-limit "$deb" 2>&1 || true)
  ! grep -q '^E:' <<<"$said" || fail "lintian finds errors in the package: $(grep '^E:' <<<"$said")"
fi
echo "install: prefix, man page, completion and package checked"
