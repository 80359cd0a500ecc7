#!/usr/bin/env bash
# Installs a build folder into a temporary prefix, as `cmake --install` does
# for a user, and checks that the program, its dialog module, the language
# list, the HTML manual, the manual pages and the restore program arrive,
# stripped.
set -uo pipefail
build=${1:?usage: check-install.sh <build folder>}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
if ! out=$(cmake --install "$build" --prefix "$prefix" 2>&1); then
  echo "$out"
  exit 1
fi
status=0
for file in bin/zembra bin/zvrestore bin/zvmailbackup bin/zvplaner bin/zvstarter lib/zembra/zembra-dialogs.so share/zembra/Language.cfg \
            share/zembra/zve-help/index.html share/man/man1/zembra.1 share/man/man5/zembra-task.5; do
  found=$(find "$prefix" -path "$prefix/${file%%/*}*" -path "*/${file#*/}" | head -1)
  if [ -z "$found" ]; then
    echo "not installed: $file"
    status=1
  fi
done
# Installed programs and the module are stripped: no symbol table, no debug
# information.
for file in "$prefix"/bin/* "$prefix"/lib*/zembra/zembra-dialogs.so; do
  [ -f "$file" ] || continue
  if readelf -S -W "$file" | grep -qE ' \.(symtab|debug_info) '; then
    echo "not stripped: ${file#"$prefix"/}"
    status=1
  fi
done
exit $status
