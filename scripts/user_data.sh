# Sourced by scripts/test: the user's own Quilp data, and a digest of it that changes with any
# byte, file, folder or permission in it.

# Every place a Quilp process or test could write with the user's environment: APPDATA, the stable
# and earlier folders, the autostart folder, the cache, and each database a pointer file names.
user_data_places() {
  local data=${XDG_DATA_HOME:-$HOME/.local/share}
  local config=${XDG_CONFIG_HOME:-$HOME/.config}
  local cache=${XDG_CACHE_HOME:-$HOME/.cache}
  local places=("$data/Quilp" "$data/marrowby" "$config/autostart" "$cache/Quilp")
  local stable=("$data/Quilp" "$data/marrowby")
  if [ -n "${APPDATA:-}" ]; then
    places+=("$APPDATA")
    stable+=("$APPDATA/Quilp")
  fi
  printf '%s\n' "${places[@]}"
  local pointer
  for pointer in "${stable[@]/%//storage-location.json}"; do
    [ -f "$pointer" ] || continue
    local database
    database=$(sed -n 's/.*"path"[[:space:]]*:[[:space:]]*"\([^"]*\)".*/\1/p' "$pointer")
    [ -n "$database" ] && printf '%s\n' "$database" "$database-journal"
  done
  return 0
}

user_data_digest() {
  local place
  for place in "$@"; do
    if [ ! -e "$place" ]; then
      echo "absent $place"
      continue
    fi
    find "$place" -printf '%y %m %s %p\n' | LC_ALL=C sort
    find "$place" -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum
  done
}
