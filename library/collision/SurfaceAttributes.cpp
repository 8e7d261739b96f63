/*
 * Turns a mesh's "#define" header into a list of slots that point at surface attributes, reading
 * an attribute's text file the first time its name is needed. Load scans the header line by line,
 * then gets an attribute for each line's name through FindOrLoad, which looks in the shared table
 * before it reads a file. The table owns the attributes; an index owns just its pointer array and
 * its own default attribute. Indexes must therefore not be used after
 * col_ShutdownSurfaceAttributes, which deletes what their slots point at.
 */
#include "library/collision/SurfaceAttributes.h"

#include <cstring>
#include <string>
#include <vector>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/math/TSampleLookup.h"
#include "library/render/TRender.h"

namespace
{
constexpr uint32_t TABLE_SIZE = 32;

THashTable<TSurfaceAttribute*>* s_pTable = nullptr;
int32_t s_iFilesRead = 0;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// "#define %s %d" over one line [p, end): the name when both fields are there. A name longer than
// the limit is refused whether or not the number follows.
bool ScanDefine(const char* p, const char* end, const char* header, int32_t line, std::string& name)
{
    static const char keyword[] = "#define";
    const size_t keywordLength = sizeof keyword - 1;
    // The keyword has to stand in the first column; an indented define counts as a line that
    // defines nothing.
    if (size_t(end - p) < keywordLength || std::memcmp(p, keyword, keywordLength) != 0)
        return false;
    p += keywordLength;
    while (p < end && IsSpace(*p))
        ++p;
    const char* nameStart = p;
    while (p < end && !IsSpace(*p))
        ++p;
    if (p - nameStart > TSurfaceAttributeIndex::HEADER_NAME_MAX)
        dbg_ThrowError("Attribute header \"%s\" line %d: name longer than %d characters", header, int(line),
                       TSurfaceAttributeIndex::HEADER_NAME_MAX);
    if (p == nameStart)
        return false;
    const char* nameEnd = p;
    while (p < end && IsSpace(*p))
        ++p;
    // One digit after an optional sign is enough. The number's value is not used: a slot's index
    // is the place of its line in the header.
    if (p < end && (*p == '-' || *p == '+'))
        ++p;
    if (p == end || *p < '0' || *p > '9')
        return false;
    name.assign(nameStart, nameEnd);
    return true;
}

// The landed tokenizer's real read refuses integer tokens; attribute files write "HARDNESS 2".
float ReadReal(TLex& lex)
{
    return float(lex.GetNumber());
}

// The first part ends up in the top byte: 255 0 240 0 gives 0xFF00F000. The range check keeps a
// part from spilling into its neighbours.
uint32_t ReadColour(TLex& lex, const char* key, const char* file)
{
    uint32_t colour = 0;
    for (int i = 0; i < 4; ++i)
    {
        const int32_t part = lex.GetInt();
        if (part < 0 || part > 255)
            dbg_ThrowError("Colour part %d of %s outside 0..255 in \"%s\"", int(part), key, file);
        colour = colour << 8 | uint32_t(part);
    }
    return colour;
}

TString ReadName(TLex& lex)
{
    return lex.TokenType() == TLEX_WORD ? lex.GetWord() : lex.GetString();
}

// A field whose key is absent keeps its default, and a file that does not open with the BEGIN word
// leaves the attribute as it was. The file is counted as read once it is found, before its
// contents are looked at.
void ReadAttributeFile(TSurfaceAttribute& a, const char* file)
{
    TBuffer text;
    if (!g_pAssetMgr || !g_pAssetMgr->TryGet(file, text))
        dbg_ThrowError("Cant find attribute file \"%s\"", file);
    ++s_iFilesRead;
    TLex lex(text);
    if (!lex.IsWord("ATTRIBUTE_PROPERTIES_BEGIN"))
        return;
    lex.NextToken();
    while (lex.TokenType() == TLEX_WORD && !lex.IsWord("ATTRIBUTE_PROPERTIES_END"))
    {
        const TString key = lex.GetWord();
        const char* k = key.c_str();
        if (key == "SPARKYNESS")
            a.sparkiness = ReadReal(lex);
        else if (key == "COLLISION_FRICTION")
            a.collisionFriction = ReadReal(lex);
        else if (key == "SKID_MARK_TEXTURE")
        {
            const TString texture = ReadName(lex);
            // Tools and tests run without a renderer: their textures load as none.
            a.skidMarkTexture = g_pRender ? g_pRender->LoadTexture(texture.c_str()) : nullptr;
        }
        else if (key == "HARDNESS")
            a.hardness = ReadReal(lex);
        else if (key == "FFB_BUMPYNESS")
            a.ffbBumpiness = ReadReal(lex);
        else if (key == "BUMPYNESS")
            a.bumpiness = ReadReal(lex);
        else if (key == "DAMPENING")
            a.dampening = ReadReal(lex);
        else if (key == "WHEEL_FRICTION")
            a.wheelFriction = ReadReal(lex);
        else if (key == "DUST_COLOUR")
            a.dustColour = ReadColour(lex, k, file);
        else if (key == "GRASS_COLOUR")
            a.grassColour = ReadColour(lex, k, file);
        else if (key == "SKID_MARK_COLOUR")
            a.skidMarkColour = ReadColour(lex, k, file);
        else if (key == "GENERATE_SMOKE")
            a.effects |= SURFACE_GENERATE_SMOKE;
        else if (key == "GENERATE_DUST")
            a.effects |= SURFACE_GENERATE_DUST;
        else if (key == "GENERATE_GRASS")
            a.effects |= SURFACE_GENERATE_GRASS;
        else if (key == "GENERATE_TYRE_SCREECH")
            a.effects |= SURFACE_GENERATE_TYRE_SCREECH;
        else if (key == "GENERATE_SKID_MARK")
            a.effects |= SURFACE_GENERATE_SKID_MARK;
        else if (key == "SOUND")
        {
            const TString sample = ReadName(lex);
            // Without a sample lookup the sound becomes -2, which is negative like the default -1
            // and so also means none.
            a.sound = g_pSampleLookup ? g_pSampleLookup->FindSample(sample.c_str()) : -2;
        }
        else
            dbg_ThrowError("Unknown Token \"%s\" in \"%s\"", k, file);
    }
}

// The shared attribute of a slot name, read from its file the first time.
TSurfaceAttribute* FindOrLoad(const std::string& slotName)
{
    std::string name = slotName;
    // Trailing digits are dropped, so GRASS1 and GRASS2 share the attribute GRASS and its one
    // file.
    while (!name.empty() && name.back() >= '0' && name.back() <= '9')
        name.pop_back();
    col_InitSurfaceAttributes();
    TSurfaceAttribute* a = nullptr;
    if (s_pTable->Find(name.c_str(), a))
        return a;
    a = new TSurfaceAttribute();
    // Inserted before the file is read, so the table already owns the attribute if reading throws,
    // and the shutdown deletes it.
    s_pTable->Insert(TString(name.c_str()), a);
    const std::string file = "Attribute_" + name + ".txt";
    ReadAttributeFile(*a, file.c_str());
    return a;
}
}  // namespace

