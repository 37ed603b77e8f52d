# Shared by the launcher scripts: a scratch folder, checks, and a stub program
# that appends one line per run to stub.log in its working folder:
#   [program as started] [argument 1] [argument 2] ... cwd=[folder]
# fails with status 3 when its first argument names fail.dat, and with status 1
# and two lines in why.dat.ErrorMessage when it names why.dat.

stub_fail=0
stub_work=$(mktemp -d)
trap 'rm -rf "$stub_work"' EXIT
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMPI_MCA_rmaps_base_oversubscribe=1

check() { if ! eval "$2"; then echo "FAILED: $1"; stub_fail=1; fi; }

# stub_make PATH: writes the stub program at PATH.
stub_make() {
  cat > "$1" <<'STUB'
#!/bin/sh
line="[$0]"
for a in "$@"; do line="$line [$a]"; done
printf '%s cwd=[%s]\n' "$line" "$(pwd)" >> stub.log
case "$1" in
  IFN:fail.dat) exit 3 ;;
  IFN:why.dat) printf 'first reason\nsecond line\n' > why.dat.ErrorMessage; exit 1 ;;
esac
exit 0
STUB
  chmod +x "$1"
}

# stub_folder NAME: a fresh folder with the stub as vorpel2p; changes into it.
stub_folder() {
  mkdir -p "$stub_work/$1" && cd "$stub_work/$1" || exit 1
  stub_make vorpel2p
}

# The MPI launcher prefix for n processes.
stub_mpiexec() { echo "mpiexec --oversubscribe -n $1"; }
