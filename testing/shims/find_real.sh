# Sourced by the shims with `tool` set: sets `real` to the tool of that name on PATH after
# the shims' own folder, or ends the shim as a missing command would.
shims_dir=$(cd "${0%/*}" && pwd)
real=$(PATH=$(printf '%s' "$PATH" | tr ':' '\n' | grep -vxF "$shims_dir" | paste -sd: -) command -v "$tool")
if [ -z "$real" ]; then
  echo "$tool: not found" >&2
  exit 127
fi
