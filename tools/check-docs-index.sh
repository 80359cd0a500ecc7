#!/usr/bin/env bash
# Fails when a note in docs/ is missing from the index docs/README.md, or
# the index names a note that does not exist.
set -uo pipefail
docs=${1:?usage: check-docs-index.sh <docs folder>}
status=0
for note in "$docs"/*.md; do
  name=$(basename "$note")
  [ "$name" = README.md ] && continue
  if ! grep -q "($name)" "$docs/README.md"; then
    echo "docs/README.md does not name $name"
    status=1
  fi
done
for name in $(grep -o '([a-z0-9-]*\.md)' "$docs/README.md" | tr -d '()'); do
  if [ ! -f "$docs/$name" ]; then
    echo "docs/README.md names $name, which does not exist"
    status=1
  fi
done
exit $status
