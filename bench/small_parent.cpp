// small_parent <result file> <program> [<argument> ...]: runs the program from this small
// process and writes "<wall seconds> <peak resident kB> <exit code>" of that program alone to the
// result file; exits with the program's exit code (127 when it cannot start).
//
// A process started by a large one (posix_spawn shares the parent's memory until the exec) has
// its peak resident size counted from the parent's, so a benchmark program that holds a large
// store reads a small tool's peak as its own size. Forked from here, the tool starts from this
// process's few hundred kB.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return 127;
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    FILE* out = std::fopen(argv[1], "w");
    if (!out)
        return 126;
    std::fprintf(out, "%.6f %ld %d\n", wall, usage.ru_maxrss, code);
    std::fclose(out);
    return code;
}
