#pragma once
// Archives: a ".dir" file holding a character trie of entry names with each entry's offset and size,
// and a ".pak" file holding the entries' bytes. Any archive entry or loose file may be a packed
// container: an 8-byte masked header ("zIG" and the unpacked length) followed by a zlib stream.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "library/foundation/AssetSource.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TString.h"
#include "platform/sys/SysFile.h"

// Flag bits of a directory record.
constexpr uint8_t PAK_FLAG_ENTRY = 0x08;     // an entry name ends at this node
constexpr uint8_t PAK_FLAG_CHILDREN = 0x40;  // the node's children follow its record
constexpr uint8_t PAK_FLAG_SIBLING = 0x80;   // the node's next sibling follows its children
// Longest entry name a directory can hold; the decoder's name buffer is one longer.
constexpr int32_t PAK_NAME_MAX = 2047;
// Longest passphrase; shorter ones are padded to 4, 8 or 16 characters.
constexpr int32_t PAK_PASSPHRASE_MAX = 16;
// Size of a packed container's header.
constexpr int32_t PAK_CONTAINER_HEADER_SIZE = 8;
// zlib cannot expand a stream by more than about this factor; a header length beyond it is damage.
constexpr uint64_t PAK_INFLATE_RATIO_MAX = 1032;

struct TPakTrieNode
{
    TPakTrieNode* pNext;   // next sibling
    TPakTrieNode* pChild;  // first child
    uint32_t uOffset;
    uint32_t uSize;
    uint8_t uFlags;  // PAK_FLAG_ENTRY when a name ends here
    uint8_t uChar;
};

// Name index of an archive. Characters are compared without regard to case.
class TPakTrie
{
public:
    TPakTrie() : m_pRoot(nullptr), m_iEntryCount(0) {}
    TPakTrie(const TPakTrie&) = delete;
    TPakTrie& operator=(const TPakTrie&) = delete;
    ~TPakTrie() { Clear(); }

    // A second insert of the same name replaces its offset and size; an empty name inserts nothing.
    void Insert(const char* name, uint32_t offset, uint32_t size);
    // The node of the name's last character when the name is an entry, else null.
    const TPakTrieNode* Find(const char* name, uint32_t* offset = nullptr, uint32_t* size = nullptr) const;
    void Clear();

    int32_t GetEntryCount() const { return m_iEntryCount; }
    // Visits every entry, depth first, with its name as stored.
    void ForEachEntry(const std::function<void(const char* name, uint32_t offset, uint32_t size)>& visit) const;

    TPakTrieNode* m_pRoot;  // first node of the root level

private:
    int32_t m_iEntryCount;
};

// One file handle for positional reads, kept open between reads.
class TRandomAccessFile
{
public:
    // Closes any open handle, then opens an existing file for reading.
    bool Open(const char* path);
    // Bytes read at the absolute offset: 0 when the file is closed or the read fails.
    uint32_t ReadAt(void* dst, uint64_t offset, uint32_t count);
    void Close() { m_File.Close(); }
    bool IsOpen() const { return m_File.IsOpen(); }
    int64_t GetSize() const { return m_File.Size(); }

private:
    SysFile m_File;
};

class TPakFile
{
public:
    TPakFile() : m_iKeyMask(0), m_iKeyCounter(0), m_iDataSize(-1) {}
    TPakFile(const TPakFile&) = delete;
    TPakFile& operator=(const TPakFile&) = delete;
    ~TPakFile() { Close(); }

    // Reads path's ".dir" (any extension given is replaced). False when it cannot be read, or when the
    // ".pak" beside it does not exist (the names are indexed all the same).
    bool Open(const char* path);
    // Decodes directory bytes already in memory; the data file is path with its extension made ".pak".
    bool OpenFromMemory(const char* path, const uint8_t* dir, size_t size);
    void Close();
    // Closes the data file only; the next read opens it again.
    void CloseDataFile();
    void SetKey(const char* passphrase);
    // The entry's stored bytes (still packed when packed). False when absent, when the data file cannot
    // be opened, or when the entry runs past the end of it.
    bool Read(const char* name, TBuffer& out);
    bool Exists(const char* name) const { return m_Names.Find(name) != nullptr; }

    const TString& GetDataPath() const { return m_DataPath; }
    const TString& GetKey() const { return m_Key; }
    int32_t GetKeyMask() const { return m_iKeyMask; }
    bool IsDataFileOpen() const { return m_DataFile.IsOpen(); }

    TPakTrie m_Names;
    TString m_Key;
    TString m_DataPath;
    int32_t m_iKeyMask;
    int32_t m_iKeyCounter;
    TRandomAccessFile m_DataFile;
    int64_t m_iDataSize;  // size of the open data file

private:
    void DecodeDirectory(const uint8_t* bytes, size_t size, const char* what);
};

// An archive as a sub-source of a folder-tree source; its reads come back unpacked.
class AssetSource_Pak : public AssetSource_Sub
{
public:
    AssetSource_Pak() : AssetSource_Sub(true) {}

    bool Open(const char* path) override;
    bool OpenFromMemory(const char* path, const uint8_t* dir, size_t size);
    void Close() override { m_Pak.CloseDataFile(); }
    void Unload() override { m_Pak.Close(); }
    void SetKey(const char* key) override { m_Pak.SetKey(key); }
    bool Read(const char* name, TBuffer& out) override;
    bool Exists(const char* name) override { return m_Pak.Exists(name); }

    TPakFile m_Pak;
};

// The key a passphrase gives (padded to 4, 8 or 16 characters from a fixed text) and its index mask;
// an empty passphrase gives no key and mask 0. Longer than 16 characters is fatal.
void pak_PrepareKey(const char* passphrase, TString& key, int32_t& keyMask);
// The 16 characters that pad short passphrases.
const char* pak_GetKeyPadding();
inline uint8_t pak_Unscramble(uint8_t stored, uint8_t keyChar)
{
    return uint8_t((stored ^ keyChar) - 127);
}
inline uint8_t pak_Scramble(uint8_t plain, uint8_t keyChar)
{
    return uint8_t(uint8_t(plain + 127) ^ keyChar);
}

// The mask applied to the length bytes of a container whose first byte is m.
inline uint8_t pak_ContainerLengthMask(uint8_t m)
{
    return uint8_t((int8_t(m) >> 3) | (m << 5));
}
bool IsPackedContainer(const uint8_t* bytes, size_t size);
inline bool IsPackedContainer(const TBuffer& buffer)
{
    return buffer.Size() > 0 && IsPackedContainer(buffer.GetData(), size_t(buffer.Size()));
}
// The unpacked length a container's header claims.
uint32_t pak_ContainerLength(const uint8_t* bytes);
// Inflates a packed container. False, with one log line naming the asset, when the claimed length is
// impossible for the stream's size or the stream is damaged or unpacks to another length; out is left
// as it was then.
bool UnpackContainer(const TBuffer& in, TBuffer& out, const char* assetName);

// Path pieces in the program's form (either separator, optional drive), without length limits.
// The drive and folder, with its trailing separator.
TString pak_PathFolder(const char* path);
// File name and extension.
TString pak_PathFileName(const char* path);
// The path with its extension (from the last "." of the file name) replaced.
TString pak_ReplaceExtension(const char* path, const char* extension);
// ASCII-only lower case, whatever the process locale.
TString pak_Lower(const char* text);
