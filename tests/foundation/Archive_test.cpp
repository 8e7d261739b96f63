/*
 * Checks archives kept as a pair of files, a .dir holding names and places and a .pak holding the
 * bytes, from the name trie up to reads of damaged data. Directory tests build records by hand and
 * let TPakFile decode them, while round-trip tests write with TPakWriter and read back through
 * AssetSource_Pak, so both sides must agree on keys and container layout. A passphrase is set
 * before Open, because opening decodes the names; the data file is opened later, by the first
 * Read. The damage tests run through the table from CorruptCases, which holds small archives built
 * to fail in a known way.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

#include "library/foundation/Archive.h"
#include "library/foundation/ArchiveWriter.h"
#include "tests/foundation/AssetTestTree.h"

namespace
{

// ---- name trie --------------------------------------------------------------------------------------

TEST(PakTrie, FindsWholeEntriesWithoutRegardToCase)
{
    TPakTrie trie;
    // "ab" is both an entry and the prefix of "abc", so its node must hold a place and a child at
    // once. "a" is just a step on the way, which is why looking it up below must fail.
    trie.Insert("ab", 0, 3);
    trie.Insert("abc", 3, 2);

    struct Case
    {
        const char* name;
        bool found;
        uint32_t offset, size;
    };
    const Case cases[] = {
        {"ab", true, 0, 3},   {"AB", true, 0, 3},  {"aBc", true, 3, 2}, {"a", false, 0, 0},
        {"abcd", false, 0, 0}, {"b", false, 0, 0}, {"", false, 0, 0},   {"abd", false, 0, 0},
    };
    for (const Case& c : cases)
    {
        // No row expects 99, so a Find that reports success without filling in the place is caught
        // by the comparisons below.
        uint32_t offset = 99, size = 99;
        const bool found = trie.Find(c.name, &offset, &size) != nullptr;
        EXPECT_EQ(found, c.found) << c.name;
        if (c.found)
        {
            EXPECT_EQ(offset, c.offset) << c.name;
            EXPECT_EQ(size, c.size) << c.name;
        }
    }
    // Entries are counted, not nodes: "ab" and "abc" run through three characters but make two
    // entries.
    EXPECT_EQ(trie.GetEntryCount(), 2);
}

// Inserting a known name again, in another case, overwrites the place of the existing entry: after
// (1, 2) and then (7, 9) there is one entry at 7 with size 9. The empty name leaves the count
// alone.
TEST(PakTrie, SecondInsertOfANameReplacesItsPlaceAndEmptyNamesAreIgnored)
{
    TPakTrie trie;
    trie.Insert("Name.txt", 1, 2);
    trie.Insert("NAME.TXT", 7, 9);
    trie.Insert("", 5, 5);
    uint32_t offset = 0, size = 0;
    ASSERT_NE(trie.Find("name.txt", &offset, &size), nullptr);
    EXPECT_EQ(offset, 7u);
    EXPECT_EQ(size, 9u);
    EXPECT_EQ(trie.GetEntryCount(), 1);

    int visited = 0;
    trie.ForEachEntry([&](const char* name, uint32_t, uint32_t) {
        EXPECT_STREQ(name, "Name.txt");  // stored as first spelled
        ++visited;
    });
    // The walk has to agree with GetEntryCount, so the replaced name must not be visited twice.
    EXPECT_EQ(visited, 1);
    trie.Clear();
    // The offset and size pointers may be left out when just the presence of a name matters.
    EXPECT_EQ(trie.Find("name.txt"), nullptr);
}

// ---- directory decoding -----------------------------------------------------------------------------

struct DirCase
{
    const char* what;
    std::vector<uint8_t> dir;
    // Expected entries: the name, then its offset and size.
    std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>> present;
    // Names that would turn up if a record were hung below the wrong parent, or if a mere prefix
    // were taken for an entry.
    std::vector<std::string> absent;
};

// A record is a character and a flag byte. Flag 0x08 says that an offset and a size follow, 0x40
// that the character has children, and 0x80 that a sibling comes after its subtree. Names are
// spelled by the path from the root, so the order of the PutRecord calls below is itself part of
// the input.
TEST(PakDirectory, RecordsAreReadDepthFirst)
{
    std::vector<DirCase> cases;
    {
        // An entry with children: its offset and size come before the children's records.
        DirCase c{"entry with children", {}, {{"a", {1, 2}}, {"ab", {3, 4}}}, {"b"}};
        PutRecord(c.dir, 'a', 0x48, 1, 2);
        PutRecord(c.dir, 'b', 0x08, 3, 4);
        cases.push_back(c);
    }
    {
        DirCase c{"siblings at the root", {}, {{"a", {0, 1}}, {"b", {1, 1}}, {"c", {2, 1}}}, {"ab"}};
        // 0x88 is an entry with a sibling to come. The last record, "c", drops 0x80 and so ends
        // the level.
        PutRecord(c.dir, 'a', 0x88, 0, 1);
        PutRecord(c.dir, 'b', 0x88, 1, 1);
        PutRecord(c.dir, 'c', 0x08, 2, 1);
        cases.push_back(c);
    }
    {
        // x has children (y, then w below y) and a sibling z: z follows only once x's subtree is done.
        DirCase c{"sibling after a subtree", {}, {{"xy", {1, 1}}, {"xyw", {2, 1}}, {"xv", {3, 1}}, {"z", {4, 1}}},
                  {"x", "xz", "xyz", "yw"}};
        // 0xC0 is children plus sibling without an entry, so "x" alone is no name. In 0xC8 on 'y'
        // the entry flag is added: "xy" has a place, 'w' hangs below it, and 'v' is the sibling of
        // 'y', giving "xv". 'z' then answers the sibling flag of 'x', back at the root.
        PutRecord(c.dir, 'x', 0xC0);
        PutRecord(c.dir, 'y', 0xC8, 1, 1);
        PutRecord(c.dir, 'w', 0x08, 2, 1);
        PutRecord(c.dir, 'v', 0x08, 3, 1);
        PutRecord(c.dir, 'z', 0x08, 4, 1);
        cases.push_back(c);
    }
    {
        // Bits other than 0x08, 0x40 and 0x80 mean nothing.
        DirCase c{"ignored flag bits", {}, {{"q", {5, 6}}}, {}};
        PutRecord(c.dir, 'q', 0x08 | 0x01 | 0x02 | 0x04 | 0x10 | 0x20, 5, 6);
        cases.push_back(c);
    }
    for (const DirCase& c : cases)
    {
        TPakFile pak;
        // The directory comes from memory, but its path still matters: the data path is derived
        // from it by swapping .dir for .pak.
        EXPECT_TRUE(pak.OpenFromMemory("x\\mem.dir", c.dir.data(), c.dir.size())) << c.what;
        EXPECT_STREQ(pak.GetDataPath().c_str(), "x\\mem.pak") << c.what;
        for (const auto& [name, place] : c.present)
        {
            const TPakTrieNode* n = pak.m_Names.Find(name.c_str());
            ASSERT_NE(n, nullptr) << c.what << ": " << name;
            EXPECT_EQ(n->uOffset, place.first) << c.what << ": " << name;
            EXPECT_EQ(n->uSize, place.second) << c.what << ": " << name;
        }
        for (const std::string& name : c.absent)
            EXPECT_FALSE(pak.Exists(name.c_str())) << c.what << ": " << name;
        // The count catches stray entries that the absent list does not happen to name.
        EXPECT_EQ(pak.m_Names.GetEntryCount(), int32_t(c.present.size())) << c.what;
    }
}

// ---- round trip through the packer ------------------------------------------------------------------

std::vector<uint8_t> PatternBytes(size_t n, uint32_t seed)
{
    // The same size and seed give the same bytes on each run, so a failure can be repeated. A size
    // of 0 gives an empty vector, which the round trip uses for its empty entry.
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i)
    {
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence does not depend on
        // the platform.
        x = x * 1103515245u + 12345u;
        // Mostly text-like, so that packing has something to do.
        v[i] = (i % 7 == 0) ? uint8_t(x >> 24) : uint8_t('a' + (x >> 16) % 6);
    }
    return v;
}

TEST(PakRoundTrip, WhatThePackerWritesReadsBackByteForByte)
{
    struct Entry
    {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    // The sizes and names sit on edges: names that are prefixes of each other, an empty entry, one
    // larger than 65,536 bytes, characters above 0x7F, and a name of exactly PAK_NAME_MAX
    // characters.
    std::vector<Entry> entries = {
        {"a", PatternBytes(1, 1)},
        {"ab", PatternBytes(300, 2)},
        {"abc", PatternBytes(0, 3)},
        {"Mixed.Case.TXT", PatternBytes(5000, 4)},
        {"zub.hie", PatternBytes(70000, 5)},
        {std::string("high\xE9\xFF.bin"), PatternBytes(17, 6)},
        {std::string(PAK_NAME_MAX, 'n'), PatternBytes(3, 7)},
    };
    // Bytes that look like a container but are meant as they are.
    std::vector<uint8_t> lookalike = {0x00, 'z', 'I', 'G', 1, 0, 0, 0, 9, 9};
    // With mask 0 these ten bytes pass for a container header that claims one unpacked byte,
    // followed by 9, 9, which is no zlib stream. They must come back as ten bytes whether or not
    // packing was asked for.
    entries.push_back({"lookalike.dat", lookalike});

    struct Config
    {
        const char* what;
        bool pack;
        const char* passphrase;
    };
    // The key lengths cover each padded size: 1 character grows to 4, 5 grow to 8, while 8 and 16
    // need no padding. An empty passphrase means no key.
    const Config configs[] = {
        {"plain", false, ""},          {"packed", true, ""},         {"key of 1", false, "k"},
        {"key of 5, packed", true, "five5"}, {"key of 8", false, "eight888"}, {"key of 16", true, "sixteen-chars-16"},
    };
    for (const Config& cfg : configs)
    {
        // A new tree for each configuration keeps a leftover archive from standing in for one that
        // failed to be written.
        AssetTestTree tree;
        TPakWriter writer;
        ASSERT_TRUE(writer.SetKey(cfg.passphrase)) << cfg.what;
        for (const Entry& e : entries)
            ASSERT_TRUE(writer.AddEntry(e.name.c_str(), e.bytes.data(), e.bytes.size(), cfg.pack)) << cfg.what;
        std::string error;
        // Write takes the path without an extension and makes both arc.dir and arc.pak from it.
        ASSERT_TRUE(writer.Write((tree / "arc").c_str(), &error)) << cfg.what << ": " << error;

        AssetSource_Pak pak;
        pak.SetKey(cfg.passphrase);
        // Opened through the .pak name and in capitals, although it was written as "arc": either
        // half can name the pair, and the case on disk need not match.
        ASSERT_TRUE(pak.Open((tree.Root() + "ARC.PAK").c_str())) << cfg.what;
        EXPECT_EQ(pak.m_Pak.m_Names.GetEntryCount(), int32_t(entries.size())) << cfg.what;
        for (const Entry& e : entries)
        {
            TBuffer out;
            ASSERT_TRUE(pak.Read(e.name.c_str(), out)) << cfg.what << ": " << e.name.substr(0, 20);
            // The sizes must be equal before the comparison below, which reads e.bytes.size()
            // bytes from both sides. An empty entry skips memcmp, since its pointers may be null
            // and memcmp does not allow that even for a length of 0.
            ASSERT_EQ(out.Size(), int32_t(e.bytes.size())) << cfg.what << ": " << e.name.substr(0, 20);
            EXPECT_TRUE(out.Size() == 0 || std::memcmp(out.GetData(), e.bytes.data(), e.bytes.size()) == 0)
                << cfg.what << ": " << e.name.substr(0, 20);
        }
        if (cfg.passphrase[0])
        {
            // Without the key neither the names nor the bytes come out.
            AssetSource_Pak unkeyed;
            // The answer of Open is not checked here. Scrambled characters still form records, so
            // what counts is that the real name cannot be found.
            unkeyed.Open((tree / "arc.dir").c_str());
            EXPECT_FALSE(unkeyed.Exists("zub.hie")) << cfg.what;
        }
    }
}

// The writer refuses bad input by returning false, whereas TPakFile::SetKey throws for a
// passphrase that is too long. The limits are tested one step beyond what the round trip accepts:
// PAK_NAME_MAX + 1 characters in a name and 17 in a passphrase.
TEST(PakRoundTrip, PackerRejectsWhatTheReaderCannotHold)
{
    TPakWriter writer;
    const uint8_t b = 1;
    EXPECT_FALSE(writer.AddEntry("", &b, 1, false));
    EXPECT_FALSE(writer.AddEntry(std::string(PAK_NAME_MAX + 1, 'n').c_str(), &b, 1, false));
    EXPECT_FALSE(writer.SetKey("seventeen-chars-x"));
    EXPECT_TRUE(writer.AddEntry("one", &b, 1, false));
    EXPECT_TRUE(writer.AddEntry("ONE", &b, 1, true));  // replaces, does not add
    EXPECT_EQ(writer.GetEntries().size(), 1u);
    // The replacement takes over the pack flag of the later call as well: false from "one" becomes
    // true from "ONE".
    EXPECT_TRUE(writer.GetEntries()[0].packed);
}

// ---- passphrase -------------------------------------------------------------------------------------

TEST(PakPassphrase, KeyLengthAndMaskFollowThePassphraseLength)
{
    const std::string pad = pak_GetKeyPadding();
    // The expected keys below are cut from this padding, so its length has to hold first.
    ASSERT_EQ(pad.size(), 16u);
    struct Case
    {
        const char* passphrase;
        std::string key;
        int32_t mask;
    };
    // The key is filled up from the start of the padding to 4, 8 or 16 characters, and the mask is
    // that length minus one, so that position & mask picks a key character. "abcde" has 5
    // characters, takes 3 from the padding and gets mask 7.
    const Case cases[] = {
        {"", "", 0},
        {"a", "a" + pad.substr(0, 3), 3},
        {"abcd", "abcd", 3},
        {"abcde", "abcde" + pad.substr(0, 3), 7},
        {"abcdefgh", "abcdefgh", 7},
        {"abcdefghi", "abcdefghi" + pad.substr(0, 7), 15},
        {"abcdefghijklmnop", "abcdefghijklmnop", 15},
    };
    for (const Case& c : cases)
    {
        TPakFile pak;
        pak.SetKey(c.passphrase);
        EXPECT_EQ(std::string(pak.GetKey().c_str()), c.key) << c.passphrase;
        EXPECT_EQ(pak.GetKeyMask(), c.mask) << c.passphrase;
    }
    TPakFile pak;
    // Seventeen characters, one more than the longest key.
    EXPECT_THROW(pak.SetKey("abcdefghijklmnopq"), ErrorException);
}

TEST(PakPassphrase, EachDataByteIsKeyedByItsPositionInTheDataFile)
{
    // A data file of ten bytes stored scrambled with "abcd"; the entry is the single byte at offset 6,
    // which must be unscrambled with the key's third character.
    AssetTestTree tree;
    const std::string key = "abcd";
    std::vector<uint8_t> stored(10);
    // Scrambling adds 127 and then XORs with the key character; reading undoes this in reverse
    // order. At p = 6 the byte 0x46 becomes 0xC5, and XOR with 'c' (0x63) gives 0xA6.
    for (size_t p = 0; p < stored.size(); ++p)
        stored[p] = uint8_t((uint8_t(0x40 + p) + 127) ^ uint8_t(key[p & 3]));
    tree.Write("k.pak", stored);
    std::vector<uint8_t> dir;
    // Directory characters are keyed by record order: record 0 with key[0].
    dir.push_back(uint8_t((uint8_t('e') + 127) ^ uint8_t('a')));
    // Just the character is scrambled; the flags, offset and size are stored plainly.
    dir.push_back(0x08);
    PutU32(dir, 6);
    PutU32(dir, 1);
    tree.Write("k.dir", dir);

    TPakFile keyed;
    // This must come before Open, which needs the key to decode the characters of the directory.
    keyed.SetKey("abcd");
    ASSERT_TRUE(keyed.Open((tree / "k.dir").c_str()));
    TBuffer out;
    ASSERT_TRUE(keyed.Read("e", out));
    ASSERT_EQ(out.Size(), 1);
    // Offset 6 picks key[6 & 3], which is 'c', and gives 0x46. Had the key been counted from the
    // start of the entry, 'a' would have been used and the result would be 0x48.
    EXPECT_EQ(out.GetData()[0], 0x46);

    // With no passphrase, characters and bytes are used exactly as stored.
    TPakFile plain;
    std::vector<uint8_t> plainDir;
    PutRecord(plainDir, 'e', 0x08, 6, 1);
    tree.Write("p.dir", plainDir);
    // The same scrambled bytes are used again, so the read without a key has to return 0xA6
    // unchanged.
    tree.Write("p.pak", stored);
    ASSERT_TRUE(plain.Open((tree / "p.dir").c_str()));
    TBuffer raw;
    ASSERT_TRUE(plain.Read("e", raw));
    EXPECT_EQ(raw.GetData()[0], stored[6]);
}

// ---- packed container -------------------------------------------------------------------------------

TEST(PakContainer, MaskByteHidesMagicAndLength)
{
    struct Case
    {
        uint8_t mask;
        uint8_t lengthMask;  // worked out by hand from the header rule
    };
    // The pairs agree with shifting the mask right by three with its sign bit copied, then ORing
    // in the mask shifted left by five, kept to eight bits. 0x88 gives 0xF1 from the right shift
    // and nothing from the left; 0x01 gives nothing from the right and 0x20 from the left.
    const Case cases[] = {{0x00, 0x00}, {0x80, 0xF0}, {0x01, 0x20}, {0xFF, 0xFF}, {0x08, 0x01}, {0x88, 0xF1}, {0x10, 0x02}};
    const std::string text = "the same words again and again and again and again";
    for (const Case& c : cases)
    {
        EXPECT_EQ(pak_ContainerLengthMask(c.mask), c.lengthMask) << int(c.mask);
        const std::vector<uint8_t> packed = pak_PackContainer(text.data(), text.size(), c.mask);
        ASSERT_GE(packed.size(), 8u);
        EXPECT_EQ(packed[0], c.mask);
        EXPECT_EQ(packed[1] ^ c.mask, 'z');
        EXPECT_EQ(packed[2] ^ c.mask, 'I');
        EXPECT_EQ(packed[3] ^ c.mask, 'G');
        // The length is stored low byte first. The text has 50 characters (0x32), so with length
        // mask 0xF0 byte 4 holds 0xC2.
        EXPECT_EQ(uint32_t(packed[4] ^ c.lengthMask) | uint32_t(packed[5] ^ c.lengthMask) << 8, text.size());
        // A length below 65,536 leaves the two high bytes zero, so what is stored there is the
        // length mask itself.
        EXPECT_EQ(packed[6] ^ c.lengthMask, 0);
        EXPECT_EQ(packed[7] ^ c.lengthMask, 0);

        TBuffer in(packed.data(), int32_t(packed.size()));
        ASSERT_TRUE(IsPackedContainer(in));
        TBuffer out;
        ASSERT_TRUE(UnpackContainer(in, out, "words.txt")) << int(c.mask);
        EXPECT_EQ(BufferText(out), text);
    }
}

// A container is known by its eight-byte header, never by its contents looking like zlib data;
// otherwise an asset that is itself a zlib stream would be unpacked behind the caller's back.
TEST(PakContainer, OnlyTheMaskedMagicMakesAContainer)
{
    const std::string text = "plain text that zlib could squeeze";
    std::vector<uint8_t> zlibOnly(compressBound(uLong(text.size())));
    // On entry n is the room in the buffer, and compress sets it to the bytes written, hence the
    // resize afterwards.
    uLongf n = uLongf(zlibOnly.size());
    ASSERT_EQ(compress(zlibOnly.data(), &n, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size())), Z_OK);
    zlibOnly.resize(n);

    const std::vector<uint8_t> shortMagic = {0x00, 'z', 'I', 'G', 0, 0, 0};  // seven bytes
    // Mask 0x01 requires the magic to be XORed with 1, so the byte after it would have to be '{'
    // and not 'z'.
    const std::vector<uint8_t> wrongMask = {0x01, 'z', 'I', 'G', 0, 0, 0, 0, 0};
    EXPECT_FALSE(IsPackedContainer(zlibOnly.data(), zlibOnly.size()));
    EXPECT_FALSE(IsPackedContainer(shortMagic.data(), shortMagic.size()));
    EXPECT_FALSE(IsPackedContainer(wrongMask.data(), wrongMask.size()));

    // Through a source, valid zlib data without the magic comes back unchanged.
    AssetTestTree tree;
    TPakWriter writer;
    ASSERT_TRUE(writer.AddEntry("z.bin", zlibOnly.data(), zlibOnly.size(), false));
    ASSERT_TRUE(writer.Write((tree / "z").c_str()));
    AssetSource_Pak pak;
    ASSERT_TRUE(pak.Open((tree / "z.pak").c_str()));
    TBuffer out;
    ASSERT_TRUE(pak.Read("z.bin", out));
    EXPECT_EQ(BufferText(out), std::string(zlibOnly.begin(), zlibOnly.end()));
}

// ---- missing halves ---------------------------------------------------------------------------------

TEST(PakFiles, MissingDataFileIndexesNamesButReadsNothing)
{
    AssetTestTree tree;
    TPakWriter writer;
    const std::string text = "hello";
    ASSERT_TRUE(writer.AddEntry("hello.txt", text.data(), text.size(), false));
    ASSERT_TRUE(writer.Write((tree / "h").c_str()));
    // Removed after writing, so the directory is intact and just the bytes are gone.
    std::filesystem::remove(tree / "h.pak");

    AssetSource_Pak pak;
    // Open answers false for the missing data file but has loaded the names by then. A false
    // answer therefore does not mean that the source is empty.
    EXPECT_FALSE(pak.Open((tree / "h.pak").c_str()));
    EXPECT_TRUE(pak.Exists("hello.txt"));
    TBuffer out;
    EXPECT_FALSE(pak.Read("hello.txt", out));
    EXPECT_FALSE(out.HasBlock());

    AssetSource_Pak none;
    EXPECT_FALSE(none.Open((tree / "nothing.pak").c_str()));
    EXPECT_FALSE(none.Exists("hello.txt"));
}

// Open leaves the data file closed, the first Read opens it, and it stays open for later reads.
// Close lets go of the file but keeps the names, so the next Read can open it again; Unload drops
// the names too.
TEST(PakFiles, DataFileStaysOpenUntilClosedAndReopensAfterwards)
{
    AssetTestTree tree;
    TPakWriter writer;
    ASSERT_TRUE(writer.AddEntry("a", "1", 1, false));
    ASSERT_TRUE(writer.AddEntry("b", "2", 1, false));
    ASSERT_TRUE(writer.Write((tree / "o").c_str()));
    AssetSource_Pak pak;
    ASSERT_TRUE(pak.Open((tree / "o.pak").c_str()));
    EXPECT_FALSE(pak.m_Pak.IsDataFileOpen());
    TBuffer out;
    ASSERT_TRUE(pak.Read("a", out));
    EXPECT_TRUE(pak.m_Pak.IsDataFileOpen());
    pak.Close();
    EXPECT_FALSE(pak.m_Pak.IsDataFileOpen());
    EXPECT_TRUE(pak.Exists("b"));  // the names stay
    ASSERT_TRUE(pak.Read("b", out));
    EXPECT_EQ(BufferText(out), "2");
    pak.Unload();
    EXPECT_FALSE(pak.Exists("b"));
}

// ---- damaged archives and containers ----------------------------------------------------------------

std::vector<uint8_t> Container(const std::string& text, uint8_t mask)
{
    return pak_PackContainer(text.data(), text.size(), mask);
}

// Overwrites the length in the header and leaves the stream as it is, so the two disagree. The
// container must have its eight header bytes. For 34 with mask 0x80 the bytes become 0xD2, 0xF0,
// 0xF0, 0xF0.
void SetContainerLength(std::vector<uint8_t>& c, uint32_t length)
{
    const uint8_t l = pak_ContainerLengthMask(c[0]);
    for (int i = 0; i < 4; ++i)
        c[size_t(4 + i)] = uint8_t(uint8_t(length >> (8 * i)) ^ l);
}

struct CorruptCase
{
    const char* what;
    std::vector<uint8_t> dir;
    std::vector<uint8_t> pak;
    const char* name;       // the entry read
    bool readOk;            // what the read answers
    const char* logged;     // a piece of the one log line it gets
    const char* alsoFound;  // an entry decoded before the damage, or null
};

// Each case carries its own directory and data, so it can be read without the others. Where
// nothing else is intended, the records are valid and the fault lies in the bytes they point to.
std::vector<CorruptCase> CorruptCases()
{
    const std::string words = "words words words words words words";
    std::vector<CorruptCase> cases;
    {
        // "early" decodes; the root-level sibling that would spell "late" is cut off inside its records.
        CorruptCase c{"truncated trie", {}, Bytes("0123456789"), "late", false, "ends early", "early"};
        // 0xC0 promises a sibling at the root, so the decoder goes on to 'l' once "early" is
        // complete.
        PutRecord(c.dir, 'e', 0xC0);
        PutRecord(c.dir, 'a', 0x40);
        PutRecord(c.dir, 'r', 0x40);
        PutRecord(c.dir, 'l', 0x40);
        PutRecord(c.dir, 'y', 0x08, 0, 2);
        PutRecord(c.dir, 'l', 0x40);
        PutRecord(c.dir, 'a', 0x40);
        PutRecord(c.dir, 't', 0x40);
        c.dir.push_back('e');  // half of the last record
        cases.push_back(c);
    }
    {
        CorruptCase c{"entry fields cut short", {}, Bytes("0123456789"), "x", false, "ends early", nullptr};
        // The offset alone takes four bytes and three are present, so the entry has no place and
        // must not be indexed.
        c.dir = {'x', 0x08, 0, 0, 0};
        cases.push_back(c);
    }
    {
        CorruptCase c{"offset past the end", {}, Bytes("0123456789"), "far", false, "runs past the end", nullptr};
        PutRecord(c.dir, 'f', 0x40);
        PutRecord(c.dir, 'a', 0x40);
        PutRecord(c.dir, 'r', 0x08, 100, 10);
        cases.push_back(c);
    }
    {
        CorruptCase c{"size past the end", {}, Bytes("0123456789"), "s", false, "runs past the end", nullptr};
        // Offset 4 plus size 7 is 11, one byte more than the data holds.
        PutRecord(c.dir, 's', 0x08, 4, 7);
        cases.push_back(c);
    }
    {
        // offset + size wraps in 32 bits to 0x10: a check in 32-bit arithmetic would pass it.
        CorruptCase c{"size overflow", {}, Bytes("0123456789abcdef"), "w", false, "runs past the end", nullptr};
        // The data is 16 bytes long, exactly the 0x10 that the wrapped sum would give.
        PutRecord(c.dir, 'w', 0x08, 0xFFFFFFF0u, 0x20);
        cases.push_back(c);
    }
    {
        std::vector<uint8_t> bad = Container(words, 0x5A);
        // Eight header bytes and the two of the zlib header come first, so index 10 is where the
        // deflate data starts.
        bad[10] ^= 0xFF;  // inside the deflate data: what zlib makes of it varies, the read fails either way
        bad[11] ^= 0xFF;
        CorruptCase c{"corrupt zlib stream", {}, bad, "bad.txt", false, "'bad.txt'", nullptr};
        PutRecord(c.dir, 'b', 0x40);
        PutRecord(c.dir, 'a', 0x40);
        PutRecord(c.dir, 'd', 0x40);
        PutRecord(c.dir, '.', 0x40);
        PutRecord(c.dir, 't', 0x40);
        PutRecord(c.dir, 'x', 0x40);
        PutRecord(c.dir, 't', 0x08, 0, uint32_t(bad.size()));
        cases.push_back(c);
    }
    {
        std::vector<uint8_t> longer = Container(words, 0x21);
        // The text has 35 characters and the header now says 40, so the stream ends before the
        // promised length is reached.
        SetContainerLength(longer, uint32_t(words.size() + 5));
        CorruptCase c{"header length above the unpacked length", {}, longer, "L", false, "its header says", nullptr};
        PutRecord(c.dir, 'L', 0x08, 0, uint32_t(longer.size()));
        cases.push_back(c);
    }
    {
        std::vector<uint8_t> shorter = Container(words, 0x80);
        // The header says 34, one less than the stream yields. The unpacker must stop at the
        // promised size and not write a 35th byte.
        SetContainerLength(shorter, uint32_t(words.size() - 1));
        CorruptCase c{"header length below the unpacked length", {}, shorter, "S", false, "unpacks to more than", nullptr};
        PutRecord(c.dir, 'S', 0x08, 0, uint32_t(shorter.size()));
        cases.push_back(c);
    }
    {
        // Two gigabytes claimed by a stream of a few dozen bytes: refused before any allocation.
        std::vector<uint8_t> huge = Container(words, 0x00);
        SetContainerLength(huge, 0x7FFFFFF0u);
        CorruptCase c{"impossible header length", {}, huge, "H", false, "claims 2147483632 unpacked bytes", nullptr};
        PutRecord(c.dir, 'H', 0x08, 0, uint32_t(huge.size()));
        cases.push_back(c);
    }
    {
        std::vector<uint8_t> sum = Container(words, 0x44);
        // The stream ends with the Adler-32 sum of the unpacked bytes. The deflate data is
        // untouched, so the text unpacks in full and just the final comparison fails.
        sum.back() ^= 0x01;  // the stream's checksum
        CorruptCase c{"zlib checksum mismatch", {}, sum, "C", false, "'C' is damaged", nullptr};
        PutRecord(c.dir, 'C', 0x08, 0, uint32_t(sum.size()));
        cases.push_back(c);
    }
    {
        std::vector<uint8_t> cut = Container(words, 0x33);
        // Six bytes take away the four of the checksum and the last two of the deflate data.
        cut.resize(cut.size() - 6);
        CorruptCase c{"truncated zlib stream", {}, cut, "T", false, "'T'", nullptr};
        PutRecord(c.dir, 'T', 0x08, 0, uint32_t(cut.size()));
        cases.push_back(c);
    }
    {
        // A chain of 2,100 nested characters: the decoder stops at the longest name it can hold.
        CorruptCase c{"name deeper than the name buffer", {}, Bytes("0123456789"), "d", true, "longer than 2047", "d"};
        // "d" is an entry with children, so it is indexed before the decoder goes down the chain.
        // That is why this case expects the read to succeed although the directory is damaged.
        PutRecord(c.dir, 'd', 0x48, 0, 1);
        for (int i = 0; i < 2100; ++i)
            PutRecord(c.dir, 'n', 0x40);
        PutRecord(c.dir, 'n', 0x08, 0, 1);
        cases.push_back(c);
    }
    return cases;
}

// A failed read must leave the buffer without a block, and entries decoded before the damage must
// stay usable.
TEST(PakDamage, DamagedArchivesFailTheReadWithOneLogLine)
{
    for (const CorruptCase& c : CorruptCases())
    {
        AssetTestTree tree;
        tree.Write("c.dir", c.dir);
        tree.Write("c.pak", c.pak);
        // The capture starts before Open, because damage to the directory can be reported there,
        // while damaged bytes are noticed in Read.
        LogCapture log;
        AssetSource_Pak pak;
        pak.Open((tree / "c.dir").c_str());
        TBuffer out;
        EXPECT_EQ(pak.Read(c.name, out), c.readOk) << c.what;
        if (!c.readOk)
        {
            EXPECT_FALSE(out.HasBlock()) << c.what;
        }
        if (c.alsoFound)
        {
            EXPECT_TRUE(pak.Exists(c.alsoFound)) << c.what;
        }
        EXPECT_NE(log.Text().find(c.logged), std::string::npos) << c.what << "\nlog:\n" << log.Text();
    }
}

// The range check against the noted size still passes here, so the shortage shows up in the read
// itself. The caller's buffer must not be touched until the bytes have arrived.
TEST(PakDamage, DataFileCutShortAfterOpeningIsAShortRead)
{
    AssetTestTree tree;
    TPakWriter writer;
    const std::vector<uint8_t> big = PatternBytes(4096, 9);
    ASSERT_TRUE(writer.AddEntry("first", "1", 1, false));
    ASSERT_TRUE(writer.AddEntry("second", big.data(), big.size(), false));
    ASSERT_TRUE(writer.Write((tree / "cut").c_str()));
    LogCapture log;
    AssetSource_Pak pak;
    ASSERT_TRUE(pak.Open((tree / "cut.pak").c_str()));
    TBuffer out;
    ASSERT_TRUE(pak.Read("first", out));  // opens the data file and notes its size
    // The file shrinks to 100 bytes while it is open; the 4,096 bytes of "second" no longer fit.
    std::filesystem::resize_file(tree / "cut.pak", 100);
    EXPECT_FALSE(pak.Read("second", out));
    EXPECT_EQ(BufferText(out), "1");  // left as it was
    EXPECT_NE(log.Text().find("short read of 'second'"), std::string::npos) << log.Text();
}

} // namespace
