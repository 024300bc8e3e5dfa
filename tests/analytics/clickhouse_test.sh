#!/usr/bin/env bash
# The ClickHouse test (tests/analytics/clickhouse_test.py), with Debian's clickhouse-server
# installed first when it is missing. A service the package starts is stopped again: the test
# runs its own server on other ports and leaves nothing running.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if ! dpkg-query -W -f='${Status}' clickhouse-server 2>/dev/null | grep -q "install ok installed"; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  echo "clickhouse test: installing clickhouse-server" >&2
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    clickhouse-server >&2
  if command -v systemctl >/dev/null && systemctl is-active --quiet clickhouse-server 2>/dev/null; then
    "${sudo_cmd[@]}" systemctl stop clickhouse-server
    "${sudo_cmd[@]}" systemctl disable --quiet clickhouse-server || true
  fi
fi
exec /usr/bin/python3 "$here/clickhouse_test.py" "$@"
