#!/usr/bin/env bash
# The ClickHouse test (tests/analytics/clickhouse_test.py), with Debian's clickhouse-server,
# nginx and openssl installed first when missing. A service a package starts is stopped again:
# the test runs its own servers on other ports and leaves nothing running.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
missing=()
for p in clickhouse-server nginx openssl; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  echo "clickhouse test: installing ${missing[*]}" >&2
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >&2
  for service in clickhouse-server nginx; do
    if [[ " ${missing[*]} " == *" $service "* ]] && command -v systemctl >/dev/null &&
      systemctl is-active --quiet "$service" 2>/dev/null; then
      "${sudo_cmd[@]}" systemctl stop "$service"
      "${sudo_cmd[@]}" systemctl disable --quiet "$service" || true
    fi
  done
fi
exec /usr/bin/python3 "$here/clickhouse_test.py" "$@"
