/*
 * Bounds the space in a folder with a sized tmpfs or, where mounting is refused, with a file size
 * limit. mounted_ keeps which of the two is in force, and the error text and the cleanup follow
 * it.
 */
#include "small_disk.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <sys/mount.h>
#include <sys/stat.h>

#include "file_size_limit.h"

SmallDisk::SmallDisk(std::size_t bytes) : path_(dir_.file("disk/"))
{
    if (::mkdir(path_.c_str(), 0700) != 0)
        throw std::runtime_error("mkdir failed");
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!mounted_)
        limit_ = std::make_unique<FileSizeLimit>(static_cast<rlim_t>(bytes));
}

SmallDisk::~SmallDisk()
{
    limit_.reset();
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
}

std::string SmallDisk::fullReason() const
{
    return std::strerror(mounted_ ? ENOSPC : EFBIG);
}

// A remount changes the size and keeps the files. The 16 MB are the new total, not an addition; on
// a tmpfs limit_ is null and its reset does nothing.
void SmallDisk::freeSpace()
{
    if (mounted_)
        ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, "size=16m,mode=0700");
    limit_.reset();
}
