#pragma once
// Reading and replacing files safely: only regular files are read (a FIFO or a device never blocks a
// reader), and a file is replaced only by renaming a finished one over it, through any symbolic links
// to it, so that the link stays and its target gets the new contents.

#include <cstdio>
#include <string>

// The system's text for an errno value, such as "Permission denied" or "No space left on device".
std::string SystemError(int err);

// Opens path for reading when it is a regular file (symbolic links followed). Null with the reason
// otherwise: "is a directory", "is not a regular file", or the system's error text. Never blocks.
FILE* OpenRegularFile(const char* path, std::string* pReason);

// What writing to path reaches. A symbolic link is followed to its final target (which need not exist
// yet); a link that leads into /proc (such as /dev/stdout) names an open stream and is kept as it is.
struct WriteTarget {
    std::string path;  // the file to replace, or the stream to write
    bool stream;       // the path exists and is no regular file: a device, FIFO or socket, or /proc
    bool seekable;     // a stream that can take back what was written (a device, a regular file)
};
WriteTarget ResolveWriteTarget(const std::string& path);

// Writes data into a new file beside target.path and renames it over the target, keeping the mode of
// the file it replaces. False with the reason ("cannot create the file: " or "cannot write the file: "
// and the system's error text); nothing is left behind then.
bool ReplaceFileContents(const std::string& path, const std::string& data, std::string* pReason);
