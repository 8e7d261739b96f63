#pragma once
// Writers of the formats the archive reader and the asset sources read: ".dir"/".pak" archives, packed
// containers and manifests. Used by the packer tool and by tests that build their fixtures.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Default zlib level of packed entries.
constexpr int PAK_WRITER_DEFAULT_LEVEL = 9;

// A packed container of the bytes: mask byte, "zIG" and the length masked with it, then a zlib stream.
std::vector<uint8_t> pak_PackContainer(const void* data, size_t size, uint8_t mask,
                                       int level = PAK_WRITER_DEFAULT_LEVEL);
// A mask byte for an entry, chosen from its name so that a rebuild gives the same bytes.
uint8_t pak_MaskForName(const char* name);

class TPakWriter
{
public:
    struct Entry
    {
        std::string name;
        std::vector<uint8_t> bytes;  // as they go into the data file (packed already when packed)
        bool packed = false;
    };

    // Scrambles the directory and the data with the passphrase (at most 16 characters; empty for none).
    bool SetKey(const char* passphrase, std::string* error = nullptr);
    void SetLevel(int level) { m_iLevel = level; }

    // Adds an entry, replacing one of the same name (names are compared without regard to case). Bytes
    // that would read back as a container are packed even when pack is not set, so that they come back
    // as given. False for an empty name, one longer than 2,047 characters, or an entry too large.
    bool AddEntry(const char* name, const void* data, size_t size, bool pack, std::string* error = nullptr);

    // The ".dir" and ".pak" contents: entries in name order, the directory depth first.
    bool Build(std::vector<uint8_t>& dir, std::vector<uint8_t>& pak, std::string* error = nullptr) const;
    // Writes base + ".dir" and base + ".pak" (system paths), each through a temporary file.
    bool Write(const char* basePath, std::string* error = nullptr) const;

    const std::vector<Entry>& GetEntries() const { return m_Entries; }

private:
    std::vector<Entry> m_Entries;
    std::string m_Key;
    int m_iKeyMask = 0;
    int m_iLevel = PAK_WRITER_DEFAULT_LEVEL;
};

// Manifest records, in the order added.
class TManifestWriter
{
public:
    void AddLooseFile(const char* name) { AddRecord(4, name, nullptr, 0); }
    void AddFolder(const char* name) { AddRecord(8, name, nullptr, 0); }
    // An archive record: the name of its ".dir" and the directory bytes.
    void AddArchive(const char* dirName, const std::vector<uint8_t>& dir) { AddRecord(2, dirName, dir.data(), dir.size()); }
    // Any record; kind 2 carries the directory bytes after its size.
    void AddRecord(uint32_t kind, const char* name, const uint8_t* dir, size_t dirSize);

    const std::vector<uint8_t>& GetBytes() const { return m_Bytes; }

private:
    std::vector<uint8_t> m_Bytes;
};
