#!/usr/bin/env bash
# Loads the bash completion as bash-completion would and completes a few
# command lines against the salvora built in the tree: commands, options of
# a command, values of --mode and --types, disk numbers and image files.
#   check-bash-completion.sh COMPLETION_SCRIPT SALVORA
set -uo pipefail
script=$1
salvora=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export SALVORA_REGISTRY="$scratch/registry"
touch "$scratch/card.img"

out=$(bash --norc --noprofile -c '
  set -u
  [ -f /usr/share/bash-completion/bash_completion ] || { echo "bash-completion is not installed"; exit 1; }
  source /usr/share/bash-completion/bash_completion
  source "$1" || exit 1
  complete -p salvora >/dev/null || { echo "salvora has no completion"; exit 1; }
  complete -p SalvoraDataRetriever >/dev/null || { echo "SalvoraDataRetriever has no completion"; exit 1; }
  cd "$3"
  try() {  # try WORDS...: completes the last word
    COMP_WORDS=("$2" "${@:3}"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()
    _salvora
    echo "$1: ${COMPREPLY[*]}"
  }
  try commands "$2" sc
  try global "$2" --qu
  try options "$2" scan card.img --mo
  try mode "$2" scan card.img --mode p
  try types "$2" carve card.img --types doc,x
  try disk "$2" scan ""
  try image "$2" scan car
  try save-options "$2" save card.img --con
' bash "$script" "$salvora" "$scratch" 2>&1)
status=$?
fail() { echo "$out"; echo "bash completion: $*"; exit 1; }
[ $status -eq 0 ] || fail "loading failed"
grep -qx "commands: scan" <<<"$out" || fail "the commands"
grep -qx "global: --quiet" <<<"$out" || fail "the global options"
grep -qx "options: --mode" <<<"$out" || fail "the options of scan"
grep -qx "mode: professional" <<<"$out" || fail "the values of --mode"
grep -qx "types: doc,xls" <<<"$out" || fail "the values of --types"
grep -q "^disk: .*card.img" <<<"$out" || fail "the disks"
grep -qx "image: card.img" <<<"$out" || fail "the image files"
grep -qx "save-options: --conflict" <<<"$out" || fail "the options of save"
[ "$("$salvora" --version)" = "salvora $(sed -n 's/^project(SalvoraDataRetriever VERSION \([0-9.]*\).*/\1/p' "$(dirname "$script")/../CMakeLists.txt")" ] ||
  fail "salvora --version is not the project's version"
echo "bash completion: 1 passed, 0 failed"
