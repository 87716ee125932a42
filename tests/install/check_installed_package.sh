#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, then uses only that prefix:
# builds the example application with find_package and a one-file program
# with pkg-config, runs both and checks what they print.
# Usage: check_installed_package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null

# Nothing installed may point back into the build or source tree.
if grep -rlF -e "$build" -e "$source" "$prefix/include" "$prefix"/lib*/cmake "$prefix"/lib*/pkgconfig; then
  echo "installed files refer to the build or source tree" >&2
  exit 1
fi

# The example, configured against the installed package alone.
cmake -S "$source/examples" -B "$work/example" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/example" >/dev/null
expected=$'in code: 816713\nCodes.Monthly: 101075\nCodes.Yearly: 1111116565'
actual=$(LD_LIBRARY_PATH="$prefix/lib" "$work/example/kestrane_example")
if [ "$actual" != "$expected" ]; then
  printf 'example printed:\n%s\nexpected:\n%s\n' "$actual" "$expected" >&2
  exit 1
fi

# A one-file program compiled by hand with pkg-config.
cat > "$work/codes.cpp" <<'PROGRAM'
#include <component/kestrane.hpp>
#include <iostream>
int main() {
  kestrane::TKestrane codes(nullptr);
  std::cout << codes.Code() << '\n';
}
PROGRAM
export PKG_CONFIG_PATH="$(dirname "$(find "$prefix" -name kestrane.pc)")"
# shellcheck disable=SC2046
c++ -o "$work/codes" "$work/codes.cpp" $(pkg-config --cflags --libs kestrane)
[ "$("$work/codes")" = "1710996161" ] || { echo "pkg-config program printed the wrong code" >&2; exit 1; }
[ "$(pkg-config --modversion kestrane)" = "1.0.0" ] || { echo "wrong pkg-config version" >&2; exit 1; }

# The programs and their man pages are installed too.
"$prefix/bin/kestrane" code >/dev/null
[ -f "$prefix/share/man/man1/kestrane.1" ] && [ -f "$prefix/share/man/man1/kestrane-designer.1" ]
# The visual designer finds the installed Mirovale module: a screenshot of a
# new data module, without a display.
"$prefix/bin/kestrane-designer-gui" --screenshot "$work/window.png" 2>/dev/null
[ -s "$work/window.png" ] && [ -f "$prefix/share/man/man1/kestrane-designer-gui.1" ]
# And their shell completion, where bash-completion and zsh look.
for file in bash-completion/completions/kestrane bash-completion/completions/kestrane-designer \
            zsh/site-functions/_kestrane zsh/site-functions/_kestrane-designer; do
  [ -f "$prefix/share/$file" ] || { echo "shell completion $file is not installed" >&2; exit 1; }
done
echo "installed package: example, pkg-config program, programs, man pages and completions work"
