/*
 * Plays the host for one driver: it asks isFormat twice, reads the listing, takes and extracts the
 * entries, and closes. ParseInput and SerializeInput convert between raw bytes and an Input.
 * RunOnce writes the archive and its companion under one shared stem, so a driver that derives the
 * companion's name from the archive's can find it, and empties the folder at the end.
 */
#include "harness.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace qrx::fuzz {

namespace {

constexpr std::size_t kMaxExtensionLength = 8;

std::string TakeLine(std::string_view& rest) {
    const auto end = rest.find('\n');
    // A missing or overlong line is not consumed: the field is empty and the bytes stay in rest.
    // The one byte above the limit leaves room for the leading "-".
    if (end == std::string_view::npos || end > kMaxExtensionLength + 1) return {};
    std::string line(rest.substr(0, end));
    rest.remove_prefix(end + 1);
    return line;
}

// Extensions become file names: keep them to plain characters.
std::string Clean(std::string ext) {
    // Dots and slashes are dropped too, so the file stays inside the folder: "../a" becomes "a".
    std::string out;
    for (char c : ext) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') out.push_back(c);
    }
    return out;
}

void Write(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void SetCounted(CountedString& s, const std::string& text) {
    // The bytes after the text are zero as well. Text is cut at 255, the most the length byte can
    // hold.
    std::memset(&s, 0, sizeof s);
    s.length = static_cast<uint8_t>(std::min<std::size_t>(text.size(), 255));
    std::memcpy(s.text, text.data(), s.length);
}

void IgnorePercent(uint8_t) {}

}  // namespace

Input ParseInput(std::span<const uint8_t> data) {
    std::string_view rest(reinterpret_cast<const char*>(data.data()), data.size());
    Input input;
    std::string first = TakeLine(rest);
    // Must come before Clean, which would drop the "-" and lose the request: "-pak" gives deep
    // false and extension "pak".
    if (!first.empty() && first[0] == '-') {
        input.deep = false;
        first.erase(0, 1);
    }
    input.extension = Clean(first);
    input.companionExtension = Clean(TakeLine(rest));
    // Without a companion extension the marker is not looked for, and its bytes remain content.
    if (!input.companionExtension.empty()) {
        const auto marker = rest.find(kCompanionMarker);
        if (marker != std::string_view::npos) {
            input.companion = std::string(rest.substr(marker + kCompanionMarker.size()));
            rest = rest.substr(0, marker);
        }
    }
    input.content = std::string(rest);
    return input;
}

std::string SerializeInput(const Input& input) {
    // Both line ends are written even for empty fields, because ParseInput tells the two lines
    // apart by position.
    std::string out = (input.deep ? "" : "-") + input.extension + "\n" + input.companionExtension + "\n" + input.content;
    if (!input.companionExtension.empty()) out += std::string(kCompanionMarker) + input.companion;
    return out;
}

void RunOnce(const Exports& exports, const Input& input, const std::string& folder, int maxExtract) {
    const std::string stem = folder + "/in";
    const std::string file = input.extension.empty() ? stem : stem + "." + input.extension;
    Write(file, input.content);
    if (!input.companionExtension.empty()) Write(stem + "." + input.companionExtension, input.companion);

    CountedString name;
    SetCounted(name, file);
    exports.isFormat(&name.length, 0);
    exports.isFormat(&name.length, 1);
    const int32_t count = exports.readFormat(&name.length, IgnorePercent, input.deep ? 1 : 0);
    CountedString out;
    SetCounted(out, folder + "/out");
    // A refusal is a negative count, so the loop is skipped, yet closeFormat still runs, as it
    // does in the host after a refusal.
    for (int32_t i = 0; i < count; ++i) {
        FormatEntry entry;
        std::memset(&entry, 0, sizeof entry);
        // getEntry takes no index, so the driver steps through its listing itself. It is called
        // for entries past maxExtract too; that limit holds back extraction alone.
        exports.getEntry(&entry);
        if (i < maxExtract) {
            exports.extractFile(&out.length, &entry.FileName.length, entry.Offset, entry.Size, entry.DataX,
                                entry.DataY, 0);
        }
    }
    exports.closeFormat();

    std::error_code ignored;
    for (const auto& item : std::filesystem::directory_iterator(folder, ignored)) {
        std::filesystem::remove_all(item.path(), ignored);
    }
}

}  // namespace qrx::fuzz
