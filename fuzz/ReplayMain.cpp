// Replays a corpus without a fuzzing engine: every file named, or every file of every folder named, goes
// once through the target. Any input slower than the time limit or pushing the peak memory past the
// limit fails the run, as a crash or a sanitizer report does.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace
{
constexpr unsigned SECONDS_LIMIT = 5;
constexpr long RSS_LIMIT_KB = 2L * 1024 * 1024;

const char* s_pCurrent = "";

void OnAlarm(int)
{
    // Only async-signal-safe calls here.
    const char msg[] = "replay: input slower than the time limit: ";
    (void)!write(2, msg, sizeof msg - 1);
    (void)!write(2, s_pCurrent, std::char_traits<char>::length(s_pCurrent));
    (void)!write(2, "\n", 1);
    _exit(3);
}
} // namespace

// Allocations beyond the limit are reported as they happen rather than after the memory is gone.
extern "C" const char* __asan_default_options()
{
    return "max_allocation_size_mb=2048:allocator_may_return_null=0";
}

int main(int argc, char** argv)
{
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i)
    {
        const std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p))
        {
            for (const auto& e : std::filesystem::recursive_directory_iterator(p))
                if (e.is_regular_file())
                    files.push_back(e.path().string());
        }
        else
            files.push_back(p.string());
    }
    std::sort(files.begin(), files.end());
    std::signal(SIGALRM, OnAlarm);
    for (const std::string& f : files)
    {
        std::ifstream in(f, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        s_pCurrent = f.c_str();
        const auto start = std::chrono::steady_clock::now();
        alarm(SECONDS_LIMIT);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        alarm(0);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        if (usage.ru_maxrss > RSS_LIMIT_KB)
        {
            std::fprintf(stderr, "replay: %s took the peak memory to %ld KB\n", f.c_str(), usage.ru_maxrss);
            return 2;
        }
        if (seconds > 1.0)
            std::fprintf(stderr, "replay: %s took %.2f s\n", f.c_str(), seconds);
    }
    std::printf("replay: %zu inputs\n", files.size());
    return 0;
}
