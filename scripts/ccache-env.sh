# Sourced by the build scripts: one compiler cache for every clone on this
# machine. CCACHE_BASEDIR makes the paths inside the checkout relative, so a
# second clone in another folder finds the first one's results;
# CCACHE_NOHASHDIR keeps the working folder out of the hash.
# Clear it with `ccache -C` (with the same CCACHE_DIR) or by removing the folder.
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/orvanel-ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top}
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
