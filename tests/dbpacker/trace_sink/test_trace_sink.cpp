// Trace library for the compaction tests: one "<level>|<source>|<line>" line a call, appended
// with a single write so that parallel workers do not interleave.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) void SendInformation(std::uint32_t, std::int32_t level,
                                                                      const char* source, const char* line)
{
    const char* path = std::getenv("DBP_TEST_TRACE_FILE");
    if (!path)
        return;
    const std::string text = std::to_string(level) + '|' + source + '|' + line + '\n';
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
}
