#!/usr/bin/env bash
# Installs Debian's brotli tool (for the page's precompressed copies) when it is missing; the
# page still gets its gzip copies when the install fails.
set -uo pipefail
command -v brotli >/dev/null && exit 0
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
for tries in 1 2 3 4 5 6; do
  if DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
      brotli >&2; then
    exit 0
  fi
  echo "web-brotli: apt-get failed (locked?), retrying in 10 s" >&2
  sleep 10
done
echo "web-brotli: no brotli tool; the page is served with gzip only" >&2
exit 0
