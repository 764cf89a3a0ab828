#!/bin/sh
# Runs a Windows test program under Wine with folders it cannot make itself:
# Wine keeps no Windows permissions of its own, so a folder where no file
# can be made is made so on the Unix side (immutable for root, who may
# write anywhere, else without write permission). TORVANE_UNIX_FOLDERS
# names the folder that holds them:
#   locked/    takes no new files; holds a writable lista.txt
#   profile/, temp/   take no new files either
#   disk/      a 1 MB tmpfs, with a file "mounted" in it (root only)
#   with_unix_folders.sh WINE PROGRAM [ARGUMENTS...]
work=$(mktemp -d)
mkdir "$work/locked" "$work/profile" "$work/temp" "$work/disk"
printf 'texto anterior\r\n' >"$work/locked/lista.txt"
chmod 0666 "$work/locked/lista.txt"
for folder in locked profile temp; do
  chattr +i "$work/$folder" 2>/dev/null || chmod a-w "$work/$folder"
done
if mount -t tmpfs -o size=1m,mode=0777 tmpfs "$work/disk" 2>/dev/null; then
  touch "$work/disk/mounted"
fi
cleanup() {
  for folder in locked profile temp; do
    chattr -i "$work/$folder" 2>/dev/null
    chmod u+w "$work/$folder"
  done
  umount "$work/disk" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
TORVANE_UNIX_FOLDERS=$work "$@"
