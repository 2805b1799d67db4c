#!/bin/sh
# Installs an update package in place of the program folder once the program has exited.
# Parameters: -WaitPid <pid> -Zip <package> -Target <program folder> -Exe <program>.
# Stops at the first error; on failure it writes install-error.txt beside the package and starts
# the program that is in place, so the user keeps a working program.
set -u

WaitPid=""
Zip=""
Target=""
Exe=""
while [ $# -gt 1 ]; do
    case "$1" in
    -WaitPid) WaitPid=$2 ;;
    -Zip) Zip=$2 ;;
    -Target) Target=$2 ;;
    -Exe) Exe=$2 ;;
    *) break ;;
    esac
    shift 2
done
Work=$(dirname -- "$Zip")

start_program() {
    if [ -f "$Exe" ]; then
        setsid -- "$Exe" </dev/null >/dev/null 2>&1 &
    fi
}

fail() {
    printf '%s\n' "$1" >"$Work/install-error.txt"
    start_program
    exit 1
}

[ -n "$WaitPid" ] && [ -n "$Zip" ] && [ -n "$Target" ] && [ -n "$Exe" ] ||
    fail "安装参数不完整"

# 1. Wait for the program to exit; a process that is already gone is fine.
tail --pid="$WaitPid" -f /dev/null 2>/dev/null ||
    while kill -0 "$WaitPid" 2>/dev/null; do sleep 0.2; done

# 2. Unpack into "expanded" beside the package, replacing an earlier attempt.
Expanded="$Work/expanded"
rm -rf -- "$Expanded" || fail "无法清理解压目录"
unzip -q -o -- "$Zip" -d "$Expanded" || fail "无法解压更新包"

# 3. Exactly one top-level folder, holding the program.
Source=""
Count=0
for Entry in "$Expanded"/* "$Expanded"/.[!.]*; do
    [ -e "$Entry" ] || continue
    Count=$((Count + 1))
    [ -d "$Entry" ] && Source=$Entry
done
if [ "$Count" -ne 1 ] || [ -z "$Source" ] || [ ! -f "$Source/Quilp" ]; then
    fail "安装包缺少 Quilp"
fi

# 4. Back up the current program folder.
Backup="$Work/backup"
rm -rf -- "$Backup" && mkdir -p -- "$Backup" || fail "无法创建备份目录"
cp -Rp -- "$Target/." "$Backup/" || fail "无法备份当前程序"

# 5. Put the new program together beside the live one, on the same file system: the current
# files with the package's over them. Until the swap below the live folder is not touched, so an
# installer killed now leaves the old program whole.
Parent=$(dirname -- "$Target")
Name=$(basename -- "$Target")
Staged="$Parent/.$Name.quilp-new"
Previous="$Parent/.$Name.quilp-old"
rm -rf -- "$Staged" "$Previous" || fail "无法清理上次安装留下的目录"
if mkdir -m 700 -- "$Staged" 2>/dev/null; then
    if ! { cp -Rp -- "$Target/." "$Staged/" && cp -R -- "$Source/." "$Staged/"; }; then
        rm -rf -- "$Staged"
        fail "复制更新文件失败，原程序未改动"
    fi
    chmod --reference="$Target" -- "$Staged" 2>/dev/null
    # 6. Swap the folders. renameat2 with RENAME_EXCHANGE (through perl, which every Debian
    # system has) swaps them in one step, so there is no moment without a program; where that
    # is not available, two renames. The old folder stays until the new program has started
    # once (it removes it then).
    if perl -MPOSIX -e 'my %call = (x86_64 => 316, aarch64 => 276);
            my $number = $call{(POSIX::uname())[4]} or exit 1;
            exit(syscall($number, -100, $ARGV[0], -100, $ARGV[1], 2) == 0 ? 0 : 1)' \
        "$Staged" "$Target" 2>/dev/null; then
        mv -T -- "$Staged" "$Previous" 2>/dev/null || true
    else
        mv -T -- "$Target" "$Previous" || {
            rm -rf -- "$Staged"
            fail "无法替换程序目录，原程序未改动"
        }
        if ! mv -T -- "$Staged" "$Target"; then
            if mv -T -- "$Previous" "$Target"; then
                rm -rf -- "$Staged"
                fail "无法替换程序目录，原程序未改动"
            fi
            fail "无法替换程序目录，也无法放回原程序：原程序在 $Previous"
        fi
    fi
else
    # The program folder's parent is not ours to write: copy in place, and put the backup back
    # on failure.
    if ! cp -R -- "$Source/." "$Target/"; then
        if cp -Rp -- "$Backup/." "$Target/"; then
            fail "复制更新文件失败，已恢复原程序"
        fi
        fail "复制更新文件失败，恢复原程序也失败：备份在 $Backup"
    fi
fi

# 7. Start the new program.
setsid -- "$Exe" </dev/null >/dev/null 2>&1 &
exit 0
