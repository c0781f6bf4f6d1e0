/*
 * Chooses the settings file and the folder where the dialogs start, and makes the folders that the
 * choice needs. gatherSettingsFacts asks the file system and the environment; settingsLocation
 * then decides from those facts alone, without system calls, so equal facts give equal answers.
 * When the result has a folderToMake, makeSettingsFolder must run on it before the file can be
 * written. Failures come back as text, in the location's error or as the returned string, and an
 * empty text means success.
 */
#include "settings/settings_location.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_io.h"

namespace {

constexpr const char* kFileName = "Brackenfold.ini";

// An empty folder becomes "/", the root, so settingsLocation checks that the home and XDG folders
// are absolute before it calls this.
std::string withSeparator(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

bool absolute(const std::string& path)
{
    return !path.empty() && path.front() == '/';
}

std::string quoted(const std::string& path)
{
    return "'" + path + "'";
}

std::string envValue(const char* name)
{
    // getenv returns null for an unset name, from which no std::string may be built; unset and
    // empty look the same afterwards.
    const char* v = std::getenv(name);
    return v == nullptr ? std::string() : std::string(v);
}

bool canWrite(const std::string& path)
{
    return ::access(path.c_str(), W_OK) == 0;
}

// realpath resolves links, "." and ".." and fails for a path that does not exist. Failure gives an
// empty text, which cannot be mistaken for a folder, as results otherwise end in a separator.
std::string canonical(const std::string& path)
{
    if (path.empty())
        return {};
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr)
        return {};
    return withSeparator(buffer);
}

} // namespace

std::string absolutePath(const std::string& path)
{
    if (absolute(path))
        return path;
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr)
        return path;
    // Only joins the two: "../a.ini" in /srv/x gives "/srv/x/../a.ini", and the system resolves
    // the dots when the path is used.
    return withSeparator(buffer) + path;
}

SettingsLocation settingsLocation(const SettingsFacts& f)
{
    const bool portable = !f.installed && (f.programDirWritable || (f.programFileExists && f.programFileWritable));
    const std::string home = absolute(f.home) ? withSeparator(f.home) : std::string();

    SettingsLocation out;
    // The condition is the whole "or" expression: without a usable home the program's folder is
    // taken even if it cannot be written. A writable settings file in a read-only program folder
    // is portable, yet the dialogs then start in the home folder.
    out.startFolder = (!f.installed && f.programDirWritable) || home.empty() ? f.programDir : home;

    if (f.settingsFile) {
        const std::string& file = *f.settingsFile;
        using Kind = SettingsFacts::Kind;
        // Error returns build a new location instead of using out, whose startFolder is already
        // set, so that everything but the error is empty.
        if (f.settingsFileKind == Kind::Folder)
            return SettingsLocation{{}, {}, {}, "the settings file " + quoted(file) + " is a folder"};
        if (f.settingsFileKind == Kind::Other)
            return SettingsLocation{{}, {}, {}, "the settings file " + quoted(file) + " is not a regular file"};
        if (f.settingsFileKind == Kind::Missing && !f.settingsFolderExists)
            return SettingsLocation{{}, {}, {}, "the folder of the settings file " + quoted(file) + " does not exist"};
        // Only File and Missing get this far. An existing file needs its own write permission; a
        // missing one has to be created, which depends on its folder.
        const bool writable = f.settingsFileKind == Kind::File ? f.settingsFileWritable : f.settingsFolderWritable;
        if (!writable)
            return SettingsLocation{{}, {}, {}, "the settings file " + quoted(file) + " cannot be written"};
        out.path = file;
        return out;
    }

    if (portable) {
        out.path = f.programDir + kFileName;
        return out;
    }

    // A relative XDG_CONFIG_HOME is not valid and is passed over, as if unset.
    std::string base;
    if (absolute(f.xdgConfigHome))
        base = withSeparator(f.xdgConfigHome);
    else if (!home.empty())
        base = home + ".config/";
    else
        return SettingsLocation{{}, {}, {}, "neither XDG_CONFIG_HOME nor HOME names a folder for the settings"};
    // Both branches leave base ending in a separator. A home of /home/u gives the folder
    // "/home/u/.config/Brackenfold/", and the file name is appended to that.
    out.folderToMake = base + "Brackenfold/";
    out.path = out.folderToMake + kFileName;
    return out;
}

SettingsFacts gatherSettingsFacts(const std::string& programDir, const std::string& installedDir,
                                  const std::optional<std::string>& settingsFile)
{
    SettingsFacts f;
    f.programDir = withSeparator(programDir);
    // Making a file in a folder takes search permission as well as write permission, hence both
    // bits.
    f.programDirWritable = ::access(f.programDir.c_str(), W_OK | X_OK) == 0;
    const std::string beside = f.programDir + kFileName;
    struct stat st {};
    f.programFileExists = ::stat(beside.c_str(), &st) == 0;
    f.programFileWritable = f.programFileExists && canWrite(beside);
    const std::string installed = canonical(installedDir);
    // Both sides are resolved, so starting the program through a linked folder still counts as
    // installed. The test for empty keeps two failed lookups from comparing as equal.
    f.installed = !installed.empty() && installed == canonical(f.programDir);
    f.xdgConfigHome = envValue("XDG_CONFIG_HOME");
    f.home = envValue("HOME");

    if (settingsFile) {
        const std::string file = absolutePath(*settingsFile);
        f.settingsFile = file;
        // When stat fails, the defaults stay: Kind::Missing and not writable.
        if (::stat(file.c_str(), &st) == 0) {
            f.settingsFileKind = S_ISREG(st.st_mode)   ? SettingsFacts::Kind::File
                                 : S_ISDIR(st.st_mode) ? SettingsFacts::Kind::Folder
                                                       : SettingsFacts::Kind::Other;
            f.settingsFileWritable = canWrite(file);
        }
        // absolutePath leaves a name relative only when the current folder is
        // unknown; a name without any folder then lies in the current one.
        std::string folder = folderOf(file);
        if (folder.empty())
            folder = "./";
        f.settingsFolderExists = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        f.settingsFolderWritable = f.settingsFolderExists && ::access(folder.c_str(), W_OK | X_OK) == 0;
    }
    return f;
}

std::string makeSettingsFolder(const std::string& folder)
{
    std::string path;
    std::size_t pos = 0;
    // Makes one level per pass: "/a/b/" yields an empty path for the root, then "/a", then "/a/b".
    // A failure ends the walk, and folders made before it stay. An empty folder skips the loop and
    // fails at the stat below, so a location with nothing to make should not be passed here.
    while (pos < folder.size()) {
        const std::size_t slash = folder.find('/', pos);
        const std::size_t end = slash == std::string::npos ? folder.size() : slash;
        path = folder.substr(0, end);
        pos = end + 1;
        if (path.empty())
            continue; // the root
        if (::mkdir(path.c_str(), S_IRWXU) == 0 || errno == EEXIST)
            continue;
        return "cannot make the folder " + quoted(path) + ": " + std::strerror(errno);
    }
    // EEXIST above also stands for a plain file in the way.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return "cannot make the folder " + quoted(folder) + ": " + std::strerror(errno);
    // The stat succeeded and so left no reason in errno; ENOTDIR is supplied by hand.
    if (!S_ISDIR(st.st_mode))
        return "cannot make the folder " + quoted(folder) + ": " + std::strerror(ENOTDIR);
    return {};
}
