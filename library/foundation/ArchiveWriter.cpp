/*
 * Builds scrambled or plain archives and manifest records in memory, then puts the archives on
 * disk. AddEntry stores each entry in its final, possibly packed, form. Build sorts the entries,
 * lays their bytes end to end, records each offset in a trie and flattens that trie into directory
 * bytes. Scrambling is left to Build, so SetKey may come before or after AddEntry, while SetLevel
 * affects just the entries packed after it.
 */
#include "library/foundation/ArchiveWriter.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

#include "library/foundation/Archive.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/TString.h"
#include "platform/sys/SysFile.h"

namespace
{
// The unsigned result makes bytes above 127 sort after ASCII, the same order std::string uses when
// Build compares folded names.
uint8_t Fold(uint8_t c)
{
    return uint8_t(sys_FoldCase(char(c)));
}

std::string Folded(const std::string& s)
{
    std::string out(s);
    for (char& c : out)
        c = char(Fold(uint8_t(c)));
    return out;
}

bool Fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

// The writer's own trie: children kept in folded-character order so that the output is stable.
struct WriterNode
{
    uint8_t c = 0;
    bool entry = false;
    uint32_t offset = 0;
    uint32_t size = 0;
    std::vector<WriterNode> children;
};

// Walks one level per character, adding a node where no sibling matches regardless of case. A
// shared node keeps the spelling that came first: "Ab" followed by "aC" stores the second name as
// "AC". The name must not be empty, or node would still be null after the loop; AddEntry refuses
// such names.
void InsertName(std::vector<WriterNode>& root, const std::string& name, uint32_t offset, uint32_t size)
{
    std::vector<WriterNode>* level = &root;
    WriterNode* node = nullptr;
    for (char ch : name)
    {
        const uint8_t folded = Fold(uint8_t(ch));
        // The siblings stay sorted by folded character, so this position is either the match or
        // the place to insert. Inserting moves nodes of this level alone, and no pointer to them
        // is held at that moment.
        auto it = std::lower_bound(level->begin(), level->end(), folded,
                                   [](const WriterNode& n, uint8_t c) { return Fold(n.c) < c; });
        if (it == level->end() || Fold(it->c) != folded)
        {
            WriterNode fresh;
            fresh.c = uint8_t(ch);
            it = level->insert(it, std::move(fresh));
        }
        node = &*it;
        level = &node->children;
    }
    node->entry = true;
    node->offset = offset;
    node->size = size;
}

struct DirectoryEmitter
{
    std::vector<uint8_t>& out;
    const std::string& key;
    uint32_t keyMask;
    // Counts nodes across the whole recursion, not per level, so a character's key position
    // depends on how many nodes were written before it. A reader has to decode from the start in
    // the same order.
    uint32_t counter = 0;

    // Writes each node, then its children, then its next sibling. For "ab" (5 bytes) and "ac" (7
    // bytes) it gives 'a' with flags 0x40, 'b' with 0x88, offset 0 and size 5, then 'c' with 0x08,
    // offset 5 and size 7: 22 bytes. Just the character is scrambled; flags, offsets and sizes
    // stay plain.
    void Emit(const std::vector<WriterNode>& level)
    {
        for (size_t i = 0; i < level.size(); ++i)
        {
            const WriterNode& n = level[i];
            uint8_t c = n.c;
            if (keyMask)
                c = pak_Scramble(c, uint8_t(key[counter++ & keyMask]));
            uint8_t flags = 0;
            if (n.entry)
                flags |= PAK_FLAG_ENTRY;
            if (!n.children.empty())
                flags |= PAK_FLAG_CHILDREN;
            if (i + 1 < level.size())
                flags |= PAK_FLAG_SIBLING;
            out.push_back(c);
            out.push_back(flags);
            if (n.entry)
            {
                le_PutU32(out, n.offset);
                le_PutU32(out, n.size);
            }
            Emit(n.children);
        }
    }
};
} // namespace

// Compresses straight into the space behind the header, then trims the buffer to the real stream
// size. An empty result means zlib failed, since a successful one holds at least the header.
std::vector<uint8_t> pak_PackContainer(const void* data, size_t size, uint8_t mask, int level)
{
    std::vector<uint8_t> out(size_t(PAK_CONTAINER_HEADER_SIZE) + compressBound(uLong(size)));
    uLongf packed = uLongf(out.size() - PAK_CONTAINER_HEADER_SIZE);
    // Gives zlib a valid pointer for empty input, where data may be null.
    static const uint8_t kNothing = 0;
    const Bytef* src = size ? static_cast<const Bytef*>(data) : &kNothing;
    if (compress2(out.data() + PAK_CONTAINER_HEADER_SIZE, &packed, src, uLong(size), level) != Z_OK)
        return {};
    out.resize(size_t(PAK_CONTAINER_HEADER_SIZE) + packed);
    const uint8_t l = pak_ContainerLengthMask(mask);
    const uint32_t length = uint32_t(size);
    out[0] = mask;
    out[1] = uint8_t('z' ^ mask);
    out[2] = uint8_t('I' ^ mask);
    out[3] = uint8_t('G' ^ mask);
    // The length goes low byte first under its own mask. With mask 0x10 the length mask is 0x02,
    // so 300 (0x12C) is stored as 2E 03 02 02.
    for (int i = 0; i < 4; ++i)
        out[size_t(4 + i)] = uint8_t(uint8_t(length >> (8 * i)) ^ l);
    return out;
}

