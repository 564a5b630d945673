#include "console/platform/offscreen/key_script.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace console {

KeyScript parseKeyScript(std::string_view text, const std::string& name) {
    KeyScript script;
    std::istringstream in{std::string(text)};
    std::string line;
    int number = 0;
    Clocks last = 0;
    while (std::getline(in, line)) {
        ++number;
        auto fail = [&](const std::string& why) {
            throw KeyScriptError(name + ":" + std::to_string(number) + ": " + why + ": " + line);
        };
        // A '#' that begins a token starts a comment.
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string w; words >> w;) {
            if (w[0] == '#') break;
            tokens.push_back(w);
        }
        if (tokens.empty()) continue;
        Clocks at = 0;
        if (!readScriptTime(tokens[0], at)) fail("a line starts with the time in milliseconds");
        if (at < last) fail("times must not go backwards");
        last = at;
        for (std::size_t i = 1; i < tokens.size(); ++i) {
            if (tokens[i] == "late") {
                Clocks behind = 0;
                if (i + 1 == tokens.size() || !readScriptTime(tokens[i + 1], behind))
                    fail("\"late\" is followed by the milliseconds the run fell behind");
                script.catchUps.push_back({at, at + behind});
                ++i;
                continue;
            }
            auto event = keyFromToken(tokens[i]);
            if (!event) fail("unknown key \"" + tokens[i] + "\"");
            script.keys.push_back({at, *event});
        }
        script.end = at;
    }
    return script;
}

KeyScript loadKeyScript(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw KeyScriptError(path + ": cannot read the key script: " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    return parseKeyScript(text.str(), path);
}

void ScriptKeys::poll(Clocks now, std::vector<KeyEvent>& out) {
    while (next_ < script_.keys.size() && script_.keys[next_].at <= now) out.push_back(script_.keys[next_++].event);
    if (now >= script_.end) endPassed_ = true;
}

std::optional<Clocks> ScriptKeys::nextArrival() {
    if (next_ < script_.keys.size()) return script_.keys[next_].at;
    if (!endPassed_) return script_.end;
    return std::nullopt;
}

}  // namespace console
