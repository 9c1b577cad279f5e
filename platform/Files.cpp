#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

// Links are followed this many hops at most, as the system does.
constexpr int kMaxLinkHops = 40;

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

WriteTarget ResolveWriteTarget(const std::string& path) {
    WriteTarget t{path, false, false};
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        t.stream = true;
        t.seekable = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
        return t;
    }
    // Follow the links one by one: a relative target is read from the link's own folder.
    std::error_code ec;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        if (!std::filesystem::is_symlink(t.path, ec)) break;
        std::filesystem::path next = std::filesystem::read_symlink(t.path, ec);
        if (ec) break;
        if (next.is_relative()) next = std::filesystem::path(FolderOf(t.path)) / next;
        if (next.string().rfind("/proc/", 0) == 0) {
            // An open descriptor's file (/dev/stdout redirected to a file): written where it is.
            t.path = path;
            t.stream = true;
            t.seekable = true;
            return t;
        }
        t.path = next.lexically_normal().string();
    }
    return t;
}

bool ReplaceFileContents(const std::string& path, const std::string& data, std::string* pReason) {
    const WriteTarget target = ResolveWriteTarget(path);
    if (target.stream) {
        *pReason = "cannot write the file: it is not a regular file";
        return false;
    }
    std::string temp = target.path + ".tmp-XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        *pReason = "cannot create the file: " + SystemError(errno);
        return false;
    }
    // The replacement keeps the mode of the file it replaces.
    struct stat st {};
    fchmod(fd, stat(target.path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    bool ok = WriteAll(fd, data.data(), data.size()) && fsync(fd) == 0;
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && std::rename(temp.c_str(), target.path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        *pReason = "cannot write the file: " + SystemError(err);
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = open(FolderOf(target.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}
