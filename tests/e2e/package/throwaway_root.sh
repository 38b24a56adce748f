#!/bin/sh
# A throwaway system root for installing the package as a machine would: this machine's own
# Debian system under an overlay whose every change lands in DIR/upper, in a mount namespace of
# its own with fresh /proc, /run and /tmp. The namespace's root is the overlay itself (not a
# chroot), so that Chromium may still make the user namespaces of its sandbox there. Prints
# "ready" once set up, then waits; enter it with: nsenter --target PID --mount --root --wd
#
#   throwaway_root.sh DIR       (as root)
set -eu
mkdir -p "$1/upper" "$1/work" "$1/root"
exec unshare --mount --propagation private sh -eu -c '
root=$1/root
mount -t overlay overlay -o "lowerdir=/,upperdir=$1/upper,workdir=$1/work" "$root"
mount --rbind /dev "$root/dev"
mount --rbind /sys "$root/sys"
mount -t proc proc "$root/proc"
mount -t tmpfs -o mode=0755 tmpfs "$root/run"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
mkdir -m 1777 "$root/run/lock"
mkdir -p "$root/.old_root"
cd "$root"
pivot_root . .old_root
umount -l /.old_root
echo ready
exec sleep infinity' throwaway_root "$1"
