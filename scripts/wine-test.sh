#!/usr/bin/env bash
# Runs the Windows layer (registry, environment, search path, starting
# programs, OPEN_TARGET.bat) for real: a MinGW-w64 build of that layer alone
# with its test program, under wine, against registry entries laid down with
# "wine reg add". Installs the compiler and wine when they are missing.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="${WINE_TEST_DIR:-$root/build/wine}"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
missing=()
for p in g++-mingw-w64-x86-64-posix wine wine64; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "${missing[@]}" >/dev/null
fi

mkdir -p "$out"
cxx=x86_64-w64-mingw32-g++-posix
flags=(-std=c++20 -O1 -Wall -static -I"$root/src")
layer=(
  src/core/environment.cpp src/core/state_dir.cpp src/core/win_text.cpp
  src/core/fs/files.cpp src/core/fs/search_path.cpp src/core/fs/temporaries.cpp
  src/core/platform/process.cpp src/core/platform/windows_command_line.cpp
  src/discovery/detection/path_expansion.cpp src/discovery/detection/registry.cpp
  src/discovery/detection/registry_reading.cpp
  src/transfer/helper_script.cpp src/transfer/target_launch.cpp
)
cd "$root"
echo "Building the Windows layer test with MinGW-w64"
"$cxx" "${flags[@]}" -municode -o "$out/argument_echo.exe" tests/windows/argument_echo.cpp
"$cxx" "${flags[@]}" -o "$out/windows_layer_test.exe" tests/windows/windows_layer_test.cpp \
  tests/windows/libraries_stand_in.cpp "${layer[@]}" -lole32 -lshell32 -lbcrypt

export WINEPREFIX="$out/prefix" WINEARCH=win64 WINEDEBUG=-all LANG=C.UTF-8
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Preparing a wine prefix"
  wineboot --init >/dev/null 2>&1
fi

echo "Laying down registry entries"
reg() { wine reg add "$@" /f >/dev/null; }
test_key='HKCU\Software\QuenvarroWineTest'
wine reg delete "$test_key" /f >/dev/null 2>&1 || true
reg "$test_key" /v text /t REG_SZ /d 'düz metin ğüşiöç'
reg "$test_key" /v expand /t REG_EXPAND_SZ /d '%USERPROFILE%\araçlar'
reg "$test_key" /v number /t REG_DWORD /d 42
reg "$test_key" /v big /t REG_QWORD /d 1234567890123
reg "$test_key" /v blob /t REG_BINARY /d 0102ff
reg "$test_key" /ve /d 'varsayılan'
reg "$test_key\\Alt Anahtar" /v x /d y
reg "$test_key\\İkinci" /v x /d y
uninstall='Software\Microsoft\Windows\CurrentVersion\Uninstall'
reg "HKCU\\$uninstall\\QvUser" /v DisplayName /d 'Qv Kullanıcı Aracı'
reg "HKCU\\$uninstall\\QvUser" /v DisplayVersion /d '1.2.3'
reg "HKCU\\$uninstall\\QvUser" /v InstallLocation /d 'C:\Qv Araçlar\Kullanıcı'
reg "HKCU\\$uninstall\\QvUser" /v DisplayIcon /d '"C:\Qv Araçlar\Kullanıcı\qv.exe",0'
reg "HKCU\\$uninstall\\QvNoName" /v DisplayVersion /d '9'
reg "HKLM\\$uninstall\\QvMachine64" /v DisplayName /d 'Qv Machine 64' /reg:64
reg "HKLM\\$uninstall\\QvMachine32" /v DisplayName /d 'Qv Machine 32' /reg:32
reg 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\qvtool.exe' \
  /ve /d '"C:\Qv Tools\qvtool.exe" --flag' /reg:64

echo "Running the Windows layer test under wine"
wine "$out/windows_layer_test.exe" "$(winepath -w "$out/argument_echo.exe")"
