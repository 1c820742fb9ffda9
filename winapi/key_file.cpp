/*
 * Turns a key-script text into a list of key events in time order. ParseKeys splits the text into
 * lines, strips `#` comments and requires exactly three words on each non-blank line. Number reads
 * the time, and VirtualKey maps the key word to a virtual-key code. The first bad line throws
 * KeyFileError, naming the file and the line.
 */
#include "winapi/key_file.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace orvo::winapi {
namespace {

constexpr std::pair<const char*, uint32_t> kKeyNames[] = {
    {"BACK", 0x08},   {"TAB", 0x09},    {"RETURN", 0x0D}, {"ENTER", 0x0D},  {"SHIFT", 0x10},  {"CONTROL", 0x11},
    {"MENU", 0x12},   {"PAUSE", 0x13},  {"ESCAPE", 0x1B}, {"SPACE", 0x20},  {"PRIOR", 0x21},  {"NEXT", 0x22},
    {"END", 0x23},    {"HOME", 0x24},   {"LEFT", 0x25},   {"UP", 0x26},     {"RIGHT", 0x27},  {"DOWN", 0x28},
    {"INSERT", 0x2D}, {"DELETE", 0x2E}, {"F1", 0x70},     {"F2", 0x71},     {"F3", 0x72},     {"F4", 0x73},
    {"F5", 0x74},     {"F6", 0x75},     {"F7", 0x76},     {"F8", 0x77},     {"F9", 0x78},     {"F10", 0x79},
    {"F11", 0x7A},    {"F12", 0x7B},
};

bool Number(const std::string& word, uint64_t limit, uint64_t* value) {
    // The word must start with a digit, which rules out signs and leading spaces that strtoull
    // would accept.
    if (word.empty() || !std::isdigit(static_cast<unsigned char>(word[0]))) return false;
    char* end = nullptr;
    // Hex needs the 0x prefix and at least one digit: "0x1B" gives 27, while a bare "0x" is read
    // as decimal, stops at the x and is refused.
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const unsigned long long v = std::strtoull(word.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    // The whole word must be consumed and the value must not exceed the limit.
    if (*end != 0 || v > limit || word.size() > 20) return false;
    *value = v;
    return true;
}

uint32_t VirtualKey(std::string word) {
    // The word is uppercased first, so "vk_escape", "Escape" and "ESCAPE" all match.
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
    if (word.rfind("VK_", 0) == 0) word = word.substr(3);
    // A single letter or digit gives its uppercase ASCII code: "a" gives 0x41.
    if (word.size() == 1 && std::isalnum(static_cast<unsigned char>(word[0]))) return static_cast<uint8_t>(word[0]);
    for (const auto& [name, key] : kKeyNames)
        if (word == name) return key;
    uint64_t value = 0;
    // Numbers are taken only from 1 to 0xFE, and 0 is returned when nothing matches, which
    // ParseKeys treats as an error.
    if (Number(word, 0xFE, &value) && value > 0) return static_cast<uint32_t>(value);
    return 0;
}

}  // namespace

std::vector<KeyEvent> ParseKeys(const std::string& text, const std::string& name) {
    std::vector<KeyEvent> keys;
    std::istringstream lines(text);
    std::string line;
    // Lines are numbered from 1, blank and comment lines included, so messages point at the real
    // line.
    for (int number = 1; std::getline(lines, line); ++number) {
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        const std::string where = name + ":" + std::to_string(number) + ": ";
        if (w.size() != 3) throw KeyFileError(where + "a line is `MS down|up KEY`");
        KeyEvent key;
        if (!Number(w[0], 1'000'000'000, &key.milliseconds)) throw KeyFileError(where + "'" + w[0] + "' is no time in ms");
        if (w[1] != "down" && w[1] != "up") throw KeyFileError(where + "'" + w[1] + "' is neither down nor up");
        key.down = w[1] == "down";
        key.virtualKey = VirtualKey(w[2]);
        if (key.virtualKey == 0) throw KeyFileError(where + "'" + w[2] + "' names no virtual key");
        // Only a strictly earlier time is refused; several events at the same millisecond are
        // allowed.
        if (!keys.empty() && key.milliseconds < keys.back().milliseconds)
            throw KeyFileError(where + "the time goes back");
        keys.push_back(key);
    }
    return keys;
}

}  // namespace orvo::winapi
