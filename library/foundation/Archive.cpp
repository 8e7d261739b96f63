/*
 * Reads named assets from an archive made of a ".dir" directory and a ".pak" data file. Opening
 * decodes the whole directory into a trie of characters that ignores case; the data file is opened
 * at the first Read and kept open. The same key serves both, so SetKey must come before either way
 * of opening. AssetSource_Pak adds a second stage that inflates entries recognised as packed
 * containers and hands on the others as stored. The path helpers derive the two file names.
 */
#include "library/foundation/Archive.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "library/foundation/ByteOrder.h"
#include "library/foundation/dbg.h"
#include "platform/sys/SysText.h"

namespace
{
// The padding of short passphrases. Anything fixed would do; the packer uses the same text.
const char kKeyPadding[PAK_PASSPHRASE_MAX + 1] = "bkn2000-key-fill";

uint8_t Fold(uint8_t c)
{
    return uint8_t(sys_FoldCase(char(c)));
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Length of the drive-and-folder part of a path.
size_t FolderLength(const char* path)
{
    size_t n = std::strlen(path);
    // Scans backwards so the last separator of either kind decides, and counts it in:
    // "data\cars/a.tex" gives 10.
    for (size_t i = n; i > 0; --i)
    {
        if (IsSeparator(path[i - 1]))
            return i;
    }
    // Reached only without a separator: "c:readme" still has the folder part "c:", length 2.
    const bool drive = n >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive ? 2 : 0;
}
} // namespace

// ---- names ------------------------------------------------------------------------------------------

void TPakTrie::Insert(const char* name, uint32_t offset, uint32_t size)
{
    // An empty name has no last character, hence no node that could carry the entry.
    if (!name || !*name)
        return;
    // Points at the link to follow rather than at a node, so the root, a first child and a new
    // sibling are all linked in by the same code.
    TPakTrieNode** level = &m_pRoot;
    TPakTrieNode* node = nullptr;
    for (const char* p = name; *p; ++p)
    {
        const uint8_t c = Fold(uint8_t(*p));
        TPakTrieNode* n = *level;
        while (n && Fold(n->uChar) != c)
            n = n->pNext;
        if (!n)
        {
            // A new node goes to the head of its sibling list and keeps the spelling it was first
            // inserted with; comparisons fold both sides.
            n = new TPakTrieNode{*level, nullptr, 0, 0, 0, uint8_t(*p)};
            *level = n;
        }
        node = n;
        level = &n->pChild;
    }
    // Inserting a name again replaces its offset and size without counting it twice.
    if (!(node->uFlags & PAK_FLAG_ENTRY))
        ++m_iEntryCount;
    node->uFlags = PAK_FLAG_ENTRY;
    node->uOffset = offset;
    node->uSize = size;
}

const TPakTrieNode* TPakTrie::Find(const char* name, uint32_t* offset, uint32_t* size) const
{
    if (!name || !*name)
        return nullptr;
    const TPakTrieNode* level = m_pRoot;
    const TPakTrieNode* node = nullptr;
    for (const char* p = name; *p; ++p)
    {
        const uint8_t c = Fold(uint8_t(*p));
        const TPakTrieNode* n = level;
        while (n && Fold(n->uChar) != c)
            n = n->pNext;
        if (!n)
            return nullptr;
        node = n;
        level = n->pChild;
    }
    // Reaching a node is not enough: with only "car.tga" stored, "car" ends on a node that is
    // merely a prefix.
    if (!(node->uFlags & PAK_FLAG_ENTRY))
        return nullptr;
    if (offset)
        *offset = node->uOffset;
    if (size)
        *size = node->uSize;
    return node;
}

void TPakTrie::Clear()
{
    // Without recursion: names may be thousands of characters deep.
    std::vector<TPakTrieNode*> pending;
    if (m_pRoot)
        pending.push_back(m_pRoot);
    while (!pending.empty())
    {
        TPakTrieNode* n = pending.back();
        pending.pop_back();
        // Both links are taken out before the node is deleted, since they cannot be read
        // afterwards.
        if (n->pNext)
            pending.push_back(n->pNext);
        if (n->pChild)
            pending.push_back(n->pChild);
        delete n;
    }
    m_pRoot = nullptr;
    m_iEntryCount = 0;
}

void TPakTrie::ForEachEntry(const std::function<void(const char*, uint32_t, uint32_t)>& visit) const
{
    // Each pending node carries the length of the prefix before it, so one string can serve the
    // whole walk.
    std::vector<std::pair<const TPakTrieNode*, size_t>> pending;
    if (m_pRoot)
        pending.emplace_back(m_pRoot, 0);
    std::string name;
    while (!pending.empty())
    {
        auto [n, depth] = pending.back();
        pending.pop_back();
        // Cuts the name back to the parent's prefix: after "abc", a sibling of 'b' at depth 1
        // starts again from "a".
        name.resize(depth);
        name.push_back(char(n->uChar));
        if (n->uFlags & PAK_FLAG_ENTRY)
            visit(name.c_str(), n->uOffset, n->uSize);
        if (n->pNext)
            pending.emplace_back(n->pNext, depth);
        // Pushed last and so taken first: a name is visited before the longer names that begin
        // with it, and those before its siblings.
        if (n->pChild)
            pending.emplace_back(n->pChild, depth + 1);
    }
}

// ---- data file --------------------------------------------------------------------------------------

bool TRandomAccessFile::Open(const char* path)
{
    m_File.Close();
    return m_File.OpenRead(sys_ResolvePath(path).c_str());
}

uint32_t TRandomAccessFile::ReadAt(void* dst, uint64_t offset, uint32_t count)
{
    // The offset must fit the signed type it is cast to. Every failure reads as 0 bytes, which
    // callers see as a short read.
    if (!m_File.IsOpen() || count == 0 || offset > uint64_t(INT64_MAX))
        return 0;
    const int64_t got = m_File.ReadAt(int64_t(offset), dst, count);
    return got < 0 ? 0 : uint32_t(got);
}

// ---- archive ----------------------------------------------------------------------------------------

bool TPakFile::Open(const char* path)
{
    m_DataPath.Clear();
    // The extension is dropped first, so a path ending in ".dir", ".pak" or neither leads to the
    // same pair of files.
    const TString base = pak_ReplaceExtension(path ? path : "", "");
    // Absolute now, so that a later change of the current directory does not lose the data file.
    const std::string absolute = sys_AbsolutePath(sys_ToSystemSeparators(base.c_str()).c_str());
    const std::string dirName = absolute + ".dir";
    const std::string pakName = absolute + ".pak";

    std::vector<uint8_t> dir;
    if (!sys_ReadWholeFile(sys_ResolvePath(dirName.c_str()).c_str(), dir))
        return false;
    Close();
    m_DataPath = pakName.c_str();
    // The directory's key sequence starts at its first record, so the counter must be back at zero
    // before each decode.
    m_iKeyCounter = 0;
    DecodeDirectory(dir.data(), dir.size(), dirName.c_str());
    // False here means the data file is absent, although the directory has been decoded and its
    // names can be found.
    return sys_PathExists(sys_ResolvePath(pakName.c_str()).c_str());
}

bool TPakFile::OpenFromMemory(const char* path, const uint8_t* dir, size_t size)
{
    Close();
    m_iKeyCounter = 0;
    const TString what = path ? path : "";
    // A null directory counts as zero bytes and gives an archive without entries.
    DecodeDirectory(dir, dir ? size : 0, what.c_str());
    // Set after Close, which clears the path.
    m_DataPath = pak_ReplaceExtension(what.c_str(), ".pak");
    return true;
}

void TPakFile::Close()
{
    CloseDataFile();
    m_Names.Clear();
    m_DataPath.Clear();
}

void TPakFile::CloseDataFile()
{
    m_DataFile.Close();
    // Marks the size as unknown; Read refuses a negative size.
    m_iDataSize = -1;
}

// Affects the next directory decode and all later reads; names already decoded stay as they are.
void TPakFile::SetKey(const char* passphrase)
{
    m_iKeyCounter = 0;
    pak_PrepareKey(passphrase, m_Key, m_iKeyMask);
}

void TPakFile::DecodeDirectory(const uint8_t* bytes, size_t size, const char* what)
{
    // Records come depth first: a node, its children (when flagged), then its next sibling (when
    // flagged). hasSibling[d] remembers whether the node whose children are being read at depth d + 1
    // has a sibling to come once they are done.
    char name[PAK_NAME_MAX + 1];
    std::vector<bool> hasSibling;
    const uint8_t* key = reinterpret_cast<const uint8_t*>(m_Key.c_str());
    size_t pos = 0;
    int32_t depth = 0;
    if (size == 0)
        return;  // an archive without entries
    // For "ab" and "ac" the records are 'a' with children, 'b' as an entry with a sibling, and 'c'
    // as an entry. 'a' pushes false and moves to depth 1; 'b' stores "ab"; 'c' overwrites it and
    // stores "ac"; the climb then pops false, finds the stack empty and ends.
    for (;;)
    {
        // pos never passes size, so the subtraction cannot wrap. Names read before a premature end
        // stay usable.
        if (size - pos < 2)
        {
            dbg_Printf("TPakFile: directory '%s' ends early; %d names read\n", what, m_Names.GetEntryCount());
            return;
        }
        uint8_t c = bytes[pos];
        const uint8_t flags = bytes[pos + 1];
        pos += 2;
        // Only the character is scrambled; flags, offset and size are plain. The counter therefore
        // advances once per record, not once per byte.
        if (m_iKeyMask > 0)
        {
            c = pak_Unscramble(c, key[m_iKeyCounter & m_iKeyMask]);
            ++m_iKeyCounter;
        }
        name[depth] = char(c);
        name[depth + 1] = '\0';
        if (flags & PAK_FLAG_ENTRY)
        {
            if (size - pos < 8)
            {
                dbg_Printf("TPakFile: directory '%s' ends early; %d names read\n", what,
                           m_Names.GetEntryCount());
                return;
            }
            // The offset comes first, then the size, both little-endian.
            m_Names.Insert(name, le_ReadU32(bytes + pos), le_ReadU32(bytes + pos + 4));
            pos += 8;
        }
        if (flags & PAK_FLAG_CHILDREN)
        {
            // Keeps the deepest character at index PAK_NAME_MAX - 1, which leaves the buffer's
            // last byte for the terminator.
            if (depth + 1 >= PAK_NAME_MAX)
            {
                dbg_Printf("TPakFile: directory '%s' holds a name longer than %d characters; %d names read\n",
                           what, PAK_NAME_MAX, m_Names.GetEntryCount());
                return;
            }
            hasSibling.push_back((flags & PAK_FLAG_SIBLING) != 0);
            ++depth;
            continue;
        }
        // The depth stays, so the next record overwrites this node's character and keeps the
        // prefix.
        if (flags & PAK_FLAG_SIBLING)
            continue;
        // This level is done: climb to the first parent that has a sibling to come.
        bool more = false;
        while (!hasSibling.empty())
        {
            const bool sibling = hasSibling.back();
            hasSibling.pop_back();
            --depth;
            if (sibling)
            {
                more = true;
                break;
            }
        }
        // No ancestor has a sibling left, so the tree is complete; bytes after it are not read.
        if (!more)
            return;
    }
}

bool TPakFile::Read(const char* name, TBuffer& out)
{
    uint32_t offset = 0;
    uint32_t size = 0;
    if (!m_Names.Find(name, &offset, &size))
        return false;
    if (!m_DataFile.IsOpen())
    {
        if (!m_DataFile.Open(m_DataPath.c_str()))
        {
            dbg_Printf("TPakFile::Read : cannot open '%s' for '%s'\n", m_DataPath.c_str(), name);
            return false;
        }
        m_iDataSize = m_DataFile.GetSize();
    }
    // The sum is made in 64 bits: offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32 bits
    // and pass. The size must also fit the signed length of a buffer.
    if (m_iDataSize < 0 || uint64_t(offset) + size > uint64_t(m_iDataSize) || size > uint32_t(INT32_MAX))
    {
        dbg_Printf("TPakFile::Read : '%s' (offset %u, size %u) runs past the end of '%s' (%lld bytes)\n", name,
                   offset, size, m_DataPath.c_str(), static_cast<long long>(m_iDataSize));
        return false;
    }

    // Filled apart from out, which therefore stays untouched on every failure.
    TBuffer bytes{int32_t(size)};
    uint8_t* p = bytes.LockPtr();
    // An entry of size zero succeeds with an empty buffer and no read.
    const uint32_t got = size ? m_DataFile.ReadAt(p, offset, size) : 0;
    if (got != size)
    {
        bytes.UnlockPtr(p);
        dbg_Printf("TPakFile::Read : short read of '%s' from '%s' (%u of %u bytes)\n", name, m_DataPath.c_str(),
                   got, size);
        return false;
    }
    if (m_iKeyMask > 0)
    {
        // Each byte is keyed by its absolute position in the data file.
        const uint8_t* key = reinterpret_cast<const uint8_t*>(m_Key.c_str());
        // The mask acts as a remainder because the key length is a power of two. With mask 7 and
        // offset 21 the key index starts at 5 and runs 6, 7, 0, so an entry can be decoded without
        // those before it.
        uint32_t i = offset & uint32_t(m_iKeyMask);
        for (uint32_t k = 0; k < size; ++k, ++i)
            p[k] = pak_Unscramble(p[k], key[i & uint32_t(m_iKeyMask)]);
    }
    bytes.UnlockPtr(p);
    out = std::move(bytes);
    return true;
}

bool AssetSource_Pak::Open(const char* path)
{
    m_Name = path;
    return m_Pak.Open(path);
}

bool AssetSource_Pak::OpenFromMemory(const char* path, const uint8_t* dir, size_t size)
{
    m_Name = path;
    return m_Pak.OpenFromMemory(path, dir, size);
}

bool AssetSource_Pak::Read(const char* name, TBuffer& out)
{
    TBuffer stored;
    if (!m_Pak.Read(name, stored))
        return false;
    // The content alone decides whether an entry is packed; the directory says nothing about it.
    if (!IsPackedContainer(stored))
    {
        out = std::move(stored);
        return true;
    }
    return UnpackContainer(stored, out, name);
}

// ---- passphrase -------------------------------------------------------------------------------------

const char* pak_GetKeyPadding()
{
    return kKeyPadding;
}

void pak_PrepareKey(const char* passphrase, TString& key, int32_t& keyMask)
{
    const size_t n = passphrase ? std::strlen(passphrase) : 0;
    if (n > size_t(PAK_PASSPHRASE_MAX))
        dbg_ThrowError("TPakFile::SetKey : passphrase longer than %d characters\n", PAK_PASSPHRASE_MAX);
    // A zero mask is the mark for an archive that is not scrambled; both decoding places test it.
    if (n == 0)
    {
        key.Clear();
        keyMask = 0;
        return;
    }
    // Rounded up to a power of two so that length - 1 works as an index mask: 5 characters take 3
    // of padding, giving length 8 and mask 7. Exactly 8 take none.
    const size_t full = n <= 4 ? 4 : n <= 8 ? 8 : 16;
    char* text = key.Allocate(int32_t(full));
    std::memcpy(text, passphrase, n);
    std::memcpy(text + n, kKeyPadding, full - n);
    keyMask = int32_t(full) - 1;
}

// ---- packed container -------------------------------------------------------------------------------

bool IsPackedContainer(const uint8_t* bytes, size_t size)
{
    if (!bytes || size < size_t(PAK_CONTAINER_HEADER_SIZE))
        return false;
    // The first byte masks the three after it. With 0x20 there, the letters are stored as 0x5A,
    // 0x69 and 0x67.
    const uint8_t m = bytes[0];
    return uint8_t(bytes[1] ^ m) == 'z' && uint8_t(bytes[2] ^ m) == 'I' && uint8_t(bytes[3] ^ m) == 'G';
}

uint32_t pak_ContainerLength(const uint8_t* bytes)
{
    // The length has its own mask, also derived from the first byte. Nothing is bounds-checked
    // here, so the caller must have recognised the container first.
    const uint8_t l = pak_ContainerLengthMask(bytes[0]);
    const uint8_t b[4] = {uint8_t(bytes[4] ^ l), uint8_t(bytes[5] ^ l), uint8_t(bytes[6] ^ l), uint8_t(bytes[7] ^ l)};
    return le_ReadU32(b);
}

bool UnpackContainer(const TBuffer& in, TBuffer& out, const char* assetName)
{
    const char* what = assetName ? assetName : "";
    if (!IsPackedContainer(in))
    {
        dbg_Printf("UnpackContainer : '%s' is not a packed container\n", what);
        return false;
    }
    const uint8_t* src = in.GetData();
    // Cannot go below zero, as the check above guarantees a full header.
    const uint64_t streamSize = uint64_t(in.Size()) - PAK_CONTAINER_HEADER_SIZE;
    const uint32_t length = pak_ContainerLength(src);
    // Bounded before anything is allocated: no zlib stream expands beyond the ratio.
    if (length > uint32_t(INT32_MAX) || uint64_t(length) > streamSize * PAK_INFLATE_RATIO_MAX)
    {
        dbg_Printf("UnpackContainer : '%s' claims %u unpacked bytes from a %llu-byte stream\n", what, length,
                   static_cast<unsigned long long>(streamSize));
        return false;
    }

    TBuffer result{int32_t(length)};
    uint8_t* dst = result.LockPtr();
    // In: the room available. Out: the bytes written.
    uLongf produced = length;
    const int rc = uncompress(dst, &produced, src + PAK_CONTAINER_HEADER_SIZE, uLong(streamSize));
    result.UnlockPtr(dst);
    if (rc == Z_BUF_ERROR)
    {
        dbg_Printf("UnpackContainer : '%s' is cut short or unpacks to more than the %u bytes its header says\n", what,
                   length);
        return false;
    }
    if (rc != Z_OK)
    {
        dbg_Printf("UnpackContainer : '%s' is damaged (zlib error %d)\n", what, rc);
        return false;
    }
    // A stream may end properly yet short of the stated length, which would leave the buffer's
    // tail unfilled.
    if (produced != length)
    {
        dbg_Printf("UnpackContainer : '%s' unpacks to %lu bytes, its header says %u\n", what,
                   static_cast<unsigned long>(produced), length);
        return false;
    }
    out = std::move(result);
    return true;
}

// ---- paths ------------------------------------------------------------------------------------------

TString pak_PathFolder(const char* path)
{
    const char* p = path ? path : "";
    // The folder keeps its final separator, so folder and file name joined give the path back:
    // "data/cars/" and "a.tex".
    const size_t n = FolderLength(p);
    TString out;
    if (n)
    {
        char* text = out.Allocate(int32_t(n));
        std::memcpy(text, p, n);
    }
    return out;
}

TString pak_PathFileName(const char* path)
{
    const char* p = path ? path : "";
    return TString(p + FolderLength(p));
}

TString pak_ReplaceExtension(const char* path, const char* extension)
{
    const char* p = path ? path : "";
    const char* ext = extension ? extension : "";
    const size_t folder = FolderLength(p);
    const char* name = p + folder;
    // Searched in the file name only, so "v1.2/readme" has no extension to lose. The last dot
    // counts: "a.b.c" with ".pak" becomes "a.b.pak", and the new extension must bring its own dot.
    const char* dot = std::strrchr(name, '.');
    const size_t keep = dot ? size_t(dot - p) : std::strlen(p);
    const size_t extLength = std::strlen(ext);
    TString out;
    if (keep + extLength == 0)
        return out;
    char* text = out.Allocate(int32_t(keep + extLength));
    std::memcpy(text, p, keep);
    std::memcpy(text + keep, ext, extLength);
    return out;
}

TString pak_Lower(const char* text)
{
    TString out(text);
    // Folds in place by the same rule as the trie, so a lowered name still finds its entry.
    if (char* p = out.Data())
    {
        for (; *p; ++p)
            *p = char(Fold(uint8_t(*p)));
    }
    return out;
}
