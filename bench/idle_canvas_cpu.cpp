// Opens a canvas, leaves it idle for a while and reports the processor time
// each thread of the process used meanwhile: the cost of the kit's window
// thread and its 10 ms refresh when nothing is drawn.
//   idle_canvas_cpu [seconds]   (default 10)
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "kit.h"

namespace {

// utime + stime of every thread of this process, in clock ticks.
std::map<int, long> threadTicks() {
    std::map<int, long> ticks;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return ticks;
    while (dirent* entry = readdir(dir)) {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0) continue;
        std::ifstream stat("/proc/self/task/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        // Fields after the parenthesised name: state is field 3, utime 14, stime 15.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int n = 3; n <= 15 && rest >> field; ++n) {
            if (n == 14) utime = std::atol(field.c_str());
            if (n == 15) stime = std::atol(field.c_str());
        }
        ticks[tid] = utime + stime;
    }
    closedir(dir);
    return ticks;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    createCanvas(768, 512, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the window settle

    const std::map<int, long> before = threadTicks();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const std::map<int, long> after = threadTicks();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    double total = 0;
    std::printf("idle canvas for %.1f s: processor time per thread\n", elapsed);
    for (const auto& [tid, ticks] : after) {
        const auto b = before.find(tid);
        const double used = static_cast<double>(ticks - (b == before.end() ? 0 : b->second)) * tick;
        total += used;
        std::printf("  thread %d%s: %.3f s (%.2f %% of one core)\n", tid, tid == getpid() ? " (main)" : "", used,
                    100.0 * used / elapsed);
    }
    std::printf("  all threads: %.3f s (%.2f %% of one core)\n", total, 100.0 * total / elapsed);
    std::fflush(stdout);
    _exit(0);
}
