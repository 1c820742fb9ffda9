/*
 * Runs the orvo binary as a child process from a fresh temporary folder for each test, and hands
 * back its exit status and what it wrote. The constructor makes root with work/ and outside/
 * inside it, and the destructor deletes the whole tree. Orvo puts ORVO_CLI_PATH in front of the
 * arguments. The child reads /dev/null, writes stdout and stderr to files under root and runs in
 * work/. The parent polls until the child exits or the deadline passes, then reads both files back
 * with Get.
 */
#include "cli_test.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace orvo::test {

namespace fs = std::filesystem;

CliTest::CliTest() {
    // mkdtemp replaces the trailing XXXXXX in place, so pattern then names the folder it created.
    std::string pattern = (fs::temp_directory_path() / "orvo-cli-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    root = pattern;
    work = root / "work";
    outside = root / "outside";
    fs::create_directories(work);
    fs::create_directories(outside);
}

CliTest::~CliTest() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root, ignored);
}

void CliTest::Put(const fs::path& relative, const std::string& bytes) {
    fs::create_directories((root / relative).parent_path());
    // The temporary stream is closed at the end of the statement, so a Get right after sees the
    // bytes.
    std::ofstream(root / relative, std::ios::binary) << bytes;
}

std::string CliTest::Get(const fs::path& relative) const {
    std::ifstream in(root / relative, std::ios::binary);
    // A missing file makes the stream fail at once, giving an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CliOutcome CliTest::Orvo(const std::vector<std::string>& args, const CliLimits& limits) {
    const fs::path outFile = root / "stdout", errFile = root / "stderr";
    std::vector<std::string> argv{ORVO_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // A failed redirect or chdir exits 126 and a failed exec exits 127; the parent reads both
        // as ordinary exit statuses.
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
            ::chdir(work.c_str()) != 0)
            ::_exit(126);
        if (limits.fileBytes >= 0) {
            // A write past the limit then fails with EFBIG instead of a signal.
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{static_cast<rlim_t>(limits.fileBytes), static_cast<rlim_t>(limits.fileBytes)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    CliOutcome outcome;
    // If fork fails, the default outcome comes back: status -1 and no output.
    if (pid < 0) return outcome;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.seconds);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "orvo hung and was killed after " << limits.seconds << " s";
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A death by signal, including the SIGKILL above, gives -1.
    outcome.status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = Get("stdout");
    outcome.err = Get("stderr");
    return outcome;
}

}  // namespace orvo::test
