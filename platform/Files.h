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

// Reads a whole regular file of at most maxBytes, by the rule of OpenRegularFile. False with the
// reason; a larger file is refused as "is too large".
bool ReadRegularFile(const char* path, size_t maxBytes, std::string* pData, std::string* pReason);

// Whether a symbolic link may be followed: only when it belongs to the user, to root or to the owner
// of the folder that holds it (the rule the kernel applies in sticky folders), so that a link another
// user planted in a shared folder never makes us write to their choice of file. False with the
// reason, which names the link.
bool MayFollowLink(const std::string& link, std::string* pReason);

// What writing to path reaches. A symbolic link is followed to its final target (which need not exist
// yet) where MayFollowLink allows; a link that leads into /proc (such as /dev/stdout) names an open
// stream and is kept as it is.
struct WriteTarget {
    std::string path;     // the file to replace, or the stream to write
    bool stream;          // the path exists and is no regular file: a device, FIFO or socket, or /proc
    bool seekable;        // a stream that can take back what was written (a device, a regular file)
    std::string refused;  // why a link on the way is not followed (path is then that link); "" if none
};
WriteTarget ResolveWriteTarget(const std::string& path);

// Opens a file for writing (appending, or emptied first) through links MayFollowLink allows, never
// blocking on a FIFO. Null with the reason.
FILE* OpenFileForWriting(const std::string& path, bool append, std::string* pReason);

// A new, empty file beside target for its replacement, named target + ".tmp-" and six characters,
// with the mode of the file it replaces; it is locked while its descriptor is open, so that
// RemoveStaleTemporaries can tell a writer is alive. The descriptor, or -1 with the reason
// ("cannot create the file: " and the system's error text).
int CreateReplacement(const std::string& target, std::string* pTemp, std::string* pReason);
// Puts a finished replacement in place: its data reaches the disk, then it is renamed over target
// and the folder is synced. False with the system's reason; the replacement is removed then.
bool FinishReplacement(const std::string& temp, const std::string& target, std::string* pReason);

// Writes data into a new file beside target.path and renames it over the target, keeping the mode of
// the file it replaces. False with the reason ("cannot create the file: " or "cannot write the file: "
// and the system's error text, or the refused link); nothing is left behind then.
bool ReplaceFileContents(const std::string& path, const std::string& data, std::string* pReason);

// Removes what a writer killed in the middle left of a replacement of folder/name: files named as
// CreateReplacement names them, regular and the user's own, that no living writer holds locked and
// that have not changed for a while. Returns how many were removed.
int RemoveStaleTemporaries(const std::string& folder, const char* name);
