// The pinned removal (vb::removal::remove) against `rm -rf` on the same trees:
// a chain of 10,000 nested folders with a file in each, and one folder of
// 1,000,000 empty files. Each removal runs as a process of its own (this
// program started again with --remove, or rm), started and measured by the
// small bench_removal_run beside it (the kernel counts in a child's peak the
// memory of the process that started it, so this large program would be
// counted in rm's figure), so wall time and peak resident memory are
// compared side by side; each
// tree is made anew before each removal, and each pair is run `--rounds` times
// (the medians are shown). A first row gives what each process costs before
// it removes anything.
//
//   bench_removal [--dir=/tmp/velbrin-bench-removal] [--rounds=3] [--wide=1000000] [--deep=10000]

#include "platform/files/pinned_removal.h"
#include "platform/system/unique_fd.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Run {
    double seconds = 0;
    long maxRssKiB = 0;
    bool ok = false;
};

// Starts `argv` through `runner` (bench_removal_run beside this program) and
// waits for it: its wall time and peak memory as the runner measured them.
Run runChild(const std::string& runner, const std::vector<std::string>& argv) {
    std::vector<char*> args{const_cast<char*>(runner.c_str())};
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    Run run;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = 0;
    const bool started = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; started && (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, size_t(n));
    }
    ::close(out[0]);
    int status = 0;
    if (!started || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return run;
    int exitCode = -1;
    if (std::sscanf(text.c_str(), "%lf %ld %d", &run.seconds, &run.maxRssKiB, &exitCode) != 3) return run;
    run.ok = exitCode == 0;
    return run;
}

bool makeDeep(const std::string& path, int levels) {
    if (::mkdir(path.c_str(), 0755) != 0) return false;
    vb::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int i = 0; i < levels && fd; ++i) {
        const vb::UniqueFd file(::openat(fd.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        if (!file || ::mkdirat(fd.get(), "d", 0755) != 0) return false;
        fd.reset(::openat(fd.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    return bool(fd);
}

bool makeWide(const std::string& path, int files) {
    if (::mkdir(path.c_str(), 0755) != 0) return false;
    const vb::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    char name[64];
    for (int i = 0; i < files && fd; ++i) {
        std::snprintf(name, sizeof name, "file-%08d.cache", i);
        if (!vb::UniqueFd(::openat(fd.get(), name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644))) return false;
    }
    return bool(fd);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string option(int argc, char** argv, const char* name, const std::string& fallback) {
    const std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--remove") == 0) {
        // The child: the system root is "/" (the tree's host path is its Mac path).
        ::setenv("VELBRIN_ROOT", "/", 1);
        const vb::removal::Outcome out = vb::removal::remove(QByteArray(argv[2]));
        if (!out.gone()) std::fprintf(stderr, "removal failed: %s\n", qPrintable(out.error));
        return out.gone() ? 0 : 1;
    }
    const std::string dir = option(argc, argv, "dir", "/tmp/velbrin-bench-removal");
    const int rounds = std::atoi(option(argc, argv, "rounds", "3").c_str());
    const int deep = std::atoi(option(argc, argv, "deep", "10000").c_str());
    const int wide = std::atoi(option(argc, argv, "wide", "1000000").c_str());
    ::mkdir(dir.c_str(), 0755);
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = 0;
    std::string runner(self);
    runner = runner.substr(0, runner.rfind('/') + 1) + "bench_removal_run";
    struct Tree {
        const char* name;
        bool (*make)(const std::string&, int);
        int size;
    };
    const Tree trees[] = {{"deep", makeDeep, deep}, {"wide", makeWide, wide}};
    std::printf("%-6s %10s %10s %8s %12s %12s %8s\n", "tree", "ours s", "rm -rf s", "time x", "ours KiB", "rm KiB",
                "mem x");
    {
        // What each process costs before it removes anything (ours loads Qt
        // and the platform libraries): both asked to remove nothing.
        const std::string none = dir + "/none";
        const Run ours = runChild(runner, {self, "--remove", none});
        const Run rm = runChild(runner, {"rm", "-rf", none});
        std::printf("%-6s %10.3f %10.3f %8.2f %12ld %12ld %8.2f\n", "start", ours.seconds, rm.seconds,
                    ours.seconds / rm.seconds, ours.maxRssKiB, rm.maxRssKiB, double(ours.maxRssKiB) / rm.maxRssKiB);
    }
    for (const Tree& tree : trees) {
        std::vector<double> ours, rm, oursMem, rmMem;
        for (int round = 0; round < rounds; ++round) {
            const std::string path = dir + "/" + tree.name;
            for (int tool = 0; tool < 2; ++tool) {
                if (!tree.make(path, tree.size)) {
                    std::fprintf(stderr, "cannot make %s\n", path.c_str());
                    return 1;
                }
                ::sync();
                const Run run =
                    tool == 0 ? runChild(runner, {self, "--remove", path}) : runChild(runner, {"rm", "-rf", path});
                if (!run.ok) {
                    std::fprintf(stderr, "%s failed on %s\n", tool == 0 ? "the removal" : "rm", path.c_str());
                    return 1;
                }
                (tool == 0 ? ours : rm).push_back(run.seconds);
                (tool == 0 ? oursMem : rmMem).push_back(double(run.maxRssKiB));
            }
        }
        std::printf("%-6s %10.3f %10.3f %8.2f %12.0f %12.0f %8.2f\n", tree.name, median(ours), median(rm),
                    median(ours) / median(rm), median(oursMem), median(rmMem), median(oursMem) / median(rmMem));
    }
    return 0;
}
