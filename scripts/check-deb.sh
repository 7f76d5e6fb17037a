#!/usr/bin/env bash
# Checks a built package as a user would meet it (as root, on a scratch
# machine such as CI's): lintian finds no error, apt-get installs it, the
# installed programs answer --version and `salvora demo` recovers the sample
# disk as an ordinary user, the man pages, completion and metainfo are in
# place, and purging it leaves none of its files behind.
#   scripts/check-deb.sh build-deb/salvora_0.1_amd64.deb
set -euo pipefail
deb=$(realpath "$1")
fail() { echo "check-deb: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "run as root: it installs and removes the package"
version=$(dpkg-deb -f "$deb" Version)

lintian --fail-on error --suppress-tags-from-file /dev/null "$deb" || fail "lintian found errors"

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
files=$(dpkg -L salvora)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"; dpkg -s salvora >/dev/null 2>&1 && apt-get purge -y -qq salvora >/dev/null' EXIT

for p in salvora SalvoraDataRetriever Tavrin; do
  [ "$("/usr/bin/$p" --version)" = "$p $version" ] || fail "$p --version does not say $version"
done
for f in /usr/share/man/man1/salvora.1.gz /usr/share/man/man1/SalvoraDataRetriever.1.gz \
         /usr/share/man/man1/Tavrin.1.gz /usr/share/bash-completion/completions/salvora \
         /usr/share/zsh/vendor-completions/_salvora /usr/share/applications/salvora-data-retriever.desktop \
         /usr/share/metainfo/salvora-data-retriever.metainfo.xml /usr/share/doc/salvora/guide/index.html \
         /usr/share/icons/hicolor/48x48/apps/salvora-data-retriever.png \
         /usr/share/icons/hicolor/scalable/apps/salvora-data-retriever.svg; do
  [ -f "$f" ] || fail "missing $f"
done
appstreamcli validate --no-net --pedantic /usr/share/metainfo/salvora-data-retriever.metainfo.xml >/dev/null ||
  fail "the metainfo does not validate"

# The demo as an ordinary user, from the installed paths, in a fresh home.
chmod 0777 "$scratch"
log="$scratch/demo.log"
setpriv --reuid=nobody --regid=nogroup --clear-groups env -i HOME="$scratch" PATH=/usr/bin:/bin TMPDIR="$scratch" LANG=C.UTF-8 \
  /usr/bin/salvora demo >"$scratch/demo.out" 2>"$log" || { cat "$log"; fail "salvora demo failed"; }
grep -q "Letter to Zoë.txt" "$scratch/demo.out" || fail "the demo's tree lacks its files"
grep -q "the recovered files are in" "$log" || fail "the demo saved nothing"

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq salvora >/dev/null
! dpkg -s salvora >/dev/null 2>&1 || fail "still installed"
left=""
while IFS= read -r f; do
  [ -e "$f" ] && [ ! -d "$f" ] && left+="$f "
done <<<"$files"
[ -z "$left" ] || fail "left behind: $left"
ls /var/lib/dpkg/info/salvora.* >/dev/null 2>&1 && fail "dpkg still holds salvora's lists"
echo "package: 1 passed, 0 failed"
