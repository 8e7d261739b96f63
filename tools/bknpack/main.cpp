// bknpack: builds ".dir"/".pak" archive pairs, and lists or checks them.
//
//   bknpack [-z] [-l level] [-k passphrase] -o <out base> [-d folder]... [file]...
//       Packs the files (and every file below each -d folder) into <out base>.dir and <out base>.pak.
//       Entries are named by their file name alone, which is how the game asks for them.
//       -z  store every entry as a packed container
//   bknpack -t [-k passphrase] <archive>
//       Lists the entries and reads each one back; fails when any of them does not read.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "library/foundation/Archive.h"
#include "library/foundation/ArchiveWriter.h"
#include "platform/sys/SysFile.h"

namespace
{
struct Input
{
    std::string path;  // system path
    std::string name;  // entry name
};

int Usage()
{
    std::fprintf(stderr,
                 "usage: bknpack [-z] [-l level] [-k passphrase] -o <out base> [-d folder]... [file]...\n"
                 "       bknpack -t [-k passphrase] <archive>\n");
    return 2;
}

std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool CollectFolder(const std::string& folder, std::vector<Input>& inputs)
{
    std::vector<SysDirEntry> entries;
    if (!sys_ListDir(folder.c_str(), entries))
    {
        std::fprintf(stderr, "bknpack: cannot read folder %s\n", folder.c_str());
        return false;
    }
    for (const SysDirEntry& e : entries)
    {
        if (e.name[0] == '.')
            continue;
        const std::string path = folder + "/" + e.name;
        if (e.isDirectory)
        {
            if (!CollectFolder(path, inputs))
                return false;
        }
        else
        {
            inputs.push_back({path, e.name});
        }
    }
    return true;
}

int List(const char* archive, const char* passphrase)
{
    AssetSource_Pak pak;
    pak.SetKey(passphrase);
    if (!pak.Open(archive))
    {
        std::fprintf(stderr, "bknpack: cannot open %s (or its .pak)\n", archive);
        return 1;
    }
    std::vector<std::string> names;
    pak.m_Pak.m_Names.ForEachEntry([&](const char* name, uint32_t offset, uint32_t size) {
        std::printf("%10u %10u  %s\n", offset, size, name);
        names.emplace_back(name);
    });
    int bad = 0;
    for (const std::string& name : names)
    {
        TBuffer bytes;
        if (!pak.Read(name.c_str(), bytes))
        {
            std::fprintf(stderr, "bknpack: %s does not read back\n", name.c_str());
            ++bad;
        }
    }
    std::printf("%zu entries, %d unreadable\n", names.size(), bad);
    return bad ? 1 : 0;
}
} // namespace

int main(int argc, char** argv)
{
    bool pack = false;
    bool list = false;
    int level = PAK_WRITER_DEFAULT_LEVEL;
    const char* passphrase = "";
    std::string out;
    std::vector<Input> inputs;
    std::vector<std::string> folders;
    std::vector<std::string> positional;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "-z")
            pack = true;
        else if (arg == "-t")
            list = true;
        else if (arg == "-l" && hasValue)
            level = std::atoi(argv[++i]);
        else if (arg == "-k" && hasValue)
            passphrase = argv[++i];
        else if (arg == "-o" && hasValue)
            out = argv[++i];
        else if (arg == "-d" && hasValue)
            folders.emplace_back(argv[++i]);
        else if (!arg.empty() && arg[0] == '-')
            return Usage();
        else
            positional.push_back(arg);
    }

    if (list)
    {
        if (positional.size() != 1 || std::strlen(passphrase) > size_t(PAK_PASSPHRASE_MAX))
            return Usage();
        return List(positional[0].c_str(), passphrase);
    }
    if (out.empty() || level < 0 || level > 9)
        return Usage();

    for (const std::string& folder : folders)
    {
        if (!CollectFolder(folder, inputs))
            return 1;
    }
    for (const std::string& file : positional)
        inputs.push_back({file, FileNameOf(file)});

    TPakWriter writer;
    std::string error;
    writer.SetLevel(level);
    if (!writer.SetKey(passphrase, &error))
    {
        std::fprintf(stderr, "bknpack: %s\n", error.c_str());
        return 1;
    }
    // The game finds entries by file name alone, so two files of one name would hide each other.
    std::map<std::string, std::string> seen;
    for (const Input& in : inputs)
    {
        const std::string key = pak_Lower(in.name.c_str()).c_str();
        auto [it, fresh] = seen.emplace(key, in.path);
        if (!fresh)
        {
            std::fprintf(stderr, "bknpack: %s and %s have the same entry name\n", it->second.c_str(), in.path.c_str());
            return 1;
        }
        std::vector<uint8_t> bytes;
        if (!sys_ReadWholeFile(in.path.c_str(), bytes))
        {
            std::fprintf(stderr, "bknpack: cannot read %s\n", in.path.c_str());
            return 1;
        }
        if (!writer.AddEntry(in.name.c_str(), bytes.data(), bytes.size(), pack, &error))
        {
            std::fprintf(stderr, "bknpack: %s\n", error.c_str());
            return 1;
        }
    }

    const size_t slash = out.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !sys_MakeDirs(out.substr(0, slash).c_str()))
    {
        std::fprintf(stderr, "bknpack: cannot make the folder of %s\n", out.c_str());
        return 1;
    }
    if (!writer.Write(out.c_str(), &error))
    {
        std::fprintf(stderr, "bknpack: %s\n", error.c_str());
        return 1;
    }
    size_t total = 0;
    for (const TPakWriter::Entry& e : writer.GetEntries())
        total += e.bytes.size();
    std::printf("bknpack: %s.dir and .pak: %zu entries, %zu data bytes\n", out.c_str(), writer.GetEntries().size(), total);
    return 0;
}
