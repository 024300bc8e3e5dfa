# Shared by the web scripts (sourced, not run): the libraries and tools they need, the build
# folder of a checkout, the page packed as it is published, and the browser driver's node
# modules. Expects `here`, the checkout.

# Installs what the web build needs and sets `web_prefix` (the libraries) and `web_cache`.
web_prepare() {
  web_prefix="$(bash "$here/scripts/web-deps.sh")"
  bash "$here/scripts/web-brotli.sh"
  web_cache="${XDG_CACHE_HOME:-${HOME:-${TMPDIR:-/tmp}}/.cache}"
}

# The build folder of this checkout for a kind (test, debug, release), outside the tree.
web_build_dir() {
  local key
  key="$(printf '%s' "$here" | cksum | cut -d' ' -f1)"
  echo "$web_cache/salvo-web-build/$key-$1"
}

# Configures BUILD, with the page's test hook when DEBUG is ON.
web_configure() {  # build dir, ON|OFF
  cmake -S "$here" -B "$1" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/web-toolchain.cmake" \
    -DSALVO_WEB_PREFIX="$web_prefix" -DCMAKE_BUILD_TYPE=Release -DSALVO_WEB_DEBUG="$2" >&2
}

# The four files the build made, packed into DIR with the worker, manifest and precompressed
# copies, as a static host serves them.
web_pack() {  # build dir, page dir
  mkdir -p "$2"
  local f
  for f in index.html index.js index.wasm index.data; do cp "$1/$f" "$2/$f"; done
  python3 "$here/scripts/web-pack.py" "$2"
}

# puppeteer-core, from the project's lock file, outside the tree; sets `web_node_modules`.
web_node_deps() {
  local lock="$here/tests/web/package-lock.json" mods
  mods="$web_cache/salvo-web-node/$(cksum < "$lock" | cut -d' ' -f1)"
  if [ ! -f "$mods/.complete" ]; then
    rm -rf "$mods"
    mkdir -p "$mods"
    cp "$here/tests/web/package.json" "$lock" "$mods/"
    (cd "$mods" && npm ci --no-audit --no-fund --loglevel=error >&2)
    touch "$mods/.complete"
  fi
  web_node_modules="$mods/node_modules"
}
