// A PulseAudio server of a test's or benchmark's own, with a null sink (Debian's pulseaudio):
// its own runtime folder and socket, which only the clients started with env() see.
#pragma once

#include <signal.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "launcher.h"

namespace console::testing {

// A PulseAudio server of the test's own: its runtime folder, its socket and a null sink,
// nothing of any other server's. Stopped by its pid when the object goes.
class PulseServer {
public:
    explicit PulseServer(const std::filesystem::path& dir) : dir_(dir) {
        std::filesystem::create_directories(dir_);
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
        server_ = std::make_unique<Child>(Launch{
            .argv = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                     "--disable-shm=yes", "-L", "module-null-sink sink_name=null rate=48000 channels=1",
                     "-L", "module-native-protocol-unix socket=" + socket() + " auth-anonymous=1"},
            .env = env(),
            .out = (dir_ / "server.log").string(),
            .err = (dir_ / "server.log").string()});
    }
    ~PulseServer() {
        if (awake_) awake_->stop();
        if (!server_) return;
        kill(server_->pid(), SIGCONT);  // a stopped server would not see the SIGTERM
        server_->stop();
    }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Waits until the server answers; false with what it said if it does not.
    bool ready(std::string& why) {
        const bool up = waitFor([&] {
            if (!server_->running()) return false;
            int status = -1;
            commandOutput(clientCommand("pactl info") + " >/dev/null 2>&1", &status);
            return status == 0;
        });
        if (!up) why = "pulseaudio did not start: " + readFile((dir_ / "server.log").string());
        return up;
    }
    // An idle null sink renders in long blocks, and a stream that connects waits for the
    // block to end, up to two seconds, before its second buffer is taken. A stream of silence
    // that asks for 10 ms keeps the sink's blocks short for the streams that follow, as
    // the sink of a desktop that plays something is.
    void keepAwake() {
        awake_ = std::make_unique<Child>(Launch{
            .argv = {"pacat", "--playback", "--format=s16le", "--rate=48000", "--channels=1", "--latency-msec=10",
                     "/dev/zero"},
            .env = env()});
        waitFor([&] { return !commandOutput(clientCommand("pactl list short sink-inputs") + " 2>/dev/null").empty(); });
    }
    pid_t pid() const { return server_->pid(); }
    std::string socket() const { return (dir_ / "native").string(); }
    // What a client of this server (and only of this server) is started with.
    std::map<std::string, std::string> env() const {
        return {{"XDG_RUNTIME_DIR", dir_.string()}, {"HOME", dir_.string()}, {"PULSE_SERVER", "unix:" + socket()}};
    }
    std::string clientCommand(const std::string& command) const {
        std::string line = "env -i PATH=/usr/bin:/bin";
        for (const auto& [k, v] : env()) line += " " + k + "=" + v;
        return line + " " + command;
    }

private:
    std::filesystem::path dir_;
    std::unique_ptr<Child> server_;
    std::unique_ptr<Child> awake_;
};

}  // namespace console::testing
