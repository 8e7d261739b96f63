/*
 * Implements file and folder access over POSIX calls, plus a resolver that maps a path in the
 * wrong case onto the real names on disk. sys_ResolvePath tries the exact path, then the path
 * cache, then walks the components, with FindNoCase searching folder listings made by sys_ListDir.
 * The path cache and the listing cache share s_CacheLock, and both are checked against the disk
 * before they give an answer. The status, read and write calls take the path as given, so callers
 * resolve it first; sys_MoveAside does that itself.
 */
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Folds byte by byte with sys_FoldCase. The result serves only as a look-up key and is never
// opened as a path.
std::string Lowered(const std::string& s)
{
    std::string out(s);
    for (char& c : out)
        c = sys_FoldCase(c);
    return out;
}

// A null or empty path counts as missing, and so does a dangling link, because stat follows links.
// st holds something only when this returns true.
bool StatPath(const char* path, struct stat& st)
{
    return path && *path && ::stat(path, &st) == 0;
}

// Resolutions found so far: lower-cased system-separator path -> real path. Small, and checked
// against the disk on every use, so a stale answer costs one extra walk and nothing else.
constexpr size_t kPathCacheLimit = 4096;
// Guards both caches and is not recursive: code that runs while holding it must not call
// sys_ResolvePath, FindNoCase or sys_ClearPathCache.
std::mutex s_CacheLock;
std::unordered_map<std::string, std::string> s_PathCache;

// Empty components vanish, so "/a//b/" gives "a" and "b". A caller that cares about a leading or
// trailing slash has to note it beforehand.
std::vector<std::string> SplitComponents(const std::string& path)
{
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size())
    {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        if (j > i)
            parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

// An empty base stands for the current directory, so the name stays relative; a base of "/" gets
// no second slash.
std::string JoinPath(const std::string& base, const std::string& name)
{
    if (base.empty())
        return name;
    if (base.back() == '/')
        return base + name;
    return base + "/" + name;
}

// Folder listings by folded name, kept while the folder's change time says they are current, so
// that probing many missing names in one folder lists it once. File system times are coarse (a few
// milliseconds, seconds on some disks), so a listing made soon after the folder changed may miss a
// change within the same tick: such a listing is never reused.
struct FolderListing
{
    // Device and inode tell apart a folder that was replaced by another one under the same path.
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};
    bool settled = false; // made well after the folder's last change
    std::unordered_map<std::string, std::string> byFoldedName; // first real name in sorted order
};
constexpr size_t kListingCacheLimit = 256;
std::unordered_map<std::string, FolderListing> s_Listings; // guarded by s_CacheLock

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

constexpr time_t kSettleSeconds = 3;

bool SettledSince(const timespec& changed)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Strictly more, in whole seconds: a folder changed at second 100 is unsettled at 103 and
    // settled at 104. A change time in the future also counts as unsettled.
    return now.tv_sec - changed.tv_sec > kSettleSeconds;
}

// Finds the entry of dir that equals name without regard to case; the first in sorted order wins
// when several differ only in case.
bool FindNoCase(const std::string& dir, const std::string& name, std::string& found)
{
    const std::string path = dir.empty() ? "." : dir;
    struct stat st;
    if (!StatPath(path.c_str(), st) || !S_ISDIR(st.st_mode))
        return false;
    // A relative folder means something else after a change of directory: key by the full path.
    const std::string key = path[0] == '/' ? path : sys_AbsolutePath(path.c_str());
    const std::string folded = Lowered(name);
    // Held to the end, through the listing itself, so that no other thread can clear s_Listings
    // while the iterator is in use.
    std::lock_guard<std::mutex> lock(s_CacheLock);
    auto it = s_Listings.find(key);
    if (it == s_Listings.end() || !it->second.settled || it->second.device != st.st_dev ||
        it->second.inode != st.st_ino || !SameTime(it->second.changed, st.st_mtim))
    {
        std::vector<SysDirEntry> entries;
        if (!sys_ListDir(path.c_str(), entries))
            return false;
        // The whole cache is dropped rather than one entry picked. This invalidates the iterator,
        // which is why the key is looked up again below.
        if (s_Listings.size() >= kListingCacheLimit)
            s_Listings.clear();
        FolderListing& listing = s_Listings[key];
        listing.device = st.st_dev;
        listing.inode = st.st_ino;
        // This is the time read before the listing was made. If the folder changes while it is
        // being listed, the next stat differs and the listing is made again.
        listing.changed = st.st_mtim;
        listing.settled = SettledSince(st.st_mtim);
        // The record may be an outdated one for the same key, and emplace would keep its old
        // names.
        listing.byFoldedName.clear();
        // emplace ignores a key that is already there, so the first entry in sys_ListDir's order
        // wins: with "Readme" and "README" on disk, that is "README", as its bytes sort lower.
        for (const SysDirEntry& e : entries)
            listing.byFoldedName.emplace(Lowered(e.name), e.name);
        it = s_Listings.find(key);
    }
    auto hit = it->second.byFoldedName.find(folded);
    if (hit == it->second.byFoldedName.end())
        return false;
    found = hit->second;
    return true;
}

