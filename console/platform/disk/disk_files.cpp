// The run's files on the disk.
//
// Supports: PNG shots and animated PNG recordings; the key script read from its file (a
// FIFO too, up to its bound); every output checked before the start: one the run can write
// (an existing file, or a new one in a folder it may write in, wherever links lead), no two
// of them and none of them the key script or one of the shots, and a recording's name one
// the recorder writes.
// Lacks: nothing is locked: a file changed by another program after the check is found
// when the write fails, and told then.
// Configured by CONSOLE_KEYS, CONSOLE_TRACE, CONSOLE_KEYLOG, CONSOLE_RECORD, CONSOLE_SHOTS
// and CONSOLE_AUDIO=wav:FILE. Depends on POSIX files; its shots and recordings on libpng and
// zlib (screen/png.cpp, screen/recorder.cpp).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "console/platform/disk/backends.h"
#include "console/platform/offscreen/key_script.h"
#include "console/screen/png.h"
#include "console/screen/recorder.h"

namespace console::platform {

namespace {

class DiskFiles : public Files {
public:
    bool check(OutputFiles& files, std::string& line) override;
    std::unique_ptr<KeyScript> keyScript(const std::string& setting, std::string& line) override;
    bool writeShot(const std::string& path, const std::uint8_t* pixels, std::string& why) override;
    std::unique_ptr<Recording> record(const std::string& path, LossReport lost, std::string& why) override;
};

// A folder the run writes files into.
bool canWriteIn(const std::string& path, std::string& why) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return why = "no such folder", false;
    if (!std::filesystem::is_directory(path, error)) return why = "not a folder", false;
    if (access(path.c_str(), W_OK | X_OK) != 0) return why = std::strerror(errno), false;
    return true;
}

namespace fs = std::filesystem;

// Follows the links that `path` names, as opening it for writing would, to the file that
// opening it would write or create: empty with `why` for a loop.
fs::path fileBehind(const std::string& path, std::string& why) {
    fs::path file = path;
    for (int links = 0;; ++links) {
        struct stat info {};
        if (lstat(file.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        std::error_code error;
        const fs::path target = fs::read_symlink(file, error);
        if (error || links == 40) return why = std::strerror(error ? error.value() : ELOOP), fs::path();
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return file;
}

// An output file must be one the run can write before anything starts: an existing file
// (not a folder) it may write, or a new one in a folder that exists and that it may write
// in, wherever links lead. Every output file is checked with this.
bool canCreateFile(const std::string& path, std::string& why) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return why = "is a folder", false;
        if (access(path.c_str(), W_OK) != 0) return why = std::strerror(errno), false;
        return true;
    }
    if (errno != ENOENT) return why = std::strerror(errno), false;
    const fs::path file = fileBehind(path, why);
    if (file.empty()) return false;
    const std::string link = file == fs::path(path) ? "" : "a link to " + file.string() + ": ";
    const fs::path name = file.filename();
    if (name.empty() || name == "." || name == "..") return why = link + "is a folder", false;
    fs::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return why = link + "the folder " + folder.string() + " does not exist", false;
    if (access(folder.c_str(), W_OK | X_OK) != 0) return why = link + folder.string() + ": " + std::strerror(errno), false;
    return true;
}

// A file that a setting names, to tell two settings that name one file.
struct NamedFile {
    std::string setting;  // "CONSOLE_TRACE=t.jsonl"
    fs::path place;       // the file behind the path's links, as an absolute path
    bool exists = false;
    struct stat info {};
};

NamedFile namedFile(const std::string& setting, const std::string& path) {
    NamedFile named;
    named.setting = setting;
    named.exists = stat(path.c_str(), &named.info) == 0;
    std::string why;
    std::error_code error;
    named.place = fs::weakly_canonical(fs::absolute(fileBehind(path, why), error), error);
    return named;
}

bool sameFile(const NamedFile& a, const NamedFile& b) {
    // A character device (/dev/null, a terminal) takes any number of writers.
    if ((a.exists && S_ISCHR(a.info.st_mode)) || (b.exists && S_ISCHR(b.info.st_mode))) return false;
    if (a.exists && b.exists) return a.info.st_dev == b.info.st_dev && a.info.st_ino == b.info.st_ino;
    return !a.place.empty() && a.place == b.place;
}

// Whether `file` is one of the shots (0001.png, 0002.png, ...) written into `folder`.
bool isShotIn(const NamedFile& file, const NamedFile& folder) {
    const std::string name = file.place.filename().string();
    if (name.size() < 8 || name.find_first_not_of("0123456789") != name.size() - 4 || !name.ends_with(".png")) return false;
    char shot[32];
    std::snprintf(shot, sizeof shot, "%04lu.png", std::strtoul(name.c_str(), nullptr, 10));
    if (name != shot || name == "0000.png") return false;
    NamedFile parent;
    parent.place = file.place.parent_path();
    parent.exists = stat(parent.place.c_str(), &parent.info) == 0;
    return sameFile(parent, folder);
}

}  // namespace

// Every file a run writes, checked before anything is made: each output one the run can
// write, and no two of them, nor one of them and the key script, the same file (the key
// script is only ever read); and a recording's name one the recorder writes.
bool DiskFiles::check(OutputFiles& wanted, std::string& line) {
    std::string why;
    std::vector<NamedFile> files;
    const std::pair<std::string, std::string> outputs[] = {{"CONSOLE_AUDIO=" + wanted.audio, wanted.wav},
                                                           {"CONSOLE_RECORD=" + wanted.record, wanted.record},
                                                           {"CONSOLE_TRACE=" + wanted.trace, wanted.trace},
                                                           {"CONSOLE_KEYLOG=" + wanted.keyLog, wanted.keyLog}};
    for (const auto& [setting, path] : outputs) {
        if (path.empty()) continue;
        if (!canCreateFile(path, why)) return line = setting + ": " + why, false;
        files.push_back(namedFile(setting, path));
    }
    const std::string& shotsDir = wanted.shots;
    if (!shotsDir.empty() && !canWriteIn(shotsDir, why)) return line = "CONSOLE_SHOTS=" + shotsDir + ": " + why, false;
    const std::size_t written = files.size();
    if (!wanted.keys.empty()) files.push_back(namedFile("CONSOLE_KEYS=" + wanted.keys, wanted.keys));
    for (std::size_t i = 0; i < written; ++i) {
        for (std::size_t j = i + 1; j < files.size(); ++j) {
            if (!sameFile(files[i], files[j])) continue;
            if (j == written) return line = files[i].setting + ": the key script itself, " + files[j].setting, false;
            return line = files[j].setting + ": the same file as " + files[i].setting, false;
        }
    }
    const NamedFile shots = namedFile("CONSOLE_SHOTS=" + shotsDir, shotsDir);
    for (const NamedFile& file : files)
        if (!shotsDir.empty() && isShotIn(file, shots)) return line = file.setting + ": one of the shots in " + shots.setting, false;
    if (!wanted.record.empty() && !Recorder::acceptsName(wanted.record, why)) return line = "CONSOLE_RECORD=" + why, false;
    return true;
}

std::unique_ptr<KeyScript> DiskFiles::keyScript(const std::string& setting, std::string& line) {
    std::error_code error;
    if (std::filesystem::is_directory(setting, error)) return line = "CONSOLE_KEYS=" + setting + ": is a folder, not a key script", nullptr;
    try {
        return std::make_unique<KeyScript>(loadKeyScript(setting));
    } catch (const KeyScriptError& e) {
        return line = std::string("CONSOLE_KEYS: ") + e.what(), nullptr;
    }
}

bool DiskFiles::writeShot(const std::string& path, const std::uint8_t* pixels, std::string& why) {
    return writePng(path, pixels, &why);
}

std::unique_ptr<Recording> DiskFiles::record(const std::string& path, LossReport lost, std::string& why) {
    auto recorder = std::make_unique<Recorder>();
    recorder->onLoss(std::move(lost));
    if (!recorder->open(path, why)) return nullptr;
    return recorder;
}

const FilesBackend diskFilesBackend{"disk", []() -> std::unique_ptr<Files> { return std::make_unique<DiskFiles>(); }};

}  // namespace console::platform