uint8_t pak_MaskForName(const char* name)
{
    return uint8_t(HashString(name ? name : "", 251u) + 3u);
}

bool TPakWriter::SetKey(const char* passphrase, std::string* error)
{
    // Checked here because pak_PrepareKey treats a longer passphrase as fatal; this way the caller
    // gets an error and the previous key stays.
    const size_t n = passphrase ? std::strlen(passphrase) : 0;
    if (n > size_t(PAK_PASSPHRASE_MAX))
        return Fail(error, "passphrase longer than " + std::to_string(PAK_PASSPHRASE_MAX) + " characters");
    TString key;
    int32_t mask = 0;
    pak_PrepareKey(passphrase, key, mask);
    m_Key = key.c_str();
    m_iKeyMask = mask;
    return true;
}

// Every check and the packing finish before m_Entries is touched, so a failure leaves the earlier
// entries as they were.
bool TPakWriter::AddEntry(const char* name, const void* data, size_t size, bool pack, std::string* error)
{
    const std::string entryName = name ? name : "";
    if (entryName.empty())
        return Fail(error, "an entry needs a name");
    if (entryName.size() > size_t(PAK_NAME_MAX))
        return Fail(error, "entry name longer than " + std::to_string(PAK_NAME_MAX) + " characters: " + entryName);
    if (size > size_t(INT32_MAX) || (size && !data))
        return Fail(error, "entry too large: " + entryName);

    Entry entry;
    entry.name = entryName;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Stored bytes that looked like a container would be unpacked on reading: pack them for real.
    if (pack || IsPackedContainer(bytes, size))
    {
        entry.bytes = pak_PackContainer(bytes, size, pak_MaskForName(name), m_iLevel);
        if (entry.bytes.empty())
            return Fail(error, "cannot pack entry: " + entryName);
        if (entry.bytes.size() > size_t(INT32_MAX))
            return Fail(error, "entry too large once packed: " + entryName);
        entry.packed = true;
    }
    else if (size)
    {
        entry.bytes.assign(bytes, bytes + size);
    }

    // A replacement keeps its slot but takes the new spelling of the name. Folded names therefore
    // stay unique, which gives the sort in Build one possible order.
    const std::string folded = Folded(entryName);
    for (Entry& e : m_Entries)
    {
        if (Folded(e.name) == folded)
        {
            e = std::move(entry);
            return true;
        }
    }
    m_Entries.push_back(std::move(entry));
    return true;
}

bool TPakWriter::Build(std::vector<uint8_t>& dir, std::vector<uint8_t>& pak, std::string* error) const
{
    dir.clear();
    pak.clear();
    std::vector<const Entry*> order;
    for (const Entry& e : m_Entries)
        order.push_back(&e);
    std::sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) { return Folded(a->name) < Folded(b->name); });

    // Offsets are 32-bit in the directory, so the total is checked before any are narrowed. On
    // failure both outputs are left empty.
    uint64_t total = 0;
    for (const Entry* e : order)
        total += e->bytes.size();
    if (total > uint64_t(UINT32_MAX))
        return Fail(error, "archive data larger than 4 GiB");

    std::vector<WriterNode> root;
    pak.reserve(size_t(total));
    for (const Entry* e : order)
    {
        InsertName(root, e->name, uint32_t(pak.size()), uint32_t(e->bytes.size()));
        pak.insert(pak.end(), e->bytes.begin(), e->bytes.end());
    }
    // A mask of 0 means no key, and the data stays plain. With mask 3, byte 5 of the file uses
    // m_Key[1], wherever its entry begins.
    if (m_iKeyMask)
    {
        // Each data byte is keyed by its absolute position in the data file.
        for (size_t p = 0; p < pak.size(); ++p)
            pak[p] = pak_Scramble(pak[p], uint8_t(m_Key[p & size_t(m_iKeyMask)]));
    }
    DirectoryEmitter emitter{dir, m_Key, uint32_t(m_iKeyMask)};
    emitter.Emit(root);
    return true;
}

bool TPakWriter::Write(const char* basePath, std::string* error) const
{
    std::vector<uint8_t> dir;
    std::vector<uint8_t> pak;
    if (!Build(dir, pak, error))
        return false;
    const std::string base = basePath ? basePath : "";
    const std::string dirName = base + ".dir";
    const std::string pakName = base + ".pak";
    // The data file goes first, so if it cannot be written the existing directory is not touched.
    if (!sys_WriteFileAtomic(pakName.c_str(), pak.data(), pak.size()))
        return Fail(error, "cannot write " + pakName);
    if (!sys_WriteFileAtomic(dirName.c_str(), dir.data(), dir.size()))
        return Fail(error, "cannot write " + dirName);
    return true;
}

void TManifestWriter::AddRecord(uint32_t kind, const char* name, const uint8_t* dir, size_t dirSize)
{
    const std::string n = name ? name : "";
    // The kind takes the top 4 bits and the name length the low 28: kind 4 with "a.txt" gives
    // 0x40000005. The name follows without a terminator, so readers depend on this length.
    le_PutU32(m_Bytes, (kind << 28) | (uint32_t(n.size()) & 0x0FFFFFFFu));
    m_Bytes.insert(m_Bytes.end(), n.begin(), n.end());
    if (kind == 2)
    {
        le_PutU32(m_Bytes, uint32_t(dirSize));
        if (dirSize)
            m_Bytes.insert(m_Bytes.end(), dir, dir + dirSize);
    }
}
