#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace {

// Links are followed this many hops at most, as the system does.
constexpr int kMaxLinkHops = 40;
constexpr const char* kTempSuffix = ".tmp-";
// A replacement unchanged this long, and unlocked, has no writer left.
constexpr time_t kStaleSeconds = 10;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t done = write(fd, p, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

}  // namespace

std::string SystemError(int err) {
    return std::strerror(err);
}

FILE* OpenRegularFile(const char* path, std::string* pReason) {
    // Opened without blocking, so that a FIFO cannot hold the reader until a writer comes.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *pReason = SystemError(errno);
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *pReason = S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file";
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = fdopen(fd, "rb");
    if (!f) {
        *pReason = SystemError(errno);
        close(fd);
    }
    return f;
}

bool ReadRegularFile(const char* path, size_t maxBytes, std::string* pData, std::string* pReason) {
    FILE* f = OpenRegularFile(path, pReason);
    if (!f) return false;
    pData->clear();
    char buffer[8192];
    size_t n;
    while (pData->size() <= maxBytes && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        pData->append(buffer, n);
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (failed) {
        *pReason = SystemError(err);
        return false;
    }
    if (pData->size() > maxBytes) {
        *pReason = "is too large";
        return false;
    }
    return true;
}

bool MayFollowLink(const std::string& link, std::string* pReason) {
    struct stat st {
    }, folder{};
    if (lstat(link.c_str(), &st) != 0) {
        *pReason = link + ": " + SystemError(errno);
        return false;
    }
    // Root's links are trusted as well: root could write the file anyway.
    if (st.st_uid == geteuid() || st.st_uid == 0) return true;
    if (stat(FolderOf(link).c_str(), &folder) == 0 && folder.st_uid == st.st_uid) return true;
    *pReason = "the symbolic link " + link + " belongs to another user and is not followed";
    return false;
}

WriteTarget ResolveWriteTarget(const std::string& path) {
    WriteTarget t{path, false, false, ""};
    bool openStream = false;
    // Follow the links one by one: a relative target is read from the link's own folder.
    std::error_code ec;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat link {};
        if (lstat(t.path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
        if (!MayFollowLink(t.path, &t.refused)) return t;
        std::filesystem::path next = std::filesystem::read_symlink(t.path, ec);
        if (ec) break;
        if (next.is_relative()) next = std::filesystem::path(FolderOf(t.path)) / next;
        if (next.string().rfind("/proc/", 0) == 0) {
            // An open descriptor's file (/dev/stdout redirected to a file): written where it is.
            t.path = path;
            openStream = true;
            break;
        }
        t.path = next.lexically_normal().string();
    }
    struct stat st {};
    if (stat(t.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        t.stream = true;
        t.seekable = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
    } else if (openStream) {
        t.stream = true;
        t.seekable = true;
    }
    return t;
}

FILE* OpenFileForWriting(const std::string& path, bool append, std::string* pReason) {
    const WriteTarget target = ResolveWriteTarget(path);
    if (!target.refused.empty()) {
        *pReason = target.refused;
        return nullptr;
    }
    // The links are resolved: one planted at the target meanwhile is not followed. A FIFO without a
    // reader fails at once instead of blocking.
    struct stat st {};
    const bool link = lstat(target.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    const int flags =
        O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : O_TRUNC) | (link ? 0 : O_NOFOLLOW);
    const int fd = open(target.path.c_str(), flags, 0644);
    if (fd < 0) {
        *pReason = SystemError(errno);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = fdopen(fd, append ? "a" : "w");
    if (!f) {
        *pReason = SystemError(errno);
        close(fd);
    }
    return f;
}

int CreateReplacement(const std::string& target, std::string* pTemp, std::string* pReason) {
    std::string temp = target + kTempSuffix + "XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        *pReason = "cannot create the file: " + SystemError(errno);
        return -1;
    }
    flock(fd, LOCK_EX | LOCK_NB);
    // The replacement keeps the mode of the file it replaces.
    struct stat st {};
    fchmod(fd, stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    *pTemp = temp;
    return fd;
}

bool FinishReplacement(const std::string& temp, const std::string& target, std::string* pReason) {
    // What the disk has not taken yet (a full disk seen late, a network folder) fails here, before
    // the old file is gone.
    int err = 0;
    const int fd = open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) err = errno;
    if (fd >= 0) close(fd);
    if (err == 0 && std::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (err != 0) {
        unlink(temp.c_str());
        *pReason = SystemError(err);
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

bool ReplaceFileContents(const std::string& path, const std::string& data, std::string* pReason) {
    const WriteTarget target = ResolveWriteTarget(path);
    if (!target.refused.empty()) {
        *pReason = target.refused;
        return false;
    }
    if (target.stream) {
        *pReason = "cannot write the file: it is not a regular file";
        return false;
    }
    std::string temp;
    const int fd = CreateReplacement(target.path, &temp, pReason);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data.data(), data.size());
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        *pReason = "cannot write the file: " + SystemError(err);
        return false;
    }
    if (!FinishReplacement(temp, target.path, pReason)) {
        *pReason = "cannot write the file: " + *pReason;
        return false;
    }
    return true;
}

int RemoveStaleTemporaries(const std::string& folder, const char* name) {
    const std::string prefix = std::string(name) + kTempSuffix;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return 0;
    const int dirFd = dirfd(dir);
    const time_t now = time(nullptr);
    int removed = 0;
    while (const dirent* e = readdir(dir)) {
        const std::string entry = e->d_name;
        if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) continue;
        if (!std::all_of(entry.begin() + static_cast<long>(prefix.size()), entry.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
            continue;
        struct stat st {};
        if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != geteuid() || now - st.st_mtime < kStaleSeconds)
            continue;
        // A writer of ours holds its replacement locked: a lock we get means none is left.
        const int fd = openat(dirFd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {};
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && held.st_ino == st.st_ino &&
            held.st_dev == st.st_dev && unlinkat(dirFd, e->d_name, 0) == 0)
            ++removed;
        close(fd);
    }
    closedir(dir);
    return removed;
}