void col_InitSurfaceAttributes()
{
    if (!s_pTable)
        s_pTable = new THashTable<TSurfaceAttribute*>(TABLE_SIZE);
}

// Call this while g_pRender still exists, because the skid-mark textures are released through it.
// A later col_InitSurfaceAttributes starts again with an empty table and a file count of 0.
void col_ShutdownSurfaceAttributes()
{
    if (!s_pTable)
        return;
    s_pTable->StartIteration();
    TString key;
    TSurfaceAttribute* a;
    while (s_pTable->NextEntry(key, a))
    {
        if (a->skidMarkTexture && g_pRender)
            g_pRender->ReleaseTexture(a->skidMarkTexture);
        delete a;
    }
    delete s_pTable;
    s_pTable = nullptr;
    s_iFilesRead = 0;
}

const THashTable<TSurfaceAttribute*>* col_GetSurfaceAttributeTable()
{
    return s_pTable;
}

int32_t col_GetSurfaceAttributeFilesRead()
{
    return s_iFilesRead;
}

TSurfaceAttributeIndex::~TSurfaceAttributeIndex()
{
    delete[] m_ppSlots;
}

void TSurfaceAttributeIndex::Load(const char* headerName)
{
    // The old slots go before the name is looked at, so loading a null or empty name leaves a
    // count of 0 and Get answers with the default.
    delete[] m_ppSlots;
    m_ppSlots = nullptr;
    m_iSlotCount = 0;
    if (!headerName || !headerName[0])
        return;

    const TBuffer header = GetAsset(headerName);
    std::vector<std::string> names;
    const char* p = reinterpret_cast<const char*>(header.GetData());
    const char* const end = p ? p + header.Size() : p;
    std::string current;  // a line that defines nothing repeats the name before it
    for (int32_t line = 1; p < end; ++line)
    {
        const void* lf = std::memchr(p, '\n', size_t(end - p));
        const char* lineEnd = lf ? static_cast<const char*>(lf) : end;
        std::string name;
        if (ScanDefine(p, lineEnd, headerName, line, name))
            current = name;
        // One slot is added per line, whatever the line holds. The lines "#define GRASS 0", an
        // empty one and "#define ROAD 1" give the slots GRASS, GRASS, ROAD; a line feed at the
        // very end adds no further slot.
        names.push_back(current);
        p = lf ? lineEnd + 1 : end;
    }

    m_ppSlots = new TSurfaceAttribute*[names.size() ? names.size() : 1];
    for (const std::string& name : names)
    {
        // Names under 3 characters, among them the empty name of lines before the first define,
        // and names that begin with MAT use the default. It is a member of this index, so these
        // slots point into the object itself, which must stay where it is.
        TSurfaceAttribute* a = &m_Default;
        if (name.size() >= 3 && name.compare(0, 3, "MAT") != 0)
            a = FindOrLoad(name);
        // The count rises as slots are filled, so if FindOrLoad throws, Get still reads just the
        // filled ones.
        m_ppSlots[m_iSlotCount++] = a;
    }
}

TSurfaceAttributeIndex* TSurfaceAttributeLoader::Create(const char* name)
{
    auto* index = new TSurfaceAttributeIndex;
    try
    {
        index->Load(name);
    }
    catch (...)
    {
        delete index;
        throw;
    }
    return index;
}

void TSurfaceAttributeLoader::Destroy(TSurfaceAttributeIndex* index)
{
    delete index;
}