std::atomic<unsigned> s_TempCounter{0};
SysAtomicWriteHook s_AtomicWriteHook = nullptr;

// Calls readSome(to, count, doneSoFar) until size bytes are in or the file ends; an interrupted call
// is repeated. The bytes read, or -1 on an error.
template <class ReadSome>
int64_t ReadFully(uint8_t* out, size_t size, ReadSome readSome)
{
    size_t done = 0;
    while (done < size)
    {
        const ssize_t n = readSome(out + done, size - done, done);
        if (n < 0 && errno == EINTR)
            continue;
        // An error discards the count so far: the caller gets -1 even if earlier rounds put bytes
        // into out.
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += size_t(n);
    }
    return int64_t(done);
}
} // namespace

std::string sys_ToSystemSeparators(const char* path)
{
    if (!path)
        return std::string();
    const char* p = path;
    // "C:\Data\a.txt" becomes "/Data/a.txt", while "C:a.txt" becomes the relative "a.txt". p[1] is
    // read only after p[0] proved to be a letter, so an empty string is not overrun.
    if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':')
        p += 2;
    std::string out(p);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string sys_ResolvePath(const char* path)
{
    std::string sys = sys_ToSystemSeparators(path);
    if (sys.empty())
        return sys;
    struct stat st;
    // An exact hit returns before the caches are touched, so a correctly spelled path costs one
    // stat and takes no lock.
    if (StatPath(sys.c_str(), st))
        return sys;

    const std::string key = Lowered(sys);
    {
        // The lock is released before the walk below, since FindNoCase takes it again.
        std::lock_guard<std::mutex> lock(s_CacheLock);
        auto it = s_PathCache.find(key);
        if (it != s_PathCache.end())
        {
            // The remembered file may have been renamed or deleted since; then the entry is
            // dropped and the walk starts afresh.
            if (StatPath(it->second.c_str(), st))
                return it->second;
            s_PathCache.erase(it);
        }
    }

    const bool absolute = sys[0] == '/';
    const bool trailingSlash = sys.back() == '/';
    std::vector<std::string> parts = SplitComponents(sys);
    std::string base = absolute ? "/" : "";
    bool resolved = true;
    // With "data/maps" on disk, "Data/Maps/New.txt" goes to "data", then "data/maps", then misses
    // and ends as "data/maps/New.txt".
    for (size_t i = 0; i < parts.size(); ++i)
    {
        const std::string& part = parts[i];
        std::string exact = JoinPath(base, part);
        std::string found;
        // After the first miss the remaining parts are appended without a disk look-up. "." and
        // ".." are kept too, since sys_ListDir leaves them out and FindNoCase could not find them.
        if (!resolved || part == "." || part == ".." || StatPath(exact.c_str(), st))
        {
            base = exact;
        }
        else if (FindNoCase(base, part, found))
        {
            base = JoinPath(base, found);
        }
        else
        {
            // Not on disk: the rest keeps the caller's spelling.
            resolved = false;
            base = exact;
        }
    }
    if (trailingSlash && (base.empty() || base.back() != '/'))
        base += '/';

    // A path with a missing tail is not cached, so a file created later under another case is
    // still found.
    if (resolved)
    {
        std::lock_guard<std::mutex> lock(s_CacheLock);
        if (s_PathCache.size() >= kPathCacheLimit)
            s_PathCache.clear();
        s_PathCache[key] = base;
    }
    return base;
}

