/*
 * Sets the folder up in a fixed order: make it, try to mount a tmpfs over it, write the one file,
 * and only then take write permission away. Whether the mount worked decides the later steps, the
 * error text and how the destructor undoes it.
 */
#include "read_only_folder.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

ReadOnlyFolder::ReadOnlyFolder(const std::string& name, const std::string& bytes) : path_(dir_.file("ro/"))
{
    if (::mkdir(path_.c_str(), 0700) != 0)
        throw std::runtime_error("mkdir failed");
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") == 0;
    TempDir::write(file(name), bytes);
    if (mounted_) {
        if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                    "size=1m,mode=0700") != 0)
            throw std::runtime_error("remount read-only failed");
        usable_ = true;
    } else {
        if (::chmod(path_.c_str(), 0500) != 0)
            throw std::runtime_error("chmod failed");
        // Root passes over the mode bits, so for effective user 0 the chmod alone stops nothing.
        usable_ = ::geteuid() != 0;
    }
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    // A lazy detach works even while a file inside is still open.
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
    else
        ::chmod(path_.c_str(), 0700); // TempDir removes it
}

std::string ReadOnlyFolder::reason() const
{
    return std::strerror(mounted_ ? EROFS : EACCES);
}
