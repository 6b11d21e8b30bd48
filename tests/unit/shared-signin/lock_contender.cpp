// A process that takes the device lock, for the tests of the lock between processes.
//
//   lock_contender contend <signin dir> <shared dir> <rounds>
//       takes and releases the lock <rounds> times; while holding it, it claims <shared dir>/inside
//       with create-new (exit 3 when another holder has it: two holders at once) and increments the
//       number in <shared dir>/counter by a read and a rewrite, which loses counts if holders overlap.
//   lock_contender hold <signin dir> <milliseconds>
//       takes the lock, prints "held" and holds it that long.
//   lock_contender once <signin dir> <shared dir> <wait ms> <hold ms>
//       waits until its standard input ends (the test's barrier, so that all start together), then
//       tries for the lock for <wait ms>; when it has it, it claims <shared dir>/inside as above, holds
//       the lock <hold ms> and releases it. Exit 0 with the lock, 1 without it, 3 for two holders.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "velko/signin/signin_dir.hpp"

namespace {

// The claim that only one holder at a time can make: 0 when made, else the exit code.
int claim(const std::filesystem::path& shared) {
    int fd = ::open((shared / "inside").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return errno == EEXIST ? 3 : 4;
    ::close(fd);
    return 0;
}

void unclaim(const std::filesystem::path& shared) { ::unlink((shared / "inside").c_str()); }

int contend(const std::filesystem::path& dir, const std::filesystem::path& shared, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        auto lock = velko::signin::acquire_device_lock(dir, std::chrono::seconds(60));
        if (!lock) return 2;
        if (int claimed = claim(shared); claimed != 0) return claimed;
        long count = 0;
        {
            std::ifstream in(shared / "counter");
            in >> count;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        {
            std::ofstream out(shared / "counter", std::ios::trunc);
            out << count + 1 << "\n";
        }
        unclaim(shared);
        velko::signin::release_device_lock(*lock);
        // Let the others' attempts run into a free lock as well as into a held one.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

int hold(const std::filesystem::path& dir, int millis) {
    auto lock = velko::signin::acquire_device_lock(dir, std::chrono::seconds(10));
    if (!lock) return 2;
    std::printf("held\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(millis));
    return 0;
}

int once(const std::filesystem::path& dir, const std::filesystem::path& shared, int wait_ms, int hold_ms) {
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    auto lock = velko::signin::acquire_device_lock(dir, std::chrono::milliseconds(wait_ms));
    if (!lock) return lock.error().kind == velko::signin::LockFailure::Kind::TimedOut ? 1 : 2;
    if (int claimed = claim(shared); claimed != 0) return claimed;
    std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    unclaim(shared);
    velko::signin::release_device_lock(*lock);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "contend" && argc == 5) return contend(argv[2], argv[3], std::atoi(argv[4]));
    if (mode == "hold" && argc == 4) return hold(argv[2], std::atoi(argv[3]));
    if (mode == "once" && argc == 6) return once(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    std::fprintf(stderr, "usage: lock_contender contend DIR SHARED ROUNDS | hold DIR MILLIS | "
                         "once DIR SHARED WAIT HOLD\n");
    return 64;
}