void sys_ClearPathCache()
{
    std::lock_guard<std::mutex> lock(s_CacheLock);
    s_PathCache.clear();
    s_Listings.clear();
}

// Works on the text alone and follows no links, so "link/.." folds to the folder holding the link.
// From "/home/u", "a/../b/" gives "/home/u/b/"; a null or empty path gives the current directory.
std::string sys_AbsolutePath(const char* path)
{
    std::string p = path ? path : "";
    std::string full;
    if (p.empty() || p[0] != '/')
    {
        // "/" is assigned as one character here and below: GCC 12's optimiser reports a false
        // overlap for the copy of the literal.
        if (!sys_GetCurrentDir(full))
            full.assign(1, '/');
        full = JoinPath(full, p);
    }
    else
    {
        full = p;
    }
    std::vector<std::string> folded;
    for (const std::string& part : SplitComponents(full))
    {
        if (part == ".")
            continue;
        if (part == "..")
        {
            // ".." at the root has nothing to remove and is dropped: "/../a" gives "/a".
            if (!folded.empty())
                folded.pop_back();
            continue;
        }
        folded.push_back(part);
    }
    std::string out;
    for (const std::string& part : folded)
        out += "/" + part;
    if (out.empty())
        out.assign(1, '/');
    else if (!p.empty() && p.back() == '/')
        out += '/';
    return out;
}

bool sys_PathExists(const char* path)
{
    struct stat st;
    return StatPath(path, st);
}

