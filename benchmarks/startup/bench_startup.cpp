#include <xcb/xcb.h>

#include "benchmarks/support/process_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Times start-up to the window mapped: fzm-xq beside a bare QMainWindow program, alternated, each run
// with a home and XDG folders of its own (a first start: no settings, no autosave). The programs are
// watched from outside: the first top-level window mapped on the display that carries the child's
// process id ends the timing, so neither program holds a hook for it.
//
// Run it on an X server of its own, for example
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/benchmarks/startup/bench_startup [--pairs N]
//            [--program PATH] [--bare PATH]
// or with --server-per-run, where every run starts an Xvfb of its own and the time includes the server's
// start, as a start timed around xvfb-run does (the same constant added to both programs).
// It prints every pair, the medians and their ratio.

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

struct program {
    const char* label;
    std::string path;
    std::vector<double> seconds;
};

// The X connection with the root window's structure events selected.
class display_watch final {
public:
    explicit display_watch(const char* display = nullptr) {
        connection_ = xcb_connect(display, nullptr);
        if (xcb_connection_has_error(connection_)) {
            return;
        }
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        root_ = xcb_setup_roots_iterator(setup).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        pid_atom_ = atom("_NET_WM_PID");
        xcb_flush(connection_);
        ok_ = true;
    }
    ~display_watch() { xcb_disconnect(connection_); }

    bool ok() const { return ok_; }

    // Events of earlier runs go before the next one starts.
    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            free(event);
        }
    }

    // Waits until a top-level window of the process is mapped; false after the time-out or when the
    // process has ended.
    bool wait_mapped(pid_t pid, int timeout_ms) {
        const auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
        while (clock_type::now() < deadline) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const bool mine = (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                                  !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect &&
                                  window_pid(reinterpret_cast<xcb_map_notify_event_t*>(event)->window) == pid;
                free(event);
                if (mine) {
                    return true;
                }
            }
            if (xcb_connection_has_error(connection_) || waitpid(pid, nullptr, WNOHANG) == pid) {
                return false;
            }
            pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&fd, 1, 50);
        }
        return false;
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
        free(reply);
        return result;
    }

    pid_t window_pid(xcb_window_t window) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, pid_atom_, XCB_ATOM_CARDINAL, 0, 1),
            nullptr);
        pid_t result = -1;
        if (reply && xcb_get_property_value_length(reply) == 4) {
            result = static_cast<pid_t>(*static_cast<uint32_t*>(xcb_get_property_value(reply)));
        }
        free(reply);
        return result;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t pid_atom_ = XCB_ATOM_NONE;
    bool ok_ = false;
};

// The environment of one run: the caller's, with a fresh home, the X platform and the display.
std::vector<std::string> run_environment(const std::string& home, const std::string& display) {
    std::vector<std::string> env;
    const std::vector<std::string> replaced = {"HOME=",           "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",
                                               "XDG_CACHE_HOME=", "XDG_RUNTIME_DIR=", "QT_QPA_PLATFORM=",
                                               "DISPLAY="};
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (std::none_of(replaced.begin(), replaced.end(),
                         [&entry](const std::string& key) { return entry.rfind(key, 0) == 0; })) {
            env.push_back(entry);
        }
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + home + "/.config");
    env.push_back("XDG_DATA_HOME=" + home + "/.local/share");
    env.push_back("XDG_CACHE_HOME=" + home + "/.cache");
    env.push_back("XDG_RUNTIME_DIR=" + home + "/runtime");
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("DISPLAY=" + display);
    return env;
}

