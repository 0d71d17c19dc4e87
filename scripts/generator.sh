# Sourced by the build scripts. Prints the generator option for a new build folder: Ninja where it is
# installed, as it compiles a target's files while the libraries it links still build (Make waits for them);
# a folder configured before keeps the generator it has (prints nothing).
cmake_generator() { if [ ! -e "$1/CMakeCache.txt" ] && command -v ninja >/dev/null; then echo "-GNinja"; fi; }
