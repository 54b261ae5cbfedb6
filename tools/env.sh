# Sourced by the build and test scripts: compiler cache settings shared by every build.
export CCACHE_DIR="${CCACHE_DIR:-${HOME:-/root}/.ccache}"
export CCACHE_SLOPPINESS="time_macros,include_file_mtime,include_file_ctime"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
