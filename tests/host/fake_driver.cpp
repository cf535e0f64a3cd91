// A driver for host tests only: its archives are text files that say what to
// list or how to refuse, so every contract situation can be staged.
//
//   line 1: "LIST <separator> <extractByDriver>"  (separator: "-" none, "/" or "\")
//        or "REFUSE <code> <format>|<games>[|<reason>]"
//   then one line per entry: "<name>|<offset>|<size>"   (offsets into this file;
//   with extractByDriver, a negative offset makes the driver write an empty file)
//   lines without two "|" are data, not entries
//
// While a file "<archive>.hold" exists, an entry the driver writes stops half
// way: the driver makes "<archive>.held" and waits for ".hold" to go, so that
// tests can interrupt a run in the middle of an entry. Likewise, while
// "<archive>.listhold" exists, listing it makes "<archive>.listheld" and waits.
#include <unistd.h>

#include <string>

#include "paths.h"
#include "qrx5drv_driver.h"
#include "text_readers.h"

namespace {

using namespace qrx;

constexpr FormatSlot kFormats[] = {{"*.fake", "Host tests (*.FAKE)"}};
constexpr useconds_t kHoldPoll = 10000;

std::string& ArchiveName() {
    static std::string name;
    return name;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::vector<std::string> Lines(FileReader& file) {
    std::string text = ReadFixedText(file, static_cast<std::size_t>(file.Size()));
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

int32_t List(const std::string& fileName) {
    if (FileExtension(fileName) != "FAKE") return kNotThisDriver;
    FileReader& file = State().archive;
    file = FileReader::Open(fileName);
    if (!file.IsOpen()) return kCannotOpen;
    ArchiveName() = fileName;
    if (Exists(fileName + ".listhold")) {
        qrx::File held = qrx::File::Create(fileName + ".listheld");
        held.Close();
        while (Exists(fileName + ".listhold")) ::usleep(kHoldPoll);
    }
    const auto lines = Lines(file);
    if (lines.empty()) return kWrongContent;
    const std::string& head = lines[0];
    if (head.rfind("REFUSE ", 0) == 0) {
        const int code = std::stoi(head.substr(7));
        const std::string texts = head.substr(head.find(' ', 7) + 1);
        const auto bar = texts.find('|');
        const auto reasonBar = bar == std::string::npos ? bar : texts.find('|', bar + 1);
        SetError(texts.substr(0, bar), bar == std::string::npos ? "" : texts.substr(bar + 1, reasonBar - bar - 1));
        if (reasonBar != std::string::npos) SetRefusalReason(texts.substr(reasonBar + 1));
        return code;
    }
    const std::string separator = head.substr(5, 1) == "-" ? "" : head.substr(5, 1);
    const bool byDriver = head.substr(7, 1) == "1";
    // The queue hands entries out last first, so queue them from the end.
    int32_t count = 0;
    for (std::size_t i = lines.size() - 1; i >= 1; --i) {
        const auto a = lines[i].rfind('|');
        const auto b = a == std::string::npos || a == 0 ? std::string::npos : lines[i].rfind('|', a - 1);
        if (b == std::string::npos) continue;  // a line of data, not an entry
        AddEntry({.name = lines[i].substr(0, b),
                  .offset = std::stoll(lines[i].substr(b + 1, a - b - 1)),
                  .size = std::stoll(lines[i].substr(a + 1))});
        ++count;
    }
    SetCurrent(separator == "/", separator, "FAKE", file.Handle(), byDriver);
    SetFormatTitle("Fake archive");
    return count;
}

}  // namespace

#ifdef QRX_FAKE_BEFORE_ERROR_DETAIL
QRX_EXPORT_CONTRACT_RECORDS()  // a driver made before the optional export
#else
QRX_EXPORT_RECORDS()
#endif
QRX_EXPORT_QUEUE()

QRX_EXPORT int32_t QRX_CALL GetNumVersion() { return 1; }

QRX_EXPORT void QRX_CALL GetDriverInfo(DriverInfo* info) {
    qrx::FillDriverInfo(info, {"Fake Driver", "tests", "1", "Host tests only.", kFormats});
}

QRX_EXPORT uint8_t QRX_CALL IsFormat(const uint8_t* fileName, uint8_t) {
    return qrx::FileExtension(qrx::FromCounted(fileName)) == "FAKE" ? 1 : 0;
}

QRX_EXPORT int32_t QRX_CALL ReadFormat(const uint8_t* fileName, PercentCallback percent, uint8_t) {
    return qrx::RunReadFormat(fileName, percent, List);
}

// Plain archives must be copied by the host itself, so the driver refuses them.
QRX_EXPORT uint8_t QRX_CALL ExtractFile(const uint8_t* outFile, const uint8_t*, int64_t offset, int64_t size,
                                        int32_t, int32_t, int32_t) {
    return qrx::Guard<uint8_t>(0, [&]() -> uint8_t {
        if (!qrx::State().current.ExtractByDriver) return 0;
        qrx::File out = qrx::File::Create(qrx::FromCounted(outFile));
        if (!out.IsOpen()) return 0;
        // A negative offset stands for data a package no longer holds (a
        // server-stripped sound): the file is made, empty, and that is success.
        if (offset < 0) return 1;
        const qrx::File& archive = qrx::State().archive.file();
        const std::string hold = ArchiveName() + ".hold";
        int64_t done = 0;
        if (Exists(hold)) {
            done = qrx::CopyRange(archive, offset, size / 2, out);
            qrx::File held = qrx::File::Create(ArchiveName() + ".held");
            held.Close();
            while (Exists(hold)) ::usleep(kHoldPoll);
        }
        return qrx::CopyRange(archive, offset + done, size - done, out) == size - done ? 1 : 0;
    });
}
