#!/usr/bin/env bash
# The crontab lines that run velmox are the same in the README and in
# velmox(1): a sysop who copies either gets the same night.
#
#   bash tests/docs_crontab_test.sh SOURCE_DIR
set -euo pipefail
top=${1:?source directory}
# Lines "15 4 * * *  ..." (the man page writes - as \-).
readme=$(grep -E '^ +15 4 \* \* \* ' "$top/README.md" | sed 's/^ *//' | sort -u)
man=$(grep -E '^15 4 \* \* \* ' "$top/doc/velmox.1" | sed 's/\\-/-/g' | sort -u)
if [ -z "$readme" ] || [ "$readme" != "$man" ]; then
  echo "the README's crontab lines:"
  echo "$readme"
  echo "velmox(1)'s:"
  echo "$man"
  exit 1
fi
echo "the README and velmox(1) give the same crontab lines:"
echo "$man"