bool sys_IsDirectory(const char* path)
{
    struct stat st;
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool sys_IsRegularFile(const char* path)
{
    struct stat st;
    return StatPath(path, st) && S_ISREG(st.st_mode);
}

bool sys_CanEnterDir(const char* path)
{
    // On a folder, X_OK asks for search permission, which access checks for the real user id.
    return sys_IsDirectory(path) && ::access(path, X_OK) == 0;
}

bool sys_GetFileSize(const char* path, int64_t& size)
{
    struct stat st;
    if (!StatPath(path, st))
        return false;
    size = int64_t(st.st_size);
    return true;
}

bool sys_IsReadOnly(const char* path)
{
    struct stat st;
    // Looks at the owner's mode bit alone, not at whether this process may write. A missing path
    // answers false.
    return StatPath(path, st) && (st.st_mode & S_IWUSR) == 0;
}

bool sys_MakeWritable(const char* path)
{
    struct stat st;
    if (!StatPath(path, st))
        return false;
    // st_mode also holds the file type; the mask keeps just the bits that chmod takes.
    return ::chmod(path, (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool sys_SetReadOnly(const char* path)
{
    struct stat st;
    if (!StatPath(path, st))
        return false;
    // Clears write permission for all three classes: 0664 becomes 0444. sys_MakeWritable then
    // gives 0644, so group write does not come back.
    return ::chmod(path, (st.st_mode & 07777) & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool sys_ReadWholeFile(const char* path, std::vector<uint8_t>& data)
{
    data.clear();
    SysFile file;
    if (!file.OpenRead(path))
        return false;
    int64_t size = file.Size();
    if (size < 0)
        return false;
    // The size is taken once. Bytes added to the file afterwards are not read, and a file that
    // shrinks makes Read return 0 and the call fail.
    data.resize(size_t(size));
    size_t done = 0;
    while (done < data.size())
    {
        int64_t got = file.Read(data.data() + done, data.size() - done);
        if (got <= 0)
        {
            data.clear();
            return false;
        }
        done += size_t(got);
    }
    return true;
}

void sys_SetAtomicWriteHook(SysAtomicWriteHook hook)
{
    s_AtomicWriteHook = hook;
}

bool sys_MoveAside(const char* path)
{
    if (!path || !*path)
        return false;
    const std::string user = sys_AbsolutePath(sys_GetUserDir().c_str());
    const std::string file = sys_AbsolutePath(sys_ResolvePath(path).c_str());
    // The prefix must end at a slash: with user folder "/home/u/d", the file "/home/u/d2/x"
    // matches all nine characters, but the next one is "2", so it is refused. Both paths were
    // folded first, so ".." cannot fake the prefix.
    if (user.empty() || file.size() <= user.size() + 1 || file.compare(0, user.size(), user) != 0 ||
        file[user.size()] != '/' || !sys_IsRegularFile(file.c_str()))
        return false;
    const std::string bad = file + ".bad";
    const bool moved = ::rename(file.c_str(), bad.c_str()) == 0;
    sys_ClearPathCache();
    return moved;
}

bool sys_WriteFileAtomic(const char* path, const void* data, size_t size)
{
    // Null data is accepted only with size 0, which writes an empty file.
    if (!path || !*path || (size && !data))
        return false;
    if (sys_IsDirectory(path))
        return false;
    struct stat old;
    const bool hadOld = StatPath(path, old);

    // rename cannot cross file systems, hence the target's own folder. The process id and the
    // counter keep the names of parallel writers apart.
    std::string temp = std::string(path) + ".tmp" + std::to_string(long(getpid())) + "_" +
                       std::to_string(s_TempCounter.fetch_add(1));
    // O_EXCL refuses a name that already exists, and the early return leaves that file alone, as
    // it belongs to someone else.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = true;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (ok && done < size)
    {
        ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure; otherwise the loop could spin forever.
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    // Done before the rename, so that the mode is settled before the file takes the target's name.
    if (ok && hadOld)
        ::fchmod(fd, old.st_mode & 07777);
    // The data must reach the disk before the name points to it, or a crash after the rename could
    // leave a short file in place of the old one.
    if (ok && ::fsync(fd) != 0)
        ok = false;
    // Runs after a failure too, to release the descriptor; a write error reported this late still
    // stops the rename.
    if (::close(fd) != 0)
        ok = false;
    if (ok && s_AtomicWriteHook)
        s_AtomicWriteHook(temp.c_str(), path);
    if (ok && ::rename(temp.c_str(), path) != 0)
        ok = false;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

bool sys_AppendToFile(const char* path, const char* text, size_t length)
{
    if (!path || !*path)
        return false;
    std::FILE* f = std::fopen(path, "ab");
    if (!f)
        return false;
    bool ok = length == 0 || std::fwrite(text, 1, length, f) == length;
    // fclose flushes the buffer, so a full disk may show up only here.
    if (std::fclose(f) != 0)
        ok = false;
    return ok;
}

bool sys_TruncateFile(const char* path)
{
    if (!path || !*path)
        return false;
    std::FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    return std::fclose(f) == 0;
}

bool sys_DeleteFile(const char* path)
{
    // unlink needs write permission on the folder, not on the file, so a read-only file can be
    // deleted.
    return path && ::unlink(path) == 0;
}

bool sys_RenameFile(const char* from, const char* to)
{
    // Silently replaces an existing target file, and fails when the two paths lie on different
    // file systems.
    return from && to && ::rename(from, to) == 0;
}

SysFile::~SysFile()
{
    Close();
}

SysFile::SysFile(SysFile&& other) noexcept : m_Fd(other.m_Fd)
{
    // Leaves other closed, so its destructor does not close the descriptor now owned here.
    other.m_Fd = -1;
}

SysFile& SysFile::operator=(SysFile&& other) noexcept
{
    // Without this test, self-assignment would close the file and lose it.
    if (this != &other)
    {
        Close();
        m_Fd = other.m_Fd;
        other.m_Fd = -1;
    }
    return *this;
}

bool SysFile::OpenRead(const char* path)
{
    // The previous file is closed even when the new one then fails to open.
    Close();
    if (!path || !*path)
        return false;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // open succeeds on a folder for reading and only the reads would fail, so folders are refused
    // here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
    {
        ::close(fd);
        return false;
    }
    m_Fd = fd;
    return true;
}

void SysFile::Close()
{
    if (m_Fd >= 0)
    {
        ::close(m_Fd);
        m_Fd = -1;
    }
}

int64_t SysFile::Size() const
{
    struct stat st;
    if (m_Fd < 0 || ::fstat(m_Fd, &st) != 0)
        return -1;
    return int64_t(st.st_size);
}

int64_t SysFile::Read(void* dst, size_t size)
{
    if (m_Fd < 0)
        return -1;
    return ReadFully(static_cast<uint8_t*>(dst), size,
                     [this](uint8_t* to, size_t count, size_t) { return ::read(m_Fd, to, count); });
}

int64_t SysFile::ReadAt(int64_t offset, void* dst, size_t size) const
{
    if (m_Fd < 0 || offset < 0)
        return -1;
    return ReadFully(static_cast<uint8_t*>(dst), size, [this, offset](uint8_t* to, size_t count, size_t done) {
        // pread leaves the file position alone. If 40 of 64 bytes at offset 100 arrive, the next
        // round asks for 24 at offset 140.
        return ::pread(m_Fd, to, count, off_t(offset + int64_t(done)));
    });
}

bool sys_MakeDir(const char* path)
{
    // Fails when the folder already exists, unlike sys_MakeDirs.
    return path && *path && ::mkdir(path, 0777) == 0;
}

bool sys_MakeDirs(const char* path)
{
    if (!path || !*path)
        return false;
    // Most calls find the folder there already: one look-up then, not one per component.
    if (sys_IsDirectory(path))
        return true;
    std::string p(path);
    // Starting at 1 skips a leading slash. "a/b" tries "a" at i = 1 and "a/b" at i = 3.
    for (size_t i = 1; i <= p.size(); ++i)
    {
        if (i == p.size() || p[i] == '/')
        {
            std::string head = p.substr(0, i);
            // EEXIST is accepted because another process may create the folder between the test
            // and mkdir; the final check catches a plain file of that name.
            if (!sys_IsDirectory(head.c_str()) && ::mkdir(head.c_str(), 0777) != 0 && errno != EEXIST)
                return false;
        }
    }
    return sys_IsDirectory(path);
}

bool sys_RemoveDir(const char* path)
{
    // rmdir removes only an empty folder.
    return path && ::rmdir(path) == 0;
}

bool sys_GetCurrentDir(std::string& path)
{
    std::vector<char> buffer(1024);
    for (;;)
    {
        if (::getcwd(buffer.data(), buffer.size()))
        {
            path = buffer.data();
            return true;
        }
        // ERANGE means the buffer was too small. It doubles from 1024, and the last try is made
        // with 2 MiB.
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return false;
        buffer.resize(buffer.size() * 2);
    }
}

bool sys_SetCurrentDir(const char* path)
{
    return path && *path && ::chdir(path) == 0;
}

bool sys_ListDir(const char* path, std::vector<SysDirEntry>& entries)
{
    entries.clear();
    if (!path || !*path)
        return false;
    DIR* dir = ::opendir(path);
    if (!dir)
        return false;
    std::string base(path);
    while (dirent* d = ::readdir(dir))
    {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        SysDirEntry e;
        e.name = d->d_name;
        // d_type saves a stat per entry. Some file systems report DT_UNKNOWN, and a link has to be
        // followed to see whether it leads to a folder.
        if (d->d_type == DT_DIR)
            e.isDirectory = true;
        else if (d->d_type == DT_UNKNOWN || d->d_type == DT_LNK)
            e.isDirectory = sys_IsDirectory(JoinPath(base, e.name).c_str());
        entries.push_back(std::move(e));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const SysDirEntry& a, const SysDirEntry& b) {
        int c = sys_CompareNoCase(a.name.c_str(), b.name.c_str());
        // The byte comparison gives names differing only in case a fixed order, which std::sort
        // alone would not; FindNoCase relies on it to pick its winner.
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return true;
}