void end(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return;
        }
        usleep(50000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A server of its own for one run: Xvfb on the first free display, which it names once it is ready.
class own_server final {
public:
    own_server() {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"Xvfb", "-displayfd",   fd,          "-screen",
                                         "0",    "1280x1024x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const bool spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        char c = 0;
        while (spawned && read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) {
            display_ = ":" + number;
        }
    }
    ~own_server() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = 0;
    std::string display_;
};

// Seconds to the window mapped, or a negative number when it never came. With a watch the program runs
// on the caller's display and the time starts at its spawn; without one it gets a server of its own,
// started inside the time.
double time_one(display_watch* shared_watch, const std::string& path) {
    char home_template[] = "/tmp/fzm-startup-XXXXXX";
    const char* home_dir = mkdtemp(home_template);
    if (!home_dir) {
        return -1;
    }
    const std::string home(home_dir);
    std::filesystem::create_directories(home + "/runtime");
    std::filesystem::permissions(home + "/runtime", std::filesystem::perms::owner_all);

    auto start = clock_type::now();
    std::unique_ptr<own_server> server;
    std::unique_ptr<display_watch> own_watch;
    display_watch* watch = shared_watch;
    std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    if (!watch) {
        server = std::make_unique<own_server>();
        display = server->display();
        own_watch = std::make_unique<display_watch>(display.empty() ? ":none" : display.c_str());
        watch = own_watch.get();
    }
    double seconds = -1;
    if (watch->ok()) {
        std::vector<std::string> env = run_environment(home, display);
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        std::string program = path;
        char* argv[] = {program.data(), nullptr};

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

        watch->drain();
        pid_t pid = 0;
        if (!server) {
            start = clock_type::now();
        }
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned == 0) {
            if (watch->wait_mapped(pid, 60000)) {
                seconds = std::chrono::duration<double>(clock_type::now() - start).count();
            }
            end(pid);
        }
    }
    own_watch.reset();
    server.reset();
    std::filesystem::remove_all(home);
    return seconds;
}

using fzm::bench::median;

}  // namespace

int main(int argc, char** argv) {
    int pairs = 15;
    program fzm{"fzm-xq", FZM_PROGRAM, {}};
    program bare{"bare", FZM_BARE_PROGRAM, {}};
    bool own_servers = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option(argv[i]);
        if (option == "--server-per-run") {
            own_servers = true;
            continue;
        }
        if (i + 1 >= argc) {
            break;
        }
        ++i;
        if (option == "--pairs") {
            pairs = std::max(1, std::atoi(argv[i]));
        } else if (option == "--program") {
            fzm.path = argv[i];
        } else if (option == "--bare") {
            bare.path = argv[i];
        }
    }
    std::unique_ptr<display_watch> shared;
    if (!own_servers) {
        if (!getenv("DISPLAY")) {
            std::fprintf(stderr, "No DISPLAY: run it under xvfb-run (see the head of bench_startup.cpp).\n");
            return 2;
        }
        shared = std::make_unique<display_watch>();
        if (!shared->ok()) {
            std::fprintf(stderr, "Cannot connect to the X server.\n");
            return 2;
        }
    }
    display_watch* watch = shared.get();

    // One pair unmeasured, so that both programs start from the page cache alike.
    time_one(watch, fzm.path);
    time_one(watch, bare.path);

    std::vector<double> ratios;
    std::printf("pair  fzm-xq ms  bare ms  ratio\n");
    for (int i = 0; i < pairs; ++i) {
        // Alternated order, so that neither program always follows the other.
        program* first = i % 2 ? &bare : &fzm;
        program* second = i % 2 ? &fzm : &bare;
        const double a = time_one(watch, first->path);
        const double b = time_one(watch, second->path);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "A window never mapped (%s).\n", a < 0 ? first->label : second->label);
            return 1;
        }
        first->seconds.push_back(a);
        second->seconds.push_back(b);
        const double f = fzm.seconds.back();
        const double r = bare.seconds.back();
        ratios.push_back(f / r);
        std::printf("%4d  %9.1f  %7.1f  %5.2f\n", i + 1, f * 1000, r * 1000, f / r);
        std::fflush(stdout);
    }
    const double f = median(fzm.seconds);
    const double r = median(bare.seconds);
    std::printf("median fzm-xq %.1f ms, bare %.1f ms, ratio of medians %.2f, median of pair ratios %.2f\n",
                f * 1000, r * 1000, f / r, median(ratios));
    return 0;
}
